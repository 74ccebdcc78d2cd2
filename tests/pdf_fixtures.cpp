/*
 * Builds sample PDFs, an ICC profile, zip-based Office packages and an OLE compound file as byte
 * strings, and puts them on disk. The PDF makers append numbered objects, note the offset at which
 * each one begins, and close with an index of those offsets: a plain table, or a stream when some
 * objects are packed. The form and annotation samples go through PdfBuilder, whose reserved
 * numbers let objects point at others not yet written. Since the index holds byte positions,
 * nothing may be inserted ahead of an object once its offset is noted. No state is kept between
 * calls, so equal arguments give equal bytes from the makers.
 */
#include "pdf_fixtures.h"

#include <array>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace fixtures {

std::string deflate(const std::string& in)
{
    // compress2 takes `size` as the room available and leaves in it the bytes used, so the buffer
    // starts at zlib's worst case and is cut down afterwards.
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
    out.resize(size);
    return out;
}

std::string make_raw_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra)
{
    // The second line is a comment of four bytes above 127, the customary sign that a PDF is
    // binary. Both lines take 15 bytes, so the first object begins at offset 15.
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset must be noted before the object's text is appended: it has to point at the
        // first digit of "N 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // One entry more than there are objects: entry 0 heads the list of free objects and belongs to
    // no body.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // A table entry is exactly 20 bytes, because readers find entry N by multiplying; the
        // blank before the newline makes up the count. The array adds one byte for the terminator.
        // Offset 15 gives "0000000015 00000 n " and a newline.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Splits the objects in two: packed bodies gather in `bodies`, with their numbers and offsets in
// `header`, while the others are written at once as usual. The stream that holds the packed ones
// comes after them, and the cross-reference stream last. A body that is itself a stream must not
// be packed, as PDF does not allow it in an object stream.
std::string make_packed_pdf(const std::vector<std::string>& objects, const std::set<int>& packed)
{
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    const int count = static_cast<int>(objects.size());
    // The two extra objects take the numbers after the caller's: with 10 objects the object stream
    // is 11, the cross-reference stream 12, and the entries run from 0 to 12.
    const int holder = count + 1, xref_num = count + 2;
    // (type, field 2, field 3) for objects 0 .. xref_num
    std::vector<std::array<uint64_t, 3>> entries(static_cast<size_t>(xref_num + 1), {0, 0, 0});
    entries[0] = {0, 0, 65535};
    std::string header, bodies;
    int index = 0;
    for (int num = 1; num <= count; ++num) {
        const std::string& body = objects[static_cast<size_t>(num - 1)];
        if (packed.count(num)) {
            // Offsets count from the start of `bodies`, so this must run before the body is
            // appended. If objects 1 and 3 are packed and the first is 4 bytes long, the header
            // becomes "1 0 3 5 ": the second starts after those 4 bytes and a newline.
            header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
            // A packed object has no file offset: its entry (type 2) gives the number of the
            // stream that holds it and its place there, counted from 0. `index` moves on only
            // here, so at the end it is also the /N of the stream.
            entries[static_cast<size_t>(num)] = {2, static_cast<uint64_t>(holder), static_cast<uint64_t>(index++)};
        } else {
            entries[static_cast<size_t>(num)] = {1, pdf.size(), 0};
            pdf += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
        }
    }
    entries[static_cast<size_t>(holder)] = {1, pdf.size(), 0};
    const std::string data = header + "\n" + bodies;
    // /First is where the bodies begin within the stream data: the header's length plus the
    // newline that follows it.
    pdf += std::to_string(holder) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(index) + " /First " +
           std::to_string(header.size() + 1) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
    finish_with_xref_stream(pdf, std::move(entries), xref_num);
    return pdf;
}

// `entries` must already have `num` + 1 elements, since entry `num` is assigned by index and /Size
// claims that many. It is taken by value, so filling it in does not touch a caller's copy.
void finish_with_xref_stream(std::string& pdf, std::vector<std::array<uint64_t, 3>> entries, int num)
{
    const size_t xref = pdf.size();
    // The stream lists itself, so its offset is taken before anything is appended; startxref
    // repeats the same value.
    entries[static_cast<size_t>(num)] = {1, xref, 0};
    std::string table;
    // Each row is 7 bytes, high byte first, to match /W [1 4 2]. The entry {1, 300, 0} becomes 01
    // 00 00 01 2C 00 00. Only the low 32 bits of the second field and the low 16 of the third are
    // kept.
    for (const auto& [type, second, third] : entries) {
        table += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8)
            table += static_cast<char>((second >> shift) & 0xff);
        table += static_cast<char>((third >> 8) & 0xff);
        table += static_cast<char>(third & 0xff);
    }
    pdf += std::to_string(num) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(num + 1) +
           " /W [1 4 2] /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The object numbers are fixed by the order of the list at the end: 3 the page, 4 its content, 5
// the font under test, 6 the text field, 7 the Helvetica that the field uses. Moving a body means
// changing the references to it.
std::string make_odd_font_pdf(const std::string& font_name, const std::string& font_body,
                              const std::string& extra_font_entries, const std::string& content_params)
{
    std::string content = "BT /" + font_name + " 36 Tf 72 700 Td (Hola) Tj ET\n";
    std::string content_filter;
    if (!content_params.empty()) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        // Two digits for each byte, high half first: "BT" becomes "4254". `c` is unsigned so that
        // a byte above 127 could not give a negative index.
        for (unsigned char c : content)
            hex += std::string{digits[c >> 4], digits[c & 15]};
        // The ">" marks the end of ASCIIHex data. It is part of the stream, so /Length, worked out
        // further down from the final `content`, counts it.
        content = hex + ">";
        content_filter = " /Filter [/ASCIIHexDecode] /DecodeParms " + content_params;
    }
    return make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/Helv 12 Tf 0 g) "
        "/DR << /Font << /Helv 7 0 R >> >> >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] "
        "/Resources << /Font << /" + font_name + " 5 0 R " + extra_font_entries + " >> >> >>",
        "<< /Length " + std::to_string(content.size()) + content_filter + " >>\nstream\n" + content + "\nendstream",
        font_body,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [72 600 300 630] /P 3 0 R "
        "/DA (/Helv 12 Tf 0 g) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
}

// Writes a catalog, a page tree and one font as objects 1 to 3, then for each page its dictionary,
// its content and, if asked for, its image. Everything goes into one stream in a single pass, so
// references to later objects rely on numbers computed in advance.
std::string make_pdf(const PdfSpec& spec)
{
    std::ostringstream pdf;
    std::vector<long> offsets;  // offsets[n] of object n+1
    // Numbers an object by how many offsets are already noted, so objects get 1, 2, 3 and so on in
    // the order written. It must be called before any of the object's text goes to `pdf`; the
    // caller writes the body and "endobj".
    auto begin_object = [&] {
        offsets.push_back(static_cast<long>(pdf.tellp()));
        pdf << offsets.size() << " 0 obj\n";
    };
    // One generator serves all the pages: their images differ from each other, yet the same seed
    // gives the same file again.
    std::mt19937 random(spec.seed);

    pdf << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    begin_object();  // 1: catalog
    pdf << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin_object();  // 2: page tree
    pdf << "<< /Type /Pages /Count " << spec.pages << " /Kids [";
    // Objects used by each page: dictionary, content and perhaps image. With images, three pages
    // are objects 4, 7 and 10; without, 4, 6 and 8. The loop below must write exactly this many
    // for each page, or the /Kids and /Contents references go astray.
    const int per_page = spec.image_bytes > 0 ? 3 : 2;
    for (int i = 0; i < spec.pages; ++i)
        pdf << ' ' << 4 + i * per_page << " 0 R";
    pdf << " ] >>\nendobj\n";
    begin_object();  // 3: font
    pdf << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";

    for (int i = 0; i < spec.pages; ++i) {
        const int page_obj = 4 + i * per_page;
        begin_object();
        pdf << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " << page_obj + 1
            << " 0 R /Resources << /Font << /F1 3 0 R >>";
        if (spec.image_bytes > 0)
            pdf << " /XObject << /Im1 " << page_obj + 2 << " 0 R >>";
        // Closes /Resources and then the page; the /XObject entry above has to come before this to
        // fall inside /Resources.
        pdf << " >> >>\nendobj\n";

        std::ostringstream content;
        content << "BT /F1 36 Tf 72 700 Td (" << spec.label << i + 1 << ") Tj ET\n";
        if (spec.image_bytes > 0)
            content << "q 400 0 0 300 100 200 cm /Im1 Do Q\n";
        // The stream's final bytes must be known before its dictionary is written, because /Length
        // comes first and counts the compressed size when compression is on.
        std::string stream = content.str();
        begin_object();
        if (spec.compress_content) {
            stream = deflate(stream);
            pdf << "<< /Length " << stream.size() << " /Filter /FlateDecode >>\nstream\n";
        } else {
            pdf << "<< /Length " << stream.size() << " >>\nstream\n";
        }
        pdf << stream << "\nendstream\nendobj\n";

        if (spec.image_bytes > 0) {
            // Random grey pixels do not compress: the stored size stays near image_bytes.
            const int side = std::max(1, static_cast<int>(std::sqrt(spec.image_bytes)));
            const int width = side;
            std::string pixels(static_cast<size_t>(side) * side, '\0');
            for (auto& c : pixels)
                c = static_cast<char>(random() & 0xff);
            const std::string packed = deflate(pixels);
            begin_object();
            pdf << "<< /Type /XObject /Subtype /Image /Width " << width << " /Height " << side
                << " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " << packed.size()
                << " >>\nstream\n"
                << packed << "\nendstream\nendobj\n";
        }
    }

    const long xref = static_cast<long>(pdf.tellp());
    pdf << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
    for (long off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
        pdf << line;
    }
    pdf << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
    return pdf.str();
}

namespace {

// Numbered objects written with a correct cross-reference table.
class PdfBuilder {
public:
    // Gives the next number, from 1, with an empty body. Each reserved number needs a set() before
    // finish(), which would otherwise write an object with nothing in it.
    int reserve()
    {
        objects_.emplace_back();
        return static_cast<int>(objects_.size());
    }
    // `num` must come from reserve() or add(), as it is not checked; a second call replaces the
    // body.
    void set(int num, std::string body) { objects_[static_cast<size_t>(num - 1)] = std::move(body); }
    int add(std::string body)
    {
        const int num = reserve();
        set(num, std::move(body));
        return num;
    }
    static std::string ref(int num) { return std::to_string(num) + " 0 R"; }
    // /Length counts `data` alone, not the newline put before "endstream". `dict_entries` must not
    // bring its own /Length.
    static std::string stream(const std::string& dict_entries, const std::string& data)
    {
        return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }

    std::string finish(int root) const
    {
        std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const size_t xref = pdf.size();
        pdf += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t off : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + ref(root) +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }

private:
    // The body of object N is at index N - 1.
    std::vector<std::string> objects_;
};

}  // namespace

// Reserves the objects that others refer to, makes the widgets while collecting their references
// by page and by field, and fills in the pages, the page tree, the form and the catalog at the
// end, when those lists are complete.
std::string make_form_pdf(const FormSpec& spec)
{
    PdfBuilder b;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    const int form = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int page_count = static_cast<int>(spec.widgets_per_page.size());
    std::vector<int> page_nums;
    for (int i = 0; i < page_count; ++i)
        page_nums.push_back(b.reserve());

    // Widget and link references gathered for each page, each with a leading blank, ready to go
    // inside /Annots. `fields` does the same for the form's top-level fields.
    std::vector<std::string> annots(static_cast<size_t>(page_count));
    std::string fields;
    int serial = 0;
    // One widget: a bordered box showing its value, drawn by its own appearance.
    auto widget = [&](int page, const std::string& extra) {
        const int n = serial++;
        // Fourteen rows 48 points apart: widget 0 sits at 700, widget 3 at 556, widget 13 at 76,
        // and widget 14 starts again at 700. `serial` runs over the whole document, so a page's
        // first widget need not be at the top.
        const int y = 700 - (n % 14) * 48;
        const std::string rect = "[72 " + std::to_string(y) + " 300 " + std::to_string(y + 24) + "]";
        const std::string value = "valor " + std::to_string(n);
        // /BBox is 228 by 24, the same size as the widget's /Rect (72 to 300, 24 high), so the
        // drawing is shown without scaling.
        const int ap = b.add(PdfBuilder::stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 228 24] /Resources << /Font << /Helv " + PdfBuilder::ref(font) +
                " >> >>",
            "0 0 0 RG 1 w 0.5 0.5 227 23 re S /Tx BMC BT /Helv 12 Tf 0 g 4 7 Td (" + value + ") Tj ET EMC"));
        const int w = b.add("<< /Type /Annot /Subtype /Widget /Rect " + rect + " /P " +
                            PdfBuilder::ref(page_nums[static_cast<size_t>(page)]) + " /F 4 /AP << /N " +
                            PdfBuilder::ref(ap) + " >> /DA (/Helv 12 Tf 0 g) /V (" + value + ") " + extra + " >>");
        annots[static_cast<size_t>(page)] += " " + PdfBuilder::ref(w);
        return w;
    };

    for (int p = 0; p < page_count; ++p) {
        for (int k = 0; k < spec.widgets_per_page[static_cast<size_t>(p)]; ++k) {
            // `serial` is read here and in the name below before widget() advances it, so field
            // "campo3" holds "valor 3", and only the very first field can be read-only.
            const bool read_only = spec.first_read_only && serial == 0;
            const int w = widget(p, "/FT /Tx /T (campo" + std::to_string(serial) + ")" + (read_only ? " /Ff 1" : ""));
            fields += " " + PdfBuilder::ref(w);
        }
    }
    const std::string parent_ff = spec.parent_flags ? " /Ff " + std::to_string(spec.parent_flags) : "";
    if (spec.shared_field && page_count > 0) {
        // The parent is reserved first because the references run both ways: the widgets name it
        // in /Parent and it lists them in /Kids. The widgets have no /FT or /T, which come to them
        // from the parent. With a single page both land on it.
        const int parent = b.reserve();
        const int w1 = widget(0, "/Parent " + PdfBuilder::ref(parent));
        const int w2 = widget(page_count - 1, "/Parent " + PdfBuilder::ref(parent));
        b.set(parent, "<< /FT /Tx /T (compartido)" + parent_ff + " /Kids [" + PdfBuilder::ref(w1) + " " +
                          PdfBuilder::ref(w2) + "] >>");
        fields += " " + PdfBuilder::ref(parent);
    }
    if (spec.orphan_kid && page_count > 0) {
        // The empty `extra` leaves the widget without /Parent, type or name. The link exists only
        // downwards, from the parent's /Kids, so the field can be reached from the form but not
        // from the widget.
        const int w = widget(0, "");
        const int parent =
            b.add("<< /FT /Tx /T (huerfano)" + parent_ff + " /Kids [" + PdfBuilder::ref(w) + "] >>");
        fields += " " + PdfBuilder::ref(parent);
    }
    if (spec.signed_by_hand && page_count > 0) {
        const int value = b.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> >>");
        const int w = b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /P " + PdfBuilder::ref(page_nums[0]) +
                            " /F 132 /V " + PdfBuilder::ref(value) + " >>");
        // Made without widget(), so it takes no serial number and no appearance; it has to be
        // entered by hand in both the page's annotations and the form's fields.
        annots[0] += " " + PdfBuilder::ref(w);
        fields += " " + PdfBuilder::ref(w);
    }

    // The links join the annotations of each page, the last one included, which links to itself.
    // This has to run before the pages are written below. Without pages the loop does not run, so
    // back() is not called on an empty list.
    if (spec.link_to_last_page)
        for (int p = 0; p < page_count; ++p)
            annots[static_cast<size_t>(p)] += " " + PdfBuilder::ref(b.add("<< /Type /Annot /Subtype /Link /Rect [72 20 300 40] /Border [0 0 0] /Dest [" +
                                                                      PdfBuilder::ref(page_nums.back()) + " /Fit] >>"));
    for (int p = 0; p < page_count; ++p) {
        const int content = b.add(PdfBuilder::stream("", "BT /F1 18 Tf 72 750 Td (Formulario, hoja " +
                                                             std::to_string(p + 1) + ") Tj ET"));
        std::string page = "<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                           " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + PdfBuilder::ref(font) +
                           " >> >> /Contents " + PdfBuilder::ref(content);
        // A page without widgets or links gets no /Annots at all, rather than an empty array.
        if (!annots[static_cast<size_t>(p)].empty())
            page += " /Annots [" + annots[static_cast<size_t>(p)] + " ]";
        b.set(page_nums[static_cast<size_t>(p)], page + " >>");
    }
    std::string kids;
    for (int n : page_nums)
        kids += " " + PdfBuilder::ref(n);
    b.set(pages, "<< /Type /Pages /Count " + std::to_string(page_count) + " /Kids [" + kids + " ] >>");
    b.set(form, "<< /Fields [" + fields + " ] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + PdfBuilder::ref(font) + " >> >>" +
                    (spec.signed_by_hand ? " /SigFlags 3" : "") + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " /AcroForm " + PdfBuilder::ref(form) + " >>");
    return b.finish(catalog);
}

// Reserves the catalog, the page tree and the three pages first, since annotations, links and
// destinations point at them, and sets their bodies once everything they list has a number.
std::string make_annotated_pdf()
{
    PdfBuilder b;
    auto ref = PdfBuilder::ref;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    const int p1 = b.reserve(), p2 = b.reserve(), p3 = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int hidden = b.add("<< /Type /OCG /Name (Oculto) >>");
    const int shown = b.add("<< /Type /OCG /Name (Visible) >>");
    const std::string res = "/Resources << /Font << /F1 " + ref(font) + " >> >>";

    auto appearance = [&](const std::string& bbox, const std::string& draw, const std::string& extra = "") {
        return b.add(PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox " + bbox + extra, draw));
    };
    // Highlight with its popup.
    const int hl = b.reserve(), hl_popup = b.reserve();
    // The highlight's /BBox equals its /Rect, so its drawing uses page coordinates. The note's
    // below uses a 20 by 20 space of its own, which the reader moves to the note's /Rect of the
    // same size.
    const int hl_ap = appearance("[72 690 300 720]", "/GS0 gs 1 1 0 rg 72 690 228 30 re f",
                                 " /Resources << /ExtGState << /GS0 << /BM /Multiply >> >> >>");
    // The highlight and its popup name each other, through /Popup and /Parent, which is why both
    // numbers are reserved before either body is set. The note and its popup do the same.
    b.set(hl, "<< /Type /Annot /Subtype /Highlight /Rect [72 690 300 720] /QuadPoints [72 720 300 720 72 690 300 690] "
              "/C [1 1 0] /Contents (Revisar) /T (Ana) /P " + ref(p1) + " /Popup " + ref(hl_popup) +
              " /AP << /N " + ref(hl_ap) + " >> /F 4 >>");
    b.set(hl_popup, "<< /Type /Annot /Subtype /Popup /Rect [320 620 520 720] /Parent " + ref(hl) + " /P " + ref(p1) + " /Open false >>");
    // Sticky note with its popup.
    const int note = b.reserve(), note_popup = b.reserve();
    const int note_ap = appearance("[0 0 20 20]", "0 0 1 rg 0 0 20 20 re f 1 g 4 4 12 12 re f");
    b.set(note, "<< /Type /Annot /Subtype /Text /Rect [320 600 340 620] /Contents (Nota de prueba) /Name /Comment /P " + ref(p1) +
                " /Popup " + ref(note_popup) + " /AP << /N " + ref(note_ap) + " >> /F 4 >>");
    b.set(note_popup, "<< /Type /Annot /Subtype /Popup /Rect [350 500 550 600] /Parent " + ref(note) + " /P " + ref(p1) + " >>");
    // The links reach their targets in different ways: a page reference, a name (/capitulo), an
    // action with a string (capitulo), and a web address. The name is looked up in the catalog's
    // /Dests and the string in its /Names tree, so the catalog needs both.
    const int link_page = b.add("<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /Border [0 0 0] /Dest [" + ref(p3) + " /Fit] >>");
    const int link_named = b.add("<< /Type /Annot /Subtype /Link /Rect [72 460 200 480] /Border [0 0 0] /Dest /capitulo >>");
    const int link_action = b.add("<< /Type /Annot /Subtype /Link /Rect [72 420 200 440] /Border [0 0 0] /A << /S /GoTo /D (capitulo) >> >>");
    const int link_uri = b.add("<< /Type /Annot /Subtype /Link /Rect [72 380 200 400] /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>");

    const int c1 = b.add(PdfBuilder::stream("", "BT /F1 24 Tf 72 740 Td (Uno) Tj ET BT /F1 12 Tf 72 505 Td (ir a la hoja 3) Tj ET "
                                                 "BT /F1 12 Tf 72 465 Td (ir al capitulo) Tj ET"));
    b.set(p1, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] " + res + " /Contents " + ref(c1) +
              " /Annots [" + ref(hl) + " " + ref(hl_popup) + " " + ref(note) + " " + ref(note_popup) + " " + ref(link_page) + " " +
              ref(link_named) + " " + ref(link_action) + " " + ref(link_uri) + "] >>");
    // The red and blue squares overlap from 200 to 300 across and 400 to 500 up, where half
    // opacity and Multiply blending show. The green square belongs to the hidden layer and the
    // black one to the visible layer.
    const int c2 = b.add(PdfBuilder::stream(
        "", "BT /F1 24 Tf 72 740 Td (Dos) Tj ET /GS1 gs 1 0 0 rg 100 300 200 200 re f 0 0 1 rg 200 400 200 200 re f "
            "/OC /oc1 BDC 0 1 0 rg 300 100 100 100 re f EMC /OC /oc2 BDC 0 0 0 rg 80 100 60 60 re f EMC"));
    // /Properties ties the names used in the content, /oc1 and /oc2, to the layer objects; without
    // it the BDC marks would refer to nothing.
    b.set(p2, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font) +
              " >> /ExtGState << /GS1 << /ca 0.5 /BM /Multiply >> >> /Properties << /oc1 " + ref(hidden) + " /oc2 " + ref(shown) +
              " >> >> /Group << /S /Transparency /CS /DeviceCMYK /I true /K true >> /Contents " + ref(c2) + " >>");
    const int c3 = b.add(PdfBuilder::stream("", "BT /F1 24 Tf 72 740 Td (Tres) Tj ET"));
    b.set(p3, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Rotate 90 " + res + " /Contents " + ref(c3) + " >>");
    b.set(pages, "<< /Type /Pages /Count 3 /Kids [" + ref(p1) + " " + ref(p2) + " " + ref(p3) + "] >>");
    const int dests = b.add("<< /Names [(capitulo) [" + ref(p2) + " /XYZ 0 792 0]] >>");
    // Both tables send "capitulo" to the top of page 2. Listing the first layer in /OFF is what
    // hides it by default; its name has no effect.
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /Names << /Dests " + ref(dests) + " >> /Dests << /capitulo [" +
                       ref(p2) + " /XYZ 0 792 0] >> /OCProperties << /OCGs [" + ref(hidden) + " " + ref(shown) + "] /D << /OFF [" +
                       ref(hidden) + "] /Order [" + ref(hidden) + " " + ref(shown) + "] >> >> >>");
    return b.finish(catalog);
}

// Builds the tags first, then the table that locates them, and the header last, because its first
// field is the size of the whole profile.
std::string rgb_profile()
{
    // ICC numbers are stored high byte first, whatever the machine's own order.
    auto u32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // Signed fixed point with 16 fraction bits: 1.0 becomes 0x00010000 and 0.9642 becomes 63190,
    // or 0x0000F6D6. Passing through int32_t lets a negative value keep its two's complement bits.
    auto fixed = [&](double v) { return u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); };
    auto xyz = [&](double x, double y, double z) { return "XYZ " + u32(0) + fixed(x) + fixed(y) + fixed(z); };
    // The explicit length keeps the final zero byte, which the text must include and a plain
    // literal would lose: 15 characters and the zero make 16.
    const std::string name("sRGB (Tramonel)\0", 16);
    const std::string desc = "desc" + u32(0) + u32(static_cast<uint32_t>(name.size())) + name + u32(0) + u32(0) + std::string(3 + 67, '\0');
    const std::string curve = "curv" + u32(0) + u32(1) + std::string{'\x02', '\x33'};  // gamma 2.2 (u8Fixed8)
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"desc", desc}, {"cprt", "text" + u32(0) + std::string("Sin derechos\0", 13)}, {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)}, {"gXYZ", xyz(0.3851, 0.7169, 0.0971)}, {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve}, {"gTRC", curve}, {"bTRC", curve}};
    // The header, the tag count and 12 bytes for each tag: with nine tags the data begins at 128 +
    // 4 + 108 = 240.
    const size_t data_start = 128 + 4 + 12 * tags.size();
    std::string table = u32(static_cast<uint32_t>(tags.size())), data;
    for (const auto& [signature, body] : tags) {
        // Each tag must start on a multiple of four, so the padding goes in before its offset is
        // noted. The description takes 106 bytes from 240 to 346, and the next tag starts at 348.
        // The size recorded leaves the padding out.
        while ((data_start + data.size()) % 4)
            data += '\0';
        table += signature + u32(static_cast<uint32_t>(data_start + data.size())) + u32(static_cast<uint32_t>(body.size()));
        data += body;
    }
    while (data.size() % 4)
        data += '\0';
    const auto size = static_cast<uint32_t>(data_start + data.size());
    const std::string date{'\x07', '\xEB', 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2027-01-01
    // The fields add up to exactly 128 bytes, the figure `data_start` counts on; a change in the
    // length of one must be made up in another.
    std::string header = u32(size) + u32(0) + u32(0x02100000) + "mntrRGB XYZ " + date + "acsp" + std::string(24, '\0') + u32(0) +
                         fixed(0.9642) + fixed(1.0) + fixed(0.8249) + std::string(48, '\0');
    return header + table + data;
}

bool write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries, uint16_t dos_time,
               uint16_t dos_date)
{
    int error = 0;
    // ZIP_TRUNCATE ignores what an existing file holds, so the package contains only the entries
    // given here.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto& [name, data] : entries) {
        // libzip copies nothing: keep the bytes alive until zip_close.
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        // Once the entry is added the archive owns the source; if adding fails it is still ours,
        // hence the zip_source_free below only for a negative index. A repeated name fails here
        // too, as ZIP_FL_OVERWRITE is not passed. `dos_date` alone decides whether a time is set:
        // with date 0, `dos_time` is ignored.
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 || (dos_date && zip_file_set_dostime(zip, static_cast<zip_uint64_t>(index), dos_time, dos_date, 0) != 0)) {
            if (index < 0)
                zip_source_free(source);
            zip_discard(zip);
            return false;
        }
    }
    // The entries are read, compressed and written only now, so a full disk or a bad path can show
    // up here rather than above.
    return zip_close(zip) == 0;
}

// The parts form a chain that a reader follows: the package relationships lead to the workbook,
// and its own relationships turn the sheet's r:id into worksheets/a.xml. Both use "rId1" without a
// clash, as an id counts only within its file. `sheet_body` goes in as it is, so it must be
// well-formed XML.
bool write_workbook(const std::string& path, const std::string& sheet_body)
{
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    return write_zip(
        path, {{"[Content_Types].xml",
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml +
                    "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/a.xml\" ContentType=\"" + sml + "worksheet+xml\"/></Types>"},
               {"_rels/.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                   "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
               {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                                       "\"><sheets><sheet name=\"Datos\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                                  "/worksheet\" Target=\"worksheets/a.xml\"/></Relationships>"},
               {"xl/worksheets/a.xml", "<worksheet xmlns=\"" + ns + "\">" + sheet_body + "</worksheet>"}});
}

// Puts together three blocks of 512 bytes, 1536 in all. Sectors are counted after the header, so
// sector 0 (the FAT) begins at byte 512 and sector 1 (the directory) at 1024; the order of the
// final sum must agree with the numbers in the header.
std::string encrypted_office_file()
{
    // Low byte first, the order of this format: 0xFFFE is stored as FE FF. put32 writes its low
    // half first for the same reason.
    auto put16 = [](std::string& s, size_t at, uint16_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](std::string& s, size_t at, uint32_t v) {
        put16(s, at, static_cast<uint16_t>(v & 0xFFFF));
        put16(s, at + 2, static_cast<uint16_t>(v >> 16));
    };
    std::string header(512, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    put16(header, 0x18, 0x3E);   // minor version
    put16(header, 0x1A, 3);      // major version: 512-byte sectors
    put16(header, 0x1C, 0xFFFE); // byte order
    put16(header, 0x1E, 9);      // sector shift
    put16(header, 0x20, 6);      // mini sector shift
    put32(header, 0x2C, 1);      // FAT sectors
    put32(header, 0x30, 1);      // first directory sector
    put32(header, 0x38, 4096);   // mini stream cutoff
    put32(header, 0x3C, 0xFFFFFFFE);
    put32(header, 0x44, 0xFFFFFFFE);
    // The 109 slots of 4 bytes from 0x4C fill the header exactly to its end, 76 + 436 = 512. All
    // but the first are marked unused.
    for (size_t i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);  // the FAT is sector 0
    // Starting from 0xFF bytes leaves each of the 128 entries marked free, so only the two sectors
    // in use need a value.
    std::string fat(512, '\xFF');
    put32(fat, 0, 0xFFFFFFFD);  // sector 0: the FAT itself
    put32(fat, 4, 0xFFFFFFFE);  // sector 1: the directory, one sector long
    std::string directory(512, '\0');
    // Each entry is 128 bytes, so four fit in the sector and the last two stay zero. The name has
    // the 64 bytes before 0x40, room for 31 characters and a terminator.
    auto entry = [&](size_t index, const std::string& name, uint8_t type) {
        const size_t at = index * 128;
        for (size_t i = 0; i < name.size(); ++i)
            put16(directory, at + 2 * i, static_cast<uint8_t>(name[i]));
        // The name's length in bytes, two for each character and the terminator included: 22 for
        // "Root Entry", 34 for "EncryptedPackage".
        put16(directory, at + 0x40, static_cast<uint16_t>((name.size() + 1) * 2));
        directory[at + 0x42] = static_cast<char>(type);
        put32(directory, at + 0x44, 0xFFFFFFFF);
        put32(directory, at + 0x48, 0xFFFFFFFF);
        // Only the root has a child, entry 1; this link is how a reader gets from the root to the
        // stream.
        put32(directory, at + 0x4C, index == 0 ? 1 : 0xFFFFFFFF);
    };
    entry(0, "Root Entry", 5);
    entry(1, "EncryptedPackage", 2);
    return header + fat + directory;
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out errors that buffering would hide until the destructor, too late to
    // report. A file that could not be opened also ends in false, as the stream has already
    // failed.
    return static_cast<bool>(out.flush());
}

bool write_pdf(const std::string& path, const PdfSpec& spec)
{
    return write_file(path, make_pdf(spec));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_office_package(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<std::pair<std::string, std::string>> all = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"}};
    // The two fixed parts come first and the caller's follow in their order. An entry that repeats
    // one of those two names makes write_zip return false.
    all.insert(all.end(), entries.begin(), entries.end());
    return write_zip(path, all);
}

}  // namespace fixtures
