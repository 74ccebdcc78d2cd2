#pragma once

// The loss guard: content MuPDF would not carry whole into a saved file is
// found before the save, so that it is refused instead of lost silently.

#include "pdf_input.h"

#include <stdexcept>

namespace tramonel::mu {

// Content the library would not carry into a saved file as it was: an object
// it cannot parse (it would be saved as null), a name longer than 127 bytes
// (the parser cuts it), an empty name (the writer fuses it with the token
// after it). what() is a Spanish phrase naming which.
class Loss : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While it lives, notes the names MuPDF cuts as it parses this thread's
// documents (its warning "name is too long"). Its other warnings (a rebuilt
// cross-reference table, a reference to a missing object) change nothing
// that is drawn, and pass.
class LossWatch {
public:
    LossWatch();
    ~LossWatch();
    LossWatch(const LossWatch&) = delete;
    LossWatch& operator=(const LossWatch&) = delete;

    // Throws Loss when a name was cut since the watch began.
    void check() const;
};

// Throws Loss when object `num` of `doc` is in use but could not be parsed
// (pdf_resolve_indirect gave null for it).
void check_unparsed(pdf_document* doc, int num);

// Throws Loss when `obj` is an empty name.
void check_name(pdf_obj* obj);

// Walks everything reachable from the trailer, as a full save writes it, and
// throws Loss at the first object that would not survive the save. Makes
// each stream's /Length the number of bytes it holds, and its filter
// parameters the shape of its filters, on the way.
void check_whole_document(const Document& doc);

}  // namespace tramonel::mu
