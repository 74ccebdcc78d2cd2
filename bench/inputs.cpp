/*
 * Generates the benchmarks' input documents: PDFs put together as text, object by object, and
 * spreadsheet packages written as zip files. The PDF builders here keep a vector in which element
 * i is object number i + 1, so the order of the pushes is the numbering, and references are worked
 * out from the vector's size. Several leave the first slots empty and fill them last, because the
 * catalog and the page tree name objects that are made later. The finished list goes to
 * fixtures::make_raw_pdf, except in make_dense_pdf, which lays out its own bytes. Content comes
 * from counters and seeded generators, so the same arguments give the same document.
 */
#include "inputs.h"

#include "pdf_fixtures.h"

#include <jpeglib.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace bench {

namespace {

// Draws smooth colour waves with noise on top and compresses them in memory, so that the result
// has the bulk and texture of a photograph without needing an image file. The seed settles both
// the waves and the noise.
std::string jpeg_photo(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    // Wave frequencies for the whole picture: a lies between 0 and 6.6, b between 0 and 4.95. They
    // are the generator's first two draws, so adding a draw before them changes every picture.
    const double a = (random() % 100) / 15.0, b = (random() % 100) / 20.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            // One draw per pixel, from -12 to 11, shared by the three channels, so the noise
            // changes brightness rather than hue. It also keeps the JPEG from shrinking to almost
            // nothing, as a plain gradient would.
            const int grain = static_cast<int>(random() % 24) - 12;
            unsigned char* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // With these amplitudes the channels stay between 16 (128 - 100 - 12) and 239 (128 +
            // 100 + 11); the clamp matters once an amplitude or the grain is raised, since the
            // cast to a byte would wrap.
            px[0] = static_cast<unsigned char>(std::clamp(int(128 + 100 * std::sin(a * fx + b * fy)) + grain, 0, 255));
            px[1] = static_cast<unsigned char>(std::clamp(int(128 + 90 * std::cos(b * fx * fy * 3)) + grain, 0, 255));
            px[2] = static_cast<unsigned char>(std::clamp(int(110 + 80 * std::sin(a * fy + 1)) + grain, 0, 255));
        }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error, which is why the calls below
    // have no status to check.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // Starting from a null pointer and size 0 makes libjpeg allocate the buffer itself and replace
    // it as it grows. The pointer and size are to be read after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after,
    // because the defaults reset the quantisation tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
        // The size_t cast keeps the offset from being computed in 32 bits.
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out first, because the buffer belongs to us: jpeg_destroy_compress does not release
    // it, and it came from malloc, hence std::free.
    std::string bytes(reinterpret_cast<char*>(out), out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// Builds a report whose pages each hold a photo, a scanned strip, twelve lines of text and two
// annotations. A page takes seven objects, with the page itself last, so after the six shared ones
// the first page is object 13 and the second is object 20.
std::string make_photo_document(int pages, unsigned seed, const std::string& font_file)
{
    // Six empty slots hold numbers 1 to 6 for the shared objects, so the first call of add gives
    // object 7. Their contents can be filled in any order.
    std::vector<std::string> objects(6);
    // The size after the push is the new object's number, so the returned text is a ready
    // reference to it.
    auto add = [&](std::string body) {
        objects.push_back(std::move(body));
        return std::to_string(objects.size()) + " 0 R";
    };
    // /Length counts the data alone; the line break before endstream is not part of it.
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // 1 catalog, 2 page tree, 3 font, 4 descriptor, 5 font file, 6 highlight look; pages after.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    // The widths array needs one entry for each code from /FirstChar to /LastChar, here 126 - 32 +
    // 1 = 95. They are all 556, whatever the glyph, so a change to either end must change the loop
    // too.
    objects[2] = "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 126 /Widths [" +
                 [] { std::string w; for (int i = 32; i <= 126; ++i) w += " 556"; return w; }() +
                 " ] /FontDescriptor 4 0 R /Encoding /WinAnsiEncoding >>";
    objects[3] = "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
                 "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 729 /StemV 80 /FontFile2 5 0 R >>";
    // /Length1 is the font's size before compression, while the helper's /Length is the size after
    // it, so both the plain and the packed bytes are needed.
    const std::string packed_font = fixtures::deflate(font_file);
    objects[4] = stream("/Filter /FlateDecode /Length1 " + std::to_string(font_file.size()), packed_font);
    // One yellow rectangle drawn with the Multiply blend, so text beneath stays readable. Every
    // page's highlight refers to this same object, which gives the document a resource shared
    // between pages.
    objects[5] = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Group << /S /Transparency >> "
                        "/Resources << /ExtGState << /M << /BM /Multiply >> >> >>",
                        "/M gs 1 1 0 rg 0 0 200 20 re f");
    // Feeds the strips' specks. The photos have seeds of their own, seed * 1000 + page: document
    // 2, fourth page, uses 2003. Documents of fewer than 1000 pages therefore never repeat one
    // another's photos.
    std::mt19937 random(seed);
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const std::string photo = add(stream("/Type /XObject /Subtype /Image /Width 1280 /Height 960 /ColorSpace /DeviceRGB "
                                             "/BitsPerComponent 8 /Filter /DCTDecode",
                                             jpeg_photo(1280, 960, seed * 1000 + static_cast<unsigned>(p))));
        // An 8-bit grey image, one byte per pixel, row after row, with no padding between rows.
        std::string scan(600 * 200, '\0');
        // Two rows in each twenty are dark, like lines of print (row 41: 41 % 20 = 1), and about
        // one in nine of the other pixels is a dark speck, which keeps Flate from packing the
        // strip too well. The dark rows take no random draw, because the test stops at its first
        // half.
        for (size_t i = 0; i < scan.size(); ++i)
            scan[i] = static_cast<char>((i / 600) % 20 < 2 || random() % 9 == 0 ? 40 : 235);
        const std::string strip = add(stream("/Type /XObject /Subtype /Image /Width 600 /Height 200 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8 /Filter /FlateDecode", fixtures::deflate(scan)));
        // The ' operator first moves down by the leading and then shows its text, so with TL at 14
        // the first line sits at 740 - 14 = 726, inside the highlight's band from 724 to 744.
        std::string text = "BT /F1 11 Tf 72 740 Td 14 TL";
        for (int line = 0; line < 12; ++line)
            text += " (Informe trimestral, pagina " + std::to_string(p + 1) + ", linea " + std::to_string(line + 1) + ") '";
        // The placed sizes keep the images' proportions: 468 by 351 is 4:3 like 1280 by 960, and
        // 468 by 156 is 3:1 like 600 by 200.
        text += " ET q 468 0 0 351 72 300 cm /Im1 Do Q q 468 0 0 156 72 120 cm /Im2 Do Q";
        const std::string content = add(stream("/Filter /FlateDecode", fixtures::deflate(text)));
        const std::string square_look = add(stream("/Type /XObject /Subtype /Form /BBox [0 0 120 60]", "1 0 0 RG 2 w 1 1 118 58 re S"));
        // The annotations name their page before it exists. Highlight, square and page are the
        // next three objects, hence + 3: on the first page ten objects exist here and the page
        // becomes 13. An object added between this line and the page would break the reference.
        const std::string page_ref = std::to_string(objects.size() + 3) + " 0 R";
        const std::string highlight = add("<< /Type /Annot /Subtype /Highlight /Rect [72 724 272 744] /C [1 1 0] "
                                          "/QuadPoints [72 744 272 744 72 724 272 724] /P " + page_ref + " /AP << /N 6 0 R >> >>");
        const std::string square = add("<< /Type /Annot /Subtype /Square /Rect [400 600 520 660] /C [1 0 0] /P " + page_ref +
                                       " /AP << /N " + square_look + " >> >>");
        const std::string page = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + content +
                                     " /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 " + photo + " /Im2 " + strip +
                                     " >> >> /Annots [" + highlight + " " + square + "] >>");
        kids += " " + page;
    }
    // Filled after the loop, since the list of kids is complete only now.
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + " ] >>";
    return fixtures::make_raw_pdf(objects);
}

}  // namespace

// Fills the folder with `files` PDFs that follow one spec but differ in seed and label, and
// returns their paths in order. A file already there is used as it is, so a changed spec needs
// another folder or an emptied one.
std::vector<std::string> make_inputs(const fs::path& dir, int files, const fixtures::PdfSpec& spec)
{
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        // Counting from 1000 keeps the names equally long up to 9000 files, so sorting by name
        // gives the same order as the returned list.
        const fs::path p = dir / ("doc" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p)) {
            fixtures::PdfSpec s = spec;
            s.seed = static_cast<unsigned>(i + 1);
            s.label = "D" + std::to_string(i) + "P";
            fixtures::write_pdf(p.string(), s);
        }
        paths.push_back(p.string());
    }
    return paths;
}

// Returns eight generated reports of 20 pages, kept from one run to the next, and then those of
// the two corpus documents that exist. The count of inputs can thus be 8, 9 or 10.
std::vector<std::string> make_photo_inputs(const fs::path& dir)
{
    fs::create_directories(dir);
    // The font is embedded whole in each report, so every input brings its own copy of the same
    // bytes.
    const std::string font = fixtures::read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const fs::path p = dir / ("informe" + std::to_string(i + 1) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_photo_document(20, static_cast<unsigned>(i + 1), font));
        paths.push_back(p.string());
    }
    const fs::path corpus = TRAMONEL_CORPUS_DIR;
    for (const char* name : {"pdf/encrypted-with-images.pdf", "pdf-forms/form-filled-by-acrobat.pdf"})
        if (fs::exists(corpus / name))
            paths.push_back((corpus / name).string());
    return paths;
}

// One page of 25 layers, each drawing its own square; the layers' names
// carry `doc`, so no two inputs share one.
std::string make_layered_pdf(int doc)
{
    // The squares sit on a grid of five columns, so 25 layers fill five rows; more would climb
    // past the page's height of 120.
    constexpr int layers = 25;
    // Objects 1, 3 and 4 depend on the lists gathered in the loop and are filled after it. Four
    // slots are taken, so the first layer is object 5, which the numbering in the loop relies on.
    std::vector<std::string> objects = {"", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "", ""};
    std::string groups, properties, content;
    for (int k = 0; k < layers; ++k) {
        const int num = 5 + k;
        objects.push_back("<< /Type /OCG /Name (Documento " + std::to_string(doc) + ", capa " + std::to_string(k + 1) + ") >>");
        groups += std::to_string(num) + " 0 R ";
        properties += "/L" + std::to_string(k) + " " + std::to_string(num) + " 0 R ";
        // The marked content names the layer through the page's /Properties. Layer k = 7 falls in
        // column 2, row 1, so its square starts at x = 50, y = 30.
        content += "/OC /L" + std::to_string(k) + " BDC 0 0 1 rg " + std::to_string(20 * (k % 5) + 10) + " " +
                   std::to_string(20 * (k / 5) + 10) + " 15 15 re f EMC\n";
    }
    // /OCGs must list each layer, and /Order shows them in the same sequence. /OFF names object 5,
    // so the first layer starts hidden and the document has a visibility state that is not the
    // default.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + groups + "] /D << /Order [" + groups +
                 "] /OFF [5 0 R] >> >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 120] /Contents 4 0 R /Resources << /Properties << " +
                 properties + ">> >> >>";
    // The content already ends in a line break, which /Length counts, so endstream follows
    // directly.
    objects[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
    return fixtures::make_raw_pdf(objects);
}

// A tagged document of `pages` pages: each page a heading and a paragraph,
// marked content in the structure tree (with its parent tree), and a
// bookmark per page.
std::string make_tagged_pdf(int pages)
{
    // 1 catalog, 2 page tree, 3 font, 4 structure root, 5 document element, 6 outlines, 7 parent tree;
    // then per page: page, content, heading, paragraph, bookmark.
    std::vector<std::string> objects(7);
    // Lists of references gathered page by page: kids for the page tree, elements for the
    // structure in reading order, nums for the parent tree.
    std::string kids, elements, nums, first_item, last_item;
    for (int p = 0; p < pages; ++p) {
        // Numbers are fixed ahead so that the five objects can name one another: for p = 2 they
        // are 18, 19, 20, 21 and 22. The five pushes below must keep this order.
        const int page = 8 + 5 * p, content = page + 1, heading = page + 2, paragraph = page + 3, item = page + 4;
        // The marks 0 and 1 are the numbers that the heading's and paragraph's /K entries refer
        // to; they start again on each page, because the element also names its page.
        const std::string ops = "/H1 <</MCID 0>> BDC BT /F1 18 Tf 40 700 Td (Capitulo " + std::to_string(p + 1) +
                                ") Tj ET EMC /P <</MCID 1>> BDC BT /F1 11 Tf 40 660 Td (Texto del capitulo, con su parrafo de "
                                "contenido para leer.) Tj ET EMC";
        // /StructParents is this page's key in the parent tree. There is no /MediaBox, which the
        // page inherits from the page tree.
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R /StructParents " +
                          std::to_string(p) + " /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
        objects.push_back("<< /Type /StructElem /S /H1 /P 5 0 R /Pg " + std::to_string(page) + " 0 R /K 0 >>");
        objects.push_back("<< /Type /StructElem /S /P /P 5 0 R /Pg " + std::to_string(page) + " 0 R /K 1 >>");
        // Neighbouring bookmarks are five numbers apart, one page's worth. The first has no /Prev
        // and the last no /Next, which closes the chain at both ends.
        objects.push_back("<< /Title (Capitulo " + std::to_string(p + 1) + ") /Parent 6 0 R" +
                          (p > 0 ? " /Prev " + std::to_string(item - 5) + " 0 R" : "") +
                          (p + 1 < pages ? " /Next " + std::to_string(item + 5) + " 0 R" : "") + " /Dest [" + std::to_string(page) +
                          " 0 R /XYZ 0 792 0] >>");
        kids += std::to_string(page) + " 0 R ";
        elements += std::to_string(heading) + " 0 R " + std::to_string(paragraph) + " 0 R ";
        // In the parent tree the position in the array is the mark's number, so the heading (0)
        // must come before the paragraph (1).
        nums += std::to_string(p) + " [" + std::to_string(heading) + " 0 R " + std::to_string(paragraph) + " 0 R] ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> /Lang (es-ES) /Outlines 6 0 R >>";
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The keys in use run from 0 to pages - 1, so the next free one is the page count.
    objects[3] = "<< /Type /StructTreeRoot /K [5 0 R] /ParentTree 7 0 R /ParentTreeNextKey " + std::to_string(pages) + " >>";
    objects[4] = "<< /Type /StructElem /S /Document /P 4 0 R /K [" + elements + "] >>";
    // The first bookmark is 8 + 4 = 12, and with three pages the last is 8 + 10 + 4 = 22. Both are
    // written whatever the count, so the function needs at least one page.
    objects[5] = "<< /Type /Outlines /First 12 0 R /Last " + std::to_string(8 + 5 * (pages - 1) + 4) + " 0 R /Count " +
                 std::to_string(pages) + " >>";
    objects[6] = "<< /Nums [" + nums + "] >>";
    return fixtures::make_raw_pdf(objects);
}

// A workbook of three sheets of `rows` rows by ten columns of numbers and text.
void write_big_workbook(const std::string& path, int rows)
{
    // The package is written by hand as its XML parts. A sheet's number ties four places together:
    // its part name, its content type, its entry in the workbook and the relationship id that
    // joins the last two.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml + "sheet.main+xml\"/>";
    std::string sheets, rels;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int s = 1; s <= 3; ++s) {
        const std::string n = std::to_string(s);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" + sml + "worksheet+xml\"/>";
        sheets += "<sheet name=\"Hoja" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + ns +
                          "\" xmlns:r=\"" + rel + "\"><dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetData>";
        // An estimate that avoids repeated copying while the text grows; a longer row costs just a
        // reallocation.
        xml.reserve(static_cast<size_t>(rows) * 420);
        for (int r = 1; r <= rows; ++r) {
            const std::string rn = std::to_string(r);
            xml += "<row r=\"" + rn + "\" spans=\"1:10\">";
            for (int c = 0; c < 10; ++c) {
                // One letter names the column, which holds for up to 26 columns.
                const std::string ref = std::string(1, static_cast<char>('A' + c)) + rn;
                if (c % 3 == 2)
                    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>texto " + std::to_string(r * 7 + c) + "</t></is></c>";
                else
                    xml += "<c r=\"" + ref + "\"><v>" + std::to_string((r * 131 + c * 17) % 100000) + "." + std::to_string(c) + "</v></c>";
            }
            xml += "</row>";
        }
        xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        entries.push_back({"xl/worksheets/sheet" + n + ".xml", std::move(xml)});
    }
    // These parts go in front of the sheets, and are made after the loop because they include what
    // it gathered for each sheet.
    entries.insert(entries.begin(), {
        {"[Content_Types].xml", types + "</Types>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\"><sheets>" + sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>"},
    });
    fixtures::write_zip(path, entries);
}

// A workbook whose one worksheet inflates past 4 GiB (Zip64), written as a
// stream: rows are made as libzip asks for them, never held whole.
void write_huge_workbook(const std::string& path, uint64_t sheet_bytes)
{
    // The state of the stream between libzip's calls. The bytes of pending from served onwards are
    // still to be handed out. It lives on this function's stack, so it has to outlast zip_close,
    // and it serves a single pass: opening the source does not set the counters back.
    struct Rows {
        uint64_t wanted = 0;
        // Counts the bytes of the rows alone, not the opening and closing tags, so the worksheet
        // ends a little larger than wanted.
        uint64_t made = 0;
        uint64_t row = 0;
        std::string pending;
        size_t served = 0;
        bool closed = false;
    } rows;
    rows.wanted = sheet_bytes;
    // libzip takes a plain function pointer, so the lambda can capture nothing and reaches the
    // state through its first argument.
    auto callback = [](void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
        auto* r = static_cast<Rows*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            r->pending = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
            return 0;
        case ZIP_SOURCE_READ: {
            // Makes rows until the request can be met or the sheet is finished. Rows are made
            // whole, so a few bytes usually remain for the next call.
            while (r->pending.size() - r->served < len && !r->closed) {
                // Tested before making a row, so the total passes the target by less than one row.
                // The closed flag sees to it that the closing tags are added once.
                if (r->made >= r->wanted) {
                    r->pending += "</sheetData><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.3\" "
                                  "footer=\"0.3\"/></worksheet>";
                    r->closed = true;
                    break;
                }
                const std::string n = std::to_string(++r->row);
                // The row's number is also the value of its ten cells: row 7 starts with cell A7
                // holding 7.
                std::string line = "<row r=\"" + n + "\">";
                for (char c = 'A'; c <= 'J'; ++c)
                    line += std::string("<c r=\"") + c + n + "\"><v>" + n + "</v></c>";
                line += "</row>";
                r->made += line.size();
                r->pending += line;
            }
            // Once the sheet is closed and its remainder served, this gives 0, which libzip takes
            // as the end of the data.
            const size_t k = std::min<size_t>(len, r->pending.size() - r->served);
            std::memcpy(data, r->pending.data() + r->served, k);
            r->served += k;
            // Drops the served part after more than 1 MiB of it has built up. Memory stays
            // bounded, and the remainder is not moved on each small read.
            if (r->served > (1u << 20)) {
                r->pending.erase(0, r->served);
                r->served = 0;
            }
            return static_cast<zip_int64_t>(k);
        }
        case ZIP_SOURCE_CLOSE:
        // Nothing to release: the state belongs to the enclosing function.
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            // No field is marked as valid, so libzip does not know the size beforehand and finds
            // it by reading to the end. The return value is the size of the structure filled in.
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not offered, as the rows are not kept. The -1 ends the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_FREE, -1);
        default:
            return -1;
        }
    };
    // Everything but the worksheet as the small workbook has it.
    const std::string small = path + ".small.xlsx";
    // A workbook of one row lends its content types, relationships and workbook part, so these
    // need not be written a second time.
    write_big_workbook(small, 1);
    int error = 0;
    zip_t* from = zip_open(small.c_str(), ZIP_RDONLY, &error);
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (zip_int64_t i = 0, n = zip_get_num_entries(from, 0); i < n; ++i) {
        const std::string name = zip_get_name(from, static_cast<zip_uint64_t>(i), 0);
        if (name == "xl/worksheets/sheet2.xml" || name == "xl/worksheets/sheet3.xml")
            continue;  // one sheet is enough; the workbook still lists three, so keep them small
        // The first worksheet comes from the callback; the other parts are copied from the small
        // workbook.
        zip_source_t* src = name == "xl/worksheets/sheet1.xml" ? zip_source_function(zip, callback, &rows)
                                                              : zip_source_zip(zip, from, static_cast<zip_uint64_t>(i), 0, 0, -1);
        // Adding an entry just registers its source; neither the rows nor the copied parts are
        // read yet.
        const zip_int64_t at = zip_file_add(zip, name.c_str(), src, 0);
        // Level 1 is the fastest deflate, which matters with gigabytes of rows, and their
        // repetition packs well even so.
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
    }
    // The other two sheets stay as in the small workbook.
    for (const char* name : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}) {
        // Looked up by name, as the position in the small workbook follows from how its parts were
        // listed.
        const zip_int64_t i = zip_name_locate(from, name, 0);
        zip_file_add(zip, name, zip_source_zip(zip, from, static_cast<zip_uint64_t>(i), 0, 0, -1), 0);
    }
    // The archive is written here, calling the callback and reading the small workbook. Discarding
    // `from`, removing its file and leaving the scope of `rows` must therefore all come later.
    zip_close(zip);
    zip_discard(from);
    fs::remove(small);
}

// One empty page with one text field and a flat chain of n bookmarks that lead to it, so the work
// grows with the bookmarks alone. It needs n of at least 1, since the outline names a first and a
// last item in any case.
std::string make_bookmarked_pdf(int n)
{
    // Six fixed objects come first, so bookmark i is object 7 + i: with n = 3 they are 7, 8 and 9.
    // Another fixed object would have to move this number.
    const int first = 7;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm << /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 100 30] /P 3 0 R >>",
        "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " + std::to_string(first + n - 1) + " 0 R /Count " +
            std::to_string(n) + " >>"};
    for (int i = 0; i < n; ++i) {
        // The items are linked both ways, and the two tests leave out the link that would point
        // before the first or past the last.
        std::string item = "<< /Title (M" + std::to_string(i) + ") /Parent 6 0 R /Dest [3 0 R /Fit]";
        if (i > 0)
            item += " /Prev " + std::to_string(first + i - 1) + " 0 R";
        if (i + 1 < n)
            item += " /Next " + std::to_string(first + i + 1) + " 0 R";
        objects.push_back(item + " >>");
    }
    return fixtures::make_raw_pdf(objects);
}

// Many pages full of links, kept in a compact modern layout: small objects packed together, and a
// binary cross-reference. It writes its own bytes because each object's place has to be recorded
// as it is laid down.
std::string make_dense_pdf(int pages, int links_per_page)
{
    // Objects 1 (catalog), 2 (page tree), 3 (font), then for each page: the
    // page, its content stream, its links. Every object but the streams is
    // kept in Flate-compressed object streams of 100 objects, listed by a
    // cross-reference stream.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    // Runs parallel to objects, one flag per push. It exists because PDF does not allow a stream
    // inside an object stream, so streams must be written on their own.
    std::vector<bool> is_stream = {false, false, false};
    std::string kids;
    // One page object, one content stream and its links. Page q is thus object 4 + q * per_page,
    // which the link targets use before those pages exist.
    const int per_page = 2 + links_per_page;
    for (int p = 0; p < pages; ++p) {
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        std::string annots;
        for (int l = 0; l < links_per_page; ++l)
            annots += std::to_string(page + 2 + l) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(page + 1) + " 0 R /Annots [" + annots + "] >>");
        is_stream.push_back(false);
        std::string text = "BT /F1 10 Tf 72 760 Td 12 TL";
        for (int line = 0; line < 40; ++line)
            text += " (Linea " + std::to_string(line) + " de la hoja " + std::to_string(p + 1) + ", con su enlace) '";
        text += " ET";
        const std::string data = fixtures::deflate(text);
        objects.push_back("<< /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data + "\nendstream");
        is_stream.push_back(true);
        for (int l = 0; l < links_per_page; ++l) {
            // Spreads the targets over the document and wraps at its end. With 10 pages of 5
            // links, page p = 3, link l = 2 leads to page (21 + 2) % 10 = 3, object 4 + 3 * 7 =
            // 25.
            const int target = 4 + ((p * 7 + l) % pages) * per_page;
            // Forty positions, 12 points apart like the lines of text. Link 41 returns to position
            // 1, y = 748, on top of an earlier one.
            const int y = 760 - 12 * (l % 40);
            objects.push_back("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(y) + " 300 " + std::to_string(y + 10) +
                              "] /Border [0 0 0] /Dest [" + std::to_string(target) + " 0 R /XYZ 72 " + std::to_string(y) + " 0] >>");
            is_stream.push_back(false);
        }
    }
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";

    const int count = static_cast<int>(objects.size());
    // The numbers of the objects that can be packed, in rising order.
    std::vector<int> packed;
    for (int num = 1; num <= count; ++num)
        if (!is_stream[static_cast<size_t>(num - 1)])
            packed.push_back(num);
    // Rounds up: 250 objects need (250 + 99) / 100 = 3 holders. The holders are numbered after the
    // ordinary objects and the cross-reference stream takes the last number.
    const int holders = (static_cast<int>(packed.size()) + 99) / 100;
    const int xref_num = count + holders + 1;
    // (type, field 2, field 3) for objects 0 .. xref_num
    std::vector<std::array<uint64_t, 3>> entries(static_cast<size_t>(xref_num + 1), {0, 0, 0});
    // Object 0 is by rule the head of the free list, with generation 65535.
    entries[0] = {0, 0, 65535};
    // The comment of bytes above 127 tells other programs that the file is binary.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    for (int num = 1; num <= count; ++num) {
        if (!is_stream[static_cast<size_t>(num - 1)])
            continue;
        // Type 1 is an object at a byte offset. The offset is the length so far, so it has to be
        // taken before the object is appended.
        entries[static_cast<size_t>(num)] = {1, pdf.size(), 0};
        pdf += std::to_string(num) + " 0 obj\n" + objects[static_cast<size_t>(num - 1)] + "\nendobj\n";
    }
    for (int h = 0; h < holders; ++h) {
        const int holder = count + 1 + h;
        std::string header, bodies;
        int index = 0;
        for (size_t i = static_cast<size_t>(h) * 100; i < std::min(packed.size(), static_cast<size_t>(h + 1) * 100); ++i) {
            const int num = packed[i];
            // Each pair gives an object's number and its offset among the bodies, measured before
            // its body is added. The pairs must follow the order of the bodies.
            header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
            bodies += objects[static_cast<size_t>(num - 1)] + "\n";
            // Type 2 is a packed object: its holder's number and its index within that holder,
            // which starts from 0 in each.
            entries[static_cast<size_t>(num)] = {2, static_cast<uint64_t>(holder), static_cast<uint64_t>(index++)};
        }
        const std::string data = fixtures::deflate(header + "\n" + bodies);
        entries[static_cast<size_t>(holder)] = {1, pdf.size(), 0};
        // /First is where the bodies begin after inflating: the header plus the line break that
        // joins the two.
        pdf += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(index) + " /First " +
               std::to_string(header.size() + 1) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream\nendobj\n";
    }
    fixtures::finish_with_xref_stream(pdf, std::move(entries), xref_num);
    return pdf;
}

// One page whose links lead to named destinations, kept in a name tree, with a text field and,
// when asked, a signature field. Names and links are counted separately, so the tree can be much
// larger than the part of it in use.
std::string make_named_links_pdf(int names, int links, bool signed_by_hand)
{
    auto name = [](int i) {
        char buf[16];
        // Seven digits with leading zeros make the order of the text the order of the numbers, as
        // a name tree must be sorted by text. This holds up to n9999999.
        std::snprintf(buf, sizeof buf, "(n%07d)", i);
        return std::string(buf);
    };
    std::vector<std::string> objects = {"", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "",
                                        "<< /Length 0 >>\nstream\n\nendstream",
                                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 90 30] /P 3 0 R >>"};
    std::string annots = "5 0 R";
    for (int i = 0; i < links; ++i) {
        // Spaces the links evenly over the names: 4 links over 1000 names use 0, 250, 500 and 750.
        // The product is taken in 64 bits because two large counts would overflow an int; with
        // more links than names, some share one.
        objects.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Border [0 0 0] /Dest " +
                          name(static_cast<int>(static_cast<int64_t>(i) * names / links)) + " >>");
        annots += " " + std::to_string(objects.size()) + " 0 R";
    }
    std::string kids;
    // Leaves of up to 1000 names: 2500 names give three, the last with 500.
    for (int from = 0; from < names; from += 1000) {
        std::string pairs;
        for (int i = from; i < std::min(names, from + 1000); ++i)
            pairs += name(i) + " [3 0 R /Fit] ";
        objects.push_back("<< /Names [" + pairs + "] >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects.push_back("<< /Kids [" + kids + "] >>");
    // The root was just pushed, so the size is its number. It is kept now because the signature
    // objects may follow.
    const std::string tree = std::to_string(objects.size());
    std::string fields = "5 0 R";
    if (signed_by_hand) {
        // A signature made by hand: its bytes sign nothing, but the form reads as signed.
        objects.push_back("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> >>");
        // The signature is pushed just before, so the size read here is its number, not the
        // widget's. The flags 132 are 4 + 128, Print and Locked.
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /P 3 0 R /F 132 /V " +
                          std::to_string(objects.size()) + " 0 R >>");
        fields += " " + std::to_string(objects.size()) + " 0 R";
        annots += " " + std::to_string(objects.size()) + " 0 R";
    }
    // /SigFlags 3 joins the two bits that say signatures exist and that the file should be changed
    // only by appending.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "]" + (signed_by_hand ? " /SigFlags 3" : "") +
                 " >> /Names << /Dests " + tree + " 0 R >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Annots [" + annots + "] >>";
    return fixtures::make_raw_pdf(objects);
}

// A form of 20 pages with 50 text fields each, and an XFA template that describes the same 1000
// fields at length. The argument decides whether the form refers to the template.
std::string make_xfa_form_pdf(bool xfa)
{
    const int pages = 20, per_page = 50;
    std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids, fields, template_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">";
    for (int p = 0; p < pages; ++p) {
        // A page is followed by its widgets, so page p is object 4 + 51 * p and its widget w is w
        // + 1 further on.
        const int page = static_cast<int>(objects.size()) + 1;
        kids += std::to_string(page) + " 0 R ";
        std::string annots;
        for (int w = 0; w < per_page; ++w)
            annots += std::to_string(page + 1 + w) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
        template_text += "<subform name=\"p" + std::to_string(p) + "\" w=\"8in\" h=\"10.5in\"><pageSet/>";
        for (int w = 0; w < per_page; ++w) {
            // The same name goes to the widget and to the template's field, which ties the two
            // together. Numbers run on across pages: page 2, widget 5 is c105.
            const std::string name = "c" + std::to_string(p * per_page + w);
            fields += std::to_string(page + 1 + w) + " 0 R ";
            // Fields rise from the bottom in steps of 14; the last one spans 726 to 738, within
            // the page's 792.
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /V (valor) /Rect [72 " +
                              std::to_string(40 + 14 * w) + " 300 " + std::to_string(52 + 14 * w) + "] /P " + std::to_string(page) +
                              " 0 R /DA (/Helv 9 Tf 0 g) >>");
            // The template places its fields in inches from the top: the last of a page is at 49 *
            // 0.2 = 9.8, within the 10.5 of its subform. The long captions, messages and script
            // are repeated for each field to give the template its bulk.
            template_text += "<field name=\"" + name + "\" x=\"1in\" y=\"" + std::to_string(w * 0.2) + "in\" w=\"3in\" h=\"0.2in\">"
                             "<ui><textEdit><border><edge stroke=\"lowered\"/></border><margin/></textEdit></ui>"
                             "<font typeface=\"Arial\" size=\"9pt\"/><margin topInset=\"1mm\" bottomInset=\"1mm\"/>"
                             "<para vAlign=\"middle\"/><caption reserve=\"1in\"><font typeface=\"Arial\"/><para vAlign=\"middle\"/>"
                             "<value><text>Campo " + name + " del formulario</text></value></caption>"
                             "<bind match=\"dataRef\" ref=\"$.datos." + name + "\"/><assist><toolTip>Escriba aquí el dato " + name +
                             "</toolTip><speak>Dato " + name + " de la solicitud: escríbalo tal como figura en su documento de identidad, sin abreviaturas</speak></assist>"
                             "<validate nullTest=\"error\"><message><text>El dato " + name + " es obligatorio para continuar con la solicitud; revise también los datos anteriores antes de enviarla a la sede electrónica</text></message></validate>"
                             "<event activity=\"exit\"><script contentType=\"application/x-javascript\">"
                             "if (this.rawValue == null) { app.alert(\"Falta el dato\"); } else { this.rawValue = this.rawValue.toUpperCase(); xfa.host.setFocus(null); }</script></event></field>";
        }
        template_text += "</subform>";
    }
    template_text += "</subform></template>";
    const std::string packed = fixtures::deflate(template_text);
    // The form is the next object to be pushed, so its number is one above the size. Nothing may
    // be pushed before it.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + std::to_string(objects.size() + 1) + " 0 R >>";
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
    const int acroform = static_cast<int>(objects.size()) + 1;
    // The template comes right after the form, hence acroform + 1. It is written even when xfa is
    // false, so the two variants hold the same objects and differ by this one entry.
    objects.push_back("<< /Fields [" + fields + "] /DR << /Font << /Helv 3 0 R >> >> /DA (/Helv 0 Tf 0 g)" +
                      (xfa ? " /XFA [(template) " + std::to_string(acroform + 1) + " 0 R]" : std::string()) + " >>");
    objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream");
    // Reports the template's size before compression, as the packed stream in the file is smaller.
    std::printf("plantilla XFA: %.2f MiB\n", template_text.size() / 1048576.0);
    return fixtures::make_raw_pdf(objects);
}

// One page whose content is split over many streams that lack their endstream keyword, so a reader
// has to work out where each one stops.
std::string make_unterminated_streams_pdf(int streams)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"};
    std::string parts;
    for (int i = 0; i < streams; ++i)
        parts += std::to_string(4 + i) + " 0 R ";
    // The page is object 3, so the streams begin at 4, as the references gathered above assume.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [" + parts + "] >>");
    // The declared length is far beyond the few bytes present. Colours alternate between black and
    // blue, and x wraps at 90 to keep the squares within the page: stream 91 is blue at x = 1.
    for (int i = 0; i < streams; ++i)
        objects.push_back("<< /Length 999999 >>\nstream\n0 0 " + std::to_string(i % 2) + " rg " + std::to_string(i % 90) +
                          " 10 5 5 re f\n");
    return fixtures::make_raw_pdf(objects);
}

}  // namespace bench
