#pragma once

#include <string>

namespace tramonel {

struct LockResult {
    int widgets_locked = 0;   // form field widgets made read-only, page by page
    std::string output_path;  // where the locked copy was saved; empty when nothing was written
};

// The locked copy's path: every ".pdf" in the file name becomes
// "_bloqueado_fijo.pdf"; the folder stays the input's.
std::string locked_output_path(const std::string& input);

// Sets the read-only flag of every form field widget of `input` (on the
// widget and on the field that owns it) and saves the copy beside it. The
// input itself is never written. When the PDF has no widgets nothing is
// written and widgets_locked is 0. Throws tramonel::Error.
LockResult lock_form_fields(const std::string& input);

}  // namespace tramonel
