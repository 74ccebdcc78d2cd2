// The merge of one fuzzed PDF beside a valid one: after it (copied into the
// merged document) for an input of even size, before it (the merged
// document made of it in place) for one of odd size.
#include "fuzz_common.h"
#include "pdf_fixtures.h"
#include "pdf_merge.h"
#include "tramonel_error.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string valid = [] {
        const std::string path = fuzz::scratch() + "/valido.pdf";
        fixtures::write_file(path, fixtures::make_annotated_pdf());
        return path;
    }();
    const std::string input = fuzz::scratch() + "/entrada.pdf";
    const std::string output = fuzz::scratch() + "/salida.pdf";
    fuzz::write(input, data, size);
    try {
        tramonel::merge_pdfs(size % 2 ? std::vector<std::string>{input, valid} : std::vector<std::string>{valid, input}, output);
    } catch (const tramonel::Error&) {
    }
    fuzz::require_unchanged(input, data, size);
    return 0;
}
