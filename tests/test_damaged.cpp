// Damaged and odd inputs, through every PDF operation: each row is merged
// (once, and after itself) and locked, and is either carried (the output
// sound for qpdf, looking like a sound file of the same content in poppler
// and MuPDF, with its text and its fields) or refused with the file named
// and nothing written. Also the objects read again by qpdf's parser, checked
// against qpdf's own reading of the same file.

#include "form_fixtures.h"
#include "pdf_fixtures.h"
#include "pdf_operations.h"
#include "pdf_parser.h"
#include "test_support.h"
#include "tramonel_error.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <set>
#include <tuple>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace forms;
using support::bytes_of;
using support::qpdf_fields;

std::string s(const QString& q)
{
    return q.toStdString();
}

// What every carried row shows: the input untouched; an output qpdf finds
// sound, holding the pages of `reference` (a sound file that looks the
// same) as often as the operation copies its input, with their text and
// their look in `renderers`; the reference's fields, all read-only after
// the lock; and a trailer /ID, as PDF 2.0 and PDF/A require.
void verify_carried(const QString& operation, const QString& input, const QByteArray& bytes, const QString& output,
                    const QString& reference, support::Renderers renderers = support::Renderers::Both)
{
    QCOMPARE(bytes_of(input), bytes);
    const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
    QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
    const int copies = operation == QLatin1String("merge twice") ? 2 : 1;
    const QString differs = support::pages_differ(QStringList(copies, reference), output, renderers);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    const QStringList texts = support::page_texts(output);
    const QStringList reference_texts = support::page_texts(reference);
    QVERIFY(!reference_texts.isEmpty());
    for (int p = 0; p < texts.size(); ++p)
        QVERIFY2(texts[p].contains(reference_texts.value(p % reference_texts.size()).trimmed()), qPrintable(texts.join(QLatin1Char('|'))));
    const int widgets = static_cast<int>(qpdf_fields(reference).size());
    if (operation == QLatin1String("lock"))
        verify_all_read_only(output, widgets);
    else
        QCOMPARE(qpdf_fields(output).size(), static_cast<size_t>(widgets * copies));
    const support::QpdfObjects objects(output);
    QCOMPARE(objects.all()[QStringLiteral("trailer")][QStringLiteral("value")][QStringLiteral("/ID")].toArray().size(), 2);
}

// What every refused row shows: the operation throws a sentence that holds
// `expected` (begins with it, with `at_start`), and the folder keeps what it
// held: nothing is written.
void verify_refused(const QString& operation, const QString& input, const QString& expected, bool at_start = false)
{
    const QString folder = QFileInfo(input).path();
    const QStringList before = support::folder_entries(folder);
    try {
        run_pdf_operation(operation, input, folder);
        QFAIL("the input should have been refused");
    } catch (const tramonel::Error& e) {
        const QString message = QString::fromStdString(e.what());
        QVERIFY2(at_start ? message.startsWith(expected) : message.contains(expected), e.what());
    }
    QCOMPARE(support::folder_entries(folder), before);
}

// `value` without the dictionary entries whose value is null (no entry, as
// every reader takes it), all the way down.
QJsonValue without_nulls(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject kept;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!it.value().isNull())
                kept.insert(it.key(), without_nulls(it.value()));
        return kept;
    }
    if (value.isArray()) {
        QJsonArray kept;
        for (const QJsonValue& item : value.toArray())
            kept.append(without_nulls(item));
        return kept;
    }
    return value;
}

// A one-page form ("Hola", one text field) with a chain of `n` objects of
// the shape `kind`, each naming the next, as long or as deep as a file may
// make it: bookmarks by /Next, a link's actions by /Next, replies by /IRT,
// structure elements by /K, the nodes of the destinations' name tree by
// /Kids, fields by /Kids and /Parent.
std::string long_chain_pdf(const std::string& kind, int n)
{
    const int first = 8;  // the chain's first object
    auto ref = [](int num) { return std::to_string(num) + " 0 R"; };
    std::string catalog = "/AcroForm << /Fields [6 0 R] >>", page = "/Annots [6 0 R]";
    std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 100 30] /P 3 0 R >>";
    std::string seventh = "null";
    std::vector<std::string> chain;
    for (int i = 0; i < n; ++i) {
        const int num = first + i;
        const bool last = i == n - 1;
        if (kind == "bookmarks")
            chain.push_back("<< /Title (M" + std::to_string(i) + ") /Parent 7 0 R /Dest [3 0 R /Fit]" + (i ? " /Prev " + ref(num - 1) : "") +
                            (last ? "" : " /Next " + ref(num + 1)) + " >>");
        else if (kind == "actions")
            chain.push_back("<< /S /GoTo /D [3 0 R /Fit]" + (last ? "" : " /Next " + ref(num + 1)) + " >>");
        else if (kind == "replies")
            chain.push_back("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (r)" + (last ? "" : " /IRT " + ref(num + 1)) + " >>");
        else if (kind == "structure")
            chain.push_back(last ? "<< /Type /StructElem /S /P /Pg 3 0 R /K 0 >>" : "<< /Type /StructElem /S /Div /K [" + ref(num + 1) + "] >>");
        else if (kind == "names")
            chain.push_back(last ? "<< /Limits [(fondo) (fondo)] /Names [(fondo) [3 0 R /Fit]] >>" : "<< /Kids [" + ref(num + 1) + "] >>");
        else if (kind == "fields")
            chain.push_back("<< /T (n" + std::to_string(i) + ")" + (i ? " /Parent " + ref(num - 1) : "") + " /Kids [" + (last ? "6 0 R" : ref(num + 1)) + "] >>");
    }
    if (kind == "bookmarks") {
        catalog += " /Outlines 7 0 R";
        seventh = "<< /Type /Outlines /First " + ref(first) + " /Last " + ref(first + n - 1) + " /Count " + std::to_string(n) + " >>";
    } else if (kind == "actions" || kind == "names") {
        page = "/Annots [6 0 R 7 0 R]";
        seventh = "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [0 0 10 10] " +
                  (kind == "actions" ? "/A " + ref(first) : std::string("/Dest (fondo)")) + " >>";
        if (kind == "names")
            catalog += " /Names << /Dests " + ref(first) + " >>";
    } else if (kind == "replies") {
        page = "/Annots [6 0 R " + ref(first) + "]";
    } else if (kind == "structure") {
        catalog += " /MarkInfo << /Marked true >> /StructTreeRoot 7 0 R";
        page += " /StructParents 0";
        seventh = "<< /Type /StructTreeRoot /K [" + ref(first) + "] /ParentTree << /Nums [0 [" + ref(first + n - 1) +
                  "]] >> /ParentTreeNextKey 1 >>";
    } else if (kind == "fields") {
        catalog = "/AcroForm << /Fields [" + ref(first) + "] >>";
        widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 10 100 30] /P 3 0 R /Parent " + ref(first + n - 1) + " >>";
    }
    const std::string ops = "BT /F1 24 Tf 20 200 Td (Hola) Tj ET";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " + page + " >>",
        "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        widget,
        seventh};
    objects.insert(objects.end(), chain.begin(), chain.end());
    return fixtures::make_raw_pdf(objects);
}

// Runs `work` on a thread of its own whose stack is 1 MiB, and waits for it.
void on_small_stack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_t thread;
    auto* job = new std::function<void()>(work);
    const int started = pthread_create(&thread, &attributes, [](void* arg) -> void* {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
        (*run)();
        return nullptr;
    }, job);
    pthread_attr_destroy(&attributes);
    QCOMPARE(started, 0);
    pthread_join(thread, nullptr);
}

// A row of the table of files carried or refused: its bytes, the message it
// is refused with (empty: carried), and a sound file that looks the same
// (empty: the input itself).
struct CarriedRow {
    const char* name;
    QByteArray bytes;
    QString refusal;
    QByteArray sound;
};

// Page trees a careful reader repairs: a /Count of zero or too high, a
// catalog whose tree leads nowhere, an inner node whose count lies and whose
// box and fonts its pages inherit. Every page is there, in order, with the
// box and the fonts it inherited.
QList<CarriedRow> broken_page_tree_rows()
{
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
    QList<CarriedRow> rows;
    for (const auto& [name, bytes] : cases)
        rows.append({name, bytes, {}, sound});
    return rows;
}

// Stream ends a careful reader finds (qpdf finds them after the first
// "endstream" followed by "endobj", before the next object): an image whose
// bytes spell "endstream" and whose /Length runs past the end of the file; a
// page content whose /Length, inside the file, reaches into the next page's
// object; a few hundred streams without "endstream".
QList<CarriedRow> stream_end_rows()
{
    const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [5 5 45 15] /P 3 0 R >>";
    auto page_with = [&](const std::string& contents, const std::string& resources, const std::vector<std::string>& extra) {
        std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + contents + " /Resources << " + resources +
                " >> /Annots [4 0 R] >>",
            widget};
        objects.insert(objects.end(), extra.begin(), extra.end());
        return QByteArray::fromStdString(fixtures::make_raw_pdf(objects));
    };
    // 16 x 16 RGB, every byte different from its neighbours, "endstream" spelt at byte 100.
    std::string pixels;
    for (int i = 0; i < 768; ++i)
        pixels += static_cast<char>((i * 37 + 11) % 251);
    pixels.replace(100, 10, "\nendstream");
    const QByteArray image = page_with("5 0 R", "/XObject << /Im 6 0 R >>",
                                       {"<< /Length 30 >>\nstream\nq 100 0 0 100 0 0 cm /Im Do Q\nendstream",
                                        "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                                        "/BitsPerComponent 8 /Length 999999999 >>\nstream\n" + pixels + "\nendstream"});
    const std::string blue = "0 0 1 rg 40 40 20 20 re f";
    const QByteArray too_long = page_with("5 0 R", "",
                                          {"<< /Length " + std::to_string(blue.size() + 40) + " >>\nstream\n" + blue + "\nendstream",
                                           "<< /Length 25 >>\nstream\n1 0 0 rg 0 0 100 100 re f\nendstream"});
    std::string parts;
    std::vector<std::string> streams, ended;
    for (int i = 0; i < 300; ++i) {
        parts += std::to_string(5 + i) + " 0 R ";
        const std::string ops = "0 0 " + std::to_string(i % 2) + " rg " + std::to_string(i % 90) + " 10 5 5 re f";
        streams.push_back("<< /Length 999999 >>\nstream\n" + ops + "\n");  // no "endstream"
        ended.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
    }
    const QByteArray unended = page_with("[" + parts + "]", "", streams);
    const QByteArray sound_unended = page_with("[" + parts + "]", "", ended);
    return {{"endstream inside an image", image, {}, {}},
            {"length into the next object", too_long, {}, {}},
            {"streams without endstream", unended, {}, sound_unended}};
}

}  // namespace

class TestDamaged : public QObject {
    Q_OBJECT

private slots:
    // Objects MuPDF's parser or writer would change (an unparsable font
    // dictionary, a 139-byte resource name, an empty name used as a key,
    // filter parameters of another shape than the filters) either come out
    // faithfully or the operation is refused with the file
    // named and nothing written. Both the merge and the lock.
    void odd_objects_are_carried_or_refused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("may_refuse");
        const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
        const std::string long_name = "F" + std::string(138, 'x');
        struct Input {
            const char* name;
            std::string bytes;
            bool may_refuse;
        };
        const QList<Input> inputs = {
            {"unparsable font",
             fixtures::make_odd_font_pdf("F1", "<< /Type /Font /Subtype /TrueType /BaseFont /AASGAA+Arial,Unicode MS "
                                               "/Encoding /WinAnsiEncoding >>"),
             true},
            {"139-byte name", fixtures::make_odd_font_pdf(long_name, helvetica), true},
            {"empty-name key", fixtures::make_odd_font_pdf("F1", helvetica, "/ 7 0 R"), true},
            // Readers take defaults for the missing parameters; the library's
            // writer once failed on them, naming the output.
            {"filter parameters shorter than the filters", fixtures::make_odd_font_pdf("F1", helvetica, {}, "[]"), false},
            {"filter parameters not an array", fixtures::make_odd_font_pdf("F1", helvetica, {}, "<< /Predictor 1 >>"),
             false},
        };
        for (const char* operation : {"merge", "lock"})
            for (const auto& input : inputs)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(operation), QLatin1String(input.name))))
                    << QString::fromLatin1(operation) << QByteArray::fromStdString(input.bytes) << input.may_refuse;
    }

    void odd_objects_are_carried_or_refused()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, may_refuse);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("raro.pdf"));
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        const QString output = operation == QStringLiteral("merge") ? work.filePath(QStringLiteral("unido.pdf"))
                                                                    : work.filePath(QStringLiteral("raro_bloqueado_fijo.pdf"));
        try {
            if (operation == QStringLiteral("merge"))
                tramonel::merge_pdfs({s(input)}, s(output));
            else
                tramonel::lock_form_fields(s(input));
        } catch (const tramonel::Error& e) {
            QVERIFY2(may_refuse, e.what());
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.contains(QStringLiteral("«raro.pdf»")) && message.contains(QStringLiteral("sin perder contenido")),
                     e.what());
            QCOMPARE(support::folder_entries(work.path()), QStringList{QStringLiteral("raro.pdf")});
            QCOMPARE(fixtures::read_file(s(input)), bytes.toStdString());
            return;
        }
        verify_carried(operation, input, bytes, output, input, support::Renderers::Poppler);
        QVERIFY(support::page_texts(output).value(0).contains(QStringLiteral("Hola")));
    }

    // A content stream whose /Length is negative or runs past the end of the
    // file: readers find its end at "endstream", and so does the copy; the
    // library's own reads of such a stream used to fail. MuPDF is the
    // reference here: poppler draws nothing for a negative length.
    void wrong_stream_lengths_are_found_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("length");
        // Twice: the second copy of the form's default resources is compared
        // with the first, stream bytes included, through the same repairs.
        for (const char* operation : {"merge", "merge twice", "lock"}) {
            QTest::addRow("%s: negative", operation) << QString::fromLatin1(operation) << QByteArray("-5");
            QTest::addRow("%s: past the end", operation) << QString::fromLatin1(operation) << QByteArray("999999999999");
            QTest::addRow("%s: too short", operation) << QString::fromLatin1(operation) << QByteArray("3");
        }
    }

    void wrong_stream_lengths_are_found()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, length);
        const std::string content = "BT /F1 36 Tf 72 700 Td (Hola) Tj ET";
        const std::string bytes = fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DR << /XObject << /Sello 7 0 R >> >> >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] "
            "/Resources << /Font << /F1 6 0 R >> >> >>",
            "<< /Length " + length.toStdString() + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [72 600 300 630] /P 3 0 R "
            "/DA (/F1 12 Tf 0 g) >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + length.toStdString() +
                " >>\nstream\n0 0 m 20 20 l S\nendstream",
        });
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("largo.pdf"));
        QVERIFY(fixtures::write_file(s(input), bytes));
        QString output;
        try {
            output = run_pdf_operation(operation, input, work.path());
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        // MuPDF is the reference here: poppler draws nothing for a negative length.
        verify_carried(operation, input, QByteArray::fromStdString(bytes), output, input, support::Renderers::Mupdf);
        QVERIFY(support::page_texts(output).value(0).contains(QStringLiteral("Hola")));
    }

    // Files that careful readers (qpdf, poppler) read whole although a
    // writer got something odd or wrong (with the broken page trees and the
    // stream ends above). Through the merge (of the file once, and twice)
    // and the lock, each is carried: the output passes qpdf's
    // check and looks, in both renderers, like a sound file of the same
    // content, with its text and its fields (the lock locks them all). Or,
    // where the content truly cannot be carried or the file holds no page,
    // it is refused with the message given, and nothing is written.
    void odd_files_are_carried_or_refused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");  // empty: carried
        QTest::addColumn<QByteArray>("sound");  // a sound file that looks the same; empty: the input itself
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
        // The cross-reference table's line for the page tree (object 2) replaced by `line`.
        auto table_line = [](const std::string& line) {
            std::string pdf = fixtures::make_raw_pdf(two_page_form_objects());
            size_t at = pdf.rfind("\nxref\n") + 1;
            for (int skip = 0; skip < 4; ++skip)  // "xref", "0 N", object 0, object 1
                at = pdf.find('\n', at) + 1;
            pdf.replace(at, pdf.find('\n', at) + 1 - at, line);
            return QByteArray::fromStdString(pdf);
        };
        std::string direct_catalog = fixtures::make_raw_pdf(two_page_form_objects());
        direct_catalog.replace(direct_catalog.rfind("/Root 1 0 R"), 11,
                               "/Root << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>");
        const QByteArray long_names = two_page_form({{2, long_names_tree}, {5, stream("BT /" + name127 + " 36 Tf 72 200 Td (Uno) Tj ET")},
                                                     {7, stream("BT /" + name200 + " 36 Tf 72 200 Td (Dos) Tj ET")}});
        QList<std::tuple<const char*, QByteArray, QString, QByteArray>> cases = {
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
            {"a table offset past 32 bits", table_line("4294967296 00000 n \n"), {}, sound},
            {"a table line of 17 digits and no type", table_line("00000004294967296 3\n"), {}, sound},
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
        // The pages under a chain of `levels` nodes of the page tree: followed
        // to 63 levels below its root, and past that refused, never cut.
        auto deep_tree = [&](int levels) {
            Changes changes = {{2, tree_start + "/Count 2 /Kids [11 0 R] >>"}};
            for (int i = 0; i < levels; ++i)
                changes.push_back({11 + i, "<< /Type /Pages /Count 2 /Kids [" +
                                               (i + 1 < levels ? std::to_string(12 + i) + " 0 R" : std::string("4 0 R 6 0 R")) + "] >>"});
            return two_page_form(changes);
        };
        cases.append({"a page tree 62 levels deep", deep_tree(62), {}, sound});
        // Readers look for the header past the first kilobyte, and find the objects by their own numbers.
        cases.append({"a header after 2 KB of something else", QByteArray(2048, 'x') + sound, {}, sound});
        cases.append({"a page tree 70 levels deep", deep_tree(70),
                      QStringLiteral("No se pueden leer las páginas de «entrada.pdf»: su árbol de páginas tiene más niveles anidados de "
                                     "los que se siguen (64)."),
                      sound});
        for (const CarriedRow& row : broken_page_tree_rows() + stream_end_rows())
            cases.append({row.name, row.bytes, row.refusal, row.sound});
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
        if (!refusal.isEmpty()) {
            verify_refused(operation, input, refusal);
            return;
        }
        QString output;
        try {
            output = run_pdf_operation(operation, input, work.path());
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        // The sound file of the same look. MuPDF's own viewer opens the
        // output wherever it opens the input (it does not recognise an empty
        // owner password: neither opens there).
        const QString reference = sound.isEmpty() ? input : work.filePath(QStringLiteral("sano.pdf"));
        if (!sound.isEmpty())
            QVERIFY(fixtures::write_file(s(reference), sound.toStdString()));
        const bool mupdf_opens = !support::render_page_mupdf(input, 1).isEmpty() || operation != QLatin1String("lock");
        verify_carried(operation, input, bytes, output, reference, mupdf_opens ? support::Renderers::Both : support::Renderers::Poppler);
        // Field flags go into fields alone: never into a font a junk /Parent names.
        const support::QpdfObjects qpdf(output);
        const QJsonObject& objects = qpdf.all();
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
        verify_refused(operation, input, expected, true);
    }

    // Chains as long as a file may make them are followed without
    // recursion, in our code and around MuPDF's save: on a stack of 1 MiB,
    // where a walk that recursed once per link would overflow after some
    // thousands, 200,000 bookmarks and 30,000 actions, replies or
    // structure levels go across and are locked. Where MuPDF itself
    // recurses (a name tree it searches for a link's destination while it
    // reads the page) or a walk would cost the depth for each field (a
    // field tree), a depth past any real file's (256 levels) is refused,
    // the file named and nothing written.
    void long_chains_are_followed_or_refused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("refusal");
        const QString deep = QStringLiteral("(un objeto anidado a demasiada profundidad)");
        // Under AddressSanitizer every reallocation copies: MuPDF grows its
        // table of objects one entry at a time, which costs the square of
        // their number there (and only there). Shorter chains still
        // overflow a 1 MiB stack many times over if walked by recursion.
#if defined(__SANITIZE_ADDRESS__)
        const int longest = 20000, long_chain = 10000;
#else
        const int longest = 200000, long_chain = 30000;
#endif
        const QList<std::tuple<const char*, int, QString, QString>> rows = {
            // kind, length, refusal of the merge, refusal of the lock
            {"bookmarks", longest, {}, {}},
            {"actions", long_chain, {}, {}},
            {"replies", long_chain, {}, {}},
            {"structure", long_chain, {}, {}},
            {"names", 256, {}, {}},
            {"names", long_chain, {}, deep},
            {"fields", 255, {}, {}},
            {"fields", long_chain, deep, deep},
        };
        for (const char* operation : {"merge twice", "lock"})
            for (const auto& [kind, length, merge_refusal, lock_refusal] : rows)
                QTest::addRow("%s: %s, %s", operation, kind, length >= long_chain ? "long" : std::to_string(length).c_str())
                    << QString::fromLatin1(operation) << QString::fromLatin1(kind) << length
                    << (QLatin1String(operation) == QLatin1String("lock") ? lock_refusal : merge_refusal);
    }

    void long_chains_are_followed_or_refused()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(int, length);
        QFETCH(QString, refusal);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("cadena.pdf"));
        const std::string bytes = long_chain_pdf(kind.toStdString(), length);
        QVERIFY(fixtures::write_file(s(input), bytes));
        const QStringList before = support::folder_entries(work.path());
        QString output, error;
        on_small_stack([&] {
            try {
                output = run_pdf_operation(operation, input, work.path());
            } catch (const tramonel::Error& e) {
                error = QString::fromStdString(e.what());
            }
        });
        QCOMPARE(bytes_of(input), QByteArray::fromStdString(bytes));
        if (!refusal.isEmpty()) {
            QVERIFY2(error.contains(refusal) && error.contains(QStringLiteral("«cadena.pdf»")), qPrintable(error));
            QCOMPARE(support::folder_entries(work.path()), before);
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The whole chain is there, once for each copy (the merge resolves
        // the link's name and keeps no name tree); the page reads as it did
        // (poppler itself overflows its stack on a chain of actions this
        // long, in the input as in the output); the field is locked.
        const int copies = operation == QLatin1String("lock") ? 1 : 2;
        const auto xref = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-xref"), output}, 120000);
        if (kind != QLatin1String("names") || operation == QLatin1String("lock"))
            QVERIFY(xref.out.count('\n') >= copies * length);
        if (kind != QLatin1String("actions"))
            QCOMPARE(support::page_texts(output), QStringList(copies, QStringLiteral("Hola")));
        // poppler's own walks of the longest shapes take it past its time (actions) or nearly (fields 255 deep).
        if (operation == QLatin1String("lock") && kind != QLatin1String("actions") && kind != QLatin1String("fields"))
            verify_all_read_only(output, 1);
        if (operation == QLatin1String("lock"))
            QCOMPARE(qpdf_fields(output).value(0).flags & 1, 1);
        if (length <= 30000) {
            const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output}, 120000);
            QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        }
        if (kind == QLatin1String("bookmarks")) {
            const QString catalog = QString::fromUtf8(
                support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), output}).out);
            const QString root = QRegularExpression(QStringLiteral("/Root (\\d+) 0 R")).match(catalog).captured(1);
            const QString outlines = QRegularExpression(QStringLiteral("/Outlines (\\d+) 0 R"))
                                         .match(QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + root, output}).out))
                                         .captured(1);
            const QByteArray shown = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + outlines, output}).out;
            QVERIFY2(shown.contains("/Count " + QByteArray::number(copies * length)), shown.constData());
        }
    }

    // Which object texts are read again: a name of 128 bytes or more, an
    // integer past 32 bits, wherever they stand in the object (after a
    // string or a comment that spells a keyword, after a name holding
    // "stream"), and nothing in a stream's data or after the object.
    void which_objects_are_read_again_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read_again");
        const QByteArray name128 = "/" + QByteArray(128, 'n');
        QTest::newRow("plain") << QByteArray("<< /Type /Page /Count 123456789 /Kids [1 0 R] >>\nendobj") << false;
        QTest::newRow("127-byte name") << QByteArray("<< /" + QByteArray(127, 'n') + " 1 >>") << false;
        QTest::newRow("128-byte name") << QByteArray("<< " + name128 + " 1 >>") << true;
        QTest::newRow("128-byte name, escaped shorter") << QByteArray("<< /" + QByteArray(40, 'n') + QByteArray(30, 'x').replace("x", "#41") + " 1 >>") << false;
        QTest::newRow("integer past 32 bits") << QByteArray("<< /Size 2147483648 >>") << true;
        QTest::newRow("ten digits within 32 bits") << QByteArray("<< /Size -2147483648 >>") << false;
        QTest::newRow("after a string holding a keyword") << QByteArray("<< /T (stream endobj) /N 9999999999 >>") << true;
        QTest::newRow("after a comment holding a keyword") << QByteArray("<< /T 1 % endobj\n /N 9999999999 >>") << true;
        QTest::newRow("after a name holding stream") << QByteArray("<< /upstream 1 /N 9999999999 >>") << true;
        QTest::newRow("after the name /stream") << QByteArray("<< /Type/stream /N 9999999999 >>") << true;
        QTest::newRow("in a stream's data") << QByteArray("<< /Length 20 >>\nstream\n99999999999 " + name128 + "\nendstream") << false;
        QTest::newRow("after the object") << QByteArray("[1 2]\nendobj\n9999999999") << false;
        QTest::newRow("ten digits of a real") << QByteArray("[0.1234567890]") << false;
        QTest::newRow("ten characters, a sign and zeros") << QByteArray("<< /N -000000001 >>") << false;
        QTest::newRow("after a hex string holding a keyword") << QByteArray("<< /ID <endobj> /N 9999999999 >>") << true;
        QTest::newRow("right after closing brackets") << QByteArray("[[1]]9999999999 endobj") << true;
        QTest::newRow("a name right after a name") << QByteArray("<< /A" + name128 + " 1 >>") << true;
    }

    void which_objects_are_read_again()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read_again);
        QCOMPARE(tramonel::mu::parser_changes(std::string_view(text.constData(), static_cast<size_t>(text.size()))), read_again);
    }

    // Objects MuPDF's parser reads otherwise than they are written (each
    // holds a 130-byte name) are read again by qpdf's parser: odd text comes
    // out of the merge and the lock as qpdf reads the input itself.
    void odd_object_texts_are_read_as_qpdf_reads_them_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("text");
        const std::string long_name = "/Larga /" + std::string(130, 'n');
        const QList<QPair<const char*, std::string>> rows = {
            {"braces", "<< " + long_name + " /K { x } /L ] /M 1 >>"},
            {"a stray >>", "<< " + long_name + " /A [ 1 >> 2 ] /B 3 >>"},
            {"a name with a space", "<< " + long_name + " /Nombre#20con#20espacio 1 >>"},
            {"a 130-byte name", "<< " + long_name + " >>"},
            {"an unclosed array", "<< " + long_name + " /U [ 1 2 "},
            {"300-deep nesting", "<< " + long_name + " /Hondo " + std::string(300, '[') + "1" + std::string(300, ']') + " >>"},
            {"odd number forms", "<< " + long_name + " /N [ -.5 +3 4. 1.2.3 --4 007 -0 ] >>"},
        };
        for (const char* operation : {"merge", "lock"})
            for (const auto& [name, text] : rows)
                QTest::addRow("%s: %s", operation, name) << QString::fromLatin1(operation) << QByteArray::fromStdString(text);
    }

    void odd_object_texts_are_read_as_qpdf_reads_them()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, text);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("raro.pdf"));
        const QByteArray bytes =
            two_page_form({{4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] /Extra 10 0 R >>"}, {10, text.toStdString()}});
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        const QString output = run_pdf_operation(operation, input, work.path());
        // The object the first page's /Extra names (qpdf lists no object it reads as null).
        auto extra = [](const QString& pdf) {
            const support::QpdfObjects objects(pdf);
            const QJsonValue page = objects.value(objects.value(objects.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")][0]);
            const QJsonValue value = objects.value(page[QStringLiteral("/Extra")]);
            return page.isObject() ? without_nulls(value.isUndefined() ? QJsonValue() : value) : QJsonValue(QJsonValue::Undefined);
        };
        const QJsonValue read_by_qpdf = extra(input);
        QVERIFY(!read_by_qpdf.isUndefined());
        QCOMPARE(extra(output), read_by_qpdf);
        QCOMPARE(bytes_of(input), bytes);
    }
};

QTEST_MAIN(TestDamaged)
#include "test_damaged.moc"
