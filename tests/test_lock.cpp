// Locking form fields: the operation, checked with qpdf, poppler, pdf.js and
// both renderers, signed forms checked with pdfsig, and the lock panel driven
// through its real widgets. Also the damaged page trees both operations meet,
// through the merge and the lock alike.

#include "appearance.h"
#include "dialogs.h"
#include "form_fixtures.h"
#include "main.h"
#include "window_test.h"
#include "pdf_fixtures.h"
#include "pdf_operations.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "test_support.h"
#include "tramonel_error.h"
#include "written_name.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::bytes_of;
using support::qpdf_fields;
using namespace forms;

// The operation takes and returns std::string paths, while the tests build theirs as QString. The
// text is converted as UTF-8, so an accented name such as "nómina.pdf" reaches the operation
// intact, and QString::fromStdString undoes the conversion on the way back.
std::string s(const QString& q)
{
    return q.toStdString();
}

// Isolated pixels may differ: MuPDF keeps real numbers in single precision.
// A field appearing, vanishing or moving changes far more.
void verify_same_rendering(const QString& before, const QString& after)
{
    // The helper gives back a description of what differs, and an empty text when the pages match,
    // so the same string serves as both the verdict and the failure message.
    const QString differs = support::pages_differ({before}, after, support::Renderers::Both, 4);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// Every field widget as pdf.js's viewer takes it, in poppler_fields' format.
QStringList pdfjs_fields(const QString& pdf)
{
    const auto run = support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/pdf_fields.js"), pdf}, 60000);
    // A reader that fails yields a single line holding its error, not an empty list. Callers
    // compare the number of lines or their read-only column first, so the failure surfaces there
    // with the text of the error instead of passing as a form without fields.
    if (run.exit_code != 0)
        return {QStringLiteral("pdf.js failed: ") + QString::fromUtf8(run.err)};
    // The output ends its lines with a newline. Skipping empty parts drops the piece after the
    // last one, so that the size of the list is the number of widgets.
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A form signed by a signature of a certain kind, made by hand: the
// signature's bytes are no real signature, but its dictionaries say what a
// certification (/P) or a field lock (/Lock) allows.
std::string hand_signed_form(int certification, const std::string& lock, const std::string& first_field_extra = {})
{
    // Zero means an ordinary signature: neither this /Reference nor the catalog's /Perms entry
    // below is written. From 1 to 3 the number becomes the /P of the certification, and both
    // entries must be present together, since /Perms is what ties the signature to the whole
    // document.
    const std::string reference =
        certification ? "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
                            std::to_string(certification) + " /V /1.2 >> >>]"
                      : "";
    // Objects are numbered by their place in this list, starting at 1, and the references inside
    // the texts rely on it: 4 and 5 are the text fields, 6 the signature field and 7 the signature
    // dictionary. Inserting an object in the middle would shift all those references. Tests also
    // use these numbers directly, such as object 4 for campo0.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /SigFlags 3 >>" +
            std::string(certification ? " /Perms << /DocMDP 7 0 R >>" : "") + " >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo0) /Rect [72 700 300 724] /P 3 0 R /F 4 " + first_field_extra + ">>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo1) /Rect [72 650 300 674] /P 3 0 R /F 4 >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /P 3 0 R /F 132 /V 7 0 R " + lock + " >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> " + reference + " >>",
    });
}

// Appends an incremental update to a PDF with a classic cross-reference
// table: a new /Info dictionary, and new versions of the objects
// `replaced` gives (number, text), as another program's later save would.
std::string with_later_update(const std::string& pdf, const std::vector<std::pair<int, std::string>>& replaced = {})
{
    // The search runs backwards because a signed or updated form holds one startxref for each time
    // it was saved, and the new update must chain to the last. The 9 skips the word itself, and
    // std::stol skips the line break before the number.
    const size_t startxref = pdf.rfind("startxref");
    const long previous = std::stol(pdf.substr(startxref + 9));
    const size_t trailer = pdf.rfind("trailer");
    const size_t size_at = pdf.find("/Size", trailer);
    // /Size is one more than the highest object number in use, so it is also the first free
    // number. The new /Info dictionary takes it, and the new trailer declares size + 1. With /Size
    // 12, the dictionary becomes object 12 and the new /Size is 13.
    const int size = std::stoi(pdf.substr(size_at + 5));
    const size_t root_at = pdf.find("/Root", trailer);
    // Copies the whole entry, such as "/Root 1 0 R", to repeat it in the new trailer. The search
    // for the closing R starts five characters in, past the R of "/Root" itself, which would
    // otherwise end the copy at once.
    const std::string root = pdf.substr(root_at, pdf.find('R', root_at + 5) + 1 - root_at);
    // The old bytes are kept untouched at the front, since a signature covers them by position. A
    // line break is added only where the file lacks one, so that the first new object starts on
    // its own line.
    std::string out = pdf + (pdf.ends_with('\n') ? "" : "\n");
    std::vector<std::pair<int, std::string>> objects = replaced;
    // The /Info dictionary goes last and is always present, so an update without replaced objects
    // still adds something. Replaced objects keep their own number, which is how the new version
    // hides the old one.
    objects.emplace_back(size, "<< /Producer (otro programa) >>");
    std::string table = "xref\n";
    // Each object gets a subsection of its own, "num 1" and one entry, so the numbers need not be
    // consecutive. The entry must be made before the object is appended, because out.size() is at
    // that moment the offset where the object will begin.
    for (const auto& [num, text] : objects) {
        char entry[24];
        // A classic entry takes exactly 20 bytes: ten digits of offset, a space, five of
        // generation, a space, the n, a space and the line break. Readers find entries by
        // multiplying, so the space before the line break cannot be dropped. The buffer of 24
        // leaves room for the closing zero.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
        table += std::to_string(num) + " 1\n" + entry;
        out += std::to_string(num) + " 0 obj\n" + text + "\nendobj\n";
    }
    // Taken once all objects are written and before the table is, so it is the table's own offset,
    // which startxref must give. /Prev then leads back to the table found at the start of this
    // function.
    const size_t xref = out.size();
    out += table + "trailer\n<< /Size " + std::to_string(size + 1) + " " + root + " /Info " + std::to_string(size) +
           " 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Appends an incremental update, as a program writing cross-reference
// streams would: a new /Info dictionary and a cross-reference stream
// listing it, whose /Prev leads to the classic table before it.
std::string with_later_stream_update(const std::string& pdf)
{
    const size_t startxref = pdf.rfind("startxref");
    const long previous = std::stol(pdf.substr(startxref + 9));
    const size_t trailer = pdf.rfind("trailer");
    // Two numbers are needed here: the /Info dictionary takes size and the cross-reference stream
    // size + 1, because the stream is itself an object. The new /Size is therefore size + 2, where
    // the classic update above adds one.
    const int size = std::stoi(pdf.substr(pdf.find("/Size", trailer) + 5));
    const size_t root_at = pdf.find("/Root", trailer);
    const std::string root = pdf.substr(root_at, pdf.find('R', root_at + 5) + 1 - root_at);
    std::string out = pdf + (pdf.ends_with('\n') ? "" : "\n");
    const size_t info = out.size();
    out += std::to_string(size) + " 0 obj\n<< /Producer (otro programa) >>\nendobj\n";
    // The offset of the stream object itself. It is used twice: in startxref, and in the second
    // row below, since the stream lists itself along with the dictionary.
    const size_t xref = out.size();
    std::string rows;
    // Rows follow the order of /Index: the dictionary first, then the stream. Each takes the 1 + 4
    // + 2 bytes that /W announces: type 1 (an object at an offset), the offset with its highest
    // byte first, and generation 0. An offset of 0x12345 gives 01 00 01 23 45 00 00, and two rows
    // make 14 bytes.
    for (const size_t offset : {info, xref}) {
        rows += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((offset >> shift) & 0xff);
        rows += std::string(2, '\0');
    }
    // There is no trailer keyword in this kind of update: /Size, /Root, /Info and /Prev stand in
    // the stream's own dictionary. The stream is stored uncompressed, so /Length is simply the
    // size of the rows.
    out += std::to_string(size + 1) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + std::to_string(size) + " 2] /Size " +
           std::to_string(size + 2) + " " + root + " /Info " + std::to_string(size) + " 0 R /Prev " + std::to_string(previous) +
           " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// An XFA form drawn from its template (/NeedsRendering): a text field with
// a script that opens it again, a check box, a radio group (an exclGroup)
// and a field protected by design, with Spanish values in its datasets.
// `hybrid` adds the AcroForm widgets of the same fields; `template_text`
// replaces the template packet. Objects: 1 catalog, 2 page tree, 3 page,
// 4 the AcroForm, 5-9 the packets (the template Flate-compressed), 10-11
// the form's font, 12-16 the widgets.
// With `template_packet`, the template stands in that packet (after the
// config, or split across the config and the next packet) instead of its own.
std::string xfa_form(bool hybrid, const std::string& template_text = {}, const std::string& template_packet = {})
{
    // The default template holds five things a lock must change: the fields Nombre and Acepto, the
    // group Opcion and its two buttons A and B. Fijo is already protected and stays as it is. The
    // tests compare the locked template byte for byte, so changing the attributes of a field here
    // means changing the texts they replace as well.
    const std::string xfa_template = template_text.empty() ? R"(<?xml version="1.0" encoding="UTF-8"?>
<?xfa generator="XFA2_4" APIVersion="3.0.8262.0"?>
<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/"><?formServer defaultPDFRenderFormat acrobat9.1dynamic?>
<subform name="form1" layout="tb" locale="es_ES" restoreState="auto">
<pageSet><pageArea name="Page1" id="Page1"><contentArea x="0.25in" y="0.25in" w="8in" h="10.5in"/><medium stock="default" short="8.5in" long="11in"/></pageArea></pageSet>
<subform w="8in" h="10.5in" name="p1">
<!-- los campos -->
<field name="Nombre" y="1in" x="1in" w="3in" h="0.4in"><ui><textEdit/></ui><font typeface="Arial" size="10pt"/><caption reserve="1in"><value><text>Nombre</text></value></caption>
<event activity="initialize"><script contentType="application/x-javascript">this.access = "open";</script></event></field>
<field name="Acepto" y="2in" x="1in" w="2in" h="0.4in"><ui><checkButton/></ui><items><integer>1</integer><integer>0</integer></items><caption><value><text>Acepto</text></value></caption></field>
<exclGroup name="Opcion" y="3in" x="1in" w="4in" h="0.4in" layout="lr-tb"><field name="A" w="1in" h="0.4in"><ui><checkButton shape="round"/></ui><items><text>a</text></items><caption><value><text>A</text></value></caption></field><field name="B" w="1in" h="0.4in"><ui><checkButton shape="round"/></ui><items><text>b</text></items><caption><value><text>B</text></value></caption></field></exclGroup>
<field name="Fijo" y="4in" x="1in" w="3in" h="0.4in" access="protected"><ui><textEdit/></ui></field>
</subform>
</subform>
</template>)" : template_text;
    // /Length has to count the bytes as stored, after compression, and so it is computed from the
    // compressed data and not from the text given.
    auto stream = [](const std::string& data, bool compressed) {
        const std::string stored = compressed ? fixtures::deflate(data) : data;
        return "<< /Length " + std::to_string(stored.size()) + (compressed ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + stored +
               "\nendstream";
    };
    // The extra text goes inside the dictionary and carries what differs between fields, such as
    // the value and the state. Each widget is 28 points high and stands on page object 3.
    auto widget = [](const char* name, const char* type, int y, const std::string& extra) {
        return std::string("<< /Type /Annot /Subtype /Widget /FT /") + type + " /T (" + name + ") /Rect [72 " + std::to_string(y) +
               " 300 " + std::to_string(y + 28) + "] /P 3 0 R /F 4 /DA (/ArialMT 10 Tf 0 g) " + extra + ">>";
    };
    // The place in this list is the object number. With "config", object 7 still exists but /XFA
    // does not list it, so a reader finds the template only inside packet 6. With "split", packet
    // 6 ends with the first 300 bytes of the template and packet 7, under another name, holds the
    // rest. The cut starts at "<template" because an XML declaration may not stand in the middle
    // of the joined text.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /NeedsRendering true >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string(hybrid ? " /Annots [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]" : "") + " >>",
        "<< /Fields [" + std::string(hybrid ? "12 0 R 13 0 R 14 0 R 16 0 R" : "") +
            "] /DR << /Font << /ArialMT 10 0 R >> >> /XFA [(xdp:xdp) 5 0 R (config) 6 0 R " +
            std::string(template_packet.empty() ? "(template) 7 0 R " : template_packet == "split" ? "(localeSet) 7 0 R " : "") +
            "(datasets) 8 0 R (</xdp:xdp>) 9 0 R] >>",
        stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\" uuid=\"1\">", false),
        stream("<config xmlns=\"http://www.xfa.org/schema/xci/3.1/\"><present><pdf><fontInfo/></pdf></present></config>" +
                   (template_packet == "config" ? xfa_template.substr(xfa_template.find("<template"))
                    : template_packet == "split" ? xfa_template.substr(xfa_template.find("<template"), 300) : std::string()),
               false),
        stream(template_packet == "split" ? xfa_template.substr(xfa_template.find("<template") + 300) : xfa_template, true),
        stream("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><p1><Nombre>José Peña</Nombre>"
               "<Acepto>1</Acepto><Opcion>b</Opcion><Fijo>año</Fijo></p1></form1></xfa:data></xfa:datasets>", false),
        stream("</xdp:xdp>", false),
        "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>",
        "<< /Type /FontDescriptor /FontName /ArialMT /FontFamily (Arial) /FontWeight 400 /ItalicAngle 0 /Flags 32 "
        "/FontBBox [-665 -325 2000 1040] /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>",
    };
    // These must come right after object 11 and in this order, since /Annots and /Fields above
    // name them as 12 to 16. Object 14 is the radio group, a field without a widget of its own,
    // and 15 is its button. That leaves four widgets: 12, 13, 15 and 16.
    if (hybrid) {
        objects.push_back(widget("Nombre", "Tx", 700, "/V (José Peña) "));
        objects.push_back(widget("Acepto", "Btn", 650, "/V /1 /AS /1 "));
        objects.push_back("<< /FT /Btn /Ff 49152 /T (Opcion) /V /b /Kids [15 0 R] >>");
        objects.push_back("<< /Type /Annot /Subtype /Widget /Parent 14 0 R /Rect [72 600 100 628] /P 3 0 R /F 4 /AS /b >>");
        objects.push_back(widget("Fijo", "Tx", 550, "/V (año) "));
    }
    return fixtures::make_raw_pdf(objects);
}

// Every input pdf.js draws from the form's XFA (as Firefox renders it), in
// the format "page<TAB>read-only<TAB>name<TAB>value".
QStringList pdfjs_xfa_fields(const QString& pdf)
{
    const auto run = support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/xfa_fields.js"), pdf}, 60000);
    // As in pdfjs_fields, a failure becomes one line with the error. It cannot be taken for a
    // result, because the callers expect zero, two or five lines.
    if (run.exit_code != 0)
        return {QStringLiteral("pdf.js failed: ") + QString::fromUtf8(run.err)};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The lines of pdfjs_xfa_fields with every input marked read-only.
QStringList all_read_only(QStringList lines)
{
    // The second column is replaced and everything from the third on is kept whole, so a value
    // holding a tab would survive. A line with "1, 0, Nombre, José Peña" in its columns becomes
    // "1, 1, Nombre, José Peña". It lets a test ask in one comparison for the same names and
    // values, all of them read-only.
    for (QString& line : lines)
        line = line.section(QLatin1Char('\t'), 0, 0) + QStringLiteral("\t1\t") + line.section(QLatin1Char('\t'), 2);
    return lines;
}

}  // namespace

// Tests of the lock, from two sides: first the operation called directly and its copies read by
// other programs, then the panel driven through its widgets. Qt Test runs init and cleanup around
// every test function and every data row, so a window is open in all of them, also where the test
// never touches it. The functions ending in _data supply the rows of the function with the same
// name.
class TestLock : public WindowTest {
    Q_OBJECT

private:
    // One folder for the whole run, whose files remain from one test to the next. Tests using
    // path() therefore choose distinct file names, or overwrite their own on each row. Tests that
    // check which files a folder holds make a temporary folder of their own instead, as leftovers
    // here would spoil the list.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // The state in which no file is chosen: the placeholder text in grey and the button disabled.
    // The panel must be like this at the start and must return to it after a lock and after a form
    // with nothing to lock. A failure is the exception and keeps the chosen file.
    void verify_empty_panel() const
    {
        QCOMPARE(find<QLabel>("lbl_file")->text(), QStringLiteral("Ningún archivo seleccionado"));
        QCOMPARE(text_colour("lbl_file"), QColor(0xBE, 0xBE, 0xBE));
        QVERIFY(!find("btn_process")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // Done once, before init opens the first window, so that the colours the tests read from
        // the labels are those of the applied style.
        appearance::apply(*qApp);
        QVERIFY(dir.isValid());
    }

    void init()
    {
        // Each test gets a fresh window, already on the panel that locks forms, so no chosen file
        // or dialog carries over from the test before.
        open_window();
        click("btn_flattener");
    }

    // Qt Test calls this also when the test has failed or was skipped halfway, which keeps a
    // window from being left open for the next init.
    void cleanup() { close_window(); }

    // --- the operation, seen by independent readers -------------------------

    void derived_name_data()
    {
        // The rule behind these rows: the suffix goes before the last ".pdf" of the file name, the
        // folders are never touched, and the extension keeps the case it had. A name with no
        // extension, or with nothing before it, has no place for the suffix and comes back
        // unchanged.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("plain") << "/docs/informe.pdf" << "/docs/informe_bloqueado_fijo.pdf";
        QTest::newRow("folder named .pdf") << "/docs/viejos.pdf/informe.pdf" << "/docs/viejos.pdf/informe_bloqueado_fijo.pdf";
        QTest::newRow("twice in the name") << "/a/x.pdf.pdf" << "/a/x.pdf_bloqueado_fijo.pdf";
        QTest::newRow("capitals") << "/a/FORMULARIO.PDF" << "/a/FORMULARIO_bloqueado_fijo.PDF";
        QTest::newRow("mixed case") << "/a/Escaneo.Pdf" << "/a/Escaneo_bloqueado_fijo.Pdf";
        QTest::newRow("no extension") << "/a/informe" << "/a/informe";
        QTest::newRow("only the extension") << "/a/.pdf" << "/a/.pdf";
        QTest::newRow("no folder") << "f.pdf" << "f_bloqueado_fijo.pdf";
    }

    void derived_name()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(QString::fromStdString(tramonel::locked_output_path(s(input))), output);
    }

    // A scanner's "FORMULARIO.PDF" is locked like any form, its copy named
    // with the input's own extension.
    void a_name_in_capitals_is_locked()
    {
        QTemporaryDir work;
        const QString form = work.filePath(QStringLiteral("FORMULARIO.PDF"));
        // Page one holds two widgets, and this is the number checked in the copy below.
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {2}})));
        const tramonel::LockResult result = tramonel::lock_form_fields(s(form));
        QCOMPARE(QString::fromStdString(result.output_path), work.filePath(QStringLiteral("FORMULARIO_bloqueado_fijo.PDF")));
        verify_all_read_only(QString::fromStdString(result.output_path), 2);
    }

    // The broad case, with several oddities in one form: pages without widgets, a field with
    // widgets on two pages, a missing /Parent, inherited flags and a field that is read-only from
    // the start. The copy is then read by other programs and rendered against the original.
    void locks_every_widget_for_every_reader()
    {
        const QString form = path(QStringLiteral("formulario.pdf"));
        // Three widgets on page 1, two on page 3, a field shown on pages 1 and 3,
        // a widget missing its /Parent link, flags inherited from the parent
        // (multiline, 4096), and a field already read-only.
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {3, 0, 2},
                                                                      .shared_field = true,
                                                                      .orphan_kid = true,
                                                                      .parent_flags = 4096,
                                                                      .first_read_only = true})));
        // Kept to show that locking writes only the copy and leaves the input byte for byte.
        const QByteArray before = bytes_of(form);
        // Checks the fixture before the lock: campo0 is the one field that may start read-only.
        // Without this, a form that was already read-only throughout would let the test pass with
        // a lock that does nothing.
        for (const auto& [name, flags, value] : qpdf_fields(form))
            QVERIFY2(name == QLatin1String("campo0") || !(flags & 1), qPrintable(name));

        const auto result = tramonel::lock_form_fields(s(form));
        // Widgets are counted, not fields: 3 + 0 + 2 of their own, 2 of the shared field and 1 of
        // the orphan make 8. The field that was read-only already is part of the count.
        QCOMPARE(result.widgets_locked, 5 + 2 + 1);  // the shared field counts twice
        const QString locked = path(QStringLiteral("formulario_bloqueado_fijo.pdf"));
        QCOMPARE(QString::fromStdString(result.output_path), locked);
        QCOMPARE(bytes_of(form), before);

        verify_all_read_only(locked, 8);
        // Both fields take 4096 from their parent. A read-only flag written on the widget's own
        // dictionary replaces the inherited value instead of adding to it, so the lock has to
        // write 4097, or the text would no longer be multiline.
        for (const auto& [name, flags, value] : qpdf_fields(locked))
            if (name == QLatin1String("compartido") || name == QLatin1String("huerfano"))
                QCOMPARE(flags, 4096 | 1);  // other bits kept
        verify_same_rendering(form, locked);
    }

    // A form another program saved again, an update appended with a later
    // version of a widget, is rewritten whole as its last update has it.
    void an_updated_form_is_locked_as_last_saved()
    {
        const QString form = path(QStringLiteral("actualizado.pdf"));
        const std::string pdf = fixtures::make_form_pdf({.widgets_per_page = {2, 1}});
        // Finds the object holding campo1 without knowing its number: from its name back to the
        // nearest " 0 obj", and from there back to the line break before the number. This relies
        // on the fixture writing each object header on a line of its own.
        const size_t field = pdf.find("/T (campo1)");
        const size_t start = pdf.rfind(" 0 obj", field);
        const int num = std::stoi(pdf.substr(pdf.rfind('\n', start) + 1));
        // Seven characters cover " 0 obj" and the line break after it, so the body starts at the
        // dictionary itself.
        const size_t body = start + 7;
        std::string later = pdf.substr(body, pdf.find("endobj", field) - body);
        // The value is inserted before the last ">>", the one closing the outer dictionary.
        // Looking for the first would put it inside a nested dictionary if the field had one.
        later.insert(later.rfind(">>"), " /V (nuevo) ");
        QVERIFY(fixtures::write_file(s(form), with_later_update(pdf, {{num, later}})));
        // Still three: the update replaces campo1 under the same number and adds no field. It also
        // shows that qpdf can follow the hand-made update before the lock is tried on it.
        QCOMPARE(qpdf_fields(form).size(), 3);

        const auto result = tramonel::lock_form_fields(s(form));
        QCOMPARE(result.widgets_locked, 3);
        const QString locked = path(QStringLiteral("actualizado_bloqueado_fijo.pdf"));
        verify_all_read_only(locked, 3);
        // Each true comparison adds one, so the sum must be exactly one: a lock that went back to
        // the first version of the field would give zero. The "u:" is how qpdf marks a text string
        // in its JSON.
        int later_values = 0;
        for (const auto& [name, flags, value] : qpdf_fields(locked))
            later_values += name == QLatin1String("campo1") && value == QLatin1String("u:nuevo");
        QCOMPARE(later_values, 1);
        verify_same_rendering(form, locked);
    }

    // A radio group reached from /Fields through its /Kids, while the first
    // field that lists one of its widgets is another one and the widgets
    // have no /Parent: readers walking the tree down must find every field
    // that holds a locked widget read-only.
    void a_widget_held_by_two_fields_locks_both()
    {
        const QString form = path(QStringLiteral("grupo.pdf"));
        // Both states of a button draw the same appearance stream, object 9, and the chosen one is
        // named in /AS. Neither widget is given a /Parent, which is what this test is about.
        auto widget = [](int x, const char* state) {
            return "<< /Type /Annot /Subtype /Widget /Rect [" + std::to_string(x) + " 600 " + std::to_string(x + 20) +
                   " 620] /P 3 0 R /AS /" + state + " /MK << /BG [1 1 1] >> /AP << /N << /" + std::string(state) +
                   " 9 0 R /Off 9 0 R >> >> >>";
        };
        // The group is object 5 with widgets 6 and 7, while object 8 is the other field and lists
        // widget 6 too. /Fields names 8 before 5, so a search that stops at the first field
        // holding widget 6 finds object 8 and would leave the group editable.
        QVERIFY(fixtures::write_file(
            s(form), fixtures::make_raw_pdf({
                         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 5 0 R] >> >>",
                         "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R 7 0 R] >>",
                         "<< /Length 0 >>\nstream\n\nendstream",
                         "<< /FT /Btn /Ff 49152 /T (grupo) /V /Si /Kids [6 0 R 7 0 R] >>",
                         widget(100, "Si"),
                         widget(200, "No"),
                         "<< /T (otro) /Kids [6 0 R] >>",
                         "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 8 >>\nstream\n0 0 m 20 20 l S\nendstream",
                     })));
        const auto result = tramonel::lock_form_fields(s(form));
        // Two, although widget 6 hangs from two fields: the widget is counted once.
        QCOMPARE(result.widgets_locked, 2);
        verify_all_read_only(QString::fromStdString(result.output_path), 2);
    }

    // Fields whose /Parent links come back to where they began: the walk up
    // from the widget ends where it meets a field again, after a few fields
    // or after many, and the widget is locked.
    void fields_whose_parents_loop_are_locked_data()
    {
        QTest::addColumn<int>("fields");
        QTest::newRow("two fields") << 2;
        QTest::newRow("forty fields") << 40;
    }

    void fields_whose_parents_loop_are_locked()
    {
        QFETCH(int, fields);
        // The widget is object 4, its field object 5. The page has no /MediaBox and takes it from
        // the page tree node above it.
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 200 200] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 90 30] /P 3 0 R /Parent 5 0 R >>",
        };
        // Fields are objects 5 onwards and each names the next as its parent, the last one coming
        // back to the first. With two fields the walk goes 5, 6, 5; with forty it goes from 5 up
        // to 44 and back to 5. Only the first lists the widget among its /Kids, so the widget is
        // entered once.
        for (int i = 0; i < fields; ++i) {
            const int next = 5 + (i + 1) % fields;
            objects.push_back("<< /FT /Tx /T (c" + std::to_string(i) + ") /Parent " + std::to_string(next) + " 0 R" +
                              (i == 0 ? " /Kids [4 0 R]" : "") + " >>");
        }
        const QString form = path(QStringLiteral("bucle.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_raw_pdf(objects)));

        const auto result = tramonel::lock_form_fields(s(form));
        QCOMPARE(result.widgets_locked, 1);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(result.output_path)});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        const support::QpdfObjects out(QString::fromStdString(result.output_path));
        int read_only = 0;
        // The flag is looked for on the widget's own dictionary, so the answer does not depend on
        // following the looped parents. Objects that are streams have no "value" in qpdf's JSON:
        // they read as undefined and count as zero.
        for (const QJsonValue& object : out.all()) {
            const QJsonValue value = object.toObject()[QStringLiteral("value")];
            read_only += value[QStringLiteral("/Subtype")] == QJsonValue(QStringLiteral("/Widget")) &&
                         (value[QStringLiteral("/Ff")].toInt() & 1);
        }
        QCOMPARE(read_only, 1);
    }

    // A form of thousands of pages under one node (as long generated forms
    // are written), rewritten whole or signed: every page is found where it
    // was, still inheriting the root's /MediaBox, past a node below the
    // root counted right. A copy rewritten whole gets nodes of its own below
    // the root, none holding more than a few hundred kids; a signed form's
    // update leaves its tree as it was.
    void a_long_flat_page_tree_is_read_data()
    {
        QTest::addColumn<bool>("signed_form");
        QTest::newRow("rewritten whole") << false;
        QTest::newRow("signed, an update appended") << true;
    }

    void a_long_flat_page_tree_is_read()
    {
        QFETCH(bool, signed_form);
        constexpr int leaves = 4200;
        // Objects 1 to 8 are fixed and the pages of the flat node follow from 9 to 8 + leaves, so
        // the signature field gets 9 + leaves and its dictionary 10 + leaves. With 4200 pages
        // these are 4209 and 4210.
        const std::string signature = std::to_string(9 + leaves);
        const std::string fields = signed_form ? "5 0 R 6 0 R " + signature + " 0 R" : "5 0 R 6 0 R";
        // Only the root holds a /MediaBox, so a page that loses its link to it shows the wrong
        // size. The first two pages, 7 and 8, sit under a node of their own, which makes the
        // position of a page in the document differ from its position among the root's kids.
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "]" + (signed_form ? " /SigFlags 3" : "") + " >> >>",
            "",  // the root, written below
            "<< /Type /Pages /Parent 2 0 R /Count 2 /Kids [7 0 R 8 0 R] >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (primero) /Rect [10 10 90 30] /P 7 0 R >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ultimo) /Rect [10 10 90 30] >>",
            "<< /Type /Page /Parent 3 0 R /Contents 4 0 R /Annots [5 0 R] >>",
            "<< /Type /Page /Parent 3 0 R /Contents 4 0 R >>",
        };
        // Every page of the flat node links to the last one, which MuPDF
        // finds as each page loads.
        std::string kids = "3 0 R";
        const std::string to_last = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + std::to_string(8 + leaves) + " 0 R /Fit] >>";
        // The first page made here is object 9, since eight objects stand before it. Only the last
        // page carries the widget "ultimo", and in the signed form the signature too. They are put
        // before the link, because field_on below reads the first annotation of a page.
        for (int i = 0; i < leaves; ++i) {
            const int num = static_cast<int>(objects.size()) + 1;
            const std::string annots = (i < leaves - 1 ? "" : signed_form ? "6 0 R " + signature + " 0 R " : "6 0 R ") + to_last;
            objects.push_back("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [" + annots + "] >>");
            kids += " " + std::to_string(num) + " 0 R";
        }
        // Written now that all the kids are known. /Count counts pages and /Kids lists entries:
        // 4202 pages, but 4201 kids, because the first kid is the node with two pages.
        objects[1] = "<< /Type /Pages /MediaBox [0 0 200 300] /Count " + std::to_string(leaves + 2) + " /Kids [" + kids + "] >>";
        if (signed_form) {
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /F 132 /V " +
                              std::to_string(10 + leaves) + " 0 R >>");
            objects.push_back("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> >>");
        }
        const QString form = path(QStringLiteral("largo.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_raw_pdf(objects)));
        const QByteArray before = bytes_of(form);

        const auto result = tramonel::lock_form_fields(s(form));
        // The signed form has one more widget, that of the signature, which is locked as well.
        const int widgets = signed_form ? 3 : 2;
        QCOMPARE(result.widgets_locked, widgets);
        const QString locked = QString::fromStdString(result.output_path);
        // Checked in both directions: a signed form must begin with its original bytes, and an
        // unsigned one must not, as it has to be rewritten for its page tree to be divided.
        QCOMPARE(bytes_of(locked).startsWith(before), signed_form);
        verify_all_read_only(locked, widgets);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        const support::QpdfObjects out(locked);
        // qpdf lists the pages in document order, walking the tree by itself. The index in this
        // array is thus the page's real position, whatever nodes the lock has put in between.
        const auto pages = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"),
                                                                                             QStringLiteral("--json-key=pages"), locked})
                                                       .out)
                               .object()[QStringLiteral("pages")]
                               .toArray();
        QCOMPARE(pages.size(), leaves + 2);
        // Goes from a page's position to its object, then to its first annotation and that field's
        // name. A page without annotations gives an empty text, which matches neither name
        // expected below.
        auto field_on = [&](int page) {
            const QJsonArray annots = out.value(pages[page].toObject()[QStringLiteral("object")])[QStringLiteral("/Annots")].toArray();
            return annots.isEmpty() ? QString() : out.value(annots[0])[QStringLiteral("/T")].toString();
        };
        QCOMPARE(field_on(0), QStringLiteral("u:primero"));
        QCOMPARE(field_on(leaves + 1), QStringLiteral("u:ultimo"));
        // In the appended update the root keeps its 4200 pages plus the node of two, 4201 entries.
        // In the rewritten copy no /Pages node, at any level, may hold more than 512 kids.
        if (signed_form) {
            QCOMPARE(out.value(out.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray().size(), leaves + 1);
        } else {
            for (const QJsonValue& object : out.all()) {
                const QJsonValue node = object.toObject()[QStringLiteral("value")];
                if (node[QStringLiteral("/Type")] == QJsonValue(QStringLiteral("/Pages")))
                    QVERIFY(node[QStringLiteral("/Kids")].toArray().size() <= 512);
            }
        }
        // Asks only for the last page, number 4202, which is also the one furthest into the tree.
        // Its size can only come from the root's /MediaBox, so this shows that inheritance
        // survived any new nodes in between.
        const auto info = support::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(leaves + 2),
                                                                        QStringLiteral("-l"), QString::number(leaves + 2), locked});
        QVERIFY2(info.out.contains("200 x 300 pts"), info.out.constData());
    }

    // The named destinations stay where the form keeps them (the name tree,
    // the older /Dests dictionary, or both), and nothing is added where it
    // had none: the links that name them still land.
    void named_destinations_stay_as_they_were_data()
    {
        QTest::addColumn<QString>("catalog_extra");
        // In the first row each name lives in a different place: "nuevo" in the name tree and
        // "viejo" in the dictionary. The next two rows leave out one place each, to catch a lock
        // that creates the absent one.
        QTest::newRow("name tree and dictionary") << QStringLiteral("/Names << /Dests 8 0 R >> /Dests << /viejo [3 0 R /Fit] >>");
        QTest::newRow("name tree alone") << QStringLiteral("/Names << /Dests 8 0 R >>");
        QTest::newRow("dictionary alone") << QStringLiteral("/Dests << /viejo [3 0 R /Fit] /nuevo [3 0 R /Fit] >>");
    }

    void named_destinations_stay_as_they_were()
    {
        QFETCH(QString, catalog_extra);
        const QString form = path(QStringLiteral("enlaces.pdf"));
        // The two links name their destination in two ways: object 6 by a string, as names in the
        // tree are looked up, and object 7 by a name object, as the older dictionary wants. Object
        // 8 is the name tree, referred to only when the row's catalog has /Names.
        QVERIFY(fixtures::write_file(
            s(form), fixtures::make_raw_pdf({
                         "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> " + s(catalog_extra) + " >>",
                         "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R] >>",
                         "<< /Length 0 >>\nstream\n\nendstream",
                         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [100 600 300 620] /P 3 0 R >>",
                         "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /Dest (nuevo) >>",
                         "<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /Border [0 0 0] /A << /S /GoTo /D /viejo >> >>",
                         "<< /Names [(nuevo) [3 0 R /XYZ 0 792 0]] >>",
                     })));
        const support::QpdfObjects before(form);
        const auto result = tramonel::lock_form_fields(s(form));
        QCOMPARE(result.widgets_locked, 1);
        verify_all_read_only(QString::fromStdString(result.output_path), 1);
        const support::QpdfObjects after(QString::fromStdString(result.output_path));
        const QJsonObject was = before.root().toObject(), is = after.root().toObject();
        // Presence is compared and not required, so a copy fails both when it loses an entry and
        // when it gains one the form never had. The contents are then compared only where there is
        // something to compare.
        QCOMPARE(is.contains(QStringLiteral("/Dests")), was.contains(QStringLiteral("/Dests")));
        if (was.contains(QStringLiteral("/Dests")))
            QCOMPARE(is[QStringLiteral("/Dests")].toObject().keys(), was[QStringLiteral("/Dests")].toObject().keys());
        QCOMPARE(is.contains(QStringLiteral("/Names")), was.contains(QStringLiteral("/Names")));
        if (was.contains(QStringLiteral("/Names")))
            QCOMPARE(after.value(is[QStringLiteral("/Names")][QStringLiteral("/Dests")])[QStringLiteral("/Names")].toArray()[0],
                     QJsonValue(QStringLiteral("u:nuevo")));
    }

    void corpus_forms_are_locked_everywhere()
    {
        const QString corpus = support::corpus_dir();
        // The samples live outside the tests' folder. Where they are absent the test is skipped,
        // and does not fail.
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTemporaryDir work;
        const QStringList names = QDir(corpus + QStringLiteral("/pdf-forms")).entryList({QStringLiteral("*.pdf")});
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const QString input = work.filePath(name);
            // Each sample is copied first, because the lock writes its result beside the input and
            // would otherwise leave files in the shared folder.
            QVERIFY(QFile::copy(corpus + QStringLiteral("/pdf-forms/") + name, input));
            const QByteArray before = bytes_of(input);
            const auto result = tramonel::lock_form_fields(s(input));
            QCOMPARE(bytes_of(input), before);
            // Samples without anything to lock are part of the set. For them the result must carry
            // an empty path, meaning that no copy was written.
            if (result.widgets_locked == 0) {
                QVERIFY2(result.output_path.empty(), qPrintable(name));
                continue;
            }
            const QString locked = QString::fromStdString(result.output_path);
            // The number of widgets expected is taken from the input as qpdf sees it and not from
            // the lock's own count, so a widget the lock overlooked cannot hide by being missing
            // from both.
            verify_all_read_only(locked, qpdf_fields(input).size());
            verify_same_rendering(input, locked);
            // A signed form (digitally-signed.pdf) keeps its signature valid.
            QCOMPARE(support::signature_validations(locked), support::signature_validations(input));
        }
    }

    // --- signed forms --------------------------------------------------------

    // A signed form is locked by an update appended to its bytes: every
    // signature that verified still does (pdfsig), and qpdf, poppler and
    // pdf.js see every field read-only, the signature fields included.
    void signed_forms_stay_signed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("signatures");
        QTest::newRow("approval signature") << QStringLiteral("approval") << 1;
        QTest::newRow("signed twice") << QStringLiteral("twice") << 2;
        QTest::newRow("signed, then updated by another program") << QStringLiteral("later update") << 1;
        QTest::newRow("signed, then updated with a cross-reference stream") << QStringLiteral("later stream update") << 1;
    }

    void signed_forms_stay_signed()
    {
        QFETCH(QString, kind);
        QFETCH(int, signatures);
        // Making the certificate depends on a tool of the system. Its absence fails the test with
        // the package to install, since skipping would leave signed forms unchecked without
        // anybody noticing.
        QVERIFY2(!support::signing_database().isEmpty(), "certutil could not make the test certificate (libnss3-tools)");
        QTemporaryDir work;
        const QString form = work.filePath(QStringLiteral("formulario.pdf"));
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {2, 1}})));
        QVERIFY(support::add_signature(form, input, QStringLiteral("Firma")));
        // The form signed once takes the place of the unsigned one and is signed again, so the
        // second signature is an update over the first. The old file has to be removed before the
        // rename, because QFile::rename does not overwrite.
        if (kind == QLatin1String("twice")) {
            QVERIFY(QFile::remove(form) && QFile::rename(input, form));
            QVERIFY(support::add_signature(form, input, QStringLiteral("Visto bueno")));
        } else if (kind == QLatin1String("later update")) {
            QVERIFY(fixtures::write_file(s(input), with_later_update(fixtures::read_file(s(input)))));
        } else if (kind == QLatin1String("later stream update")) {
            // This update is built by hand, so qpdf checks it before the lock sees it. A mistake
            // in the fixture is then reported here and not as a failure of the lock.
            QVERIFY(fixtures::write_file(s(input), with_later_stream_update(fixtures::read_file(s(input)))));
            const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), input});
            QVERIFY2(check.exit_code == 0, check.out.constData());
        }
        const QStringList valid = support::signature_validations(input);
        // Both comparisons are needed: the first says how many signatures there are, the second
        // that all of them verify. The list is kept to be compared with that of the copy, so only
        // signatures valid from the start are used as proof.
        QCOMPARE(valid.size(), signatures);
        QCOMPARE(valid.count(QStringLiteral("Signature is Valid.")), signatures);
        const QByteArray before = bytes_of(input);

        const auto result = tramonel::lock_form_fields(s(input));
        const QString locked = QString::fromStdString(result.output_path);
        QCOMPARE(locked, work.filePath(QStringLiteral("firmado_bloqueado_fijo.pdf")));
        // Three text widgets and one widget for each signature: 4 when signed once, 5 when signed
        // twice.
        QCOMPARE(result.widgets_locked, 3 + signatures);
        QCOMPARE(bytes_of(input), before);
        // A signature covers byte ranges of the file. If the copy begins with the input's exact
        // bytes, those ranges still hold the same content, whatever is appended after them.
        QVERIFY2(bytes_of(locked).startsWith(before), "the signed bytes must stay where they were");
        QCOMPARE(support::signature_validations(locked), valid);
        verify_all_read_only(locked, 3 + signatures);
        const QStringList pdfjs = pdfjs_fields(locked);
        QCOMPARE(pdfjs.size(), 3 + signatures);
        // The second column holds the read-only mark. The whole line goes into the message, so a
        // failure names the field.
        for (const QString& line : pdfjs)
            QVERIFY2(line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("1"), qPrintable(QStringLiteral("pdf.js: ") + line));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData());
        verify_same_rendering(input, locked);
    }

    // What no update can do without breaking a signature is refused, naming
    // the file and the reason, and nothing is written.
    void signed_forms_that_cannot_be_locked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // One reason for the three levels: even a certification that allows filling in values or
        // adding annotations does not allow changing what the fields are, and setting them
        // read-only does just that.
        const QString certified = QStringLiteral("su certificación no permite cambiar los campos");
        QTest::newRow("certified, no changes (P 1)") << QStringLiteral("P1") << certified;
        QTest::newRow("certified, form filling (P 2)") << QStringLiteral("P2") << certified;
        QTest::newRow("certified, annotations too (P 3)") << QStringLiteral("P3") << certified;
        QTest::newRow("signed, cross-reference damaged") << QStringLiteral("damaged")
                                                         << QStringLiteral("el archivo está dañado y solo se podría guardar reescrito entero");
    }

    void signed_forms_that_cannot_be_locked()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        // The digit after the P is the certification level, so "P2" asks for 2. The other kind
        // begins with a small d and goes to the second branch.
        if (kind.startsWith(QLatin1Char('P'))) {
            QVERIFY(fixtures::write_file(s(input), hand_signed_form(kind.mid(1).toInt(), "")));
        } else {
            const QString form = work.filePath(QStringLiteral("f.pdf"));
            QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({})));
            QVERIFY(support::add_signature(form, input, QStringLiteral("Firma")));
            // The unsigned form is deleted, as the check at the end expects the folder to hold the
            // signed file and nothing else.
            QVERIFY(QFile::remove(form));
            // A later update whose startxref points nowhere: readers rebuild
            // the cross-reference table, which no update can follow.
            std::string bytes = with_later_update(fixtures::read_file(s(input)));
            // The ten characters are "startxref" and its line break, so this is the first digit of
            // the last offset. Just that number is overwritten: the signed bytes before the update
            // stay as they were, and the signature is still there to be found.
            const size_t at = bytes.rfind("startxref\n") + 10;
            bytes.replace(at, bytes.find('\n', at) - at, "999");
            QVERIFY(fixtures::write_file(s(input), bytes));
        }
        const QByteArray before = bytes_of(input);
        // QFAIL leaves the test, so the comparisons below are reached only through the exception.
        // Its kind and file are checked besides its text, for they are what a caller can act on
        // without reading the message.
        try {
            tramonel::lock_form_fields(s(input));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QCOMPARE(e.kind(), tramonel::Error::Kind::Signed);
            QCOMPARE(QString::fromStdString(e.file()), input);
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("«firmado.pdf» está firmado digitalmente y bloquear sus campos invalidaría la firma: ") + reason +
                         QStringLiteral(". No se escribió ninguna copia."));
        }
        QCOMPARE(bytes_of(input), before);
        // The folder is listed after the refusal to show that neither a copy nor a temporary file
        // stays behind.
        QCOMPARE(support::folder_entries(work.path()), QStringList({QStringLiteral("firmado.pdf")}));
    }

    // A field a signature locks (/Lock, FieldMDP) is read-only for that
    // signature already, and any change to it breaks it: it stays as it is.
    // The update appended to a signed form writes the fields it locks as
    // they are written: one MuPDF cannot write back refuses the lock.
    void signed_form_whose_field_cannot_be_written_back()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        // The number is 2 to the power of 32, plus 1, more than a 32-bit integer can hold. It sits
        // in campo0, one of the fields the update would write again, and the certification is 0,
        // so nothing else stands in the way of the lock.
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "", "/MaxLen 4294967297 ")));
        try {
            tramonel::lock_form_fields(s(input));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("«firmado.pdf» contiene datos que no se pueden guardar sin perder contenido (un número "
                                    "entero demasiado grande): no se escribió ninguna copia."));
        }
        QCOMPARE(support::folder_entries(work.path()), QStringList({QStringLiteral("firmado.pdf")}));
    }

    // A name of 128 bytes or more, which MuPDF cuts as it parses, was read
    // again whole when the form was opened: the update carries it.
    void signed_form_with_long_names_is_locked()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        // With 200 characters the name is well beyond the 128 at which it would be cut, so a copy
        // carrying a shortened name differs from what is compared below.
        const std::string name(200, 'n');
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "", "/Larga /" + name + " ")));
        const QByteArray before = bytes_of(input);
        tramonel::LockResult result;
        // An exception would end the test with no explanation, so its text is turned into the
        // failure message. The result is declared outside because the checks after the block need
        // it.
        try {
            result = tramonel::lock_form_fields(s(input));
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        const QString locked = QString::fromStdString(result.output_path);
        QVERIFY(bytes_of(locked).startsWith(before));
        const support::QpdfObjects qpdf(locked);
        // The update keeps object numbers, so campo0 is still object 4. The name and the flag are
        // read from the same object, which shows that the long name came through in the very
        // dictionary the lock rewrote.
        QCOMPARE(qpdf.value(QStringLiteral("4 0 R"))[QStringLiteral("/Larga")].toString(), QStringLiteral("/") + QString::fromStdString(name));
        QCOMPARE(qpdf.value(QStringLiteral("4 0 R"))[QStringLiteral("/Ff")].toInt() & 1, 1);
    }

    void fields_a_signature_locks_stay_as_they_are()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        // The signature names campo0 as locked, which leaves campo1 and the signature field itself
        // for the lock to change: two widgets of three.
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "/Lock << /Type /SigFieldLock /Action /Include /Fields [(campo0)] >>")));
        const QByteArray before = bytes_of(input);
        const auto result = tramonel::lock_form_fields(s(input));
        QCOMPARE(result.widgets_locked, 2);
        const QString locked = QString::fromStdString(result.output_path);
        QVERIFY(bytes_of(locked).startsWith(before));
        // Gathering the flags by name compares all three fields at once. The 0 of campo0 matters
        // as much as the 1 of the others, since writing to it would invalidate the signature.
        QMap<QString, int> flags;
        for (const auto& [name, ff, value] : qpdf_fields(locked))
            flags[name] = ff;
        QCOMPARE(flags, (QMap<QString, int>{{QStringLiteral("campo0"), 0}, {QStringLiteral("campo1"), 1}, {QStringLiteral("Firma"), 1}}));
        // The field campo0 stays without a read-only flag in the copy, so the result counts it and
        // the user can be told that one field is still editable.
        QCOMPARE(result.signature_locked_editable, 1);  // said in the box

        // A field the signature locks whose own script could open the others
        // again cannot lose that script: the lock is refused, nothing written.
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "/Lock << /Type /SigFieldLock /Action /Include /Fields [(campo0)] >>",
                                                                R"(/AA << /K << /S /JavaScript /JS (this.getField\("campo1"\).readonly = false;) >> >> )")));
        // The first half of the test left a copy under this very name. It has to go, or the last
        // check would find it and take it for one written now.
        QFile::remove(locked);
        try {
            tramonel::lock_form_fields(s(input));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("un campo que la firma bloquea tiene guiones")), e.what());
        }
        QVERIFY(!QFile::exists(locked));
    }

    // A signature is found wherever a reader finds it, and what its /Lock
    // names is found by the same notion of field the lock writes through:
    // a signed field that /Fields does not list (a later update took it
    // out), one nested 65 levels deep, a locked field's widget that its
    // /Kids do not list. The form is still changed only by an appended
    // update, and the locked field and its widget are left as they are.
    void signed_fields_are_found_wherever_readers_find_them_data()
    {
        // Each row gives the texts of a form's objects in order, how many widgets get locked and
        // which objects must keep their flags untouched.
        QTest::addColumn<QStringList>("objects");
        QTest::addColumn<int>("widgets_locked");
        QTest::addColumn<QList<int>>("untouched");  // object numbers that keep no read-only flag
        const QString page = QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [%1] >>");
        const QString text = QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%1) /Rect [72 %2 300 %3] /P 3 0 R /F 4 >>");
        const QString signature = QStringLiteral("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                                 "/ByteRange [0 0 0 0] /Contents <00> >>");
        const QString sig_widget = QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /P 3 0 R "
                                                  "/F 132 /V 7 0 R %1>>");
        // Builds the seven objects common to the rows: 1 the catalog, 2 the page tree, 3 the page,
        // 4 and 5 the text fields, 6 the signature field and 7 the signature. Rows add theirs from
        // 8 on, and the last argument puts more keys in the signature field.
        auto form = [&](const QString& fields, const QString& annots, const QString& sig_extra) {
            return QStringList{QStringLiteral("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%1] /SigFlags 3 >> >>").arg(fields),
                               QStringLiteral("<< /Type /Pages /Count 1 /Kids [3 0 R] >>"), page.arg(annots),
                               text.arg(QStringLiteral("campo0")).arg(700).arg(724), text.arg(QStringLiteral("campo1")).arg(650).arg(674),
                               sig_widget.arg(sig_extra), signature};
        };
        // The page shows the signature field but /Fields does not list it, so searching only the
        // field tree would take the form for an unsigned one and rewrite it. All three widgets are
        // locked.
        QTest::newRow("signature outside /Fields") << form(QStringLiteral("4 0 R 5 0 R"), QStringLiteral("4 0 R 5 0 R 6 0 R"), {})
                                                   << 3 << QList<int>();
        QStringList deep = form(QStringLiteral("4 0 R 5 0 R 8 0 R"), QStringLiteral("4 0 R 5 0 R 6 0 R"), QStringLiteral("/Parent 72 0 R "));
        // Index 5 is object 6, the signature field. Without its /T it has no name of its own and
        // becomes merely the widget at the bottom of the chain.
        deep[5].replace(QStringLiteral("/T (Firma) "), QString());
        // Level n is object 8 + n, so the chain goes from 8 to 72. Each level names the one above
        // as /Parent and the one below as its kid: level 1 is object 9, with parent 8 and kid 10.
        // The first has no parent, and the last, 72, leads to the signature field, object 6.
        for (int level = 0; level < 65; ++level)
            deep << QStringLiteral("<< /T (n%1) %2/Kids [%3 0 R] >>")
                        .arg(level)
                        .arg(level ? QStringLiteral("/Parent %1 0 R ").arg(7 + level) : QString())
                        .arg(level == 64 ? 6 : 9 + level);
        QTest::newRow("signature 65 levels deep") << deep << 3 << QList<int>();
        // Object 8 says that campo0 is its parent, while campo0 has no /Kids at all. The signature
        // locks campo0, and with it this widget, so both 4 and 8 must stay as they are, and only
        // campo1 and the signature field are locked.
        QStringList kids_miss = form(QStringLiteral("4 0 R 5 0 R 6 0 R"), QStringLiteral("4 0 R 5 0 R 6 0 R 8 0 R"),
                                     QStringLiteral("/Lock << /Type /SigFieldLock /Action /Include /Fields [(campo0)] >> "));
        kids_miss << QStringLiteral("<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [72 600 300 624] /P 3 0 R /F 4 >>");
        QTest::newRow("locked field whose /Kids miss a widget") << kids_miss << 2 << QList<int>{4, 8};
    }

    void signed_fields_are_found_wherever_readers_find_them()
    {
        QFETCH(QStringList, objects);
        QFETCH(int, widgets_locked);
        QFETCH(QList<int>, untouched);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        std::vector<std::string> bodies;
        for (const QString& object : objects)
            bodies.push_back(s(object));
        QVERIFY(fixtures::write_file(s(input), fixtures::make_raw_pdf(bodies)));
        const QByteArray before = bytes_of(input);
        const auto result = tramonel::lock_form_fields(s(input));
        QCOMPARE(result.widgets_locked, widgets_locked);
        const QString locked = QString::fromStdString(result.output_path);
        QVERIFY2(bytes_of(locked).startsWith(before), "a signed form is changed only by an appended update");
        const support::QpdfObjects qpdf(locked);
        // Looks at the flags written on each object itself, not at inherited ones, because what
        // matters here is that the lock wrote nothing to it.
        for (const int num : untouched)
            QVERIFY2(!(qpdf.value(QStringLiteral("%1 0 R").arg(num))[QStringLiteral("/Ff")].toInt() & 1), qPrintable(QString::number(num)));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData());
    }

    // XFA forms: readers that draw the form from its XFA template (Acrobat,
    // Firefox) find every input read-only after the lock, with the same
    // values; the AcroForm widgets of a hybrid form are locked as well, and
    // the template's script that would open a field again runs no more in
    // a reader. Everything else of the template stays byte for byte.
    void xfa_forms_are_locked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pure XFA") << QStringLiteral("pure");
        QTest::newRow("hybrid") << QStringLiteral("hybrid");
        QTest::newRow("encrypted") << QStringLiteral("encrypted");
        QTest::newRow("signed hybrid") << QStringLiteral("signed");
    }

    void xfa_forms_are_locked()
    {
        QFETCH(QString, kind);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("solicitud.pdf"));
        // pdf.js, as Firefox, draws a form from its XFA when its AcroForm
        // has no field but signatures: the pure form, signed or not.
        const bool hybrid = kind == QLatin1String("hybrid");
        // Only the hybrid kind gets the AcroForm widgets. The signed kind starts from the pure
        // form, so the field its signature brings is the only one in its AcroForm and pdf.js goes
        // on drawing the XFA.
        QByteArray bytes = QByteArray::fromStdString(xfa_form(hybrid));
        if (kind == QLatin1String("encrypted"))
            bytes = encrypted(bytes, {QStringLiteral("256")});
        QVERIFY(!bytes.isEmpty());
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        // The signing helper reads one file and writes another, so the form steps aside under a
        // second name and the signed result takes its place. The checks on the signature's
        // validity then start from a signature known to be good.
        if (kind == QLatin1String("signed")) {
            QVERIFY2(!support::signing_database().isEmpty(), "certutil could not make the test certificate (libnss3-tools)");
            const QString unsigned_form = work.filePath(QStringLiteral("sin firmar.pdf"));
            QVERIFY(QFile::rename(input, unsigned_form));
            QVERIFY(support::add_signature(unsigned_form, input, QStringLiteral("Firma")));
            QVERIFY(QFile::remove(unsigned_form));
            QCOMPARE(support::signature_validations(input), QStringList({QStringLiteral("Signature is Valid.")}));
        }
        const QByteArray before = bytes_of(input);
        const QStringList drawn = pdfjs_xfa_fields(input);
        // The five inputs drawn are Nombre, Acepto, A, B and Fijo. In the hybrid form pdf.js
        // prefers the widgets and draws none from the XFA, so there the evidence comes from
        // verify_all_read_only and from the template itself.
        QCOMPARE(drawn.size(), hybrid ? 0 : 5);
        QCOMPARE(drawn.filter(QStringLiteral("\t1\t")).size(), hybrid ? 0 : 1);  // "Fijo" is read-only by design
        // Object 7 is the template packet, and the same number is asked for before and after: the
        // lock has to put the new template in the same object. qpdf undoes the compression, so
        // texts are compared and not the compressed bytes.
        auto template_of = [](const QString& pdf) {
            return support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=7"), QStringLiteral("--filtered-stream-data"), pdf}).out;
        };
        const QByteArray original_template = template_of(input);
        QVERIFY(original_template.contains("<template"));

        const auto result = tramonel::lock_form_fields(s(input));
        const QString locked = QString::fromStdString(result.output_path);
        // These five are not the five that are drawn: Nombre, Acepto, the group Opcion and its
        // buttons A and B are changed, while Fijo needs no change. The count of frozen fields is
        // also 5 in the hybrid form, so its four widgets are not added on top.
        QCOMPARE(result.xfa_fields, 5);
        QCOMPARE(result.fields_frozen(), 5);
        QCOMPARE(bytes_of(input), before);
        QCOMPARE(pdfjs_xfa_fields(locked), all_read_only(drawn));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        if (hybrid)
            verify_all_read_only(locked, 4);
        // The attribute appearing in plain sight in the file would mean that the template had been
        // written outside the encryption.
        if (kind == QLatin1String("encrypted"))
            QVERIFY2(!bytes_of(locked).contains("access=\"readOnly\""), "the new template must be encrypted like the rest");
        if (kind == QLatin1String("signed")) {
            QVERIFY(bytes_of(locked).startsWith(before));
            QCOMPARE(support::signature_validations(locked), QStringList({QStringLiteral("Signature is Valid.")}));
        }
        // The template: only the access of the fields and the runAt of the script changed.
        QByteArray edited = original_template;
        // The expected template is made from the original by adding the attribute at the end of
        // each start tag. The texts hold every attribute after the name, so a lock that put it
        // elsewhere, changed another tag or touched Fijo would fail the comparison of the whole
        // template.
        for (const char* name : {"\"Nombre\" y=\"1in\" x=\"1in\" w=\"3in\" h=\"0.4in\"", "\"Acepto\" y=\"2in\" x=\"1in\" w=\"2in\" h=\"0.4in\"",
                                 "\"Opcion\" y=\"3in\" x=\"1in\" w=\"4in\" h=\"0.4in\" layout=\"lr-tb\"", "\"A\" w=\"1in\" h=\"0.4in\"",
                                 "\"B\" w=\"1in\" h=\"0.4in\""})
            edited.replace(QByteArray("name=") + name, QByteArray("name=") + name + " access=\"readOnly\"");
        edited.replace("application/x-javascript\"", "application/x-javascript\" runAt=\"server\"");
        QCOMPARE(template_of(locked), edited);
    }

    // A template kept in another packet than its own (after the config, as
    // some designers write it) is found and locked there, where readers
    // joining the packets find it; one split across two packets is refused,
    // saying why, and nothing is written.
    void an_xfa_template_in_another_packet_is_locked()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("solicitud.pdf"));
        QVERIFY(fixtures::write_file(s(input), xfa_form(true, {}, "config")));
        const auto result = tramonel::lock_form_fields(s(input));
        QCOMPARE(result.xfa_fields, 5);
        // Object 6 is the config packet. The five marks must be in it, because /XFA does not list
        // object 7 in this form and a reader would never see a change made there.
        const QByteArray config = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=6"),
                                                                              QStringLiteral("--filtered-stream-data"),
                                                                              QString::fromStdString(result.output_path)})
                                      .out;
        QCOMPARE(config.count("access=\"readOnly\""), 5);
        QVERIFY(config.contains("runAt=\"server\""));
        // Where pdf.js draws the form from its XFA (a pure XFA form), every field it draws is read-only.
        QVERIFY(fixtures::write_file(s(input), xfa_form(false, {}, "config")));
        const QStringList drawn = pdfjs_xfa_fields(input);
        QCOMPARE(drawn.size(), 5);
        const auto pure = tramonel::lock_form_fields(s(input));
        QCOMPARE(pdfjs_xfa_fields(QString::fromStdString(pure.output_path)), all_read_only(drawn));

        QVERIFY(fixtures::write_file(s(input), xfa_form(true, {}, "split")));
        // The copy left by the earlier locks has the name a new one would get, and is removed so
        // that the folder shows whether the refused lock wrote anything.
        QFile::remove(QString::fromStdString(result.output_path));
        try {
            tramonel::lock_form_fields(s(input));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("su plantilla está repartida entre varias partes")), e.what());
        }
        QCOMPARE(support::folder_entries(work.path()), QStringList{QStringLiteral("solicitud.pdf")});
    }

    // No script or field-rewriting action a reader runs survives in the
    // locked copy, wherever the PDF keeps it and however its code is
    // written: each row hides one (or a reset) in a place of its own, and
    // the copy holds no JavaScript, reset or import anywhere, while a web
    // link stays. The result counts what stopped.
    void no_script_can_open_a_field_again_data()
    {
        QTest::addColumn<QByteArray>("form");
        // How many actions the lock reports as stopped. It is an exact number, so an action
        // counted twice, or removed without being counted, also fails.
        QTest::addColumn<int>("stopped");
        // The parentheses around the field's name are escaped, as they stand inside a PDF string
        // that is itself limited by parentheses.
        const std::string unlock = R"(<< /S /JavaScript /JS (this.getField\("a"\).readonly = false;) >>)";
        // Here the property's name is joined as the script runs, so searching the code for the
        // whole word finds nothing. The lock must stop scripts because of what they are, not
        // because of what their text says.
        const std::string built = R"(<< /S /JavaScript /JS (var f = this.getField\("a"\); f["read" + "only"] = false;) >>)";
        // "this.getField("a").readonly=false" in UTF-16, with its byte order mark.
        std::string wide = "<FEFF";
        for (char c : std::string("this.getField(\"a\").readonly=false")) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "00%02X", static_cast<unsigned char>(c));
            wide += hex;
        }
        const std::string utf16 = "<< /S /JavaScript /JS " + wide + "> >>";
        // The three dictionaries are kept without their outer brackets, so that each row can add
        // its own entry and close them.
        const std::string widget_a = "/Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /Rect [72 100 250 130] /P 4 0 R /DA (/F1 12 Tf 0 g)";
        const std::string page1 = "/Type /Page /Parent 2 0 R /Contents 5 0 R";
        const std::string catalog = "/Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >>";
        const std::string link = "<< /Type /Annot /Subtype /Link /Rect [0 0 50 20] /Border [0 0 0] /A << /S /URI /URI (https://sede.example/) >> >>";
        // A row gives pairs of an object number and the text that object is to have in the form.
        // The widgets are objects 8 and 9 and the first page is 4; numbers from 10 on are what a
        // row brings along.
        auto row = [](const char* name, const Changes& changes, int stopped) {
            QTest::newRow(name) << two_page_form(changes) << stopped;
        };
        row("a widget's action", {{8, "<< " + widget_a + " /A " + unlock + " >>"}}, 1);
        // Two actions on one widget count as two. The format script only shapes the number and
        // opens nothing, yet it stops as well, since the lock makes no judgement about what a
        // script does.
        row("a widget's keystroke and format", {{8, "<< " + widget_a + " /AA << /K " + unlock +
                                                    " /F << /S /JavaScript /JS (AFNumber_Format\\(2,0,0,0,\"\",true\\);) >> >> >>"}}, 2);
        // The code is not in the action but in a stream it refers to. The length of 34 is the 33
        // characters of the script and the line break after them.
        row("a script in a stream", {{8, "<< " + widget_a + " /AA << /Fo << /S /JavaScript /JS 10 0 R >> >> >>"},
                                     {10, "<< /Length 34 >>\nstream\nthis.getField(\"a\").readonly=false\nendstream"}}, 1);
        row("a UTF-16 script", {{8, "<< " + widget_a + " /A " + utf16 + " >>"}}, 1);
        row("a property named at run time", {{8, "<< " + widget_a + " /A " + built + " >>"}}, 1);
        // The first two actions only move between pages. The script comes third, behind an array
        // and another /Next, so looking at the first action, or just one step further, would miss
        // it.
        row("the end of an action's /Next chain",
            {{8, "<< " + widget_a + " /A << /S /GoTo /D [4 0 R /Fit] /Next [<< /S /Named /N /NextPage /Next " + unlock + " >>] >> >>"}}, 1);
        // The two scripts run when the document opens and belong to no field. Both entries of the
        // name tree are counted.
        row("the document's scripts", {{1, "<< " + catalog + " /Names << /JavaScript << /Names [(abrir) " + unlock + " (otro) " + unlock + "] >> >> >>"}}, 2);
        row("the open action", {{1, "<< " + catalog + " /OpenAction " + unlock + " >>"}}, 1);
        row("the document's triggers", {{1, "<< " + catalog + " /AA << /WC " + unlock + " >> >>"}}, 1);
        row("a page's triggers", {{4, "<< " + page1 + " /Annots [8 0 R] /AA << /O " + unlock + " >> >>"}}, 1);
        // One link runs a script and the other opens a web page. Only the first may be stopped,
        // and the test below asks for the second to be still there.
        row("a link", {{4, "<< " + page1 + " /Annots [8 0 R 10 0 R 11 0 R] >>"},
                       {10, "<< /Type /Annot /Subtype /Link /Rect [0 30 50 50] /Border [0 0 0] /A " + unlock + " >>"}, {11, link}}, 1);
        // The field total has no widget and stands on no page, so a search through the pages would
        // not see its script. It is reached through /Fields.
        row("a calculation of a field without widgets",
            {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 10 0 R] /CO [10 0 R] >> >>"},
             {10, "<< /FT /Tx /T (total) /V (0) /AA << /C " + unlock + " >> >>"}}, 1);
        // A reset contains no script at all, yet it changes the values of fields, so it is stopped
        // too.
        row("a reset button", {{9, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [72 100 250 130] /P 6 0 R "
                                   "/A << /S /ResetForm >> >>"}}, 1);
        // The script hangs from a bookmark inside another and comes after a harmless jump, so it
        // takes going down the outline and along the /Next chain to find it.
        row("a bookmark's script", {{1, "<< " + catalog + " /Outlines 10 0 R >>"},
                                    {10, "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 2 >>"},
                                    {11, "<< /Title (Uno) /Parent 10 0 R /Dest [4 0 R /Fit] /First 12 0 R /Last 12 0 R /Count 1 >>"},
                                    {12, "<< /Title (Abrir) /Parent 11 0 R /A << /S /GoTo /D [4 0 R /Fit] /Next " + unlock + " >> >>"}}, 1);
        // The trigger sits two fields above the widget, in object 11, which /Fields does not
        // mention. The way to it is upwards, by the /Parent links from the widget.
        row("a parent /Fields does not list",
            {{8, "<< /Type /Annot /Subtype /Widget /Rect [72 100 250 130] /P 4 0 R /Parent 10 0 R >>"},
             {10, "<< /FT /Tx /T (a) /V (x) /DA (/F1 12 Tf 0 g) /Kids [8 0 R] /Parent 11 0 R >>"},
             {11, "<< /T (grupo) /Kids [10 0 R] /AA << /K " + unlock + " >> >>"}}, 1);
        row("a link's former action", {{4, "<< " + page1 + " /Annots [8 0 R 10 0 R] >>"},
                                       {10, "<< /Type /Annot /Subtype /Link /Rect [0 30 50 50] /Border [0 0 0] /PA " + unlock + " >>"}}, 1);
        row("an import of values", {{9, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b) /Rect [72 100 250 130] /P 6 0 R "
                                        "/A << /S /ImportData /F (valores.fdf) >> >>"}}, 1);
    }

    void no_script_can_open_a_field_again()
    {
        QFETCH(QByteArray, form);
        QFETCH(int, stopped);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("guion.pdf"));
        QVERIFY(fixtures::write_file(s(input), form.toStdString()));
        const auto result = tramonel::lock_form_fields(s(input));
        // The number is checked before the copy is searched, since users are told how many actions
        // stopped working.
        QCOMPARE(result.scripts_stopped, stopped);
        const QString locked = QString::fromStdString(result.output_path);
        const support::QpdfObjects qpdf(locked);
        // The whole copy is searched without relying on where the lock looked: every object goes
        // on a list, and whatever is nested in it is added in turn. References appear in the JSON
        // as plain strings and are not followed, so loops between objects cannot keep the search
        // going.
        std::vector<QJsonValue> pending;
        for (const QJsonValue& object : qpdf.all())
            pending.push_back(object);
        bool web_link = false;
        while (!pending.empty()) {
            const QJsonValue value = pending.back();
            pending.pop_back();
            // A value that is no dictionary becomes an empty one here, and one that is no array
            // becomes an empty array below. Numbers, strings and the like thus pass through
            // without a special case.
            const QJsonObject dict = value.toObject();
            const QString kind = dict[QStringLiteral("/S")].toString();
            QVERIFY2(kind != QStringLiteral("/JavaScript") && kind != QStringLiteral("/ResetForm") && kind != QStringLiteral("/ImportData"),
                     qPrintable(kind));
            // The name tree of document scripts is found by its key, not by the kind of an action,
            // so it would be left behind even if it were empty.
            QVERIFY(!dict.contains(QStringLiteral("/JavaScript")));
            web_link |= kind == QStringLiteral("/URI");
            for (const QJsonValue& item : value.toArray())
                pending.push_back(item);
            for (const QJsonValue& item : dict)
                pending.push_back(item);
        }
        // Only the row with the web link asks for it; the other rows have none to find.
        if (form.contains("sede.example"))
            QVERIFY(web_link);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
    }

    // Every script of an XFA template runs on a server only, however its
    // code names the property (an escape for one of its letters, "acc" + "ess"); a
    // field whose access is written twice is read-only in both places (some
    // readers take the first, pdf.js the last); a template in UTF-16 is read
    // in its encoding and written back as UTF-8.
    void xfa_scripts_and_odd_templates_are_locked_data()
    {
        QTest::addColumn<QByteArray>("template_text");
        QTest::addColumn<bool>("utf16");
        // Nombre has its access attribute twice, which strict XML does not allow but forms in use
        // may have. The script of Otro hides the property's name in two ways, by an escape for its
        // first letter and by joining two pieces.
        const QByteArray text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\"><pageSet><pageArea name=\"P1\"><contentArea w=\"8in\" h=\"10in\"/><medium stock=\"letter\" short=\"8.5in\" long=\"11in\"/></pageArea></pageSet>\n"
            "<subform name=\"p1\" w=\"8in\" h=\"10in\"><field name=\"Nombre\" y=\"1in\" x=\"1in\" w=\"3in\" h=\"0.4in\" access=\"open\" access=\"open\"><ui><textEdit/></ui></field>\n"
            "<field name=\"Otro\" y=\"2in\" x=\"1in\" w=\"3in\" h=\"0.4in\"><ui><textEdit/></ui><event activity=\"click\"><script contentType=\"application/x-javascript\">this[\"\\u0061ccess\"] = \"open\"; xfa.form.form1.p1.Nombre[\"acc\" + \"ess\"] = \"open\";</script></event></field>\n"
            "</subform></subform></template>";
        QTest::newRow("UTF-8") << text << false;
        QTest::newRow("UTF-16") << text << true;
    }

    void xfa_scripts_and_odd_templates_are_locked()
    {
        QFETCH(QByteArray, template_text);
        QFETCH(bool, utf16);
        std::string packet = template_text.toStdString();
        if (utf16) {
            // The declaration inside the text has to name the new encoding as well, so that it
            // agrees with the bytes.
            const QString wide = QString::fromUtf8(template_text).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
            // The byte order mark for the highest byte first, the order in which the loop writes
            // each character: an "A" becomes 00 41. The zero bytes are no trouble, since
            // std::string keeps its length apart from its content.
            packet = "\xFE\xFF";
            for (const QChar c : wide) {
                packet += static_cast<char>(c.unicode() >> 8);
                packet += static_cast<char>(c.unicode() & 0xFF);
            }
        }
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("solicitud.pdf"));
        QVERIFY(fixtures::write_file(s(input), xfa_form(false, packet)));
        const auto result = tramonel::lock_form_fields(s(input));
        // Two fields are locked, and one script stopped: the count goes by script elements, and
        // the single one here has two statements.
        QCOMPARE(result.xfa_fields, 2);
        QCOMPARE(result.scripts_stopped, 1);
        const QString locked = QString::fromStdString(result.output_path);
        const QByteArray written =
            support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=7"), QStringLiteral("--filtered-stream-data"), locked}).out;
        // Both marks in a row show that each attribute was changed where it stood, rather than one
        // being dropped or a third added. Whichever of the two a reader takes, it gets the same
        // answer.
        QVERIFY2(written.contains(R"(access="readOnly" access="readOnly")"), written.constData());
        QVERIFY2(written.contains(R"(contentType="application/x-javascript" runAt="server")"), written.constData());
        // Asked of both rows. For the one in UTF-16 the declaration must have been changed back,
        // or a reader would decode the new bytes with the wrong encoding.
        QVERIFY2(written.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"), written.left(60).constData());
        const QStringList drawn = pdfjs_xfa_fields(locked);
        QCOMPARE(drawn.size(), 2);
        QCOMPARE(drawn.filter(QStringLiteral("\t1\t")).size(), 2);
    }

    // A template that is not well-formed XML refuses the lock, naming the
    // file: the form is never locked by half, and nothing is written.
    void xfa_form_whose_template_is_broken_is_refused()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("solicitud.pdf"));
        // The subform and the template are never closed. The form is hybrid, so its widgets could
        // be locked without the template, but a copy still editable in readers that draw the XFA
        // would be locked only by half.
        QVERIFY(fixtures::write_file(s(input), xfa_form(true, "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform>")));
        try {
            tramonel::lock_form_fields(s(input));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("«solicitud.pdf» tiene un formulario XFA dañado (su plantilla no es XML bien formado): no se puede "
                                    "bloquear entero y no se escribió ninguna copia."));
        }
        QCOMPARE(support::folder_entries(work.path()), QStringList({QStringLiteral("solicitud.pdf")}));
    }

    void refuses_to_write_over_the_input_through_a_link()
    {
        QTemporaryDir work;
        const QString form = work.filePath(QStringLiteral("f.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({})));
        // The link already has the name the locked copy would get and leads to the form itself.
        // Writing to that name through the link would replace the form's own content.
        QVERIFY(QFile::link(form, work.filePath(QStringLiteral("f_bloqueado_fijo.pdf"))));
        const QByteArray before = bytes_of(form);
        try {
            tramonel::lock_form_fields(s(form));
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("No se puede guardar la copia bloqueada de «f.pdf»: «f_bloqueado_fijo.pdf» es un enlace al propio "
                                    "archivo, que nunca se modifica. Borra o renombra ese enlace y vuelve a intentarlo."));
        }
        QCOMPARE(bytes_of(form), before);
    }

    // --- the panel ------------------------------------------------------------

    void panel_locks_and_reports()
    {
        const QString form = path(QStringLiteral("solicitud.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {3, 0, 2}})));
        // Checked before choosing a file, so that the same check after the lock shows a return to
        // the starting state.
        verify_empty_panel();
        choose({form});
        QCOMPARE(find<QLabel>("lbl_file")->text(), QStringLiteral("solicitud.pdf"));
        QCOMPARE(text_colour("lbl_file"), QColor(Qt::white));
        QVERIFY(find("btn_process")->isEnabled());

        click("btn_process");
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Information);
        // The text is compared whole, including where the copy was saved. The five fields are the
        // widgets of the two pages that have any, 3 + 2.
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        QCOMPARE(box.text, QStringLiteral("¡PDF Bloqueado con éxito!\n\nSe congelaron 5 campos del formulario.\n"
                                          "El contenido quedó fijo y ya no se puede alterar en ningún lector.\n\n"
                                          "Guardado como:\n") +
                               written_line(path(QStringLiteral("solicitud_bloqueado_fijo.pdf"))));
        // Success clears the choice. The panel keeps it only when the lock fails, so that it can
        // be tried again.
        verify_empty_panel();
        QCOMPARE(window->focusWidget(), find("btn_select"));  // ready for the next file
        verify_all_read_only(path(QStringLiteral("solicitud_bloqueado_fijo.pdf")), 5);

        // Running it again replaces the first copy without asking.
        const QString locked = path(QStringLiteral("solicitud_bloqueado_fijo.pdf"));
        // The form is rewritten under the same name with a single widget, so its copy also gets
        // the earlier name. Finding one field there, and not five, shows that the first copy was
        // really replaced.
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {1}})));
        // The dialogs start afresh before the second run, so that only_box() sees just the box of
        // that run. The same two calls come before every further run in one test.
        dialogs::reset_script();
        dialogs::set_recording(true);
        choose({form});
        click("btn_process");
        // The sentence does not change for a single field: the message says "1 campos".
        QVERIFY(only_box().text.contains(QStringLiteral("Se congelaron 1 campos")));
        QCOMPARE(qpdf_fields(locked).size(), 1);

        // A pure XFA form has no widget, and its fields are counted all the same.
        QVERIFY(fixtures::write_file(s(form), xfa_form(false)));
        dialogs::reset_script();
        dialogs::set_recording(true);
        choose({form});
        click("btn_process");
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        // The number comes from the XFA template, with no widget to count. These are the five
        // elements the lock changes, so the group Opcion is one of them and Fijo is not.
        QVERIFY2(only_box().text.contains(QStringLiteral("Se congelaron 5 campos")), qPrintable(only_box().text));
        // Its script no longer runs, and the box says what stopped working.
        QVERIFY2(only_box().text.endsWith(QStringLiteral("Guardado como:\n") + written_line(locked) + QStringLiteral("\n\nEn la copia dejó de funcionar 1 guion o "
                                                          "acción del formulario (un cálculo, un formato o un botón que limpia, importa "
                                                          "o imprime con un guion): podía volver a abrir los campos.")),
                 qPrintable(only_box().text));
    }

    // A protected form opens with the password the user types, and its copy
    // keeps the protection: the same password (nothing opens it without
    // one) and the same permissions, with every field read-only for qpdf
    // and poppler. Cancelling the question writes nothing.
    void panel_locks_protected_forms_data()
    {
        // The arguments describe the protection to give the form. The rows vary both the cipher
        // and the permissions, since the copy has to repeat the two.
        QTest::addColumn<QStringList>("how");
        QTest::addColumn<QString>("typed");  // empty: cancelled
        QTest::newRow("AES-256") << QStringList{"256"} << "secreto";
        QTest::newRow("AES-128, no printing") << QStringList{"128", "--use-aes=y", "--print=none"} << "secreto";
        QTest::newRow("RC4, no changes") << QStringList{"128", "--use-aes=n", "--modify=none"} << "secreto";
        QTest::newRow("cancelled") << QStringList{"256"} << "";
    }

    void panel_locks_protected_forms()
    {
        QFETCH(QStringList, how);
        QFETCH(QString, typed);
        QTemporaryDir work;
        const QString form = work.filePath(QStringLiteral("nómina.pdf"));
        // The form is protected with this password in every row, also when the user cancels. What
        // the user types comes from the row and is kept apart.
        const QString password = QStringLiteral("secreto");
        const QByteArray bytes =
            encrypted(QByteArray::fromStdString(fixtures::make_form_pdf({.widgets_per_page = {2, 1}})), how, password);
        QVERIFY(!bytes.isEmpty() && fixtures::write_file(s(form), bytes.toStdString()));
        choose({form});
        // Has to be set before the click, because the question is asked while the lock runs. No
        // value at all stands for cancelling, which is different from typing an empty password.
        dialogs::set_next_password(typed.isEmpty() ? std::nullopt : std::optional<QString>(typed));
        click("btn_process");

        const QList<dialogs::ShownBox> boxes = dialogs::recorded_boxes();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0].kind, dialogs::BoxKind::Question);
        QCOMPARE(boxes[0].text, QStringLiteral("«nómina.pdf» está protegido con contraseña. Escribe su contraseña para abrirlo:"));
        const QString locked = work.filePath(QStringLiteral("nómina_bloqueado_fijo.pdf"));
        if (typed.isEmpty()) {
            // After cancelling, the question is the only box: no error and no warning follow. The
            // form stays chosen and the button enabled, so the user can try again at once.
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(support::folder_entries(work.path()), QStringList({QStringLiteral("nómina.pdf")}));
            QVERIFY(find("btn_process")->isEnabled());
            return;
        }
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].title, QStringLiteral("Éxito"));
        QVERIFY2(boxes[1].text.endsWith(QStringLiteral("\n\nLa copia está protegida con la misma contraseña y los mismos permisos "
                                                       "que el original.")),
                 qPrintable(boxes[1].text));
        // The password is passed on because the readers cannot open the copy without it.
        verify_all_read_only(locked, 3, password);
        // The password goes before the other arguments, and is left out when empty. Comparing all
        // that qpdf prints for both files covers the cipher, the key length and every permission
        // without listing them here.
        auto encryption = [&](const QString& pdf, const QString& with) {
            QStringList args{QStringLiteral("--show-encryption"), pdf};
            if (!with.isEmpty())
                args.prepend(QStringLiteral("--password=") + with);
            return support::run_tool(QStringLiteral("qpdf"), args);
        };
        QCOMPARE(encryption(locked, password).out, encryption(form, password).out);
        // No reader opens it without the password.
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked}).exit_code, 2);
        QVERIFY(support::run_tool(QStringLiteral("pdfinfo"), {locked}).exit_code != 0);
        QCOMPARE(support::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-upw"), password, locked}).exit_code, 0);
    }

    void panel_warns_when_there_is_nothing_to_lock()
    {
        QTemporaryDir work;
        const QString plain = work.filePath(QStringLiteral("carta.pdf"));
        QVERIFY(fixtures::write_pdf(s(plain), {.pages = 2}));
        choose({plain});
        click("btn_process");
        const auto box = only_box();
        // Having nothing to lock is a warning and no error. The panel then empties as it does
        // after a success, since trying the same file again would lead nowhere.
        QCOMPARE(box.kind, dialogs::BoxKind::Warning);
        QCOMPARE(box.title, QStringLiteral("Atención"));
        QCOMPARE(box.text, QStringLiteral("Este PDF no contiene campos interactivos que se puedan bloquear."));
        // No copy is written, not even one identical to the input.
        QCOMPARE(support::folder_entries(work.path()), QStringList({QStringLiteral("carta.pdf")}));
        verify_empty_panel();
        QCOMPARE(window->focusWidget(), find("btn_select"));
    }

    void panel_reports_failures_and_keeps_the_choice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const std::string form = fixtures::make_form_pdf({.widgets_per_page = {2}});
        // The first 300 bytes hold the start of the form but not its end. The expected text stops
        // after the file's name, because the reason that follows it depends on what the library
        // reports.
        QTest::newRow("damaged") << "roto.pdf" << QByteArray::fromStdString(form.substr(0, 300))
                                 << "No se pudo procesar el documento: «roto.pdf» ";
        // An empty array made without content is null, and here it means that no file must be
        // created at all.
        QTest::newRow("missing") << "borrado.pdf" << QByteArray() << "No se pudo procesar el documento: «borrado.pdf» no existe.";
    }

    void panel_reports_failures_and_keeps_the_choice()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QTemporaryDir work;
        const QString input = work.filePath(name);
        // Null is asked for and not emptiness: an empty file would be a different case from a
        // missing one.
        if (!bytes.isNull())
            QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        const QStringList before = support::folder_entries(work.path());

        choose({input});
        // A file that cannot be opened is said so once it is chosen, and again when the lock is asked for.
        const QList<dialogs::ShownBox> at_choice = dialogs::recorded_boxes();
        // A box at this moment is allowed but not required. If there is one, it must be a single
        // warning naming the file, and the choice has to survive it.
        if (!at_choice.isEmpty()) {
            QCOMPARE(at_choice.size(), 1);
            QCOMPARE(at_choice[0].kind, dialogs::BoxKind::Warning);
            QVERIFY2(at_choice[0].text.startsWith(QStringLiteral("No se puede usar el archivo elegido:\n\n«%1» ").arg(name)),
                     qPrintable(at_choice[0].text));
        }
        // The box shown at the choice is left behind here, so that only_box() below refers to the
        // lock alone.
        dialogs::reset_script();
        dialogs::set_recording(true);
        click("btn_process");
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QCOMPARE(box.title, QStringLiteral("Error de Bloqueo"));
        QVERIFY2(box.text.startsWith(expected), qPrintable(box.text));
        // The list was taken after the input was written, so for the missing file it is empty: the
        // failed lock must neither write a copy nor create the input.
        QCOMPARE(support::folder_entries(work.path()), before);
        if (!bytes.isNull())
            QCOMPARE(bytes_of(input), bytes);
        // Unlike after a success, the file stays chosen and the button enabled, so the user can
        // mend the file and press again.
        QCOMPARE(find<QLabel>("lbl_file")->text(), name);
        QVERIFY(find("btn_process")->isEnabled());
    }
};

// Supplies the main function, with the application object that initTestCase styles, and runs the
// tests. The include after it brings in what moc generates for this class, needed because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestLock)
#include "test_lock.moc"
