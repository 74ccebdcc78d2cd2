#pragma once

// The loss guard: content MuPDF would not carry whole into a saved file is
// found before the save, so that it is refused instead of lost silently.

#include "pdf_input.h"
#include "tramonel_error.h"

#include <stdexcept>

namespace tramonel::mu {

// Content the library would not carry into a saved file as it was: an object
// neither it nor we can read (it would be saved as null), an integer past 32
// bits (the writer wraps it), a name cut while parsing, an empty name (the
// writer fuses it with the token after it). what() is a Spanish phrase
// naming which.
class Loss : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While it lives, notes the names MuPDF cuts as it parses this thread's
// documents (its warning "name is too long", given for names of 127 bytes
// too, which it keeps whole). Used where objects are not read again as they
// are written (an update appended to a signed file). Its other warnings
// (a rebuilt cross-reference table, a reference to a missing object) change
// nothing that is drawn, and pass.
class LossWatch {
public:
    LossWatch();
    ~LossWatch();
    LossWatch(const LossWatch&) = delete;
    LossWatch& operator=(const LossWatch&) = delete;

    // Throws Loss when a name was cut since the watch began.
    void check() const;
};

// Makes object `num` read as it is written (settle_object) and throws Loss
// when it cannot be read.
void settle_or_refuse(const Document& doc, int num);

// Throws Loss when `obj` is an empty name.
void check_name(pdf_obj* obj);

// Walks everything reachable from the trailer, as a full save writes it,
// making each object read as it is written (settle_object), and throws Loss
// at the first object that would not survive the save. Makes each stream's
// /Length the number of bytes it holds, and its filter parameters the shape
// of its filters, on the way.
void check_whole_document(const Document& doc);

// How the failures of one step of an operation on `file` reach the user:
// content that would be lost (Loss) as `on_loss`, with what would be lost;
// anything MuPDF could not do (Failure) as `on_failure`, with `detail`.
// Both name the file, and the page when there is one.
struct StepErrors {
    Error::Kind on_loss;
    Error::Kind on_failure;
    const std::string& file;
    int page = 0;
    std::string detail = {};
};

template <typename Step>
void run_step(const StepErrors& errors, Step&& step)
{
    try {
        step();
    } catch (const Loss& loss) {
        throw Error(errors.on_loss, errors.file, loss.what(), errors.page);
    } catch (const Failure&) {
        throw Error(errors.on_failure, errors.file, errors.detail, errors.page);
    }
}

}  // namespace tramonel::mu
