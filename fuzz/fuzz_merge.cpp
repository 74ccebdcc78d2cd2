// The merge of one fuzzed PDF after a valid one.
#include "fuzz_common.h"
#include "pdf_fixtures.h"
#include "pdf_merge.h"
#include "tramonel_error.h"

// The fuzzed file goes second in the list, behind a known good document, and must stay
// byte-identical whether the merge succeeds or throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call only; later runs reuse the file.
    static const std::string valid = [] {
        const std::string path = fuzz::scratch() + "/valido.pdf";
        fixtures::write_file(path, fixtures::make_annotated_pdf());
        return path;
    }();
    const std::string input = fuzz::scratch() + "/entrada.pdf";
    const std::string output = fuzz::scratch() + "/salida.pdf";
    fuzz::write(input, data, size);
    try {
        tramonel::merge_pdfs({valid, input}, output);
    } catch (const tramonel::Error&) {
    }
    fuzz::require_unchanged(input, data, size);
    return 0;
}
