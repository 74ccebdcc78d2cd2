// Writes small seed inputs for the fuzz targets into FOLDER/pdf and FOLDER/xlsx.
#include "pdf_fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root / "pdf");
    std::filesystem::create_directories(root / "xlsx");
    fixtures::write_pdf((root / "pdf/dos.pdf").string(), {.pages = 2, .label = "A"});
    fixtures::write_pdf((root / "pdf/imagen.pdf").string(), {.pages = 1, .image_bytes = 400, .compress_content = true});
    fixtures::write_file((root / "pdf/anotado.pdf").string(), fixtures::make_annotated_pdf());
    fixtures::write_file((root / "pdf/formulario.pdf").string(),
                         fixtures::make_form_pdf({.widgets_per_page = {2, 1}, .shared_field = true, .orphan_kid = true}));
    // Shapes that MuPDF reads otherwise than they are written, and an object stream.
    const std::vector<std::string> odd = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /CO [5 0 R] >> >>",
        "<< /Type /Pages /Count 3 /Kids [3 0 R null 3 0 R 2 0 R] /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] /Resources << /Font << /" + std::string(130, 'F') +
            " 6 0 R /Times New 6 0 R >> >> /Big 4294967297 >>",
        "<< /Length 7 0 R >>\nstream\nBT /" + std::string(130, 'F') + " 12 Tf (x) Tj ET\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Parent 6 0 R /Rect [0 0 50 20] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "1234endobj %",
        "null"};
    fixtures::write_file((root / "pdf/raro.pdf").string(), fixtures::make_raw_pdf(odd, "/Info 8 0 R "));
    fixtures::write_file((root / "pdf/empaquetado.pdf").string(), fixtures::make_packed_pdf(odd, {1, 2, 5, 6, 8}));
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    fixtures::write_zip(
        (root / "xlsx/libro.xlsx").string(),
        {{"_rels/.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                             "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
         {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" "
                                 "r:id=\"rId2\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + rels_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                            "/worksheet\" Target=\"worksheets/a.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
                                            "/worksheet\" Target=\"worksheets/b.xml\"/></Relationships>"},
         {"xl/worksheets/a.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                     "\"><sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                     "</sheetData><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" "
                                     "footer=\"0.5\"/><pageSetup orientation=\"portrait\"/></worksheet>"},
         {"xl/worksheets/b.xml", "<x:worksheet xmlns:x=\"" + ns + "\"><x:sheetData/><x:mergeCells count=\"0\"/></x:worksheet>"}});
    return 0;
}
