#pragma once

// The print layout of one worksheet part, edited as the part streams through.

#include "xlsx_package.h"

#include <memory>

namespace tramonel {

// A rewrite of a worksheet part that sets its print layout: sheetPr's
// pageSetUpPr fitToPage="1"; pageMargins left and right 0.25, top and bottom
// 0.5 (header and footer 0.3 when the element is new); pageSetup landscape,
// fitToWidth 1, fitToHeight 0. Missing elements are created at their place
// in the schema's order, with the part's own namespace prefix; a new
// pageSetup gets paperSize `new_paper` when it is above 0. Every other byte
// is kept, and the cell data (sheetData) passes through without being held.
std::unique_ptr<xlsx::PartRewrite> landscape_one_page_wide(const xlsx::Failures& fail, int new_paper);

}  // namespace tramonel
