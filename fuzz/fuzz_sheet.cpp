// The print-layout rewrite of a fuzzed spreadsheet package.
#include "fuzz_common.h"
#include "sheet_layout.h"
#include "tramonel_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzz::scratch() + "/libro.xlsx";
    fuzz::write(input, data, size);
    try {
        tramonel::set_landscape_one_page_wide(input);
    } catch (const tramonel::Error&) {
        fuzz::require_unchanged(input, data, size);  // a failure leaves the file as it was
    }
    return 0;
}
