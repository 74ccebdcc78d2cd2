#pragma once

// Small PDFs written by hand, byte by byte, so that tests and benchmarks do
// not depend on the library under test to make their inputs.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace fixtures {

struct PdfSpec {
    int pages = 1;
    std::string label = "P";      // page i shows the text "<label><i>" (1-based)
    int image_bytes = 0;           // per page: a Flate-compressed, incompressible image of about this size
    bool compress_content = false; // Flate-compress the page content streams
    unsigned seed = 1;
};

// The PDF's bytes.
std::string make_pdf(const PdfSpec& spec);

struct FormSpec {
    std::vector<int> widgets_per_page = {1};  // text fields (field and widget in one dictionary) per page
    bool shared_field = false;   // adds field "compartido" with one widget on the first and one on the last page
    bool orphan_kid = false;     // adds field "huerfano" whose widget (page 1) has no /Parent back-link
    int parent_flags = 0;        // /Ff of those two parent fields (inherited by their widgets)
    bool first_read_only = false;  // the first plain field is already read-only
    // adds signature field "Firma" (page 1) holding a signature made by hand: its bytes sign nothing,
    // but readers and the lock take the form as signed
    bool signed_by_hand = false;
    bool link_to_last_page = false;  // every page gets a link to the last page, as a table of contents has
};

// A fillable form; every widget has its own appearance stream.
std::string make_form_pdf(const FormSpec& spec);

// Three pages with what a merge must carry along: on page 1 a highlight and a
// sticky note (each with its popup), a link to page 3, links to the named
// destination "capitulo" (page 2); page 2 drawn in a transparency group with
// a layer hidden by default ("Oculto") and one shown ("Visible").
std::string make_annotated_pdf();

// A small ICC profile (version 2, an RGB display: sRGB's primaries and a
// gamma of 2.2), made here, that validators accept as a PDF/A output
// intent's DestOutputProfile.
std::string rgb_profile();

// `in` compressed with zlib (FlateDecode), level 6.
std::string deflate(const std::string& in);

// A PDF of these objects, numbered from 1 (object 1 is the catalog), with a
// correct cross-reference table. Bodies go between "N 0 obj" and "endobj" as
// they are; a stream body is "<<...>>\nstream\n...\nendstream".
std::string make_raw_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra = {});

// The end of a file whose objects are listed by a cross-reference stream:
// that stream as object `num`, written at `offset` (where `pdf` ends), for
// /Root 1 0 R, listing `entries` (for objects 0 to `num`, each its type, its
// second and its third field, /W [1 4 2]; entry `num` is filled here), then
// startxref and %%EOF. Appended to `pdf`.
void finish_with_xref_stream(std::string& pdf, std::vector<std::array<uint64_t, 3>> entries, int num);

// The same objects, those numbered in `packed` kept in one object stream
// (uncompressed), with a cross-reference stream.
std::string make_packed_pdf(const std::vector<std::string>& objects, const std::set<int>& packed);

// One page showing "Hola" in the font `font_body`, used under `font_name`,
// with a text field; `extra_font_entries` are added to the page's /Font
// dictionary as they are. When `content_params` is given, the page's content
// is written in hex, with /Filter [/ASCIIHexDecode] and these /DecodeParms.
// For the odd objects a reader must carry whole.
std::string make_odd_font_pdf(const std::string& font_name, const std::string& font_body,
                              const std::string& extra_font_entries = {}, const std::string& content_params = {});

// Writes make_pdf(spec) to `path`; returns false when the file could not be written.
bool write_pdf(const std::string& path, const PdfSpec& spec);

// A zip package with these entries, in this order (deflated). A DOS time and
// date other than 0 are given to every entry (through libzip's time_t: exact
// only when the process's time zone has the time, as UTC has every one).
bool write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
               uint16_t dos_time = 0, uint16_t dos_date = 0);

// The smallest Office package a document can be (its content types and
// relationships, and `entries` after them): what the converter's pre-flight
// check asks of a document before LibreOffice reads it.
bool write_office_package(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries = {});

// A workbook of one worksheet ("Datos", part xl/worksheets/a.xml) whose
// worksheet element holds `sheet_body`.
bool write_workbook(const std::string& path, const std::string& sheet_body);

// An Office document saved with a password, as Office stores it: an OLE
// compound file (header, one FAT sector, one directory sector) whose
// directory holds the stream "EncryptedPackage" (its bytes are not there).
std::string encrypted_office_file();

bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace fixtures
