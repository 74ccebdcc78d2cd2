// Locking form fields: the operation, checked with qpdf, poppler, pdf.js and
// both renderers, signed forms checked with pdfsig, and the lock panel driven
// through its real widgets. Also the damaged page trees both operations meet,
// through the merge and the lock alike.

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "window_test.h"
#include "pdf_fixtures.h"
#include "pdf_operations.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "test_support.h"
#include "tramonel_error.h"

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

std::string s(const QString& q)
{
    return q.toStdString();
}

// Every field widget as poppler reports it: lines "page\tread-only\tname".
QStringList poppler_fields(const QString& pdf)
{
    const auto run = support::run_tool(QStringLiteral(POPPLER_FIELDS_TOOL), {pdf}, 20000);
    if (run.exit_code != 0)
        return {QStringLiteral("poppler failed or timed out")};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Isolated pixels may differ: MuPDF keeps real numbers in single precision,
// so a page box such as 611.971653543307 is written as 611.9717 and a
// rounding step can move by one pixel. A field appearing, vanishing or moving
// changes far more.
constexpr int max_rounding_pixels = 4;

void verify_same_rendering(const QString& before, const QString& after)
{
    const int pages = support::qpdf_page_count(before);
    QVERIFY(pages > 0);
    QCOMPARE(support::qpdf_page_count(after), pages);
    for (int p = 1; p <= pages; ++p) {
        for (auto render : {&support::render_page, &support::render_page_mupdf}) {
            const int differ = support::differing_pixels(render(before, p), render(after, p));
            QVERIFY2(differ >= 0 && differ <= max_rounding_pixels,
                     qPrintable(QStringLiteral("page %1 of %2 renders differently (%3 pixels)").arg(p).arg(after).arg(differ)));
        }
    }
}

// `pdf` encrypted by qpdf with the encryption `how` names, by default with
// an empty user password (it opens without asking, as owner-password PDFs do).
QByteArray encrypted(const QByteArray& pdf, const QStringList& how, const QString& user = {},
                     const QString& owner = QStringLiteral("propietario"))
{
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("claro.pdf")), out = work.filePath(QStringLiteral("cifrado.pdf"));
    if (!fixtures::write_file(in.toStdString(), pdf.toStdString()))
        return {};
    const auto run = support::run_tool(QStringLiteral("qpdf"), QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                                                           user, owner} +
                                                                   how + QStringList{QStringLiteral("--"), in, out});
    return run.exit_code == 0 || run.exit_code == 3 ? bytes_of(out) : QByteArray();
}

// Every field widget as pdf.js's viewer takes it, in poppler_fields' format.
QStringList pdfjs_fields(const QString& pdf)
{
    const auto run = support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/pdf_fields.js"), pdf}, 60000);
    if (run.exit_code != 0)
        return {QStringLiteral("pdf.js failed: ") + QString::fromUtf8(run.err)};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A form signed by a signature of a certain kind, made by hand: the
// signature's bytes are no real signature, but its dictionaries say what a
// certification (/P) or a field lock (/Lock) allows.
std::string hand_signed_form(int certification, const std::string& lock, const std::string& first_field_extra = {})
{
    const std::string reference =
        certification ? "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
                            std::to_string(certification) + " /V /1.2 >> >>]"
                      : "";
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
// table: a new /Info dictionary, as another program's later save would.
std::string with_later_update(const std::string& pdf)
{
    const size_t startxref = pdf.rfind("startxref");
    const long previous = std::stol(pdf.substr(startxref + 9));
    const size_t trailer = pdf.rfind("trailer");
    const size_t size_at = pdf.find("/Size", trailer);
    const int size = std::stoi(pdf.substr(size_at + 5));
    const size_t root_at = pdf.find("/Root", trailer);
    const std::string root = pdf.substr(root_at, pdf.find('R', root_at + 5) + 1 - root_at);
    std::string out = pdf + (pdf.ends_with('\n') ? "" : "\n");
    const size_t object = out.size();
    out += std::to_string(size) + " 0 obj\n<< /Producer (otro programa) >>\nendobj\n";
    const size_t xref = out.size();
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    out += "xref\n" + std::to_string(size) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size + 1) + " " + root +
           " /Info " + std::to_string(size) + " 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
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
    const int size = std::stoi(pdf.substr(pdf.find("/Size", trailer) + 5));
    const size_t root_at = pdf.find("/Root", trailer);
    const std::string root = pdf.substr(root_at, pdf.find('R', root_at + 5) + 1 - root_at);
    std::string out = pdf + (pdf.ends_with('\n') ? "" : "\n");
    const size_t info = out.size();
    out += std::to_string(size) + " 0 obj\n<< /Producer (otro programa) >>\nendobj\n";
    const size_t xref = out.size();
    std::string rows;
    for (const size_t offset : {info, xref}) {
        rows += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += static_cast<char>((offset >> shift) & 0xff);
        rows += std::string(2, '\0');
    }
    out += std::to_string(size + 1) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + std::to_string(size) + " 2] /Size " +
           std::to_string(size + 2) + " " + root + " /Info " + std::to_string(size) + " 0 R /Prev " + std::to_string(previous) +
           " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A form of two pages ("Uno", "Dos"), each with a text field, whose tree gives
// them their box and font; objects in this order:
// 1 catalog, 2 page tree, 3 font, 4 page, 5 its content, 6 page, 7 its
// content, 8 and 9 the fields, 10 a spare object for odd cases.
std::vector<std::string> two_page_form_objects()
{
    auto content = [](const char* text) {
        const std::string ops = std::string("BT /F1 36 Tf 72 200 Td (") + text + ") Tj ET";
        return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
    };
    auto widget = [](const char* name, int page) {
        return std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + name + ") /V (x) /Rect [72 100 250 130] /P " +
               std::to_string(page) + " 0 R /DA (/F1 12 Tf 0 g) >>";
    };
    return {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>",
            "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] >>",
            content("Uno"),
            "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [9 0 R] >>",
            content("Dos"),
            widget("a", 4),
            widget("b", 6),
            "<< /Producer (prueba) >>"};
}

// Those objects with object `index` (1-based) replaced by `body`, for each change.
using Changes = std::vector<std::pair<int, std::string>>;
std::vector<std::string> two_page_form_objects(const Changes& changes)
{
    auto objects = two_page_form_objects();
    for (const auto& [index, body] : changes)
        objects[static_cast<size_t>(index - 1)] = body;
    return objects;
}

QByteArray two_page_form(const Changes& changes)
{
    return QByteArray::fromStdString(fixtures::make_raw_pdf(two_page_form_objects(changes)));
}

// An XFA form drawn from its template (/NeedsRendering): a text field with
// a script that opens it again, a check box, a radio group (an exclGroup)
// and a field protected by design, with Spanish values in its datasets.
// `hybrid` adds the AcroForm widgets of the same fields; `template_text`
// replaces the template packet. Objects: 1 catalog, 2 page tree, 3 page,
// 4 the AcroForm, 5-9 the packets (the template Flate-compressed), 10-11
// the form's font, 12-16 the widgets.
std::string xfa_form(bool hybrid, const std::string& template_text = {})
{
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
    auto stream = [](const std::string& data, bool compressed) {
        const std::string stored = compressed ? fixtures::deflate(data) : data;
        return "<< /Length " + std::to_string(stored.size()) + (compressed ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + stored +
               "\nendstream";
    };
    auto widget = [](const char* name, const char* type, int y, const std::string& extra) {
        return std::string("<< /Type /Annot /Subtype /Widget /FT /") + type + " /T (" + name + ") /Rect [72 " + std::to_string(y) +
               " 300 " + std::to_string(y + 28) + "] /P 3 0 R /F 4 /DA (/ArialMT 10 Tf 0 g) " + extra + ">>";
    };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /NeedsRendering true >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string(hybrid ? " /Annots [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]" : "") + " >>",
        "<< /Fields [" + std::string(hybrid ? "12 0 R 13 0 R 14 0 R 16 0 R" : "") +
            "] /DR << /Font << /ArialMT 10 0 R >> >> /XFA [(xdp:xdp) 5 0 R (config) 6 0 R (template) 7 0 R (datasets) 8 0 R "
            "(</xdp:xdp>) 9 0 R] >>",
        stream("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\" uuid=\"1\">", false),
        stream("<config xmlns=\"http://www.xfa.org/schema/xci/3.1/\"><present><pdf><fontInfo/></pdf></present></config>", false),
        stream(xfa_template, true),
        stream("<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><p1><Nombre>José Peña</Nombre>"
               "<Acepto>1</Acepto><Opcion>b</Opcion><Fijo>año</Fijo></p1></form1></xfa:data></xfa:datasets>", false),
        stream("</xdp:xdp>", false),
        "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R >>",
        "<< /Type /FontDescriptor /FontName /ArialMT /FontFamily (Arial) /FontWeight 400 /ItalicAngle 0 /Flags 32 "
        "/FontBBox [-665 -325 2000 1040] /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>",
    };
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
    if (run.exit_code != 0)
        return {QStringLiteral("pdf.js failed: ") + QString::fromUtf8(run.err)};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The lines of pdfjs_xfa_fields with every input marked read-only.
QStringList all_read_only(QStringList lines)
{
    for (QString& line : lines)
        line = line.section(QLatin1Char('\t'), 0, 0) + QStringLiteral("\t1\t") + line.section(QLatin1Char('\t'), 2);
    return lines;
}

void verify_all_read_only(const QString& locked, int expected_widgets)
{
    const auto fields = qpdf_fields(locked);
    QCOMPARE(fields.size(), expected_widgets);
    for (const auto& [name, flags, value] : fields)
        QVERIFY2(flags & 1, qPrintable(QStringLiteral("qpdf: %1 is editable").arg(name)));
    const QStringList widgets = poppler_fields(locked);
    QVERIFY(!widgets.isEmpty());
    for (const QString& line : widgets)
        QVERIFY2(line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("1"), qPrintable(QStringLiteral("poppler: ") + line));
}

}  // namespace

class TestLock : public WindowTest {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    void verify_empty_panel() const
    {
        QCOMPARE(find<QLabel>("lbl_file")->text(), QStringLiteral("Ningún archivo seleccionado"));
        QCOMPARE(text_colour("lbl_file"), QColor(0xBE, 0xBE, 0xBE));
        QVERIFY(!find("btn_process")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        appearance::apply(*qApp);
        QVERIFY(dir.isValid());
    }

    void init()
    {
        open_window();
        click("btn_flattener");
    }

    void cleanup() { close_window(); }

    // --- the operation, seen by independent readers -------------------------

    void derived_name_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("plain") << "/docs/informe.pdf" << "/docs/informe_bloqueado_fijo.pdf";
        QTest::newRow("folder named .pdf") << "/docs/viejos.pdf/informe.pdf" << "/docs/viejos.pdf/informe_bloqueado_fijo.pdf";
        QTest::newRow("twice in the name") << "/a/x.pdf.pdf" << "/a/x_bloqueado_fijo.pdf_bloqueado_fijo.pdf";
        QTest::newRow("capitals") << "/a/informe.PDF" << "/a/informe.PDF";
        QTest::newRow("no folder") << "f.pdf" << "f_bloqueado_fijo.pdf";
    }

    void derived_name()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(QString::fromStdString(tramonel::locked_output_path(s(input))), output);
    }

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
        const QByteArray before = bytes_of(form);
        for (const auto& [name, flags, value] : qpdf_fields(form))
            QVERIFY2(name == QLatin1String("campo0") || !(flags & 1), qPrintable(name));

        const auto result = tramonel::lock_form_fields(s(form));
        QCOMPARE(result.widgets_locked, 5 + 2 + 1);  // the shared field counts twice
        const QString locked = path(QStringLiteral("formulario_bloqueado_fijo.pdf"));
        QCOMPARE(QString::fromStdString(result.output_path), locked);
        QCOMPARE(bytes_of(form), before);

        verify_all_read_only(locked, 8);
        for (const auto& [name, flags, value] : qpdf_fields(locked))
            if (name == QLatin1String("compartido") || name == QLatin1String("huerfano"))
                QCOMPARE(flags, 4096 | 1);  // other bits kept
        verify_same_rendering(form, locked);
    }

    // A radio group reached from /Fields through its /Kids, while the first
    // field that lists one of its widgets is another one and the widgets
    // have no /Parent: readers walking the tree down must find every field
    // that holds a locked widget read-only.
    void a_widget_held_by_two_fields_locks_both()
    {
        const QString form = path(QStringLiteral("grupo.pdf"));
        auto widget = [](int x, const char* state) {
            return "<< /Type /Annot /Subtype /Widget /Rect [" + std::to_string(x) + " 600 " + std::to_string(x + 20) +
                   " 620] /P 3 0 R /AS /" + state + " /MK << /BG [1 1 1] >> /AP << /N << /" + std::string(state) +
                   " 9 0 R /Off 9 0 R >> >> >>";
        };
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
        QCOMPARE(result.widgets_locked, 2);
        verify_all_read_only(QString::fromStdString(result.output_path), 2);
    }

    // Page trees a careful reader repairs: a /Count of zero or too high, a
    // catalog whose tree leads nowhere, an inner node whose count lies and
    // whose box and fonts its pages inherit. Through the merge (of the file
    // once, and twice), and the lock: every page is there, in order, the
    // output's tree is sound for qpdf and poppler, its pages look like those
    // of the same file with a sound tree, and the lock locks every widget.
    void broken_page_trees_are_read_whole_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("sound");
        const std::string tree_keys = "/MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >>";
        auto page = [](int parent, int contents, int widget) {
            return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + std::to_string(contents) +
                   " 0 R /Annots [" + std::to_string(widget) + " 0 R] >>";
        };
        const QByteArray sound = two_page_form({});
        const QList<QPair<const char*, QByteArray>> cases = {
            {"count of zero", two_page_form({{2, "<< /Type /Pages /Count 0 /Kids [4 0 R 6 0 R] " + tree_keys + " >>"}})},
            {"count too high", two_page_form({{2, "<< /Type /Pages /Count 7 /Kids [4 0 R 6 0 R] " + tree_keys + " >>"}})},
            {"no tree", two_page_form({{1, "<< /Type /Catalog /Pages 12 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>"}})},
            {"inner node miscounted",
             two_page_form({{2, "<< /Type /Pages /Count 2 /Kids [10 0 R] >>"}, {4, page(10, 5, 8)}, {6, page(10, 7, 9)},
                            {10, "<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [4 0 R 6 0 R] " + tree_keys + " >>"}})},
        };
        for (const char* operation : {"merge", "merge twice", "lock"})
            for (const auto& [name, bytes] : cases)
                QTest::addRow("%s: %s", operation, name) << QString::fromLatin1(operation) << bytes << sound;
    }

    void broken_page_trees_are_read_whole()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, sound);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("arbol.pdf"));
        const QString reference = work.filePath(QStringLiteral("sano.pdf"));
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        QVERIFY(fixtures::write_file(s(reference), sound.toStdString()));
        const QString output = run_pdf_operation(operation, input, work.path());
        const int copies = operation == QLatin1String("merge twice") ? 2 : 1;
        if (operation == QLatin1String("lock"))
            verify_all_read_only(output, 2);  // both widgets
        QCOMPARE(bytes_of(input), bytes);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData());
        QCOMPARE(support::qpdf_page_count(output), 2 * copies);
        const QStringList texts = support::page_texts(output);
        QCOMPARE(texts.size(), 2 * copies);
        // In order, and the page box and the fonts the pages inherited are still theirs.
        for (int p = 1; p <= 2 * copies; ++p) {
            QVERIFY2(texts[p - 1].contains(p % 2 ? QStringLiteral("Uno") : QStringLiteral("Dos")), qPrintable(texts.join(QLatin1Char('|'))));
            QCOMPARE(support::render_page(output, p), support::render_page(reference, (p - 1) % 2 + 1));
        }
    }

    // Files that careful readers (qpdf, poppler) read whole although a
    // writer got something odd or wrong. Through the merge (of the file once,
    // and twice) and the lock, each is carried: the output passes qpdf's
    // check and looks, in both renderers, like a sound file of the same
    // content, with its text and its fields (the lock locks them all). Or,
    // where the content truly cannot be carried or the file holds no page,
    // it is refused with the message given, and nothing is written.
    void odd_files_are_carried_or_refused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");  // empty: carried
        QTest::addColumn<QByteArray>("sound");  // a sound file that looks the same
        const std::string tree_start = "<< /Type /Pages /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> ";
        const std::string widget_b = "/Type /Annot /Subtype /Widget /FT /Tx /V (x) /Rect [72 100 250 130] /P 6 0 R /DA (/F1 12 Tf 0 g)";
        const QByteArray sound = two_page_form({});
        const QByteArray nameless = two_page_form({{9, "<< " + widget_b + " >>"}});  // the field without a name
        // Pages "Uno", "Uno", "Dos", the first two showing the same widget.
        const QByteArray three_pages = two_page_form(
            {{2, tree_start + "/Count 3 /Kids [4 0 R 10 0 R 6 0 R] >>"}, {10, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] >>"}});
        auto stream = [](const std::string& ops) {
            return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
        };
        const std::string name127(127, 'a'), name200(200, 'b');
        const std::string long_names_tree = "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] /MediaBox [0 0 300 300] /Resources << /Font << /" +
                                            name127 + " 3 0 R /" + name200 + " 3 0 R >> >> >>";
        std::string rebuilt = fixtures::make_raw_pdf(
            two_page_form_objects({{10, "<< /Producer (prueba) /Clave /" + std::string(200, 'c') + " >>"}}), "/Info 10 0 R ");
        rebuilt.replace(rebuilt.rfind("startxref\n") + 10, 1, "9");  // the table is not where it says: MuPDF rebuilds it
        auto packed = [](const Changes& changes, const std::set<int>& in_stream) {
            return QByteArray::fromStdString(fixtures::make_packed_pdf(two_page_form_objects(changes), in_stream));
        };
        const std::string page1 = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] ";
        const std::string one_field_catalog = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>";
        const QString too_big = QStringLiteral("(un número entero demasiado grande)");
        // A later section of the cross-reference chain whose /Prev names itself:
        // the first table is never reached.
        std::string looping = fixtures::make_raw_pdf(two_page_form_objects());
        {
            const size_t object = looping.size();
            looping += "11 0 obj\n<< /Producer (otro programa) >>\nendobj\n";
            const size_t section = looping.size();
            char entry[24];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
            looping += "xref\n11 1\n" + std::string(entry) + "trailer\n<< /Size 12 /Root 1 0 R /Prev " + std::to_string(section) +
                       " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
        }
        std::string direct_catalog = fixtures::make_raw_pdf(two_page_form_objects());
        direct_catalog.replace(direct_catalog.rfind("/Root 1 0 R"), 11,
                               "/Root << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>");
        const QByteArray long_names = two_page_form({{2, long_names_tree}, {5, stream("BT /" + name127 + " 36 Tf 72 200 Td (Uno) Tj ET")},
                                                     {7, stream("BT /" + name200 + " 36 Tf 72 200 Td (Dos) Tj ET")}});
        const QList<std::tuple<const char*, QByteArray, QString, QByteArray>> cases = {
            {"names of 127 and 200 bytes", long_names, {}, sound},
            {"names of 127 and 200 bytes, encrypted with AES-256", encrypted(long_names, {QStringLiteral("256")}), {}, sound},
            {"names of 127 and 200 bytes, encrypted with RC4",
             encrypted(long_names, {QStringLiteral("128"), QStringLiteral("--use-aes=n")}), {}, sound},
            {"an empty owner password, AES-256",
             encrypted(long_names, {QStringLiteral("256"), QStringLiteral("--allow-insecure")}, QStringLiteral("secreto"), QString()), {},
             sound},
            {"an integer past 32 bits, encrypted", encrypted(two_page_form({{4, page1 + "/Grande 4294967297 >>"}}), {QStringLiteral("256")}),
             too_big, sound},
            {"a long name in the information of a rebuilt file", QByteArray::fromStdString(rebuilt), {}, sound},
            {"an integer past 32 bits", two_page_form({{4, page1 + "/Grande 4294967297 >>"}}), too_big, sound},
            {"an integer of 100,000 digits in a page", two_page_form({{4, page1 + "/Grande 1" + std::string(100000, '7') + " >>"}}),
             too_big, sound},
            {"a number of 100,000 digits", two_page_form({{9, "<< /MaxLen 1" + std::string(100000, '7') + " " + widget_b + " /T (b) >>"}}),
             too_big, sound},
            {"an object that is null", two_page_form({{4, page1 + "/Extra 10 0 R >>"}, {10, "null"}}), {}, sound},
            {"objects in an object stream", packed({}, {3, 8, 9, 10}), {}, sound},
            {"a null object in an object stream", packed({{4, page1 + "/Extra 10 0 R >>"}, {10, "null"}}, {4, 10}), {}, sound},
            {"an unused null object in an object stream", packed({{10, "null"}}, {10}), {}, sound},
            {"objects after a null one in an object stream",
             packed({{2, "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] /MediaBox [0 0 300 300] /Resources << /Font << /F1 10 0 R >> >> >>"},
                     {3, "null"}, {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}}, {3, 8, 9, 10}), {}, sound},
            {"a chain of cross-reference tables that loops", QByteArray::fromStdString(looping), {}, sound},
            {"the catalog written in the trailer", QByteArray::fromStdString(direct_catalog), {}, sound},
            {"a font entry whose name holds a space",
             two_page_form({{4, page1 + "/Resources << /Font << /F1 3 0 R /Times New 10 0 R >> >> >>"},
                   {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}}), {}, sound},
            {"a page listed twice, count 3", two_page_form({{2, tree_start + "/Count 3 /Kids [4 0 R 4 0 R 6 0 R] >>"}}), {},
             three_pages},
            {"a page listed twice, count 2", two_page_form({{2, tree_start + "/Count 2 /Kids [4 0 R 4 0 R 6 0 R] >>"}}), {},
             three_pages},
            {"a page listed twice, inheriting all",
             two_page_form({{1, one_field_catalog}, {2, tree_start + "/Count 2 /Kids [4 0 R 4 0 R] >>"}}), {},
             two_page_form({{1, one_field_catalog}, {2, tree_start + "/Count 2 /Kids [4 0 R 10 0 R] >>"}, {10, page1 + ">>"}})},
            {"a tree that lists itself", two_page_form({{2, tree_start + "/Count 9 /Kids [4 0 R 2 0 R 6 0 R] >>"}}), {}, sound},
            {"null and junk among the kids",
             two_page_form({{2, tree_start + "/Count 5 /Kids [null 4 0 R 12 (x) 99 0 R 6 0 R] >>"}}), {}, sound},
            {"a widget whose parent is missing", two_page_form({{9, "<< /Parent 99 0 R /T (b) " + widget_b + " >>"}}), {}, sound},
            {"a widget whose parent is a number", two_page_form({{9, "<< /Parent 5 " + widget_b + " >>"}}), {}, nameless},
            {"a widget whose parent is an array", two_page_form({{9, "<< /Parent [1 2] " + widget_b + " >>"}}), {}, nameless},
            {"a widget whose parent is a font", two_page_form({{9, "<< /Parent 3 0 R " + widget_b + " >>"}}), {}, nameless},
            {"a length object that does not parse",
             two_page_form({{5, "<< /Length 10 0 R >>\nstream\nBT /F1 36 Tf 72 200 Td (Uno) Tj ET\nendstream"},
                   {10, "1234endobj %"}}), {}, sound},
            {"a sound file without pages", two_page_form({{2, "<< /Type /Pages /Count 0 /Kids [] >>"}, {4, "null"}, {6, "null"}}),
             QStringLiteral("«entrada.pdf» no contiene ninguna página."), sound},
            {"a damaged file without pages",
             two_page_form({{1, "<< /Type /Catalog /Pages 99 0 R >>"}, {4, "null"}, {6, "null"}}),
             QStringLiteral("«entrada.pdf» está dañado: no se pueden leer sus páginas."), sound},
        };
        for (const char* operation : {"merge", "merge twice", "lock"})
            for (const auto& [name, bytes, refusal, looks] : cases)
                QTest::addRow("%s: %s", operation, name) << QString::fromLatin1(operation) << bytes << refusal << looks;
    }

    void odd_files_are_carried_or_refused()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sound);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("entrada.pdf"));
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        const QStringList before = support::folder_entries(work.path());
        if (!refusal.isEmpty()) {
            try {
                run_pdf_operation(operation, input, work.path());
                QFAIL("the input should have been refused");
            } catch (const tramonel::Error& e) {
                QVERIFY2(QString::fromStdString(e.what()).contains(refusal), e.what());
            }
            QCOMPARE(support::folder_entries(work.path()), before);
            return;
        }
        QString output;
        try {
            output = run_pdf_operation(operation, input, work.path());
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        QCOMPARE(bytes_of(input), bytes);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);

        // The sound file of the same look, as often as the output holds it.
        const QString reference = work.filePath(QStringLiteral("sano.pdf"));
        QVERIFY(fixtures::write_file(s(reference), sound.toStdString()));
        const int copies = operation == QLatin1String("merge twice") ? 2 : 1;
        const int pages = support::qpdf_page_count(reference);
        QCOMPARE(support::qpdf_page_count(output), pages * copies);
        const QStringList texts = support::page_texts(output);
        const QStringList reference_texts = support::page_texts(reference);
        // MuPDF's own viewer opens the output wherever it opens the input
        // (it does not recognise an empty owner password: neither opens there).
        QList<QByteArray (*)(const QString&, int)> renderers = {&support::render_page};
        if (!support::render_page_mupdf(input, 1).isEmpty() || operation != QLatin1String("lock"))
            renderers << &support::render_page_mupdf;
        for (int p = 1; p <= pages * copies; ++p) {
            const int q = (p - 1) % pages + 1;
            QVERIFY2(texts.value(p - 1).contains(reference_texts.value(q - 1).trimmed()), qPrintable(texts.join(QLatin1Char('|'))));
            for (auto render : renderers) {
                const int differ = support::differing_pixels(render(reference, q), render(output, p));
                QVERIFY2(differ == 0, qPrintable(QStringLiteral("page %1 differs (%2 pixels)").arg(p).arg(differ)));
            }
        }
        const int widgets = static_cast<int>(qpdf_fields(reference).size());
        if (operation == QLatin1String("lock"))
            verify_all_read_only(output, widgets);
        else
            QCOMPARE(qpdf_fields(output).size(), widgets * copies);
        // Field flags go into fields alone: never into a font a junk /Parent names.
        const support::QpdfObjects qpdf(output);
        const QJsonObject& objects = qpdf.all();
        // Every output has a trailer /ID, as PDF 2.0 and PDF/A require.
        QCOMPARE(objects[QStringLiteral("trailer")][QStringLiteral("value")][QStringLiteral("/ID")].toArray().size(), 2);
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject value = it.value()[QStringLiteral("value")].toObject();
            QVERIFY2(!(value[QStringLiteral("/Type")] == QStringLiteral("/Font") && value.contains(QStringLiteral("/Ff"))),
                     qPrintable(it.key()));
        }
    }

    // A catalog entry the merge never copies (here an integer MuPDF would
    // write wrapped) does not stop the merge; the lock, which writes the
    // whole catalog, refuses it as any content it would lose.
    void catalog_entries_never_copied_do_not_stop_the_merge()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("extra.pdf"));
        QVERIFY(fixtures::write_file(
            s(input), two_page_form({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> /Extra 99999999999 >>"}})
                          .toStdString()));
        const QString merged = run_pdf_operation(QStringLiteral("merge twice"), input, work.path());
        QCOMPARE(support::qpdf_page_count(merged), 4);
        QCOMPARE(qpdf_fields(merged).size(), 4);
        try {
            run_pdf_operation(QStringLiteral("lock"), input, work.path());
            QFAIL("the lock should have refused");
        } catch (const tramonel::Error& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("(un número entero demasiado grande)")), e.what());
        }
    }

    // Objects read again from their source text (here for a long name) keep
    // their reals whole in the users' locale, whose decimal separator is a comma.
    void reals_read_again_keep_their_decimals_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("merge") << QStringLiteral("merge");
        QTest::newRow("lock") << QStringLiteral("lock");
    }

    void reals_read_again_keep_their_decimals()
    {
        QFETCH(QString, operation);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("decimales.pdf"));
        const std::string long_name = " /Larga /" + std::string(200, 'n');
        QVERIFY(fixtures::write_file(s(input), two_page_form({
            {4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] /MediaBox [0 0 200.5 300.75]" + long_name + " >>"},
            {8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /Rect [50.5 200.25 250.75 230.5] /P 4 0 R "
                "/DA (/F1 12 Tf 0 g)" + long_name + " >>"}}).toStdString()));
        const QString output = run_pdf_operation(operation, input, work.path());
        const support::QpdfObjects qpdf(output);
        const QJsonValue page = qpdf.value(qpdf.value(qpdf.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")][0]);
        QCOMPARE(page[QStringLiteral("/MediaBox")].toArray(), QJsonArray({0, 0, 200.5, 300.75}));
        const QJsonValue widget = qpdf.value(page[QStringLiteral("/Annots")][0]);
        QCOMPARE(widget[QStringLiteral("/Rect")].toArray(), QJsonArray({50.5, 200.25, 250.75, 230.5}));
        QCOMPARE(widget[QStringLiteral("/Larga")].toString(), QStringLiteral("/") + QString(200, QLatin1Char('n')));
    }

    // Inputs judged before they are read: a pipe named like a PDF (opening it
    // would wait for ever), a file larger than the machine's memory (sparse:
    // it takes no disk), and a large file that is no PDF at all. Each is
    // refused at once, naming the file, through the merge and the lock alike.
    void inputs_judged_before_they_are_read_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        for (const char* operation : {"merge", "lock"}) {
            QTest::addRow("%s: pipe", operation) << QString::fromLatin1(operation) << "pipe" << "«entrada.pdf» no es un archivo.";
            QTest::addRow("%s: larger than memory", operation) << QString::fromLatin1(operation) << "huge"
                                                               << "«entrada.pdf» es demasiado grande para abrirlo: ocupa ";
            QTest::addRow("%s: no PDF", operation) << QString::fromLatin1(operation) << "text"
                                                   << "«entrada.pdf» no es un PDF válido o está dañado.";
        }
    }

    void inputs_judged_before_they_are_read()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("entrada.pdf"));
        if (kind == QLatin1String("pipe")) {
            QVERIFY(::mkfifo(s(input).c_str(), 0600) == 0);
        } else if (kind == QLatin1String("huge")) {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("%PDF-1.7\n") > 0);
            const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
            if (!file.resize(memory + (qint64(1) << 30)))
                QSKIP("this filesystem holds no sparse file that large");
        } else {
            QVERIFY(fixtures::write_file(s(input), std::string(20 << 20, 'x')));
        }
        const QStringList before = support::folder_entries(work.path());
        try {
            run_pdf_operation(operation, input, work.path());
            QFAIL("the input should have been refused");
        } catch (const tramonel::Error& e) {
            QVERIFY2(QString::fromStdString(e.what()).startsWith(expected), e.what());
        }
        QCOMPARE(support::folder_entries(work.path()), before);
    }

    void corpus_forms_are_locked_everywhere()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTemporaryDir work;
        const QStringList names = QDir(corpus + QStringLiteral("/pdf-forms")).entryList({QStringLiteral("*.pdf")});
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            const QString input = work.filePath(name);
            QVERIFY(QFile::copy(corpus + QStringLiteral("/pdf-forms/") + name, input));
            const QByteArray before = bytes_of(input);
            const auto result = tramonel::lock_form_fields(s(input));
            QCOMPARE(bytes_of(input), before);
            if (result.widgets_locked == 0) {
                QVERIFY2(result.output_path.empty(), qPrintable(name));
                continue;
            }
            const QString locked = QString::fromStdString(result.output_path);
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
        QVERIFY2(!support::signing_database().isEmpty(), "certutil could not make the test certificate (libnss3-tools)");
        QTemporaryDir work;
        const QString form = work.filePath(QStringLiteral("formulario.pdf"));
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {2, 1}})));
        QVERIFY(support::add_signature(form, input, QStringLiteral("Firma")));
        if (kind == QLatin1String("twice")) {
            QVERIFY(QFile::remove(form) && QFile::rename(input, form));
            QVERIFY(support::add_signature(form, input, QStringLiteral("Visto bueno")));
        } else if (kind == QLatin1String("later update")) {
            QVERIFY(fixtures::write_file(s(input), with_later_update(fixtures::read_file(s(input)))));
        } else if (kind == QLatin1String("later stream update")) {
            QVERIFY(fixtures::write_file(s(input), with_later_stream_update(fixtures::read_file(s(input)))));
            const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), input});
            QVERIFY2(check.exit_code == 0, check.out.constData());
        }
        const QStringList valid = support::signature_validations(input);
        QCOMPARE(valid.size(), signatures);
        QCOMPARE(valid.count(QStringLiteral("Signature is Valid.")), signatures);
        const QByteArray before = bytes_of(input);

        const auto result = tramonel::lock_form_fields(s(input));
        const QString locked = QString::fromStdString(result.output_path);
        QCOMPARE(locked, work.filePath(QStringLiteral("firmado_bloqueado_fijo.pdf")));
        QCOMPARE(result.widgets_locked, 3 + signatures);
        QCOMPARE(bytes_of(input), before);
        QVERIFY2(bytes_of(locked).startsWith(before), "the signed bytes must stay where they were");
        QCOMPARE(support::signature_validations(locked), valid);
        verify_all_read_only(locked, 3 + signatures);
        const QStringList pdfjs = pdfjs_fields(locked);
        QCOMPARE(pdfjs.size(), 3 + signatures);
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
        if (kind.startsWith(QLatin1Char('P'))) {
            QVERIFY(fixtures::write_file(s(input), hand_signed_form(kind.mid(1).toInt(), "")));
        } else {
            const QString form = work.filePath(QStringLiteral("f.pdf"));
            QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({})));
            QVERIFY(support::add_signature(form, input, QStringLiteral("Firma")));
            QVERIFY(QFile::remove(form));
            // A later update whose startxref points nowhere: readers rebuild
            // the cross-reference table, which no update can follow.
            std::string bytes = with_later_update(fixtures::read_file(s(input)));
            const size_t at = bytes.rfind("startxref\n") + 10;
            bytes.replace(at, bytes.find('\n', at) - at, "999");
            QVERIFY(fixtures::write_file(s(input), bytes));
        }
        const QByteArray before = bytes_of(input);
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
        const std::string name(200, 'n');
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "", "/Larga /" + name + " ")));
        const QByteArray before = bytes_of(input);
        tramonel::LockResult result;
        try {
            result = tramonel::lock_form_fields(s(input));
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        const QString locked = QString::fromStdString(result.output_path);
        QVERIFY(bytes_of(locked).startsWith(before));
        const support::QpdfObjects qpdf(locked);
        QCOMPARE(qpdf.value(QStringLiteral("4 0 R"))[QStringLiteral("/Larga")].toString(), QStringLiteral("/") + QString::fromStdString(name));
        QCOMPARE(qpdf.value(QStringLiteral("4 0 R"))[QStringLiteral("/Ff")].toInt() & 1, 1);
    }

    void fields_a_signature_locks_stay_as_they_are()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("firmado.pdf"));
        QVERIFY(fixtures::write_file(s(input), hand_signed_form(0, "/Lock << /Type /SigFieldLock /Action /Include /Fields [(campo0)] >>")));
        const QByteArray before = bytes_of(input);
        const auto result = tramonel::lock_form_fields(s(input));
        QCOMPARE(result.widgets_locked, 2);
        const QString locked = QString::fromStdString(result.output_path);
        QVERIFY(bytes_of(locked).startsWith(before));
        QMap<QString, int> flags;
        for (const auto& [name, ff, value] : qpdf_fields(locked))
            flags[name] = ff;
        QCOMPARE(flags, (QMap<QString, int>{{QStringLiteral("campo0"), 0}, {QStringLiteral("campo1"), 1}, {QStringLiteral("Firma"), 1}}));
    }

    // A signature is found wherever a reader finds it, and what its /Lock
    // names is found by the same notion of field the lock writes through:
    // a signed field that /Fields does not list (a later update took it
    // out), one nested 65 levels deep, a locked field's widget that its
    // /Kids do not list. The form is still changed only by an appended
    // update, and the locked field and its widget are left as they are.
    void signed_fields_are_found_wherever_readers_find_them_data()
    {
        QTest::addColumn<QStringList>("objects");
        QTest::addColumn<int>("widgets_locked");
        QTest::addColumn<QList<int>>("untouched");  // object numbers that keep no read-only flag
        const QString page = QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [%1] >>");
        const QString text = QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Tx /T (%1) /Rect [72 %2 300 %3] /P 3 0 R /F 4 >>");
        const QString signature = QStringLiteral("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                                 "/ByteRange [0 0 0 0] /Contents <00> >>");
        const QString sig_widget = QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [0 0 0 0] /P 3 0 R "
                                                  "/F 132 /V 7 0 R %1>>");
        auto form = [&](const QString& fields, const QString& annots, const QString& sig_extra) {
            return QStringList{QStringLiteral("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%1] /SigFlags 3 >> >>").arg(fields),
                               QStringLiteral("<< /Type /Pages /Count 1 /Kids [3 0 R] >>"), page.arg(annots),
                               text.arg(QStringLiteral("campo0")).arg(700).arg(724), text.arg(QStringLiteral("campo1")).arg(650).arg(674),
                               sig_widget.arg(sig_extra), signature};
        };
        QTest::newRow("signature outside /Fields") << form(QStringLiteral("4 0 R 5 0 R"), QStringLiteral("4 0 R 5 0 R 6 0 R"), {})
                                                   << 3 << QList<int>();
        QStringList deep = form(QStringLiteral("4 0 R 5 0 R 8 0 R"), QStringLiteral("4 0 R 5 0 R 6 0 R"), QStringLiteral("/Parent 72 0 R "));
        deep[5].replace(QStringLiteral("/T (Firma) "), QString());
        for (int level = 0; level < 65; ++level)
            deep << QStringLiteral("<< /T (n%1) %2/Kids [%3 0 R] >>")
                        .arg(level)
                        .arg(level ? QStringLiteral("/Parent %1 0 R ").arg(7 + level) : QString())
                        .arg(level == 64 ? 6 : 9 + level);
        QTest::newRow("signature 65 levels deep") << deep << 3 << QList<int>();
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
        QByteArray bytes = QByteArray::fromStdString(xfa_form(hybrid));
        if (kind == QLatin1String("encrypted"))
            bytes = encrypted(bytes, {QStringLiteral("256")});
        QVERIFY(!bytes.isEmpty());
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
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
        QCOMPARE(drawn.size(), hybrid ? 0 : 5);
        QCOMPARE(drawn.filter(QStringLiteral("\t1\t")).size(), hybrid ? 0 : 1);  // "Fijo" is read-only by design
        auto template_of = [](const QString& pdf) {
            return support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=7"), QStringLiteral("--filtered-stream-data"), pdf}).out;
        };
        const QByteArray original_template = template_of(input);
        QVERIFY(original_template.contains("<template"));

        const auto result = tramonel::lock_form_fields(s(input));
        const QString locked = QString::fromStdString(result.output_path);
        QCOMPARE(result.xfa_fields, 5);
        QCOMPARE(result.fields_frozen(), 5);
        QCOMPARE(bytes_of(input), before);
        QCOMPARE(pdfjs_xfa_fields(locked), all_read_only(drawn));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), locked});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        if (hybrid)
            verify_all_read_only(locked, 4);
        if (kind == QLatin1String("encrypted"))
            QVERIFY2(!bytes_of(locked).contains("access=\"readOnly\""), "the new template must be encrypted like the rest");
        if (kind == QLatin1String("signed")) {
            QVERIFY(bytes_of(locked).startsWith(before));
            QCOMPARE(support::signature_validations(locked), QStringList({QStringLiteral("Signature is Valid.")}));
        }
        // The template: only the access of the fields and the runAt of the script changed.
        QByteArray edited = original_template;
        for (const char* name : {"\"Nombre\" y=\"1in\" x=\"1in\" w=\"3in\" h=\"0.4in\"", "\"Acepto\" y=\"2in\" x=\"1in\" w=\"2in\" h=\"0.4in\"",
                                 "\"Opcion\" y=\"3in\" x=\"1in\" w=\"4in\" h=\"0.4in\" layout=\"lr-tb\"", "\"A\" w=\"1in\" h=\"0.4in\"",
                                 "\"B\" w=\"1in\" h=\"0.4in\""})
            edited.replace(QByteArray("name=") + name, QByteArray("name=") + name + " access=\"readOnly\"");
        edited.replace("application/x-javascript\"", "application/x-javascript\" runAt=\"server\"");
        QCOMPARE(template_of(locked), edited);
    }

    // A JavaScript action that could make a field editable again in a reader
    // that runs it (it sets `readonly`) is taken out of the field; its other
    // actions (here its number format) stay.
    void scripts_that_unlock_fields_are_taken_out()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("guion.pdf"));
        const std::string unlock = "<< /S /JavaScript /JS (this.getField\\(\"a\"\\).readonly = false;) >>";
        QVERIFY(fixtures::write_file(s(input), two_page_form({
            {8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /Rect [72 100 250 130] /P 4 0 R /DA (/F1 12 Tf 0 g) "
                "/A " + unlock + " /AA << /K " + unlock + " /F << /S /JavaScript /JS (AFNumber_Format\\(2,0,0,0,\"\",true\\);) >> >> >>"},
            {10, "<< /Length 34 >>\nstream\nthis.getField(\"b\").readonly=false\nendstream"},
            {9, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (x) /Rect [72 100 250 130] /P 6 0 R /DA (/F1 12 Tf 0 g) "
                "/AA << /Fo << /S /JavaScript /JS 10 0 R >> >> >>"}}).toStdString()));
        const QString locked = QString::fromStdString(tramonel::lock_form_fields(s(input)).output_path);
        verify_all_read_only(locked, 2);
        const support::QpdfObjects qpdf(locked);
        const QJsonValue a = qpdf.value(QStringLiteral("8 0 R"));
        QVERIFY(!a.toObject().contains(QStringLiteral("/A")));
        QCOMPARE(a[QStringLiteral("/AA")].toObject().keys(), QStringList({QStringLiteral("/F")}));
        QVERIFY(qpdf.value(QStringLiteral("9 0 R"))[QStringLiteral("/AA")].toObject().isEmpty());
    }

    // A template that is not well-formed XML refuses the lock, naming the
    // file: the form is never locked by half, and nothing is written.
    void xfa_form_whose_template_is_broken_is_refused()
    {
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("solicitud.pdf"));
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
        verify_empty_panel();
        choose({form});
        QCOMPARE(find<QLabel>("lbl_file")->text(), QStringLiteral("solicitud.pdf"));
        QCOMPARE(text_colour("lbl_file"), QColor(Qt::white));
        QVERIFY(find("btn_process")->isEnabled());

        click("btn_process");
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Information);
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        QCOMPARE(box.text, QStringLiteral("¡PDF Bloqueado con éxito!\n\nSe congelaron 5 campos del formulario.\n"
                                          "El contenido quedó fijo y ya no se puede alterar en ningún lector.\n\n"
                                          "Guardado como:\nsolicitud_bloqueado_fijo.pdf"));
        verify_empty_panel();
        QCOMPARE(window->focusWidget(), find("btn_select"));  // ready for the next file
        verify_all_read_only(path(QStringLiteral("solicitud_bloqueado_fijo.pdf")), 5);

        // Running it again replaces the first copy without asking.
        const QString locked = path(QStringLiteral("solicitud_bloqueado_fijo.pdf"));
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {1}})));
        dialogs::reset_script();
        dialogs::set_recording(true);
        choose({form});
        click("btn_process");
        QVERIFY(only_box().text.contains(QStringLiteral("Se congelaron 1 campos")));
        QCOMPARE(qpdf_fields(locked).size(), 1);

        // A pure XFA form has no widget, and its fields are counted all the same.
        QVERIFY(fixtures::write_file(s(form), xfa_form(false)));
        dialogs::reset_script();
        dialogs::set_recording(true);
        choose({form});
        click("btn_process");
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        QVERIFY2(only_box().text.contains(QStringLiteral("Se congelaron 5 campos")), qPrintable(only_box().text));
    }

    void panel_warns_when_there_is_nothing_to_lock()
    {
        QTemporaryDir work;
        const QString plain = work.filePath(QStringLiteral("carta.pdf"));
        QVERIFY(fixtures::write_pdf(s(plain), {.pages = 2}));
        choose({plain});
        click("btn_process");
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Warning);
        QCOMPARE(box.title, QStringLiteral("Atención"));
        QCOMPARE(box.text, QStringLiteral("Este PDF no contiene campos interactivos que se puedan bloquear."));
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
        QTest::newRow("capital extension") << "INFORME.PDF" << QByteArray::fromStdString(form)
                                           << "No se pudo procesar el documento: No se puede guardar la copia bloqueada "
                                              "sobre el propio «INFORME.PDF»";
        QTest::newRow("damaged") << "roto.pdf" << QByteArray::fromStdString(form.substr(0, 300))
                                 << "No se pudo procesar el documento: «roto.pdf» ";
        QTest::newRow("missing") << "borrado.pdf" << QByteArray() << "No se pudo procesar el documento: «borrado.pdf» no existe.";
    }

    void panel_reports_failures_and_keeps_the_choice()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QTemporaryDir work;
        const QString input = work.filePath(name);
        if (!bytes.isNull())
            QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        const QStringList before = support::folder_entries(work.path());

        choose({input});
        click("btn_process");
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QCOMPARE(box.title, QStringLiteral("Error de Bloqueo"));
        QVERIFY2(box.text.startsWith(expected), qPrintable(box.text));
        QCOMPARE(support::folder_entries(work.path()), before);
        if (!bytes.isNull())
            QCOMPARE(bytes_of(input), bytes);
        QCOMPARE(find<QLabel>("lbl_file")->text(), name);
        QVERIFY(find("btn_process")->isEnabled());
    }
};

QTEST_MAIN(TestLock)
#include "test_lock.moc"
