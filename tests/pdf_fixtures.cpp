#include "pdf_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace fixtures {

namespace {

std::string deflate(const std::string& in)
{
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
    out.resize(size);
    return out;
}

}  // namespace

std::string make_pdf(const PdfSpec& spec)
{
    std::ostringstream pdf;
    std::vector<long> offsets;  // offsets[n] of object n+1
    auto begin_object = [&] {
        offsets.push_back(static_cast<long>(pdf.tellp()));
        pdf << offsets.size() << " 0 obj\n";
    };
    std::mt19937 random(spec.seed);

    pdf << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    begin_object();  // 1: catalog
    pdf << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin_object();  // 2: page tree
    pdf << "<< /Type /Pages /Count " << spec.pages << " /Kids [";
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
        pdf << " >> >>\nendobj\n";

        std::ostringstream content;
        content << "BT /F1 36 Tf 72 700 Td (" << spec.label << i + 1 << ") Tj ET\n";
        if (spec.image_bytes > 0)
            content << "q 400 0 0 300 100 200 cm /Im1 Do Q\n";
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

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

bool write_pdf(const std::string& path, const PdfSpec& spec)
{
    return write_file(path, make_pdf(spec));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace fixtures
