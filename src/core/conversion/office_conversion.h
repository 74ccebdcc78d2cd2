#pragma once

// Converting one Office document to a PDF beside it, as the converter runs it.

#include "office_fonts.h"

#include <string>
#include <vector>

namespace tramonel {

// What the user is told of a conversion beside its success.
struct ConversionResult {
    // The document's fonts that were drawn with a font of other widths
    // (not on this machine, and with no twin of the same widths): its lines
    // and pages may break elsewhere than in Office.
    std::vector<OtherWidthFont> fonts_drawn_otherwise;
};

// 1. A workbook (its name ending in ".xlsx", in any case) that still
//    exists first gets its print layout (prepare_workbook_layout).
// 2. LibreOffice writes the PDF into the document's folder
//    (convert_with_libreoffice).
// 3. The PDF is checked: an untagged PDF does not claim tags, and the
//    document's fonts drawn with one of other widths are found.
// Throws tramonel::Error when the conversion fails; never for step 1.
ConversionResult convert_office_document(const std::string& path);

// Step 1 alone: the workbook at `path` printed landscape, one page wide
// (set_landscape_one_page_wide). Never fails towards its caller: a failure
// is written to standard output as "Aviso de pre-procesamiento: " and its
// description, and the conversion goes on with the workbook as it stands.
void prepare_workbook_layout(const std::string& path) noexcept;

}  // namespace tramonel
