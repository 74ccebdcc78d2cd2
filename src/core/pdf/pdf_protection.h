#pragma once

// What the permissions of an encrypted PDF forbid (its /Encrypt /P), as
// the drivers tell the user; read by mu::restrictions_of.

namespace tramonel {

struct Restrictions {
    bool print = false;   // printing
    bool copy = false;    // copying its text and images
    bool modify = false;  // changing it: its content, notes, form fields, pages
    bool any() const { return print || copy || modify; }
};

}  // namespace tramonel
