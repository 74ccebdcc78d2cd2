#pragma once

// Every repair of a damaged file, so that it reads as careful readers read
// it: the key length of its encryption, its encryption dictionary, its
// cross-reference table, its streams' lengths and filter parameters, its
// page tree and its catalog.

#include "file_bytes.h"
#include "mupdf_core.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tramonel::mu {

// Where the objects of `doc`'s cross-reference table begin in its file,
// sorted: a stream's data ends before the next object does.
std::vector<int64_t> object_offsets(pdf_document* doc);

// Makes stream `num`'s /Length the number of bytes it holds, as a careful
// reader finds it in `file` (the document's bytes). A reference becomes the
// number it names. A length that does not end at "endstream" before the next
// object (`offsets`, from object_offsets) is found as qpdf finds it: the
// first "endstream" followed by "endobj" before the next object; failing
// that, the stated length where it fits, else the first "endstream", else
// the object's "endobj", else all up to the next object.
// Each stream's search stops at the next object, so the cost over a whole
// file stays linear in its size.
void settle_length(pdf_document* doc, const FileBytes* file, const std::vector<int64_t>& offsets, int num);

// How many bytes of `data` (a stream's data and what follows it, up to the
// next object) are the stream's, found as settle_length finds them; `stated`
// is its /Length, or -1.
int64_t stream_data_length(std::string_view data, int64_t stated);

// Gives a stream dictionary of `doc` the /DecodeParms readers take from it:
// beside an array of filters, an array of parameters just as long (a missing
// entry means defaults), or none at all where it was not an array. The writer strips a leading ASCIIHexDecode from both arrays
// together and fails on a shorter parameter array.
void settle_filter_params(pdf_document* doc, pdf_obj* stream);

// The entries a page may inherit from the nodes of its page tree.
inline std::array<pdf_obj*, 4> inheritable_page_keys()
{
    return {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
}

// The most kids a node of a page tree we build holds. MuPDF finds page i,
// and the number of a link's target page, by going through the kids of
// each node on the way (resolving each): over one flat node that costs the
// pages' square, over nodes of 32 a few dozen kids a page.
constexpr int pages_per_node = 32;
// A node of a sound tree holding more kids than this is balanced when the
// tree may change: below it, its look-ups cost less than the new nodes,
// whose first one makes MuPDF copy its whole table of objects.
constexpr int too_wide = 8 * pages_per_node;

// The pages that looking the pages of `doc` up by number finds, in order,
// as the tree's /Kids list them (references, as a rule), by one walk of the
// tree, whatever its shape: none (nullopt) when the lookup would not find
// them all. A reader walks down from the root and skips each node by its
// /Count, the number of pages it says lie below it: the lookup finds every
// page when every node's /Count is the number of pages below it.
std::optional<std::vector<pdf_obj*>> pages_found_by_number(pdf_document* doc);

// Puts nodes of at most pages_per_node kids each between the page tree
// node `node` and its kids (pages, or nodes whose /Count is right), in the
// same order, where it holds more.
void balance_page_tree(pdf_document* doc, pdf_obj* node);

// When MuPDF's lookup of a page by its number would not find `pages`, the
// pages found at opening (a /Count that lies, pages the tree does not reach), makes
// the page tree a balanced tree of those pages, each given first what it
// inherited from the old tree. With `separate_repeats`, a page listed twice
// is made a page of its own each time, as qpdf does (a tree listing one
// object twice is read right by every reader, but is not sound). With
// `balance`, each node of a sound tree that holds more than too_wide kids
// is balanced. Returns whether it changed the tree.
bool repair_page_tree(pdf_document* doc, const std::vector<pdf_obj*>& pages, bool separate_repeats, bool balance = false);

// A file encrypted with RC4 (/V 2) whose /Length is missing or misspelt gets
// MuPDF's 40-bit key, the standard's default, but its writer may have used a
// longer one (most often 128 bits), as some readers assume. Once the empty
// password failed, the other lengths are tried; the one that opens it is
// written into the encryption dictionary, so that a saved copy says it.
// Returns whether one opened it.
bool repair_key_length(pdf_document* doc);

// Reads the encryption dictionary (object `num`, source text `text`) again
// from its text, where its strings are never encrypted: once MuPDF has
// rebuilt a damaged file's table, it reads them through the decryption
// meant for other objects.
void repair_encryption_dictionary(pdf_document* doc, int num, std::string_view text);

// `bytes` with their last "startxref" pointing at the start of the file,
// where no cross-reference table is: MuPDF then rebuilds the table from the
// objects themselves, as qpdf reconstructs a damaged file. Patched in place
// when nothing else holds them (a large file is never held twice), else in
// a copy.
std::shared_ptr<const FileBytes> with_table_rebuilt(std::shared_ptr<const FileBytes> bytes);

// Makes a catalog written in the trailer itself an object of its own, which
// is where readers look for it (poppler finds no other).
void make_catalog_indirect(pdf_document* doc);
}  // namespace tramonel::mu
