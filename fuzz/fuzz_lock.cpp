// The lock of a fuzzed PDF.
#include "fuzz_common.h"
#include "pdf_lock.h"
#include "tramonel_error.h"

// The bytes must survive both a successful lock and a tramonel::Error, so the comparison follows
// the catch; other exceptions escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzz::scratch() + "/formulario.pdf";
    fuzz::write(input, data, size);
    try {
        tramonel::lock_form_fields(input);
    } catch (const tramonel::Error&) {
    }
    fuzz::require_unchanged(input, data, size);
    return 0;
}
