#pragma once

#include <string>

namespace tramonel {

// Gives every worksheet of the workbook at `path` (an Office Open XML
// spreadsheet) a landscape print layout with narrow margins (0.25 inch left
// and right, 0.5 inch top and bottom), fitted to one page wide and any number
// of pages down.
//
// Only the worksheets' sheetPr/pageSetUpPr, pageMargins and pageSetup
// elements change; every other byte of each worksheet part, and every other
// entry of the package (its compressed bytes as they were), is kept. The new
// package is built beside the file and renamed over it once complete, with
// the file's permissions. On failure the file is left exactly as it was and
// tramonel::Error describes why, in Spanish.
void set_landscape_one_page_wide(const std::string& path);

}  // namespace tramonel
