// Writes small seed inputs for the fuzz targets into FOLDER/pdf and FOLDER/xlsx.
#include "pdf_fixtures.h"

#include <filesystem>
#include <string>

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
