#pragma once

// Converting one Office document to a PDF beside it, as the converter runs it.

#include <string>

namespace tramonel {

// 1. A workbook (its name ending in ".xlsx", in any case) that still
//    exists first gets its print layout (prepare_workbook_layout).
// 2. LibreOffice writes the PDF into the document's folder
//    (convert_with_libreoffice).
// Throws tramonel::Error when the conversion fails; never for step 1.
void convert_office_document(const std::string& path);

// Step 1 alone: the workbook at `path` printed landscape, one page wide
// (set_landscape_one_page_wide). Never fails towards its caller: a failure
// is written to standard output as "Aviso de pre-procesamiento: " and its
// description, and the conversion goes on with the workbook as it stands.
void prepare_workbook_layout(const std::string& path) noexcept;

}  // namespace tramonel
