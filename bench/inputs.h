#pragma once

// The benchmarks' generated inputs. Each is written once into the
// benchmark's folder and reused by later runs.

#include "pdf_fixtures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// `files` PDFs of `spec` in `dir`, each with its own seed and label.
std::vector<std::string> make_inputs(const fs::path& dir, int files, const fixtures::PdfSpec& spec);

// --- an image-heavy workload that looks like real documents ---------------------
//
// Each document: a photo per page (a JPEG of smooth colour with grain, as a
// camera makes), a scanned-looking greyscale strip (Flate), text in an
// embedded TrueType font (Liberation Sans), and on every page a highlight and
// a square annotation, each with its appearance stream. Two real documents
// of the sample corpus join them when it is present.
std::vector<std::string> make_photo_inputs(const fs::path& dir);

// One page of 25 layers, each drawing its own square; the layers' names
// carry `doc`, so no two inputs share one.
std::string make_layered_pdf(int doc);

// A tagged document of `pages` pages: each page a heading and a paragraph,
// marked content in the structure tree (with its parent tree), and a
// bookmark per page.
std::string make_tagged_pdf(int pages);

// A workbook of three sheets of `rows` rows by ten columns of numbers and text.
void write_big_workbook(const std::string& path, int rows);

// A workbook whose one worksheet inflates past `sheet_bytes` (past 4 GiB:
// Zip64), written as a stream: rows are made as libzip asks for them, never
// held whole.
void write_huge_workbook(const std::string& path, uint64_t sheet_bytes);

// A one-page form whose outline is one chain of `n` bookmarks linked by /Next.
std::string make_bookmarked_pdf(int n);

// A form of 1,000 fields on 20 pages, with its XFA template (about 1 MB,
// Flate-compressed as form designers write it) or without.
std::string make_xfa_form_pdf(bool xfa);

// A dense file, as tools that pack everything write it: `pages` pages of
// text, each with `links_per_page` links to other pages, every object but
// the streams kept in Flate-compressed object streams of 100 objects.
std::string make_dense_pdf(int pages, int links_per_page);

// A one-page form of one text field and `links` links, each naming a
// destination in a name tree of `names` names kept in nodes of 1,000,
// without the /Limits that let a reader skip a node; `signed_by_hand`, with
// a signature field whose signature (made by hand, signing nothing) makes
// the form read as signed.
std::string make_named_links_pdf(int names, int links, bool signed_by_hand);

// A page of `streams` content streams without "endstream" (each /Length past the end).
std::string make_unterminated_streams_pdf(int streams);

}  // namespace bench
