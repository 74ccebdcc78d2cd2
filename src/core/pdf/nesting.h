#pragma once

// How deep the PDF modules follow what nests: real documents stay far inside
// these bounds, and a file built to nest deeper is cut there instead of
// exhausting the stack or the time.

namespace tramonel::nesting {

// An object's arrays and dictionaries, copied or read from their text (qpdf
// reads 500 levels; so do we).
constexpr int max_object = 512;
// Two objects compared for their content.
constexpr int max_compared = 32;
// Bookmarks below bookmarks, and nodes above a page in its page tree.
constexpr int max_outline = 64;
constexpr int max_page_tree = 64;
// Fields below fields, and the nodes of a name tree that MuPDF itself walks
// (by recursion, when a page's links name their destinations): a form or a
// tree nested deeper is refused, never cut.
constexpr int max_field_tree = 256;
constexpr int max_name_tree = 256;

}  // namespace tramonel::nesting
