#pragma once

// Converting one Office document to a PDF beside it, as the converter runs it.

#include "office_fonts.h"

#include <string>
#include <vector>

namespace tramonel {

// What the user is told of a conversion beside its success.
struct ConversionResult {
    // A workbook's print layout: set (every worksheet landscape, one page
    // wide, in the file itself), or why it could not be (the sentence of
    // its warning line); neither for a document that is no workbook.
    bool layout_set = false;
    std::string layout_failure;
    // The workbook holds no worksheet: LibreOffice's PDF is a blank page.
    bool no_worksheets = false;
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
// Returns that description; empty when the layout was set.
std::string prepare_workbook_layout(const std::string& path) noexcept;

}  // namespace tramonel
