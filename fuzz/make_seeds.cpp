// Writes small seed inputs for the fuzz targets into FOLDER/pdf and FOLDER/xlsx.
#include "pdf_fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

// Builds a small corpus below the folder given as the sole argument: PDFs from plain to
// deliberately odd, and one spreadsheet package assembled part by part. The folders come first,
// then each seed is written independently of the others under a fixed name. The hand-written PDFs
// are lists of object bodies that refer to one another by position, counting from 1, so the order
// of the strings is part of the data.
int main(int argc, char** argv)
{
    // A wrong argument count returns 2 before anything is created.
    if (argc != 2)
        return 2;
    const std::filesystem::path root = argv[1];
    // Existing folders are not an error here, so the program can be run again on the same root.
    std::filesystem::create_directories(root / "pdf");
    std::filesystem::create_directories(root / "xlsx");
    fixtures::write_pdf((root / "pdf/dos.pdf").string(), {.pages = 2, .label = "A"});
    fixtures::write_pdf((root / "pdf/imagen.pdf").string(), {.pages = 1, .image_bytes = 400, .compress_content = true});
    // The merge target uses this same fixture as its valid first document, so this seed makes it
    // merge two documents with equal content.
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
    // The oddities sit in the links: object 2 lists page 3 twice, a null and itself among its
    // kids, the widget in 5 names the font in 6 as its parent, and /Info points at the null in 8.
    // Object 4 takes its /Length from 7, whose 1234 runs straight into endobj and is far more than
    // the stream holds. /Big is 2^32 + 1, one past what 32 bits can wrap to zero.
    fixtures::write_file((root / "pdf/raro.pdf").string(), fixtures::make_raw_pdf(odd, "/Info 8 0 R "));
    // The same bodies again, with a list of object numbers. Object 4 is absent from it because PDF
    // does not allow a stream inside an object stream, and 7 carries its own endobj. Renumbering
    // the strings above means revising this list too.
    fixtures::write_file((root / "pdf/empaquetado.pdf").string(), fixtures::make_packed_pdf(odd, {1, 2, 5, 6, 8}));
    // What belongs to a whole document: bookmarks (one looping), page labels,
    // an attachment, a structure tree with a role map, PDF/A metadata and an
    // XFA template with a script.
    const std::string xfa = "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"f\"><field name=\"a\">"
                            "<event activity=\"initialize\"><script>this.access = \"open\";</script></event></field>"
                            "<exclGroup name=\"g\"><field name=\"b\"/></exclGroup></subform></template>";
    // The pdfaid attributes declare PDF/A-1b. Objects 12 and 13 take their /Length from xmp.size()
    // and xfa.size(), so either text can be edited without recounting bytes.
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                            "<rdf:Description xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" pdfaid:conformance=\"B\"/>"
                            "</rdf:RDF></x:xmpmeta>";
    // Inserting a string shifts every later object number, so append or renumber the references.
    // The bookmark loop is 7 to 8 by /Next and back to 7 the same way, with 8 also the first child
    // of 7. In the parent tree, key 0 matches the page's /StructParents and key 1 the widget's
    // /StructParent; both lead to element 11, which points back at marked content 0 and widget 5.
    const std::vector<std::string> document = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /PageLabels << /Nums [0 << /S /r /P (x) >>] >> /Names << /EmbeddedFiles "
        "<< /Names [(a.txt) << /Type /Filespec /F (a.txt) /EF << /F 9 0 R >> >>] >> >> /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> "
        "/Lang (es) /Metadata 12 0 R /AcroForm << /Fields [5 0 R] /XFA [(template) 13 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] /StructParents 0 >>",
        "<< /Length 30 >>\nstream\n/P <</MCID 0>> BDC EMC\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 50 20] /P 3 0 R /StructParent 1 "
        "/AA << /K << /S /JavaScript /JS (this.readonly = false) >> >> >>",
        "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
        "<< /Title (Uno) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] /First 8 0 R /Count -1 >>",
        "<< /Title (Dos) /Parent 6 0 R /Prev 7 0 R /Next 7 0 R /A << /S /GoTo /D (nombre) >> >>",
        "<< /Type /EmbeddedFile /Length 3 >>\nstream\nabc\nendstream",
        "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree << /Nums [0 [11 0 R] 1 11 0 R] >> /ParentTreeNextKey 2 "
        "/RoleMap << /Parrafo /P >> /IDTree << /Names [(i) 11 0 R] >> >>",
        "<< /Type /StructElem /S /Parrafo /P 10 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 5 0 R >>] /ID (i) >>",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream",
        "<< /Length " + std::to_string(xfa.size()) + " >>\nstream\n" + xfa + "\nendstream"};
    fixtures::write_file((root / "pdf/documento.pdf").string(), fixtures::make_raw_pdf(document));
    // ns is for the workbook and sheet parts, rels_ns for the relationship parts. rel serves
    // twice, as the namespace of r:id and as the stem of the relationship types, so it must not
    // end in a slash: "/worksheet" is appended to it.
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
    // A reader goes from _rels/.rels to the workbook, then by r:id through the workbook's own
    // relationships to the sheets, whose targets are relative to xl/. Sheet a already has sheetPr,
    // margins and a portrait pageSetup; sheet b has none of these and puts its elements behind an
    // x: prefix, so the layout rewrite meets both existing and absent settings.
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
