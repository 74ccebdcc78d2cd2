#pragma once

// The loss guard: content MuPDF would not carry whole into a saved file is
// found before the save, so that it is refused instead of lost silently.

#include "mupdf_core.h"
#include "tramonel_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tramonel::mu {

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

// Throws Loss when `obj` is an empty name.
void check_name(pdf_obj* obj);

// `value` when MuPDF 1.21's writer keeps it (it writes every integer in 32
// bits); throws Loss otherwise.
int64_t writable_integer(int64_t value);

// The real `raw` spells, read the same in every locale (a point is the
// decimal separator whatever the user's language). Digits past what a float
// holds are rounded off, as MuPDF keeps every real; throws Loss for one
// beyond a float's range.
float writable_real(std::string_view raw);

// How the failures of one step of an operation on `file` reach the user:
// content that would be lost (Loss) as `on_loss`, with what would be lost;
// anything MuPDF could not do (Failure) as `on_failure`, with `detail`, and
// with MuPDF's own code and text kept in the error. Both name the file, and
// the page when there is one.
struct StepErrors {
    Error::Kind on_loss;
    Error::Kind on_failure;
    const std::string& file;
    int page = 0;
    Detail detail = Detail::None;
};

template <typename Step>
void run_step(const StepErrors& errors, Step&& step)
{
    try {
        step();
    } catch (const Loss& loss) {
        throw Error(errors.on_loss, errors.file, loss.detail(), loss.value(), errors.page);
    } catch (const Failure& failure) {
        throw Error(errors.on_failure, errors.file, errors.detail, {}, errors.page).with_library(failure.code(), failure.what());
    }
}

}  // namespace tramonel::mu
