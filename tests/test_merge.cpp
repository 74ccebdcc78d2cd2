// The merge operation, checked with qpdf and poppler rather than MuPDF.

#include "pdf_fixtures.h"
#include "pdf_operations.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "test_support.h"
#include "tramonel_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <sys/resource.h>

using support::folder_entries;

namespace {

// Descriptor 2 is standard error. The merge test for bad input runs its work through here, so that
// anything a library prints straight to the stream is caught, not just what arrives as an
// exception.
QByteArray stderr_of(const std::function<void()>& work)
{
    return support::output_of(2, work);
}

}  // namespace

// Every page of `merged` renders, in MuPDF and in poppler, exactly as the
// page of `inputs` it came from. An encrypted source is compared through
// qpdf's decrypted copy (some open in qpdf alone). A renderer that does not
// finish in time on a source (poppler loops on some field trees) is not
// asked about its copy.
void verify_pages_look_the_same(const QStringList& sources, const QString& merged)
{
    // pages_differ gives an empty string when nothing differs and otherwise a text that becomes
    // the failure message. QVERIFY2 returns from this helper alone: the test is marked failed, but
    // the caller carries on with its next check.
    const QString differs = support::pages_differ(sources, merged);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
}

// (fully qualified name, value) of every field widget, through qpdf.
QList<QPair<QString, QString>> field_values(const QString& pdf)
{
    // A list rather than a map, since a field with several widgets gives one pair for each of
    // them: three widgets of "campo" give three equal pairs. The values keep the "u:" that qpdf's
    // JSON puts before a text string, so "valor" comes out as "u:valor".
    QList<QPair<QString, QString>> values;
    for (const auto& field : support::qpdf_fields(pdf))
        values.append({field.name, field.value});
    return values;
}

// A one-page PDF showing "Hola" whose catalog has `catalog_extra`, with
// `extra` objects numbered from 7 on; with `claim` ("1A", "4", "2B"...), XMP
// metadata (object 6) claiming that PDF/A part and level. Tagged (a
// structure tree naming the page's text) with `tagged`.
// `ua`: the PDF/UA part it claims too ("1", "2"; "1 untitled" without a
// title; empty for none).
// A Type 3 font (its glyphs drawn by the file itself: nothing to embed)
// whose glyph for H, a, l and o is object `glyph`, and that glyph.
std::string type3_font(int glyph)
{
    // A simple font needs one width for each code from /FirstChar to /LastChar. From 72 (H) to 111
    // (o) that is 40 entries of 600. The text "Hola" uses codes 72, 111, 108 and 97, and
    // /Differences maps these four to the one glyph /a.
    std::string widths;
    for (int code = 72; code <= 111; ++code)
        widths += "600 ";
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
           std::to_string(glyph) + " 0 R >> /Encoding << /Type /Encoding /Differences [72 /a 97 /a 108 /a 111 /a] >> "
           "/FirstChar 72 /LastChar 111 /Widths [" + widths + "] /Resources << >> >>";
}

// The glyph is a filled box. Its d1 operator gives the advance 600, which has to agree with the
// /Widths of type3_font, and the box 0 0 500 700, which matches the font's /FontBBox. The /Length
// counts the drawing alone, not the line break before endstream.
std::string type3_glyph()
{
    const std::string draw = "600 0 0 0 500 700 d1 0 0 500 700 re f";
    return "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream";
}

// An ICC profile as a stream object.
std::string profile_stream()
{
    // The profile is binary, so its length comes from size(), which counts zero bytes too. /N 3
    // states three colour components and has to agree with the RGB profile inside.
    const std::string icc = fixtures::rgb_profile();
    return "<< /N 3 /Length " + std::to_string(icc.size()) + " >>\nstream\n" + icc + "\nendstream";
}

// Objects 1 to 6 have fixed places (catalog, page tree, page, content, font, metadata), so callers
// can write references such as "7 0 R" and "8 0 R" into `catalog_extra` and `extra` before the
// file exists. The glyph and the profile that a PDF/A claim needs come after the extra objects and
// so never move them.
std::string claiming_pdf(const std::string& claim, bool tagged, const std::string& catalog_extra = {},
                         const std::vector<std::string>& extra = {}, const std::string& page_extra = {}, const std::string& ua = {})
{
    // The tagged form wraps the text in marked content with MCID 0. A structure element reaches it
    // with /K 0 and /Pg 3 0 R, which is why the tests' `extra` objects use those values. Untagged,
    // the same text is drawn bare, so both forms look alike on the page.
    const std::string ops = tagged ? "/P <</MCID 0>> BDC BT /F1 24 Tf 20 200 Td (Hola) Tj ET EMC" : "BT /F1 24 Tf 20 200 Td (Hola) Tj ET";
    // Only the first character of `ua` becomes the part, so "1 untitled" claims part 1 and leaves
    // the rest of the string to switch the title off below.
    const std::string ua_claim =
        ua.empty() ? std::string()
                   : " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" pdfuaid:part=\"" +
                         ua.substr(0, 1) + "\"";
    // The title holds an escaped ampersand and a numeric character reference on purpose. The
    // merged metadata is expected to say "Informe &amp; anexo ñ", which comes out right only if
    // the title is read as XML text and escaped again, not if its bytes are copied.
    const std::string title = ua.empty() || ua.find("untitled") != std::string::npos
                                  ? std::string()
                                  : "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Informe &amp; anexo &#241;</rdf:li></rdf:Alt></dc:title>";
    // The claim is split by position: "1A" gives part 1 and conformance A, while "4" gives part 4
    // and no conformance attribute at all. Part and conformance are written as attributes here,
    // whereas the tests look for them as elements in the merged file.
    std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"" +
                      (claim.empty() ? std::string() : " pdfaid:part=\"" + claim.substr(0, 1) + "\"") +
                      (claim.size() > 1 ? " pdfaid:conformance=\"" + claim.substr(1) + "\"" : std::string()) + ua_claim + ">" + title +
                      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // The catalog dictionary stays open while entries are added to it and is closed only when it
    // goes into the object list, so each addition below must come before that.
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R " + catalog_extra;
    if (!claim.empty() || !ua.empty())
        catalog += " /Metadata 6 0 R";
    // A claim of PDF/A holds as far as the merge checks: the page's font is
    // a Type 3 one (its glyphs drawn by the file itself), and an output
    // intent names a profile. A claim of PDF/UA: the document's language.
    const int glyph = 7 + static_cast<int>(extra.size()), profile = glyph + 1;
    // The plain font is named but not embedded, which is enough for a file that claims no PDF/A.
    // With a claim it is replaced by the Type 3 font. The glyph's number is 7 plus the count of
    // extra objects: with two extras, 7 and 8, the glyph is 9 and the profile 10.
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    if (!claim.empty()) {
        catalog += " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile " +
                   std::to_string(profile) + " 0 R >>]";
        font = type3_font(glyph);
    }
    // A caller that passes `ua` must not put a /Lang of its own in `catalog_extra`, or the catalog
    // would hold the key twice.
    if (!ua.empty())
        catalog += " /Lang (es-ES)";
    // An object's number is its place in this list, counted from 1. Without any claim, object 6 is
    // written as null instead of being left out; otherwise the extra objects would begin at 6 and
    // the references callers wrote to 7 would be off by one.
    std::vector<std::string> objects = {
        catalog + " >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " + page_extra + " >>",
        "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
        font,
        claim.empty() && ua.empty() ? std::string("null") : "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream"};
    objects.insert(objects.end(), extra.begin(), extra.end());
    // The glyph goes first and the profile second, matching the numbers already written into the
    // font and the output intent. Swapping these two lines would make the font draw with an ICC
    // profile.
    if (!claim.empty()) {
        objects.push_back(type3_glyph());
        objects.push_back(profile_stream());
    }
    return fixtures::make_raw_pdf(objects);
}

// The text of the merged document's XMP metadata, through qpdf; empty for none.
QString metadata_of(const QString& pdf)
{
    // The metadata is found in three steps, trailer to catalog to stream, each taking an object
    // number from qpdf's printed text. The patterns expect references of generation 0, so a
    // reference with another generation, or a /Metadata that is not a reference, counts as no
    // metadata.
    const QString catalog_ref = QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=trailer"), pdf}).out);
    const QString root = QRegularExpression(QStringLiteral("/Root (\\d+) 0 R")).match(catalog_ref).captured(1);
    const QString catalog = QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + root, pdf}).out);
    const QString metadata = QRegularExpression(QStringLiteral("/Metadata (\\d+) 0 R")).match(catalog).captured(1);
    if (metadata.isEmpty())
        return {};
    // The filtered form asks qpdf for the decoded bytes, so the callers can search for XML
    // elements even if the merged stream is compressed.
    return QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + metadata,
                                                                         QStringLiteral("--filtered-stream-data"), pdf}).out);
}

// Qt Test runs the private slots as tests, in the order they are declared, and a slot whose name
// ends in _data fills the table of rows for the slot named without it. Most tests write small PDFs
// object by object, merge them, and then read the result back through qpdf's JSON, so that the
// checks don't rest on the library doing the merge. The files `a` and `b` are shared by the tests
// and must stay as initTestCase wrote them; a test that overwrites a file works on a copy.
class TestMerge : public QObject {
    Q_OBJECT

private:
    // Shared by the whole run and removed with the test object. Tests that write into it use
    // different file names, while tests that compare a folder before and after use a QTemporaryDir
    // of their own.
    QTemporaryDir dir;
    QString a, b;  // two and three pages, texts A1 A2 / B1 B2 B3

    QString path(const QString& name) const { return dir.filePath(name); }
    // The merge and the fixtures take std::string paths and text, while Qt holds QString.
    // toStdString gives UTF-8, so accented names and the quoted names in error messages survive
    // the trip both ways.
    static std::string s(const QString& q) { return q.toStdString(); }

private slots:
    // Runs once before the other slots. If a check here fails, Qt Test runs none of the tests, so
    // a missing fixture shows up as one failure and not as dozens.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        a = path(QStringLiteral("a.pdf"));
        b = path(QStringLiteral("b.pdf"));
        QVERIFY(fixtures::write_pdf(s(a), {.pages = 2, .label = "A"}));
        // `b` differs from `a` on purpose: it asks for image data and compressed content, so a
        // merge of the two mixes both kinds of page.
        QVERIFY(fixtures::write_pdf(s(b), {.pages = 3, .label = "B", .image_bytes = 4000, .compress_content = true}));
    }

    void keeps_every_page_in_order()
    {
        const QString out = path(QStringLiteral("out.pdf"));
        // The same file is given twice with another between, so its second copy has to bring its
        // pages again instead of being taken for something already merged.
        tramonel::merge_pdfs({s(b), s(a), s(b)}, s(out));

        // qpdf's exit code tells warnings (3) from errors (2), and both from a file with neither
        // (0). Asking for 0 makes a mere warning about the structure fail the test too.
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exit_code, 0);
        // 3 pages of b, 2 of a and 3 of b again make 8.
        QCOMPARE(support::qpdf_page_count(out), 8);
        QCOMPARE(support::page_texts(out), QStringList({"B1", "B2", "B3", "A1", "A2", "B1", "B2", "B3"}));

        // Each page looks exactly like the page it came from.
        verify_pages_look_the_same({b, a, b}, out);
    }

    void single_file_keeps_its_pages()
    {
        const QString out = path(QStringLiteral("solo.pdf"));
        // With one input there is nothing to join, yet the output must still be a whole document
        // of its own with the three texts in order.
        tramonel::merge_pdfs({s(b)}, s(out));
        QCOMPARE(support::page_texts(out), support::page_texts(b));
    }

    void output_may_be_one_of_the_inputs()
    {
        const QString first = path(QStringLiteral("first.pdf"));
        // QFile::copy refuses to overwrite, so the name has to be unused in the shared folder. The
        // copy is needed because the merge is about to replace this file, and `a` serves the later
        // tests.
        QVERIFY(QFile::copy(a, first));
        const QByteArray b_before = fixtures::read_file(s(b)).c_str();
        // The output path is the first input's path too. The five expected texts can only come out
        // if the input's pages are read in full before the file is replaced.
        tramonel::merge_pdfs({s(first), s(b)}, s(first));
        QCOMPARE(support::page_texts(first), QStringList({"A1", "A2", "B1", "B2", "B3"}));
        QCOMPARE(QByteArray(fixtures::read_file(s(b)).c_str()), b_before);
    }

    void bad_input_is_named_and_nothing_is_written_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");  // empty: do not create the file
        QTest::addColumn<QString>("expected");

        // Thirty pages make the file long enough to be cut at 900 bytes. A PDF keeps its
        // cross-reference table and trailer at the end, so the cut loses both. The row asks only
        // that the message name the file, leaving the wording of the reason free.
        const std::string good = fixtures::make_pdf({.pages = 30, .label = "T"});
        QTest::newRow("missing") << "falta.pdf" << QByteArray() << "«falta.pdf» no existe.";
        QTest::newRow("plain text") << "notas.pdf" << QByteArray("Esto no es un PDF.\n") << "«notas.pdf» no es un PDF válido";
        QTest::newRow("truncated") << "cortado.pdf" << QByteArray(good.c_str(), 900) << "«cortado.pdf»";
        // A QByteArray made from an empty string with length 0 is empty but not null, while
        // QByteArray() in the first row is null. The test tells them apart with isNull: this row
        // writes a file of zero bytes and the first writes none.
        QTest::newRow("empty") << "vacio.pdf" << QByteArray("", 0) << "«vacio.pdf»";
    }

    void bad_input_is_named_and_nothing_is_written()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);

        QTemporaryDir work;
        const QString bad = work.filePath(file);
        // A null array stands for the file that does not exist. Testing isEmpty here instead would
        // skip the zero-byte file and turn that row into a second "missing" one.
        if (!bytes.isNull())
            QVERIFY(fixtures::write_file(s(bad), bytes.toStdString()));
        QVERIFY(QFile::copy(a, work.filePath(QStringLiteral("a.pdf"))));
        // Taken after the inputs are written and before the merge, so any difference later is
        // something the merge left behind.
        const QStringList before = folder_entries(work.path());

        QString message;
        // The exception is caught inside the captured work, so it never has to pass through
        // output_of, and the message is kept in a variable that outlives the capture.
        const QByteArray printed = stderr_of([&] {
            try {
                tramonel::merge_pdfs({s(work.filePath(QStringLiteral("a.pdf"))), s(bad)},
                                     s(work.filePath(QStringLiteral("out.pdf"))));
            } catch (const tramonel::Error& e) {
                message = QString::fromStdString(e.what());
            }
        });
        // If the merge did not throw, the message is still empty and contains none of the expected
        // texts, so this check also covers a merge that wrongly succeeds.
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(printed.isEmpty(), printed.constData());  // the library's warnings stay quiet
        // Equal listings mean that neither out.pdf nor a temporary file beside it was left after
        // the failure.
        QCOMPARE(folder_entries(work.path()), before);
        // The refused file itself must be untouched, byte for byte. There is nothing to compare
        // for the row whose file was never created.
        if (!bytes.isNull())
            QCOMPARE(QByteArray::fromStdString(fixtures::read_file(s(bad))), bytes);
    }

    // Inputs encrypted by qpdf. RC4 files whose key length is not written
    // (a misspelt /Length) open with the empty password when the writer's
    // length is found; a real user password still refuses the file.
    void encrypted_inputs_data()
    {
        // Each row is a way of encrypting plus the damage done afterwards. The rows with a user
        // password expect a refusal even where the key length could be found, so that repairing
        // the length never turns into opening a file that asks for a password.
        QTest::addColumn<QString>("user_password");
        QTest::addColumn<QString>("bits");
        QTest::addColumn<bool>("misspell_length");
        QTest::addColumn<bool>("rebuild");  // the table is not where startxref says: MuPDF rebuilds it
        QTest::addColumn<bool>("opens");
        QTest::newRow("AES-256, user password") << QStringLiteral("abrir") << QStringLiteral("256") << false << false << false;
        QTest::newRow("RC4-128, no password, length misspelt") << QString() << QStringLiteral("128") << true << false << true;
        QTest::newRow("RC4-128, no password, length misspelt, table rebuilt")
            << QString() << QStringLiteral("128") << true << true << true;
        QTest::newRow("RC4-128, user password, length misspelt")
            << QStringLiteral("abrir") << QStringLiteral("128") << true << false << false;
        QTest::newRow("RC4-128, user password, length misspelt, table rebuilt")
            << QStringLiteral("abrir") << QStringLiteral("128") << true << true << false;
    }

    void encrypted_inputs()
    {
        QFETCH(QString, user_password);
        QFETCH(QString, bits);
        QFETCH(bool, misspell_length);
        QFETCH(bool, rebuild);
        QFETCH(bool, opens);
        QTemporaryDir work;
        const QString locked = work.filePath(QStringLiteral("cerrado.pdf"));
        const QString output = work.filePath(QStringLiteral("x.pdf"));
        // qpdf takes the user password, the owner password and the key bits in this order right
        // after --encrypt. The owner password is set in each row, so a file with an empty user
        // password is still encrypted. Weak ciphers have to be allowed by name, or qpdf may
        // decline to write RC4.
        QStringList args = {QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), user_password,
                            QStringLiteral("dueno"), bits};
        // 128-bit encryption can be RC4 or AES, so AES is turned off to get RC4. The 256-bit form
        // is AES alone and takes no such option.
        if (bits == QStringLiteral("128"))
            args << QStringLiteral("--use-aes=n");
        // The lone "--" ends the encryption options. Without it qpdf would read the input's name
        // as one of them.
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), args << QStringLiteral("--") << a << locked).exit_code, 0);
        if (misspell_length) {
            std::string bytes = fixtures::read_file(s(locked));
            const auto at = bytes.find("/Filter /Standard /Length ");
            QVERIFY(at != std::string::npos);
            // The search text begins with "/Filter /Standard ", which is 18 characters, so at + 18
            // is where /Length starts. The misspelt key has the same 7 characters, so no object
            // moves and the cross-reference offsets stay true: the missing length is the only
            // damage.
            bytes.replace(at + 18, 7, "/Wength");
            if (rebuild) {
                // "startxref" and its line break are 10 characters, so this is the start of the
                // number behind it. That number, up to the end of its line, becomes 0. The file
                // gets shorter only after this point, so the objects stay where they were and can
                // be found by scanning.
                const size_t offset = bytes.rfind("startxref\n") + 10;
                bytes.replace(offset, bytes.find('\n', offset) - offset, "0");
            }
            QVERIFY(fixtures::write_file(s(locked), bytes));
        }
        // Read after the damage is done, so the later comparison shows that the merge did not
        // alter, or repair in place, the input it was given.
        const std::string before = fixtures::read_file(s(locked));
        // Both outcomes are judged here. Where the file should not open, success fails at the
        // check after the merge; where it should, an exception fails in the handler and shows its
        // text. The handler returns, so the checks below run only for rows that open.
        try {
            tramonel::merge_pdfs({s(locked), s(b)}, s(output));
            QVERIFY2(opens, "the merge should have failed");
        } catch (const tramonel::Error& e) {
            QVERIFY2(!opens, e.what());
            // The damaged files that do have a password must give the same plain message as the
            // undamaged one, not a complaint about a broken file.
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("«cerrado.pdf» está protegido con contraseña."));
            QVERIFY(!QFile::exists(output));
            return;
        }
        QCOMPARE(fixtures::read_file(s(locked)), before);
        // The encrypted file was made from `a`, so its pages must read as A1 and A2 again,
        // followed by b's three. Text decrypted with a wrong key would not.
        QCOMPARE(support::page_texts(output), support::page_texts(a) + support::page_texts(b));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData());
    }

    void unwritable_destination_leaves_nothing()
    {
        // The folder "no-existe" is missing, so the file can't even be created. The message is
        // expected to name the file alone, without its folder, and to end with a reason that this
        // check leaves open.
        try {
            tramonel::merge_pdfs({s(a)}, s(path(QStringLiteral("no-existe/salida.pdf"))));
            QFAIL("the merge should have failed");
        } catch (const tramonel::Error& e) {
            QVERIFY2(QString::fromStdString(e.what()).startsWith(QStringLiteral("No se pudo guardar «salida.pdf»: ")), e.what());
        }
    }

    // A save that fails half-way (here: the file size limit, as a full disk
    // would) keeps the earlier file intact and leaves no temporary behind.
    void failed_save_keeps_the_old_file()
    {
        QTemporaryDir work;
        const QString big = work.filePath(QStringLiteral("grande.pdf"));
        // The input must come to more than the limit set below once merged, so that the write
        // starts well and then breaks off. A file under the limit would be saved and the test
        // would prove nothing.
        QVERIFY(fixtures::write_pdf(s(big), {.pages = 4, .label = "G", .image_bytes = 60000}));
        const QString out = work.filePath(QStringLiteral("salida.pdf"));
        QVERIFY(fixtures::write_file(s(out), "versión anterior"));
        const QStringList before = folder_entries(work.path());

        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // Writing past RLIMIT_FSIZE sends SIGXFSZ, which kills the process by default. With the
        // signal ignored, the write fails with an error instead, and the merge gets the chance to
        // report it.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, in a copy of the old values. The hard limit stays, so an
        // ordinary user may raise the soft one again afterwards.
        small.rlim_cur = 100000;
        setrlimit(RLIMIT_FSIZE, &small);
        // The message is only stored here and judged after the limit and the signal handler are
        // back. A failing QVERIFY returns at once, and doing so before that would leave the limit
        // in force for the tests that follow.
        QString message;
        try {
            tramonel::merge_pdfs({s(big)}, s(out));
        } catch (const tramonel::Error& e) {
            message = QString::fromStdString(e.what());
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY2(message.startsWith(QStringLiteral("No se pudo guardar «salida.pdf»: el archivo es demasiado grande")),
                 qPrintable(message));
        // The destination was a small text file, so finding those same words shows it was neither
        // opened for writing nor replaced before the new file was complete.
        QCOMPARE(fixtures::read_file(s(out)), std::string("versión anterior"));
        QCOMPARE(folder_entries(work.path()), before);
    }

    void output_gets_the_usual_permissions_and_replaced_files_keep_theirs()
    {
        const QString fresh = path(QStringLiteral("nuevo.pdf"));
        tramonel::merge_pdfs({s(a)}, s(fresh));
        // A new file should be as readable as one made in the ordinary way. This presumes a umask
        // that leaves others the right to read, such as 022.
        QVERIFY(QFile::permissions(fresh) & QFile::ReadOther);

        const QString kept = path(QStringLiteral("privado.pdf"));
        QVERIFY(QFile::copy(a, kept));
        // Owner read and write only, which is narrower than what a new file gets, so a merge that
        // replaced the file without carrying its permissions over would be seen.
        QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner));
        tramonel::merge_pdfs({s(b)}, s(kept));
        // Qt reports four groups of bits: owner, the current user, group and others. The mask
        // 0x7077 leaves out the user group (0x0700), which repeats what the current user may do.
        // What is left must be just 0x4000 and 0x2000, the owner's read and write.
        QCOMPARE(int(QFile::permissions(kept) & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner));
    }

    // --- what travels with a page ------------------------------------------------

    void pages_keep_annotations_links_forms_and_look()
    {
        QTemporaryDir work;
        const QString annotated = work.filePath(QStringLiteral("anotado.pdf"));
        const QString form = work.filePath(QStringLiteral("formulario.pdf"));
        QVERIFY(fixtures::write_file(s(annotated), fixtures::make_annotated_pdf()));
        // The form spreads its widgets over two pages, two and one, asks for a shared field and
        // has a kid that stands apart, so the merge can't count on one widget for each field on
        // one page.
        QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {2, 1}, .shared_field = true,
                                                                      .orphan_kid = true})));
        // The two files alternate and each comes twice, so the second copy of the form meets field
        // names already in use, and the second annotated file comes after other objects have been
        // added.
        const QStringList inputs = {annotated, form, annotated, form};
        const QString out = work.filePath(QStringLiteral("todo.pdf"));
        std::vector<std::string> paths;
        for (const auto& i : inputs)
            paths.push_back(s(i));
        tramonel::merge_pdfs(paths, s(out));

        verify_pages_look_the_same(inputs, out);
        // The script gets the merged file first and then the inputs in merge order, as it has to
        // match pages to their sources. Its output becomes the failure message.
        const auto run = support::run_tool(QStringLiteral("/usr/bin/python3"),
                                           QStringList{QStringLiteral(TRAMONEL_TESTS_DIR "/check_merge.py"), out} + inputs);
        QVERIFY2(run.exit_code == 0, run.out.constData());
    }

    // A file that encrypts its embedded files alone (/StmF and /StrF the
    // identity, /EFF a real filter) opens without a password: its pages are
    // merged, never refused, and its attachments, which need the password,
    // stay behind, named in the result.
    void files_that_encrypt_only_their_attachments_are_merged()
    {
        // Object 7 is the encryption dictionary, named from the trailer, and object 8 an
        // annotation holding the same attachment that the name tree lists. The attachment can thus
        // be reached in two ways, and the merge has to drop both.
        QTemporaryDir work;
        const std::string ops = "0 0 1 rg 20 20 100 60 re f";
        const std::string locked = fixtures::make_raw_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(datos.txt) 5 0 R] >> >> >>",
             "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 120] /Contents 4 0 R /Annots [8 0 R] >>",
             "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
             "<< /Type /Filespec /F (datos.txt) /UF (datos.txt) /EF << /F 6 0 R >> >>",
             "<< /Type /EmbeddedFile /Length 16 >>\nstream\n\x8f\x12\xa0\x33\xde\x01\x77\xc4\x5b\x9e\x20\x6d\xf1\x08\x4a\xbc\nendstream",
             "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <" + std::string(64, 'A') + "> /U <" + std::string(64, 'B') +
                 "> /CF << /StdCF << /CFM /AESV2 /AuthEvent /EFOpen /Length 16 >> >> /StmF /Identity /StrF /Identity /EFF /StdCF >>",
             "<< /Type /Annot /Subtype /FileAttachment /Rect [150 80 170 100] /FS 5 0 R /Contents (datos) >>"},
            "/Encrypt 7 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] ");
        const QString input = work.filePath(QStringLiteral("adjuntos cifrados.pdf"));
        QVERIFY(fixtures::write_file(s(input), locked));
        const QString plain = work.filePath(QStringLiteral("claro.pdf"));
        QVERIFY(fixtures::write_pdf(s(plain), {.pages = 2, .label = "C"}));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        tramonel::MergeResult result;
        // An exception here would be the refusal this test is against, so it is turned into a
        // failure with the message the user would have seen.
        try {
            result = tramonel::merge_pdfs({s(input), s(plain)}, s(output));
        } catch (const tramonel::Error& e) {
            QFAIL(e.what());
        }
        // Inputs are named by the path they were passed with, and only the encrypted one: the
        // plain file has no attachment to leave behind.
        QCOMPARE(result.locked_attachment_inputs, std::vector<std::string>{s(input)});
        // One page of the encrypted file and two of the plain one.
        QCOMPARE(support::qpdf_page_count(output), 3);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData());
        QVERIFY(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--list-attachments"), output}).out.contains("no embedded files"));
        // The annotation has to go together with the file. Kept, it would show an icon on the page
        // that opens nothing.
        QVERIFY(!support::bytes_of(output).contains("/FileAttachment"));
    }

    void same_form_twice_keeps_two_independent_copies()
    {
        // With the sample corpus present a form from it is used, otherwise a made-up one, so the
        // test runs either way. The expected names are built from whichever form it is.
        const QString corpus = support::corpus_dir();
        QTemporaryDir work;
        const QString form = corpus.isEmpty() ? work.filePath(QStringLiteral("f.pdf"))
                                              : corpus + QStringLiteral("/pdf-forms/fields-two-pages.pdf");
        if (corpus.isEmpty())
            QVERIFY(fixtures::write_file(s(form), fixtures::make_form_pdf({.widgets_per_page = {2, 2}, .shared_field = true})));
        const QString out = work.filePath(QStringLiteral("doble.pdf"));
        tramonel::merge_pdfs({s(form), s(form)}, s(out));

        // Every field of the copy is there under its own name, with its own value.
        QMap<QString, QString> expected;
        // The merge renames only the topmost part of a name, so kids keep theirs under the renamed
        // parent: "persona.nombre" is expected once as it is and once as "persona (2).nombre". A
        // field without kids has nothing after its top part and simply gets " (2)" at the end.
        for (const auto& [name, value] : field_values(form)) {
            expected.insert(name, value);
            const QString top = name.section(QLatin1Char('.'), 0, 0);
            expected.insert(top + QStringLiteral(" (2)") + name.mid(top.size()), value);
        }
        // The maps compare names and values without regard to order. Several widgets of one field
        // collapse into one entry on both sides, so the number of widgets is left to the check
        // after locking.
        QMap<QString, QString> merged;
        for (const auto& [name, value] : field_values(out))
            merged.insert(name, value);
        QCOMPARE(merged, expected);

        // Locking the merged form locks both copies, in every field.
        const auto locked = tramonel::lock_form_fields(s(out));
        // field_values has one entry for each widget, so both copies together have twice that
        // number. Had the copies shared their widgets, the count would be half.
        QCOMPARE(locked.widgets_locked, 2 * int(field_values(form).size()));
        const auto fields = support::qpdf_fields(QString::fromStdString(locked.output_path));
        QCOMPARE(fields.size(), locked.widgets_locked);
        for (const auto& field : fields)
            QVERIFY2(field.flags & 1, qPrintable(field.name));
    }

    // A field renamed because an earlier input has its name never takes a
    // name of its own input, nor one given before: every name of the merged
    // form is unique, whatever the order the names come in.
    void renamed_fields_never_take_a_name_data()
    {
        QTest::addColumn<QList<QStringList>>("inputs");  // the top-level field names of each input
        // The natural new name for the second input's "A" is "A (2)", which that input already
        // uses, so a rename has to look at the names still to come and not just at those of
        // earlier inputs.
        QTest::newRow("the renamed one would take a name of its input")
            << QList<QStringList>{{"A"}, {"A", "A (2)"}};
        QTest::newRow("that name comes first") << QList<QStringList>{{"A"}, {"A (2)", "A"}};
        QTest::newRow("three inputs") << QList<QStringList>{{"A", "A (3)"}, {"A", "A (2)"}, {"A", "A (2)", "A (4)"}};
        // Here the second input's "A (2)" must change because the first has one, and then the
        // third input's "A" must avoid both of the first input's names and whatever name the
        // second was given.
        QTest::newRow("a renamed name is renamed again") << QList<QStringList>{{"A", "A (2)"}, {"A (2)"}, {"A"}};
    }

    void renamed_fields_never_take_a_name()
    {
        QFETCH(QList<QStringList>, inputs);
        QTemporaryDir work;
        std::vector<std::string> paths;
        for (const QStringList& names : inputs) {
            // The catalog holds the marker %F and the page is an empty string for now, since both
            // list the fields, whose references are known only after the loop. The page still
            // needs its place in the list, or the fields would not begin at object 4.
            std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%F] >> >>",
                                                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", ""};
            std::string annots;
            for (int i = 0; i < names.size(); ++i) {
                // Three objects come before the fields, so the first field is object 4, the second
                // 5, and so on.
                const std::string ref = std::to_string(4 + i) + " 0 R";
                annots += ref + " ";
                // Each field is also its own widget and carries its name as its value. After a
                // rename the value still tells which field it was, which is how the checks below
                // can match them.
                objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + s(names[i]) + ") /V (" + s(names[i]) +
                                  ") /Rect [10 " + std::to_string(10 + 30 * i) + " 200 " + std::to_string(30 + 30 * i) +
                                  "] /P 3 0 R >>");
            }
            objects[0].replace(objects[0].find("%F"), 2, annots);
            objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [" + annots + "] >>";
            // Files are named by their place, 0.pdf, 1.pdf and so on, because the number of paths
            // is read before the new one is added.
            paths.push_back(s(work.filePath(QString::number(paths.size()) + QStringLiteral(".pdf"))));
            QVERIFY(fixtures::write_file(paths.back(), fixtures::make_raw_pdf(objects)));
        }
        const QString out = work.filePath(QStringLiteral("unido.pdf"));
        tramonel::merge_pdfs(paths, s(out));

        // Each input's values, in order, under names all different.
        QStringList names, values, expected_values;
        for (const auto& field : support::qpdf_fields(out)) {
            names.append(field.name);
            values.append(field.value);
        }
        // The "u:" is the mark qpdf's JSON puts before text strings. Comparing whole lists also
        // fixes the order: the fields of the first input, then the second's, each in their own
        // order.
        for (const QStringList& input : inputs)
            for (const QString& name : input)
                expected_values += QStringLiteral("u:") + name;
        QCOMPARE(values, expected_values);
        // A set drops repeated names, so equal sizes mean that no two are alike. The exact new
        // names are left open on purpose.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        QCOMPARE(names.mid(0, inputs[0].size()), inputs[0]);  // the first input keeps its names
    }

    // The calculation order of every input's form, in input order, names
    // the copies of its fields (calculated fields recompute in that order).
    void calculation_order_is_kept()
    {
        QTemporaryDir work;
        // Three fields as objects 4, 5 and 6: a price, a tax and a total. Only the last two have a
        // calculation, and `order` decides which of them runs first.
        auto form = [&](const QString& name, const std::string& order) {
            const QString path = work.filePath(name);
            fixtures::write_file(s(path), fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /CO [" + order + "] >> >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (precio) /Rect [10 10 100 30] /P 3 0 R >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (iva) /Rect [10 40 100 60] /P 3 0 R /AA << /C << /S /JavaScript /JS (1) >> >> >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 70 100 90] /P 3 0 R /AA << /C << /S /JavaScript /JS (2) >> >> >>"}));
            return s(path);
        };
        const QString out = work.filePath(QStringLiteral("unido.pdf"));
        // The second file calculates in the reverse order. Were the merged order rebuilt from the
        // field list, both halves would come out as tax then total.
        tramonel::merge_pdfs({form(QStringLiteral("1.pdf"), "5 0 R 6 0 R"), form(QStringLiteral("2.pdf"), "6 0 R 5 0 R")}, s(out));

        const support::QpdfObjects objects(out);
        const QJsonValue root = objects.root();
        QStringList order;
        // /CO holds references, so each is followed to its field and the /T read there. This shows
        // the order names the copies and not objects left over from the inputs.
        for (const auto& ref : objects.value(root[QStringLiteral("/AcroForm")])[QStringLiteral("/CO")].toArray())
            order.append(objects.value(ref)[QStringLiteral("/T")].toString());
        // The first input's 5, 6 gives iva, total. The second's 6, 5 gives total, iva, under the
        // names its fields got when they were renamed.
        QCOMPARE(order, (QStringList{"u:iva", "u:total", "u:total (2)", "u:iva (2)"}));
    }

    // The forms' default resources under one name are shared when they hold
    // the same content, streams' bytes included, and renamed otherwise: two
    // seals whose dictionaries are equal but whose drawings differ stay two.
    void default_resources_are_shared_only_when_equal()
    {
        QTemporaryDir work;
        // The seal is a default resource of the form that no field draws with, so only the merge
        // of the /DR dictionaries decides what happens to it.
        auto form = [&](const QString& name, const std::string& drawing) {
            const QString path = work.filePath(name);
            fixtures::write_file(s(path), fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DR << /XObject << /Sello 5 0 R >> >> >> >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 90 30] /P 3 0 R >>",
                "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + std::to_string(drawing.size()) + " >>\nstream\n" +
                    drawing + "\nendstream"}));
            return s(path);
        };
        // Both drawings have 15 characters, so even /Length is equal and the two dictionaries
        // can't be told apart without reading the stream.
        const std::string line = "0 0 m 20 20 l S", other_line = "0 20 m 20 0 l S";  // same length: equal dictionaries
        const QString out = work.filePath(QStringLiteral("sellos.pdf"));
        // The third file repeats the first's drawing after a different one has come between, so a
        // comparison with only the latest resource of that name would add a third seal.
        tramonel::merge_pdfs({form(QStringLiteral("1.pdf"), line), form(QStringLiteral("2.pdf"), other_line),
                              form(QStringLiteral("3.pdf"), line)},
                             s(out));
        const support::QpdfObjects objects(out);
        const QJsonValue form_dict = objects.value(objects.root()[QStringLiteral("/AcroForm")]);
        const QJsonObject seals = form_dict[QStringLiteral("/DR")][QStringLiteral("/XObject")].toObject();
        // The first file's seal keeps its name, the second gets /Sello_1, and the third shares the
        // first one: two keys for three inputs.
        QCOMPARE(seals.keys(), (QStringList{"/Sello", "/Sello_1"}));
    }

    // Layers equal to an earlier input's, in the same default state, are
    // that layer; any other is a layer of its own, shown or hidden as in its
    // input.
    void layers_are_shared_only_when_equal()
    {
        QTemporaryDir work;
        // The first layer draws a red square and is off by default; the second draws a blue one
        // and is on. The names passed in decide which name is hidden, while the drawing stays the
        // same.
        auto layered = [&](const QString& name, const std::string& hidden_name, const std::string& shown_name) {
            std::string content = "/OC /L1 BDC 1 0 0 rg 10 10 40 40 re f EMC /OC /L2 BDC 0 0 1 rg 60 10 40 40 re f EMC\n";
            const QString path = work.filePath(name);
            fixtures::write_file(s(path), fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] /OFF [5 0 R] >> >> >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 60] /Contents 4 0 R /Resources << /Properties << /L1 5 0 R /L2 6 0 R >> >> >>",
                "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
                "<< /Type /OCG /Name (" + hidden_name + ") >>",
                "<< /Type /OCG /Name (" + shown_name + ") >>"}));
            return path;
        };
        const QString first = layered(QStringLiteral("1.pdf"), "Notas", "Texto");
        const QString again = layered(QStringLiteral("2.pdf"), "Notas", "Texto");           // both shared
        const QString swapped = layered(QStringLiteral("3.pdf"), "Texto", "Notas");         // equal layers, other states
        const QString other = layered(QStringLiteral("4.pdf"), "Notas", "Borrador");        // one shared
        const QStringList inputs = {first, again, swapped, other};
        const QString out = work.filePath(QStringLiteral("capas.pdf"));
        std::vector<std::string> paths;
        for (const auto& i : inputs)
            paths.push_back(s(i));
        tramonel::merge_pdfs(paths, s(out));
        // Drawn by poppler only: MuPDF 1.21 gives the state an /OFF entry
        // names to the first layer of equal content, so it draws two equal
        // layers in different states wrongly in any file.
        const QString differs = support::pages_differ(inputs, out, support::Renderers::Poppler);
        // The look is the real test of the states. If a shared layer took the wrong one, a red
        // square would appear or a blue one vanish on some page.
        QVERIFY2(differs.isEmpty(), qPrintable(differs));

        const support::QpdfObjects objects(out);
        const QJsonValue root = objects.root();
        const QJsonValue props = root[QStringLiteral("/OCProperties")];
        QStringList layers, hidden;
        for (const auto& ref : props[QStringLiteral("/OCGs")].toArray())
            layers.append(objects.value(ref)[QStringLiteral("/Name")].toString());
        for (const auto& ref : props[QStringLiteral("/D")][QStringLiteral("/OFF")].toArray())
            hidden.append(objects.value(ref)[QStringLiteral("/Name")].toString());
        // File 1 brings Notas (hidden) and Texto (shown), and file 2 shares both. File 3 has the
        // same names in the opposite states, so its Texto and Notas are new. File 4 shares the
        // hidden Notas and adds Borrador. That makes five layers, and the hidden ones are Notas
        // from file 1 and Texto from file 3.
        QCOMPARE(layers, (QStringList{"u:Notas", "u:Texto", "u:Texto", "u:Notas", "u:Borrador"}));
        QCOMPARE(hidden, (QStringList{"u:Notas", "u:Texto"}));
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exit_code, 0);
    }

    // What switches layers by itself (/AS: a layer for printing only) and
    // how the layers panel lists them (/ListMode) go across, naming the
    // merged layers.
    void automatic_layer_states_go_across()
    {
        QTemporaryDir work;
        // The content is drawn through layer /L1 alone, so the automatic switching of that layer
        // decides whether the page shows anything.
        const std::string content = "/OC /L1 BDC 1 0 0 rg 10 10 40 40 re f EMC\n";
        const QString input = work.filePath(QStringLiteral("impresion.pdf"));
        QVERIFY(fixtures::write_file(s(input), fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /Order [5 0 R] /ListMode /VisiblePages "
            "/AS [<< /Event /Print /OCGs [5 0 R] /Category [/Print] >>] >> >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 60] /Contents 4 0 R /Resources << /Properties << /L1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
            "<< /Type /OCG /Name (Solo al imprimir) /Usage << /Print << /PrintState /ON >> /View << /ViewState /OFF >> >> >>"})));
        // A bookmark that opens another file keeps its action.
        const QString remote = work.filePath(QStringLiteral("remoto.pdf"));
        QVERIFY(fixtures::write_file(s(remote), fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 100 100] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
            "<< /Title (Anexo en otro archivo) /Parent 5 0 R /A << /S /GoToR /F (anexo.pdf) /D [0 /Fit] >> >>"})));
        const QString out = work.filePath(QStringLiteral("unido.pdf"));
        // A plain file stands between the one with layers and the one with a bookmark, so both
        // have to survive inputs that have neither.
        tramonel::merge_pdfs({s(input), s(a), s(remote)}, s(out));
        const support::QpdfObjects objects(out);
        const QJsonValue config = objects.root()[QStringLiteral("/OCProperties")][QStringLiteral("/D")];
        QCOMPARE(config[QStringLiteral("/ListMode")].toString(), QStringLiteral("/VisiblePages"));
        const QJsonArray automatic = config[QStringLiteral("/AS")].toArray();
        QCOMPARE(automatic.size(), 1);
        // The entries of /AS may be written in place or as references, so both are accepted; the
        // check is about what they say.
        const QJsonValue usage = automatic[0].isObject() ? automatic[0] : objects.value(automatic[0]);  // a dictionary in the array
        QCOMPARE(usage[QStringLiteral("/Event")].toString(), QStringLiteral("/Print"));
        // Only one input has layers, so the automatic state must name exactly the merged
        // document's list. A reference to the input's own layer object would differ.
        QCOMPARE(usage[QStringLiteral("/OCGs")].toArray(), objects.root()[QStringLiteral("/OCProperties")][QStringLiteral("/OCGs")].toArray());
        // A value may be a dictionary in place or a reference to one. This gives the dictionary in
        // either case.
        auto direct = [&](const QJsonValue& v) { return v.isObject() ? v : objects.value(v); };
        QJsonValue item = objects.value(objects.value(objects.root()[QStringLiteral("/Outlines")])[QStringLiteral("/First")]);
        // Follows /Next until the title is found. The limit of 10 ends the search if the bookmark
        // is missing or the chain never ends; the checks that follow then fail on an item without
        // the right action.
        for (int i = 0; i < 10 && item[QStringLiteral("/Title")].toString() != QStringLiteral("u:Anexo en otro archivo"); ++i)
            item = objects.value(item[QStringLiteral("/Next")]);
        const QJsonValue action = direct(item[QStringLiteral("/A")]);
        QCOMPARE(action[QStringLiteral("/S")].toString(), QStringLiteral("/GoToR"));
        QCOMPARE(action[QStringLiteral("/F")].toString(), QStringLiteral("u:anexo.pdf"));
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), out}).exit_code, 0);
    }

    // Pages whose look hangs on entries a copy easily loses or rewrites:
    // annotations drawn from their own entries (no appearance stream),
    // appearance states that name nothing, hiding flags, a layer switched
    // off, inherited resources and boxes, odd boxes and rotations. Each is
    // merged in front of another input and must render in MuPDF and poppler
    // exactly as it did.
    void annotated_and_odd_pages_look_the_same_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The two squares differ only in colour, red and green, and both contents are 25 bytes
        // long. Where an annotation has two states, a wrong choice shows as the wrong colour.
        const std::string square = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 25 >>\nstream\n"
                                   "1 0 0 rg 0 0 100 100 re f\nendstream";
        const std::string other_square = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 25 >>\nstream\n"
                                         "0 1 0 rg 0 0 100 100 re f\nendstream";
        const std::string fonts = "/Resources << /Font << /F1 5 0 R >> >>";
        // One page ("Hola" and a blue square); its annotations are objects 6,
        // 7..., `extra` objects follow them.
        auto pdf = [](const std::string& page_entries, const std::vector<std::string>& annots,
                      const std::vector<std::string>& extra, const std::string& pages_entries,
                      const std::string& catalog_entries) {
            const std::string content = "BT /F1 24 Tf 72 700 Td (Hola) Tj ET 0 0 1 rg 100 100 200 200 re f";
            // Annotations start at object 6 because five objects come before them, and the extra
            // ones follow. With one annotation the first extra is 7; with three it is 9. The rows
            // below write these numbers by hand, so adding an annotation to a row moves its
            // extras.
            std::string refs;
            for (size_t i = 0; i < annots.size(); ++i)
                refs += std::to_string(6 + i) + " 0 R ";
            std::vector<std::string> objects = {
                "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] " + pages_entries + " >>",
                "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_entries +
                    (refs.empty() ? std::string() : " /Annots [" + refs + "]") + " >>",
                "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
            objects.insert(objects.end(), annots.begin(), annots.end());
            objects.insert(objects.end(), extra.begin(), extra.end());
            return QByteArray::fromStdString(fixtures::make_raw_pdf(objects));
        };
        // For rows about annotations: an ordinary page with its box and font written on it, so
        // that nothing else in the file is unusual.
        auto annotated = [&](const std::vector<std::string>& annots, const std::vector<std::string>& extra = {},
                             const std::string& catalog_entries = {}) {
            return pdf("/MediaBox [0 0 612 792] " + fonts, annots, extra, {}, catalog_entries);
        };
        // For rows about the page itself. There are no annotations, so the extra objects begin at
        // 6, which is why the media box given by reference is "6 0 R".
        auto plain = [&](const std::string& page_entries, const std::string& pages_entries = {},
                         const std::vector<std::string>& extra = {}) {
            return pdf(page_entries, {}, extra, pages_entries, {});
        };
        // Left open on purpose: each row adds its own entries and the closing brackets.
        const std::string annot = "<< /Type /Annot /Rect [50 300 300 500] /P 3 0 R ";
        // The annotation flags used below are bits: 2 hides an annotation everywhere, 4 marks it
        // for printing and 32 keeps it off the screen. Object numbers in a row count its own
        // annotations first, as in "On 7, Off 8" behind a single annotation.
        const QList<QPair<const char*, QByteArray>> rows = {
            {"ink without appearance",
             annotated({annot + "/Subtype /Ink /InkList [[60 310 150 450 290 320]] /C [1 0 0] /BS << /W 4 >> >>"})},
            {"line without appearance",
             annotated({annot + "/Subtype /Line /L [60 310 290 490] /C [0 0.6 0] /BS << /W 3 >> "
                                "/LE [/None /OpenArrow] /LL 20 /Cap true /Contents (Medida) >>"})},
            {"square and polygon without appearance",
             annotated({annot + "/Subtype /Square /C [0 0 1] /IC [1 1 0] /BS << /W 5 >> >>",
                        annot + "/Subtype /Polygon /Vertices [60 310 290 310 170 490] /C [0 0 0] /IC [0 1 1] >>"})},
            {"highlight without appearance",
             annotated({"<< /Type /Annot /Subtype /Highlight /Rect [70 690 140 730] "
                        "/QuadPoints [70 730 140 730 70 690 140 690] /C [1 1 0] >>"})},
            {"free text without appearance",
             annotated({annot + "/Subtype /FreeText /Contents (Nota libre) /DA (/Helv 14 Tf 1 0 0 rg) >>"})},
            {"note with its popup",
             annotated({"<< /Type /Annot /Subtype /Text /Rect [50 300 70 320] /Contents (Nota) /Popup 7 0 R >>",
                        "<< /Type /Annot /Subtype /Popup /Rect [300 500 500 600] /Parent 6 0 R /Open true >>"})},
            {"state that names nothing",
             annotated({annot + "/Subtype /Square /AP << /N << /On 7 0 R /Off 8 0 R >> >> /AS /Quizas >>"},
                       {square, other_square})},
            {"state without states", annotated({annot + "/Subtype /Square /AP << /N 7 0 R >> /AS /On >>"}, {square})},
            {"states without a state",
             annotated({annot + "/Subtype /Square /AP << /N << /On 7 0 R /Off 8 0 R >> >> >>"}, {square, other_square})},
            {"hidden, not viewed, printed only",
             annotated({annot + "/Subtype /Square /F 2 /AP << /N 9 0 R >> >>",
                        "<< /Type /Annot /Subtype /Square /Rect [320 300 420 400] /F 32 /AP << /N 9 0 R >> >>",
                        "<< /Type /Annot /Subtype /Square /Rect [450 300 550 400] /F 4 /AP << /N 9 0 R >> >>"},
                       {square})},
            {"annotation in a layer switched off",
             annotated({annot + "/Subtype /Square /OC 7 0 R /AP << /N 8 0 R >> >>"},
                       {"<< /Type /OCG /Name (Capa) >>", square},
                       "/OCProperties << /OCGs [7 0 R] /D << /OFF [7 0 R] >> >>")},
            {"resources inherited", plain("/MediaBox [0 0 612 792]", fonts)},
            {"boxes and rotation inherited", plain(fonts, "/MediaBox [0 0 300 400] /CropBox [10 10 290 390] /Rotate 90")},
            {"crop box outside the media box", plain("/MediaBox [0 0 612 792] /CropBox [-100 -100 700 900] " + fonts)},
            {"media box corners swapped, turned -90", plain("/MediaBox [612 792 0 0] /Rotate -90 " + fonts)},
            {"media box by reference", plain("/MediaBox 6 0 R " + fonts, {}, {"[0 0 400 400]"})},
        };
        for (const auto& [name, bytes] : rows)
            QTest::newRow(name) << bytes;
    }

    void annotated_and_odd_pages_look_the_same()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("pagina.pdf"));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        QVERIFY(fixtures::write_file(s(input), bytes.toStdString()));
        // The odd page comes first, with an ordinary file behind it. Both are compared, so an
        // entry of the odd page that leaked into the rest of the document would show as well.
        tramonel::merge_pdfs({s(input), s(a)}, s(output));
        verify_pages_look_the_same({input, a}, output);
    }

    // Each input's bookmarks go across whole, one input after the other at
    // the top level, each entry going to its page of the merged file: by an
    // explicit destination, a named one, a page number or a GoTo action;
    // nesting, open or closed, colour, style and web links kept. An entry
    // that goes to no page of its input keeps no destination; an outline
    // that loops is cut where it loops; an input without bookmarks adds
    // none, and nothing of our own is added.
    void bookmarks_go_across()
    {
        // An object's number is its place in this list: 7 is the outline, 8 to 12 its items and 13
        // a font. Item 12 names 8 as its next, which closes the loop, and item 11 has a
        // destination whose target is the font, not a page.
        const std::vector<std::string> items = {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /Names << /Dests << /Names [(anexo) [4 0 R /Fit]] >> >> >>",
            "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Outlines /First 8 0 R /Last 12 0 R /Count 4 >>",
            // 8: closed, red, bold, with a kid going by name to page 2
            "<< /Title (Solicitud) /Parent 7 0 R /Next 11 0 R /First 9 0 R /Last 10 0 R /Count -2 /Dest [3 0 R /XYZ 0 300 0] "
            "/C [1 0 0] /F 2 >>",
            "<< /Title (Anexo) /Parent 8 0 R /Next 10 0 R /Dest (anexo) >>",
            "<< /Title <FEFF004400610074006F0073002000F1> /Parent 8 0 R /Prev 9 0 R /A << /S /GoTo /D [1 /Fit] >> >>",
            // 11: to no page of the input (a font), and a web link
            "<< /Title (Roto) /Parent 7 0 R /Prev 8 0 R /Next 12 0 R /Dest [13 0 R /Fit] >>",
            "<< /Title (Web) /Parent 7 0 R /Prev 11 0 R /Next 8 0 R /A << /S /URI /URI (https://sede.example/) >> >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        QTemporaryDir work;
        const QString marked = work.filePath(QStringLiteral("marcadores.pdf"));
        QVERIFY(fixtures::write_file(s(marked), fixtures::make_raw_pdf(items)));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The same bookmarks come twice with a plain file between them. The second copy has to
        // land four pages further on, past its first copy and the file without bookmarks.
        tramonel::merge_pdfs({s(marked), s(a), s(marked)}, s(output));

        const auto json = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), output}).out).object();
        QStringList found;
        // Each bookmark becomes one line: two spaces for each level, the title, the page counted
        // from 1, and "(cerrado)" if it has kids and is closed. One list of lines thus checks
        // order, nesting, target and state together. A std::function is used because the lambda
        // has to call itself.
        std::function<void(const QJsonArray&, int)> collect = [&](const QJsonArray& outlines, int depth) {
            for (const QJsonValue& o : outlines) {
                found << QStringLiteral("%1%2 -> %3%4").arg(QString(depth * 2, QLatin1Char(' ')), o[QStringLiteral("title")].toString())
                             .arg(o[QStringLiteral("destpageposfrom1")].toInt())
                             .arg(o[QStringLiteral("kids")].toArray().isEmpty() || o[QStringLiteral("open")].toBool()
                                      ? QString() : QStringLiteral(" (cerrado)"));
                collect(o[QStringLiteral("kids")].toArray(), depth + 1);
            }
        };
        collect(json[QStringLiteral("outlines")].toArray(), 0);
        // Input 1 is pages 1-2, a.pdf 3-4, input 3 pages 5-6; 0: no destination.
        QCOMPARE(found, QStringList({QStringLiteral("Solicitud -> 1 (cerrado)"), QStringLiteral("  Anexo -> 2"),
                                     QStringLiteral("  Datos ñ -> 2"), QStringLiteral("Roto -> 0"), QStringLiteral("Web -> 0"),
                                     QStringLiteral("Solicitud -> 5 (cerrado)"), QStringLiteral("  Anexo -> 6"),
                                     QStringLiteral("  Datos ñ -> 6"), QStringLiteral("Roto -> 0"), QStringLiteral("Web -> 0")}));
        const support::QpdfObjects objects(output);
        const QJsonValue first = objects.value(objects.value(objects.root()[QStringLiteral("/Outlines")])[QStringLiteral("/First")]);
        // The copied item keeps its colour, its style bits (2 is bold) and its count. A negative
        // count means the item is closed with that many entries under it, here two.
        QCOMPARE(first[QStringLiteral("/C")].toArray(), QJsonArray({1, 0, 0}));
        QCOMPARE(first[QStringLiteral("/F")].toInt(), 2);
        QCOMPARE(first[QStringLiteral("/Count")].toInt(), -2);
        // The outline counts what is visible when it opens: three top items from each of the two
        // marked files. The kids don't count because their parent is closed, and the first file's
        // own /Count of 4 is not carried over.
        QCOMPARE(objects.value(objects.root()[QStringLiteral("/Outlines")])[QStringLiteral("/Count")].toInt(), 6);
        QVERIFY(!objects.value(first[QStringLiteral("/Next")]).toObject().contains(QStringLiteral("/Dest")));  // "Roto"
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        // The named destinations go across, to their own input's pages, a
        // name already taken made unique: "unido.pdf#nameddest=anexo" still lands.
        const QJsonValue dests = objects.root()[QStringLiteral("/Names")][QStringLiteral("/Dests")];
        // A name tree holds its pairs either in the root or in nodes below it. This file has few
        // enough names for the root to hold them, and the list alternates name and destination.
        const QJsonArray pairs = (dests.isObject() ? dests : objects.value(dests))[QStringLiteral("/Names")].toArray();
        const auto pages = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"),
                                                                                              QStringLiteral("--json-key=pages"), output})
                                                       .out)
                               .object()[QStringLiteral("pages")]
                               .toArray();
        // One name from each of the two marked files, and each takes two places in the list.
        QCOMPARE(pairs.size(), 4);
        QCOMPARE(pairs[0].toString(), QStringLiteral("u:anexo"));
        // Page indexes count from 0 here. "anexo" points at its file's second page, which is index
        // 1 for the first copy and, after two pages of a.pdf and one of its own, index 5 for the
        // second.
        QCOMPARE(pairs[1].toArray()[0], pages[1].toObject()[QStringLiteral("object")]);
        QCOMPARE(pairs[2].toString(), QStringLiteral("u:anexo (2)"));
        QCOMPARE(pairs[3].toArray()[0], pages[5].toObject()[QStringLiteral("object")]);
        // Without bookmarks in any input, none.
        tramonel::merge_pdfs({s(a), s(b)}, s(output));
        // The output is written again over the earlier one, so an outline carried over from the
        // replaced file would be seen too.
        QVERIFY(!support::QpdfObjects(output).root().toObject().contains(QStringLiteral("/Outlines")));
    }

    // Links and bookmarks go to their own input's pages: a name found in
    // the name tree or in the older /Dests dictionary (a file may keep
    // both, as readers resolve them), a page given by its number or by
    // reference, and each GoTo of an action's /Next chain.
    void destinations_find_their_pages()
    {
        // Makes a link without a border at a given place. The place only keeps the links apart;
        // the part that matters is `how` it names its destination.
        auto link = [](const std::string& rect, const std::string& how) {
            return "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + rect + "] " + how + " >>";
        };
        // The five links are objects 6, 7, 12, 13 and 14, in the order the page lists them: a name
        // in the tree, a name in the older dictionary, a page number, a chain of two actions, and
        // a page reference. The name in the tree is found one level down and gives a dictionary
        // with /D, not a bare array.
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /Names << /Dests << /Kids [11 0 R] >> >> "
            "/Dests << /viejo [4 0 R /Fit] /ambos [3 0 R /Fit] >> >>",
            "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [6 0 R 7 0 R 12 0 R 13 0 R 14 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            link("0 0 10 10", "/Dest (nuevo)"),
            link("20 0 30 10", "/Dest /viejo"),
            "<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 2 >>",
            "<< /Title (Nuevo) /Parent 8 0 R /Next 10 0 R /Dest (nuevo) >>",
            "<< /Title (Viejo) /Parent 8 0 R /Prev 9 0 R /A << /S /GoTo /D /viejo >> >>",
            "<< /Limits [(nuevo) (nuevo)] /Names [(nuevo) << /D [4 0 R /XYZ 0 0 0] >>] >>",
            link("40 0 50 10", "/Dest [1 /Fit]"),
            link("60 0 70 10", "/A << /S /GoTo /D [0 /Fit] /Next [<< /S /GoTo /D (nuevo) >>] >>"),
            link("80 0 90 10", "/Dest [4 0 R /Fit]")};
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("destinos.pdf"));
        QVERIFY(fixtures::write_file(s(input), fixtures::make_raw_pdf(objects)));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The file goes second so that its page numbers have to move. A page number 1 copied as it
        // stands would lead to a.pdf's second page instead of the fourth page of the result.
        tramonel::merge_pdfs({s(a), s(input)}, s(output));

        const support::QpdfObjects merged(output);
        const QJsonArray kids = merged.value(merged.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        QCOMPARE(kids.size(), 4);  // a.pdf's two pages, then this input's
        const QJsonArray annots = merged.value(kids[2])[QStringLiteral("/Annots")].toArray();
        QCOMPARE(annots.size(), 5);
        auto resolved = [&](const QJsonValue& value) { return value.isString() ? merged.value(value) : value; };
        // Gives the place of the destination's page in the merged page list, or -1 if the page is
        // not in it, as it would be for a page copied twice or left behind.
        auto dest_page = [&](const QJsonValue& dest) { return kids.toVariantList().indexOf(resolved(dest)[0].toVariant()); };
        // Each of these links meant the second page of its own file: two pages of a.pdf come
        // first, so index 3. Only the first action of the chain goes to the file's first page,
        // index 2.
        QCOMPARE(dest_page(merged.value(annots[0])[QStringLiteral("/Dest")]), 3);
        QCOMPARE(dest_page(merged.value(annots[1])[QStringLiteral("/Dest")]), 3);
        QCOMPARE(dest_page(merged.value(annots[2])[QStringLiteral("/Dest")]), 3);
        const QJsonValue action = resolved(merged.value(annots[3])[QStringLiteral("/A")]);
        QCOMPARE(dest_page(action[QStringLiteral("/D")]), 2);
        QCOMPARE(dest_page(resolved(resolved(action[QStringLiteral("/Next")])[0])[QStringLiteral("/D")]), 3);
        QCOMPARE(dest_page(merged.value(annots[4])[QStringLiteral("/Dest")]), 3);
        // As a reader follows them: qpdf's outline pages, from 1.
        const auto json = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), output}).out).object();
        QStringList outline;
        for (const QJsonValue& item : json[QStringLiteral("outlines")].toArray())
            outline << QStringLiteral("%1 -> %2").arg(item[QStringLiteral("title")].toString()).arg(item[QStringLiteral("destpageposfrom1")].toInt());
        // qpdf counts pages from 1, so index 3 of the list above is page 4 here.
        QCOMPARE(outline, QStringList({QStringLiteral("Nuevo -> 4"), QStringLiteral("Viejo -> 4")}));
    }

    // The rows of a test run with its file first and behind another.
    static void first_or_behind_rows()
    {
        // The first file becomes the merged document itself and later ones are copied into it, so
        // what works one way may fail the other. The tests that share these rows fetch `behind`
        // and must give the same result both ways.
        QTest::addColumn<bool>("behind");
        QTest::newRow("primero") << false;
        QTest::newRow("detrás de otro") << true;
    }

    // Merges `input` alone, the merged document made of it in place, or
    // (`behind`) after `before` (by default a one-page file), copied into
    // the merged document made of that one.
    static std::optional<tramonel::MergeResult> merge_first_or_behind(const QString& input, bool behind, const QString& output,
                                                                        QString before = {})
    {
        // Without a file to go in front, a page is written beside the output. The result is empty
        // if that fails, so callers have to check it before reading the merge's result.
        if (behind && before.isEmpty()) {
            before = QFileInfo(output).absolutePath() + QStringLiteral("/antes.pdf");
            if (!fixtures::write_pdf(s(before), {.pages = 1, .label = "A"}))
                return std::nullopt;
        }
        // Whatever goes in front comes first in the list, so a caller finds the pages of `input`
        // at the end of the merged file either way.
        return tramonel::merge_pdfs(behind ? std::vector<std::string>{s(before), s(input)} : std::vector<std::string>{s(input)}, s(output));
    }

    // What several pages share (one link on every page, its destination an
    // object of its own, a field whose widgets are on three pages) is
    // copied once and reached from each page, and the field keeps its
    // three widgets: from a file of plain objects, and from one whose
    // objects are in an object stream (MuPDF reads the whole stream again
    // when an object of it let go after one page is asked for on the next);
    // as the first file (the merged document made of it in place) and
    // behind another (copied into it).
    void objects_pages_share_go_across_data()
    {
        // Two independent questions, how the objects are stored and which place the file has, so
        // all four combinations are rows.
        QTest::addColumn<bool>("packed");
        QTest::addColumn<bool>("behind");
        QTest::newRow("objetos sueltos") << false << false;
        QTest::newRow("flujo de objetos") << true << false;
        QTest::newRow("objetos sueltos, detrás de otro") << false << true;
        QTest::newRow("flujo de objetos, detrás de otro") << true << true;
    }

    void objects_pages_share_go_across()
    {
        QFETCH(bool, packed);
        QFETCH(bool, behind);
        // Every page lists the same link, object 7, and then a widget of its own. The place in the
        // list matters: the checks below take item 0 as the link and item 1 as the widget.
        auto page = [](int widget) {
            return "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [7 0 R " + std::to_string(widget) + " 0 R] >>";
        };
        auto widget = [](int on_page, int x) {
            return "<< /Type /Annot /Subtype /Widget /Rect [" + std::to_string(x) + " 50 " + std::to_string(x + 80) +
                   " 70] /Parent 12 0 R /P " + std::to_string(on_page) + " 0 R >>";
        };
        // Three pages (3 to 5), their one content (6), the link (7) and its destination (8), which
        // points forward to the third page, the widgets (9 to 11) and the field they belong to
        // (12). The destination names a page that has not been reached when the first page is
        // copied.
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [12 0 R] >> >>",
            "<< /Type /Pages /Count 3 /Kids [3 0 R 4 0 R 5 0 R] /MediaBox [0 0 300 300] >>",
            page(9), page(10), page(11),
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [0 0 10 10] /Dest 8 0 R >>",
            "[5 0 R /Fit]",
            widget(3, 10), widget(4, 100), widget(5, 190),
            "<< /FT /Tx /T (campo) /V (valor) /Kids [9 0 R 10 0 R 11 0 R] >>"};
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("compartido.pdf"));
        // The packed list names each object but 6. That one is a stream, and a stream can't be
        // stored inside an object stream.
        QVERIFY(fixtures::write_file(s(input), packed ? fixtures::make_packed_pdf(objects, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12})
                                                      : fixtures::make_raw_pdf(objects)));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        QVERIFY(merge_first_or_behind(input, behind, output));

        const support::QpdfObjects merged(output);
        QJsonArray kids = merged.value(merged.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        QCOMPARE(kids.size(), behind ? 4 : 3);
        // The page of the file in front is taken off, so the remaining checks see the same three
        // pages in both cases.
        if (behind)
            kids.removeFirst();
        QJsonArray widgets;
        for (const QJsonValue& kid : kids) {
            const QJsonArray annots = merged.value(kid)[QStringLiteral("/Annots")].toArray();
            QCOMPARE(annots.size(), 2);
            QCOMPARE(annots[0], merged.value(kids[0])[QStringLiteral("/Annots")][0]);  // one link, on every page
            widgets.append(annots[1]);
        }
        auto resolved = [&](const QJsonValue& value) { return value.isString() ? merged.value(value) : value; };
        const QJsonValue link = merged.value(merged.value(kids[0])[QStringLiteral("/Annots")][0]);
        // The shared destination has to name the third of this file's pages in the merged list,
        // not another copy of that page.
        QCOMPARE(resolved(link[QStringLiteral("/Dest")])[0], kids[2]);
        const QJsonArray fields = resolved(resolved(merged.root()[QStringLiteral("/AcroForm")])[QStringLiteral("/Fields")]).toArray();
        QCOMPARE(fields.size(), 1);
        const QJsonValue field = merged.value(fields[0]);
        QCOMPARE(field[QStringLiteral("/T")].toString(), QStringLiteral("u:campo"));
        // The field's kids must be the very objects that the pages show, in page order. With
        // copies made apart, the lists would hold different references even if the contents were
        // equal.
        QCOMPARE(field[QStringLiteral("/Kids")].toArray(), widgets);
        // The other direction: each widget names the one field as its parent, so a value typed in
        // one of them belongs to all three.
        for (const QJsonValue& w : widgets)
            QCOMPARE(merged.value(w)[QStringLiteral("/Parent")], fields[0]);
        const QPair<QString, QString> value = {QStringLiteral("campo"), QStringLiteral("u:valor")};
        QCOMPARE(field_values(output), (QList<QPair<QString, QString>>{value, value, value}));  // one for each widget
    }

    // An object written with a generation of its own is found through every
    // reference to it, one with another generation too (MuPDF follows it all
    // the same): each comes out as an object and references that agree,
    // whether the merged document is made of its file or it is copied.
    void references_agree_with_their_objects_data() { first_or_behind_rows(); }

    void references_agree_with_their_objects()
    {
        QFETCH(bool, behind);
        auto link = [](int x) {
            return "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + std::to_string(x) + " 0 " + std::to_string(x + 10) +
                   " 10] /Dest [3 0 R /Fit] >>";
        };
        // The file is made with generation 0 throughout and then edited. The page names its
        // annotations as "4 0 R" and "5 1 R", and the second matches nothing until the edit below.
        std::string pdf = fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 1 R] >>",
                                                  link(0), link(50)});
        // Objects 4 and 5 of generation 1; the page names the first with generation 0.
        for (const char* object : {"4 0 obj", "5 0 obj"}) {
            const size_t offset = pdf.find(object);
            pdf.replace(offset, 7, std::string(object, 2) + "1 obj");
            char entry[21];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n", offset);
            pdf.replace(pdf.find(entry), 18, std::string(entry, 11) + "00001 n");
        }
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("generaciones.pdf"));
        QVERIFY(fixtures::write_file(s(input), pdf));
        // Checks the edited file before the merge. qpdf finds the object by the reference that
        // agrees and nothing by the other, so if the merged file shows both links, the references
        // must have been made to agree.
        const support::QpdfObjects original(input);
        QCOMPARE(original.value(QStringLiteral("5 1 R"))[QStringLiteral("/Subtype")].toString(), QStringLiteral("/Link"));
        QVERIFY(original.value(QStringLiteral("4 0 R")).isNull());  // for qpdf, the page names nothing there
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        QVERIFY(merge_first_or_behind(input, behind, output));

        const support::QpdfObjects merged(output);
        const QJsonArray kids = merged.value(merged.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        // The file under test is the last one in both rows, so its page is the last of the list.
        const QJsonArray annots = merged.value(kids.last())[QStringLiteral("/Annots")].toArray();
        QCOMPARE(annots.size(), 2);
        for (const QJsonValue& annot : annots)
            QCOMPARE(merged.value(annot)[QStringLiteral("/Subtype")].toString(), QStringLiteral("/Link"));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
    }

    // What points at the first file's catalog (an annotation's own entry)
    // leaves it as it is: its structure, read once the pages are in, goes
    // across whole, whether the file is the first (the merged document made
    // of it in place) or behind another.
    void what_points_at_the_catalog_leaves_it_whole_data() { first_or_behind_rows(); }

    void what_points_at_the_catalog_leaves_it_whole()
    {
        QFETCH(bool, behind);
        const std::string ops = "/P <</MCID 0>> BDC BT /F1 24 Tf 20 200 Td (Hola) Tj ET EMC";
        // The annotation (object 5) has an entry of its own that names object 1, the catalog.
        // Copying the page follows its annotations, so it reaches the catalog and, from there, the
        // whole page tree and structure.
        const std::string pdf = fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /Lang (es-ES) /StructTreeRoot 6 0 R >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Annots [5 0 R] /Resources << /Font << /F1 9 0 R >> >> >>",
            "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
            "<< /Type /Annot /Subtype /Square /Rect [20 20 120 40] /Catalogo 1 0 R >>",
            "<< /Type /StructTreeRoot /K [7 0 R] /ParentTree << /Nums [0 [8 0 R]] >> /ParentTreeNextKey 1 >>",
            "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R] >>",
            "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("etiquetado.pdf"));
        QVERIFY(fixtures::write_file(s(input), pdf));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The file itself goes in front, so with `behind` both inputs are tagged and each has such
        // an annotation. That is why two structure elements are expected at the top in that row,
        // and one in the other.
        const auto result = merge_first_or_behind(input, behind, output, input);
        QVERIFY(result);
        // An input is listed here if it came across without its structure, so an empty list says
        // that the catalog's entries were still there to be read after the pages had been copied.
        QVERIFY(result->untagged_inputs.empty());

        const support::QpdfObjects merged(output);
        const QJsonValue tree = merged.value(merged.root()[QStringLiteral("/StructTreeRoot")]);
        QCOMPARE(tree[QStringLiteral("/K")].toArray().size(), behind ? 2 : 1);
        QCOMPARE(merged.root()[QStringLiteral("/MarkInfo")][QStringLiteral("/Marked")].toBool(), true);
        const QJsonArray kids = merged.value(merged.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        // One page for each input. If the reference to the catalog brought its old page tree
        // along, the extra pages would show here.
        QCOMPARE(kids.size(), behind ? 2 : 1);  // no page of the catalog's old tree comes back
    }

    // Text strings are read as text, whatever their encoding (UTF-16 with
    // its byte order mark, PDFDocEncoding), and written back in one that
    // holds them: a UTF-16 /Lang stays the language it names, and a UTF-16
    // attachment name made unique gets its number as text.
    void text_strings_are_read_as_text()
    {
        // Both the language and the attachment's name are UTF-16, written in hexadecimal with the
        // byte order mark FEFF in front. The plain /F name is kept beside the /UF one to see which
        // is listed.
        const std::string named = claiming_pdf({}, false, "/Lang <FEFF0065006E> /Names << /EmbeddedFiles << /Names [<FEFF0061006E0065006A006F002000F1> 7 0 R] >> >>",
                                               {"<< /Type /Filespec /F (anejo) /UF <FEFF0061006E0065006A006F002000F1> /EF << /F 8 0 R >> >>",
                                                "<< /Type /EmbeddedFile /Length 4 >>\nstream\ndato\nendstream"});
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("texto.pdf"));
        QVERIFY(fixtures::write_file(s(input), named));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The same file twice makes the attachment's name clash with itself, so the second has to
        // be renamed.
        tramonel::merge_pdfs({s(input), s(input)}, s(output));
        QCOMPARE(support::QpdfObjects(output).root()[QStringLiteral("/Lang")].toString(), QStringLiteral("u:en"));
        const QString listed = QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--list-attachments"), output}).out);
        // The second name is the text followed by " (2)". Adding those characters as single bytes
        // to a UTF-16 string would garble the end of the name, and the listing would not contain
        // it.
        QVERIFY2(listed.contains(QStringLiteral("anejo ñ ->")) && listed.contains(QStringLiteral("anejo ñ (2) ->")), qPrintable(listed));
    }

    // Numbers that are ours to choose stay within what the format allows:
    // the structure's keys are numbered anew (an input's next key of
    // 2,147,483,647 wraps nothing); a label's first number is 1 at least,
    // and never one past 32 bits.
    void numbers_stay_within_the_format()
    {
        // The parent tree has just two keys, 0 and 2,147,483,646, and the page uses the second.
        // Its next key is the largest signed 32-bit number, so adding anything to it, or moving
        // the second input's keys on by it, would overflow.
        const std::vector<std::string> extra = {
            "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [8 0 R] 2147483646 [8 0 R]] >> /ParentTreeNextKey 2147483647 >>",
            "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>"};
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("claves.pdf"));
        QVERIFY(fixtures::write_file(s(input), claiming_pdf({}, true,
            "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R /PageLabels << /Nums [0 << /S /D /St 2147483647 >>] >>", extra,
            "/StructParents 2147483646")));
        const QString zero = work.filePath(QStringLiteral("cero.pdf"));
        QVERIFY(fixtures::write_file(s(zero), claiming_pdf({}, false, "/PageLabels << /Nums [0 << /S /D /St 0 >>] >>")));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        tramonel::merge_pdfs({s(input), s(input), s(zero)}, s(output));
        const support::QpdfObjects merged(output);
        const QJsonValue tree = merged.value(merged.root()[QStringLiteral("/StructTreeRoot")]);
        // Two keys for each of the two tagged inputs, numbered 0 to 3, so the next is 4. The third
        // input has no structure and adds none.
        QCOMPARE(tree[QStringLiteral("/ParentTreeNextKey")].toInt(), 4);
        const QJsonArray kids = merged.value(merged.root()[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        // Each page used the larger of its input's two keys, which becomes the second of that
        // input's new ones: 1 in the first copy and 3 in the second.
        QCOMPARE(merged.value(kids[0])[QStringLiteral("/StructParents")].toInt(), 1);
        QCOMPARE(merged.value(kids[1])[QStringLiteral("/StructParents")].toInt(), 3);
        const auto labels =
            support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/page_labels.js"), output}, 60000);
        // Each input's label range starts anew, so the largest start appears twice as it is and
        // nothing counts on from it. The start of 0 becomes 1.
        QCOMPARE(labels.out, QByteArray(R"(["2147483647","2147483647","1"])"));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        // A start no label can have is brought to the nearest one there can
        // be, and the inputs named: 0 and -5 become 1; one past 32 bits, kept
        // in the catalog as written, leaves that input numbered plainly.
        const QString huge = work.filePath(QStringLiteral("enorme.pdf"));
        QVERIFY(fixtures::write_file(s(huge), claiming_pdf({}, false, "/PageLabels << /Nums [0 << /S /D /St 2147483648 >>] >>")));
        const QString negative = work.filePath(QStringLiteral("negativo.pdf"));
        QVERIFY(fixtures::write_file(s(negative), claiming_pdf({}, false, "/PageLabels << /Nums [0 << /S /r /St -5 >>] >>")));
        // Removed so that what is read next can only come from the second merge.
        QFile::remove(output);
        const tramonel::MergeResult result = tramonel::merge_pdfs({s(input), s(zero), s(huge), s(negative)}, s(output));
        // The first file is not listed, as 2,147,483,647 is still a number a label can have. The
        // other three had to be changed, and they are named in the order they were given.
        QCOMPARE(result.page_label_inputs, (std::vector<std::string>{s(zero), s(huge), s(negative)}));
        const auto clamped =
            support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/page_labels.js"), output}, 60000);
        // The start of -5 belonged to a roman style, so it shows as "i", the roman 1. The number
        // past the limit shows as a plain "1".
        QCOMPARE(clamped.out, QByteArray(R"(["2147483647","1","1","i"])"));
    }

    // However many inputs, the arrays the merge builds stay far inside
    // PDF/A-1's limits (8,191 elements; 4,095 dictionary entries): the page
    // tree, the parent tree, the page labels, the attachments and the IDs
    // are balanced trees, as qpdf and every reader walk them.
    void large_merges_build_balanced_trees()
    {
        // Objects 7 to 10: the structure root with a parent tree and an ID tree, its one element,
        // an attachment's description and its data. Each input thus adds an entry to every kind of
        // tree the merge builds.
        const std::vector<std::string> extra = {
            "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [8 0 R]] >> /ParentTreeNextKey 1 /IDTree << /Names [(p) 8 0 R] >> >>",
            "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 /ID (p) >>",
            "<< /Type /Filespec /F (datos.csv) /UF (datos.csv) /EF << /F 10 0 R >> >>",
            "<< /Type /EmbeddedFile /Length 4 >>\nstream\ndato\nendstream"};
        QTemporaryDir work;
        const QString input = work.filePath(QStringLiteral("uno.pdf"));
        QVERIFY(fixtures::write_file(s(input), claiming_pdf({}, true,
            "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R /PageLabels << /Nums [0 << /S /r >>] >> "
            "/Names << /EmbeddedFiles << /Names [(datos.csv) 9 0 R] >> >>", extra, "/StructParents 0")));
        // More than 8,191, so a flat list with one item for each input would already be too long;
        // the name and number trees, with two items for each entry, would be past it at half as
        // many.
        const int copies = 9000;
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        tramonel::merge_pdfs(std::vector<std::string>(copies, s(input)), s(output));
        QCOMPARE(support::qpdf_page_count(output), copies);
        int largest_array = 0, largest_dictionary = 0;
        // Values still to be looked at are kept in a list of our own, so deep nesting uses no call
        // stack. References appear in qpdf's JSON as strings and are not followed, so the walk
        // ends although the objects point at each other.
        std::vector<QJsonValue> pending;
        const support::QpdfObjects merged(output);
        for (const QJsonValue& object : merged.all())
            pending.push_back(object);
        while (!pending.empty()) {
            const QJsonValue value = pending.back();
            pending.pop_back();
            if (value.isArray()) {
                largest_array = std::max(largest_array, static_cast<int>(value.toArray().size()));
                for (const QJsonValue& item : value.toArray())
                    pending.push_back(item);
            } else if (value.isObject()) {
                largest_dictionary = std::max(largest_dictionary, static_cast<int>(value.toObject().size()));
                for (const QJsonValue& item : value.toObject())
                    pending.push_back(item);
            }
        }
        // The message gives both sizes, so a failure tells which limit was passed and by how much.
        QVERIFY2(largest_array <= 8191 && largest_dictionary <= 4095, qPrintable(QStringLiteral("%1 %2").arg(largest_array).arg(largest_dictionary)));
        // Readers still find every part: the last page's label and key, the last attachment.
        const auto labels =
            support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/page_labels.js"), output}, 120000);
        // Each input has one page labelled in roman numbers from 1, so every label is "i". The end
        // of the list is the part that would be wrong if a node of the label tree were lost.
        QVERIFY2(labels.out.endsWith(R"("i","i"])"), labels.out.right(40).constData());
        const QString listed = QString::fromUtf8(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--list-attachments"), output}).out);
        // The first attachment keeps its name and the second becomes "(2)", so the last of 9,000
        // is "datos.csv (9000)". Finding it also shows that the names were made unique all the
        // way.
        QVERIFY(listed.contains(QStringLiteral("datos.csv (%1) ->").arg(copies)));
        const QString info = QString::fromUtf8(support::run_tool(QStringLiteral("pdfinfo"), {output}).out);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Tagged: +yes"))), qPrintable(info));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output}, 120000);
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
    }

    // The merged document claims only what it is: PDF/A level A only where
    // every input's structure went across with its pages; part 4 (PDF 2.0,
    // which the merged file is not) never, the user told which inputs were
    // PDF/A; a PDF/A-2 merge's layers in a configuration with a name.
    void pdfa_claims_are_only_what_the_output_is_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("claim");  // "1A", "1B"...; empty: none, and both inputs named
        QTest::addColumn<bool>("ua");        // PDF/UA-1 claimed, with the first input's title
        // These become objects 7 and 8 of the file: the structure root and one paragraph for the
        // page's marked text. The page takes part only if it has a /StructParents that leads into
        // the parent tree.
        const std::vector<std::string> structure = {
            "<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [8 0 R]] >> /ParentTreeNextKey 1 >>",
            "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>"};
        const std::string marked = "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R";
        auto pdf = [](const std::string& text) { return QByteArray::fromStdString(text); };
        const QByteArray tagged = pdf(claiming_pdf("1A", true, marked, structure, "/StructParents 0"));
        // Marked as tagged and with a key on its page, but the structure tree has no elements.
        // Level A asks for real structure, so the merged file may only claim level B.
        const QByteArray empty_tree = pdf(claiming_pdf("1A", true, marked, {"<< /Type /StructTreeRoot /K [] >>"}, "/StructParents 0"));
        // The reverse case: the tree is complete, but the page has no /StructParents, so nothing
        // leads from the page to its structure.
        const QByteArray unkeyed = pdf(claiming_pdf("1A", true, marked, structure));
        const std::string layer = "/OCProperties << /OCGs [7 0 R] /D << /Order [7 0 R] >> >>";
        const QByteArray layered = pdf(claiming_pdf("2B", false, layer, {"<< /Type /OCG /Name (Capa) >>"}));
        QTest::newRow("1A tagged, twice") << tagged << tagged << QStringLiteral("1A") << false;
        QTest::newRow("1A marked, its tree empty") << empty_tree << empty_tree << QStringLiteral("1B") << false;
        QTest::newRow("1A beside one whose pages name no structure") << tagged << unkeyed << QStringLiteral("1B") << false;
        // Part 4 is dropped both with and without a level, and then both inputs have to be named
        // in the result.
        QTest::newRow("4 without a level") << pdf(claiming_pdf("4", false)) << pdf(claiming_pdf("4", false)) << QString() << false;
        QTest::newRow("4F") << pdf(claiming_pdf("4F", false)) << pdf(claiming_pdf("4F", false)) << QString() << false;
        QTest::newRow("2B with layers") << layered << layered << QStringLiteral("2B") << false;
        // Builds a tagged file with a PDF/A claim, a PDF/UA part, or both. Leaving out the key
        // takes away the page's link to its structure and nothing else.
        auto ua = [&](const std::string& pdfa, const std::string& part, bool keyed = true) {
            return pdf(claiming_pdf(pdfa, true, marked, structure, keyed ? "/StructParents 0" : "", part));
        };
        QTest::newRow("1A and UA-1, twice") << ua("1A", "1") << ua("1A", "1") << QStringLiteral("1A") << true;
        // The merged file can only claim what both inputs claim, so one tagged input without
        // PDF/UA is enough to drop it, while level A stays.
        QTest::newRow("UA-1 beside one without it") << ua("1A", "1") << tagged << QStringLiteral("1A") << false;
        QTest::newRow("UA-1 whose pages name no structure") << ua("1A", "1") << ua("1A", "1", false) << QStringLiteral("1B") << false;
        // The title is taken from the first input. It has none here, so PDF/UA is not claimed
        // although the second input has one.
        QTest::newRow("UA-1 without a title") << ua("1A", "1 untitled") << ua("1A", "1") << QStringLiteral("1A") << false;
        // The two claims are judged apart: PDF/A-4 goes, PDF/UA-1 stays.
        QTest::newRow("UA-1 and PDF/A-4") << ua("4", "1") << ua("4", "1") << QString() << true;
        QTest::newRow("UA-1 alone") << ua("", "1") << ua("", "1") << QString() << true;
        QTest::newRow("UA-2") << ua("2A", "2") << ua("2A", "2") << QStringLiteral("2A") << false;
    }

    // An input whose own claim is false is not repeated: the merged file
    // claims nothing, and the input is named with the reason. One row for
    // each thing checked, each beside a sound input claiming the same.
    void false_claims_are_not_repeated_data()
    {
        QTest::addColumn<int>("part");        // PDF/A's part; 0: PDF/UA-1 alone
        QTest::addColumn<QString>("catalog");  // added to the catalog
        QTest::addColumn<QString>("resources");
        QTest::addColumn<QString>("ops");      // the page's content
        QTest::addColumn<QStringList>("extra");  // objects 9 and on
        QTest::addColumn<bool>("intent");
        QTest::addColumn<int>("why");          // the ClaimFlaw expected
        // In this test the font is object 8 and the extra objects begin at 9, as the maker in the
        // test below lays them out. The rows write their references to match.
        const QString font = QStringLiteral("/Font << /F1 8 0 R >>");
        const QString text = QStringLiteral("/P <</MCID 0>> BDC BT /F1 24 Tf 20 200 Td (Hola) Tj ET EMC");
        const QString helvetica = QStringLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const QString attached = QStringLiteral("/Names << /EmbeddedFiles << /Names [(anejo) 9 0 R] >> >>");
        // The description is object 9 and the data object 10, so this pair must be the whole of a
        // row's extra objects. The length counts characters, which equals bytes as long as the
        // text is plain ASCII.
        auto embedded = [](const QString& bytes) {
            return QStringList{QStringLiteral("<< /Type /Filespec /F (anejo) /EF << /F 10 0 R >> >>"),
                               QStringLiteral("<< /Type /EmbeddedFile /Length %1 >>\nstream\n%2\nendstream").arg(bytes.size()).arg(bytes)};
        };
        // Not a whole PDF, just the header and an uncompressed metadata stream that claims a part.
        // The rows below expect this to be enough for the merge to take an attachment as PDF/A.
        const QString pdfa_bytes = QStringLiteral("%PDF-1.4\n1 0 obj << /Type /Metadata >> stream\n<x pdfaid:part=\"1\"/>\nendstream");
        const int none = int(tramonel::ClaimFlaw::None);
        QTest::newRow("sound") << 1 << QString() << font << text << QStringList() << true << none;
        // The second font is listed in the page's resources but no text uses it. The row still
        // expects the flaw, so fonts are judged by what the resources name and not by what is
        // drawn.
        QTest::newRow("a font not embedded") << 1 << QString() << QStringLiteral("/Font << /F1 8 0 R /F2 9 0 R >>") << text
                                             << QStringList{helvetica} << true << int(tramonel::ClaimFlaw::FontNotEmbedded);
        // Object 9 is a form with a font of its own, object 10. The maker puts it on the page as
        // an annotation's appearance, so the fault can't be found by looking at the page's
        // resources alone.
        QTest::newRow("a font not embedded, in an appearance")
            << 2 << QString() << font << text
            << QStringList{QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font << /H 10 0 R >> >> /Length 0 >>\nstream\n\nendstream"),
                           helvetica}
            << true << int(tramonel::ClaimFlaw::FontNotEmbedded);
        QTest::newRow("no output intent") << 1 << QString() << font << text << QStringList() << false << int(tramonel::ClaimFlaw::NoOutputIntent);
        QTest::newRow("transparency, in part 1") << 1 << QString() << font + QStringLiteral(" /ExtGState << /G << /ca 0.5 >> >>") << text
                                                 << QStringList() << true << int(tramonel::ClaimFlaw::Transparency);
        // Blending is transparency as well, but PDF/A allows it from part 2 on, so the same kind
        // of entry that spoils part 1 is no flaw here.
        QTest::newRow("transparency, in part 2") << 2 << QString() << font + QStringLiteral(" /ExtGState << /G << /BM /Multiply >> >>") << text
                                                 << QStringList() << true << none;
        QTest::newRow("an attachment, in part 1") << 1 << attached << font << text << embedded(pdfa_bytes) << true
                                                  << int(tramonel::ClaimFlaw::Attachments);
        // Part 2 allows attachments that are PDF/A themselves, so the kind of file decides. Part 3
        // allows any file, and the same "hola" is no flaw there.
        QTest::newRow("an attachment not PDF/A, in part 2") << 2 << attached << font << text << embedded(QStringLiteral("hola")) << true
                                                            << int(tramonel::ClaimFlaw::Attachments);
        QTest::newRow("a PDF/A attachment, in part 2") << 2 << attached << font << text << embedded(pdfa_bytes) << true << none;
        QTest::newRow("any attachment, in part 3") << 3 << attached << font << text << embedded(QStringLiteral("hola")) << true << none;
        // Forms nested in forms as deep as a file may make them: read without
        // recursion, each once.
        QStringList chain;
        // Form i is object 9 + i and names the next one, 10 + i; the last names none. A reader
        // that called itself for each level would need 30,000 nested calls.
        for (int i = 0; i < 30000; ++i)
            chain << (i + 1 < 30000 ? QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X %1 0 R "
                                                     ">> >> /Length 0 >>\nstream\n\nendstream")
                                          .arg(10 + i)
                                    : QStringLiteral("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream"));
        QTest::newRow("forms nested 30,000 deep") << 2 << QString() << font + QStringLiteral(" /XObject << /X 9 0 R >>") << text << chain
                                                  << true << none;
        QTest::newRow("PDF/UA, no language") << 0 << QStringLiteral("/Lang ()") << font << text << QStringList() << true
                                             << int(tramonel::ClaimFlaw::NoLanguage);
        // The drawing is added behind the EMC that closes the paragraph, so the rectangle is
        // neither part of the structure nor marked as an artifact.
        QTest::newRow("PDF/UA, content outside the tags")
            << 0 << QStringLiteral("/Lang (es)") << font << text + QStringLiteral(" 0 0 10 10 re f") << QStringList() << true
            << int(tramonel::ClaimFlaw::UnmarkedContent);
        // The inline image is 4 pixels wide, 1 high and 8 bits deep, so its data is exactly 4
        // bytes: the letters EMC and a line break. Read as an operator, they would end the figure
        // too soon and leave what follows outside any mark, giving a flaw where there is none.
        QTest::newRow("PDF/UA, an image's bytes spelling EMC")
            << 0 << QStringLiteral("/Lang (es)") << font
            << QStringLiteral("/Figure <</MCID 0>> BDC q 9 0 0 9 0 0 cm BI /W 4 /H 1 /CS /G /BPC 8 ID EMC\nEI Q EMC /Artifact BMC 0 0 1 1 re f EMC")
            << QStringList() << true << none;
    }

    void false_claims_are_not_repeated()
    {
        QFETCH(int, part);
        QFETCH(QString, catalog);
        QFETCH(QString, resources);
        QFETCH(QString, ops);
        QFETCH(QStringList, extra);
        QFETCH(bool, intent);
        QFETCH(int, why);
        // Lays out eight fixed objects: catalog, page tree, page, content, metadata, profile,
        // glyph and font, with the row's own from 9 on. Unlike claiming_pdf it lets a row replace
        // the page's resources and content and leave out the output intent.
        auto claimant = [&](const QString& catalog_extra, const QString& res, const QString& content, const QStringList& more, bool with_intent) {
            const std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                                    "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" " +
                                    (part ? "pdfaid:part=\"" + std::to_string(part) + "\" pdfaid:conformance=\"B\"" : std::string("pdfuaid:part=\"1\"")) +
                                    "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
            // The page gets an annotation drawn by object 9 only if the row has exactly two extra
            // objects and the first is a form. That singles out the row about appearances; the
            // long chain of forms has far more, and attachments are no forms.
            std::vector<std::string> objects = {
                "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R " + s(catalog_extra) +
                    (with_intent ? " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R >>]" : "") +
                    " >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
                "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << " + s(res) + " >>" +
                    (more.size() == 2 && more[0].contains(QStringLiteral("/XObject")) ? " /Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /AP << /N 9 0 R >> >>]" : "") +
                    " >>",
                "<< /Length " + std::to_string(content.toUtf8().size()) + " >>\nstream\n" + s(content) + "\nendstream",
                "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream",
                profile_stream(), type3_glyph(), type3_font(7)};
            for (const QString& object : more)
                objects.push_back(s(object));
            return fixtures::make_raw_pdf(objects);
        };
        QTemporaryDir work;
        const QString sound = work.filePath(QStringLiteral("bueno.pdf")), tried = work.filePath(QStringLiteral("dudoso.pdf"));
        // The sound file has to be sound for the claim under test, and PDF/UA asks for a language.
        // A PDF/A row needs none.
        const QString language = part ? QString() : QStringLiteral("/Lang (es)");
        QVERIFY(fixtures::write_file(s(sound), claimant(language, QStringLiteral("/Font << /F1 8 0 R >>"),
                                                        QStringLiteral("/P <</MCID 0>> BDC BT /F1 24 Tf 20 200 Td (Hola) Tj ET EMC"), {}, true)));
        QVERIFY(fixtures::write_file(s(tried), claimant(catalog, resources, ops, extra, intent)));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The sound file goes first, so the doubtful one is checked as a later input, and a claim
        // already taken from the first must still be dropped.
        const tramonel::MergeResult result = tramonel::merge_pdfs({s(sound), s(tried)}, s(output));
        if (why == int(tramonel::ClaimFlaw::None)) {
            QVERIFY(result.false_claims.empty());
        } else {
            // One entry, for the doubtful file alone, with the flaw found and whether the false
            // claim was PDF/UA. This fails if the sound file is blamed as well.
            QCOMPARE(result.false_claims.size(), size_t(1));
            QCOMPARE(result.false_claims[0].path, s(tried));
            QCOMPARE(int(result.false_claims[0].why), why);
            QCOMPARE(result.false_claims[0].ua, part == 0);
        }
        const QString xmp = metadata_of(output);
        // For PDF/A the claim must be there exactly when no flaw is expected. For PDF/UA only the
        // absence after a flaw is checked; a sound row of that kind asks nothing of the metadata.
        if (part)
            QCOMPARE(xmp.contains(QStringLiteral("<pdfaid:part>")), why == int(tramonel::ClaimFlaw::None));
        else if (why != int(tramonel::ClaimFlaw::None))
            QVERIFY2(!xmp.contains(QStringLiteral("pdfuaid")), qPrintable(xmp));
        // The sound input's claim is not called false, and it is named only
        // as a PDF/A file whose claim the merged file could not keep.
        if (why != int(tramonel::ClaimFlaw::None) && part)
            QCOMPARE(result.pdfa_inputs, std::vector<std::string>{s(sound)});
        // A merged PDF/A-1 file that claims it is one, as Preflight judges it.
        if (why == int(tramonel::ClaimFlaw::None) && part == 1) {
            const QString verdict = support::preflight(output);
            QVERIFY2(verdict.contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(verdict));
        }
    }

    void pdfa_claims_are_only_what_the_output_is()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, claim);
        QFETCH(bool, ua);
        QTemporaryDir work;
        const QString one = work.filePath(QStringLiteral("uno.pdf")), two = work.filePath(QStringLiteral("dos.pdf"));
        QVERIFY(fixtures::write_file(s(one), first.toStdString()));
        QVERIFY(fixtures::write_file(s(two), second.toStdString()));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        const tramonel::MergeResult result = tramonel::merge_pdfs({s(one), s(two)}, s(output));
        // The metadata is read once, as text; the checks below look for whole elements, so a claim
        // written in another form would not count.
        const QString xmp = metadata_of(output);
        // PDF/UA: its identification, the title it asks for, shown as the
        // window's title, and (beside PDF/A) the schema PDF/A asks for.
        QCOMPARE(xmp.contains(QStringLiteral("<pdfuaid:part>1</pdfuaid:part>")), ua);
        if (ua) {
            // The title must be the first input's, with the character reference turned into ñ and
            // the ampersand still escaped. Unescaped, it would make the XML invalid.
            QVERIFY2(xmp.contains(QStringLiteral("<rdf:li xml:lang=\"x-default\">Informe &amp; anexo ñ</rdf:li>")), qPrintable(xmp));
            // The description of the pdfuaid names is expected only beside a PDF/A claim. A file
            // that claims PDF/UA alone must not carry it.
            QCOMPARE(xmp.contains(QStringLiteral("<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>")), !claim.isEmpty());
            const support::QpdfObjects merged(output);
            QCOMPARE(merged.root()[QStringLiteral("/ViewerPreferences")][QStringLiteral("/DisplayDocTitle")].toBool(), true);
        }
        if (claim.isEmpty()) {
            QVERIFY2(!xmp.contains(QStringLiteral("pdfaid:")), qPrintable(xmp));
            // In the row with PDF/UA alone the inputs never claimed PDF/A, so there is nobody to
            // name and the check on pdfa_inputs doesn't apply.
            if (!first.contains("pdfaid:part"))
                return;
            QCOMPARE(result.pdfa_inputs, std::vector<std::string>({s(one), s(two)}));
            return;
        }
        QVERIFY(result.pdfa_inputs.empty());
        // The claim is split as it was built: "1A" gives part 1 and conformance A.
        QVERIFY2(xmp.contains(QStringLiteral("<pdfaid:part>%1</pdfaid:part>").arg(claim.left(1))) &&
                     xmp.contains(QStringLiteral("<pdfaid:conformance>%1</pdfaid:conformance>").arg(claim.mid(1))),
                 qPrintable(xmp));
        // Level A includes what level B asks for, so the verdict for 1b must hold for the 1A rows
        // too.
        if (claim.startsWith(QLatin1Char('1'))) {
            const QString verdict = support::preflight(output);
            QVERIFY2(verdict.contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(verdict));
        }
        const support::QpdfObjects merged(output);
        const QJsonValue layers = merged.root()[QStringLiteral("/OCProperties")];
        // Only the row with layers has this entry. Its default configuration must have a name
        // although the inputs' had none, and the merge names it "Capas".
        if (!layers.isUndefined())
            QCOMPARE((layers.isString() ? merged.value(layers) : layers)[QStringLiteral("/D")][QStringLiteral("/Name")].toString(),
                     QStringLiteral("u:Capas"));
    }

    // Page labels go across for each input's range of pages, an input
    // without labels labelled with its plain page numbers, so that every
    // page keeps the label it showed; attached files go across, a name an
    // earlier input uses made unique.
    void labels_and_attachments_go_across()
    {
        // The first page is labelled in small roman numbers and the second starts a new range with
        // the prefix "A-" and the number 5, so its label is "A-5". Both kinds have to survive the
        // move to another place in the file.
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) /St 5 >>] >> "
            "/Names << /EmbeddedFiles << /Names [(datos.csv) 7 0 R] >> >> >>",
            "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Filespec /F (datos.csv) /UF (datos.csv) /EF << /F 8 0 R >> >>",
            "<< /Type /EmbeddedFile /Length 13 >>\nstream\nnombre;importe\nendstream"};
        QTemporaryDir work;
        const QString labelled = work.filePath(QStringLiteral("anexo.pdf"));
        QVERIFY(fixtures::write_file(s(labelled), fixtures::make_raw_pdf(objects)));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The file without labels goes first. Its pages need a range of their own, or the labels
        // of the next file could not begin at the third page.
        tramonel::merge_pdfs({s(a), s(labelled), s(labelled)}, s(output));

        // pdf.js's labels, as a viewer shows them.
        const auto labels =
            support::run_tool(QStringLiteral("node"), {QStringLiteral(TRAMONEL_TESTS_DIR "/readers/page_labels.js"), output}, 60000);
        // Two plain numbers for a.pdf and then "i" and "A-5" for each copy. Had the second copy
        // counted on from the first, it would show other numbers.
        QCOMPARE(labels.out, QByteArray(R"(["1","2","i","A-5","i","A-5"])"));
        const auto attachments = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--list-attachments"), output});
        QVERIFY2(attachments.out.contains("datos.csv ->") && attachments.out.contains("datos.csv (2) ->"), attachments.out.constData());
        // The data is asked for under the new name, which shows that the renamed entry leads to a
        // file and is not just a label in the list.
        const auto shown = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-attachment=datos.csv (2)"), output});
        QCOMPARE(shown.out, QByteArray("nombre;importe"));
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
        // Without labels or attachments in any input, none.
        tramonel::merge_pdfs({s(a), s(b)}, s(output));
        const QJsonObject root = support::QpdfObjects(output).root().toObject();
        QVERIFY(!root.contains(QStringLiteral("/PageLabels")) && !root.contains(QStringLiteral("/Names")));
    }

    // Tagged inputs give a tagged result: one structure tree holding each
    // input's tree in order; every /StructParents and /StructParent moved
    // on with its input's parent tree, so that each resolves; role maps and
    // IDs merged, a name that means something else renamed; the first
    // input's language the document's, another language kept on its
    // input's elements. An untagged input's keys are dropped, and the
    // result is marked tagged only when every input is.
    void tagged_inputs_stay_tagged()
    {
        // The page's text is paragraph 8 under key 0, and the link annotation is element 9 under
        // key 1, reached from the structure by an object reference. `role` decides what the
        // private name /Parrafo means, so two files can disagree about it.
        auto tagged = [](const std::string& lang, const std::string& role) {
            const std::string ops = "/P <</MCID 0>> BDC BT /F1 24 Tf 20 200 Td (Hola) Tj ET EMC";
            return fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /Lang (" + lang + ") /StructTreeRoot 6 0 R >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
                "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Annots [5 0 R] "
                "/Resources << /Font << /F1 10 0 R >> >> >>",
                "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
                "<< /Type /Annot /Subtype /Link /Rect [20 20 120 40] /Border [0 0 0] /StructParent 1 "
                "/A << /S /URI /URI (https://sede.example/) >> >>",
                "<< /Type /StructTreeRoot /K [7 0 R] /ParentTree << /Nums [0 [8 0 R] 1 9 0 R] >> /ParentTreeNextKey 2 "
                "/RoleMap << /Parrafo /" + role + " >> /IDTree << /Names [(p1) 8 0 R] >> >>",
                "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R] >>",
                "<< /Type /StructElem /S /Parrafo /P 7 0 R /Pg 3 0 R /K 0 /ID (p1) >>",
                "<< /Type /StructElem /S /Link /P 7 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 5 0 R >> >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        };
        QTemporaryDir work;
        const QString spanish = work.filePath(QStringLiteral("es.pdf")), english = work.filePath(QStringLiteral("en.pdf"));
        QVERIFY(fixtures::write_file(s(spanish), tagged("es-ES", "P")));
        QVERIFY(fixtures::write_file(s(english), tagged("en-GB", "H1")));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        // The untagged input is named: the result is not marked tagged for it.
        QCOMPARE(tramonel::merge_pdfs({s(spanish), s(english), s(a)}, s(output)).untagged_inputs, std::vector<std::string>({s(a)}));
        // No input is tagged here, so no tagging was lost by joining them and there is nothing to
        // tell the user.
        QVERIFY(tramonel::merge_pdfs({s(a), s(b)}, s(path(QStringLiteral("sin.pdf")))).untagged_inputs.empty());

        const support::QpdfObjects objects(output);
        const QJsonValue root = objects.root();
        QCOMPARE(root[QStringLiteral("/Lang")].toString(), QStringLiteral("u:es-ES"));
        QVERIFY(!root.toObject().contains(QStringLiteral("/MarkInfo")));  // a.pdf is not tagged
        const QJsonValue tree = objects.value(root[QStringLiteral("/StructTreeRoot")]);
        QCOMPARE(tree[QStringLiteral("/ParentTreeNextKey")].toInt(), 4);
        const QJsonArray nums = objects.value(tree[QStringLiteral("/ParentTree")])[QStringLiteral("/Nums")].toArray();
        QMap<int, QJsonValue> parents;
        // A number tree's list alternates key and value, so the loop goes in steps of two.
        for (qsizetype i = 0; i + 1 < nums.size(); i += 2)
            parents[nums[i].toInt()] = nums[i + 1];
        // Two keys from each tagged file, 0 and 1 from the first and 2 and 3 from the second, with
        // no gap and none for the untagged one.
        QCOMPARE(parents.keys(), QList<int>({0, 1, 2, 3}));
        // Both files use /Parrafo, the first for a paragraph and the second for a heading. The
        // first keeps the name and the second's becomes /Parrafo_2, still mapped to /H1.
        QCOMPARE(tree[QStringLiteral("/RoleMap")].toObject(),
                 QJsonObject({{QStringLiteral("/Parrafo"), QStringLiteral("/P")}, {QStringLiteral("/Parrafo_2"), QStringLiteral("/H1")}}));
        // Every page's and annotation's key resolves, to an element of its own input.
        const QJsonArray kids = objects.value(root[QStringLiteral("/Pages")])[QStringLiteral("/Kids")].toArray();
        QCOMPARE(kids.size(), 4);
        for (int p = 0; p < 4; ++p) {
            const QJsonValue page = objects.value(kids[p]);
            if (p >= 2) {
                QVERIFY(!page.toObject().contains(QStringLiteral("/StructParents")));  // the untagged input's
                continue;
            }
            const int key = page[QStringLiteral("/StructParents")].toInt();
            // Page 0 has key 0 and page 1 has key 2: the input's own key 0, moved on by the two
            // keys in front of it. The annotation's key 1 becomes 1 and 3 in the same way.
            QCOMPARE(key, 2 * p);
            const QJsonValue paragraph = objects.value(parents[key].toArray()[0]);
            // The key leads to the paragraph of the same input: under its renamed role for the
            // second file, and with its ID made unique, since both files called it p1.
            QCOMPARE(paragraph[QStringLiteral("/S")].toString(), p == 0 ? QStringLiteral("/Parrafo") : QStringLiteral("/Parrafo_2"));
            QCOMPARE(paragraph[QStringLiteral("/ID")].toString(), p == 0 ? QStringLiteral("u:p1") : QStringLiteral("u:p1_2"));
            QCOMPARE(paragraph[QStringLiteral("/Pg")], kids[p]);
            const QJsonValue link = page[QStringLiteral("/Annots")].toArray()[0];
            const int annot_key = objects.value(link)[QStringLiteral("/StructParent")].toInt();
            QCOMPARE(annot_key, 2 * p + 1);
            // Goes full circle: from the annotation to its key, through the parent tree to the
            // link element, and back by the object reference to the same annotation.
            QCOMPARE(objects.value(parents[annot_key])[QStringLiteral("/K")][QStringLiteral("/Obj")], link);
        }
        const QJsonArray top = tree[QStringLiteral("/K")].toArray();
        QCOMPARE(top.size(), 2);
        // The document's language is already the first input's, so its element needs none. The
        // second input's differs and has to be written on its own top element, or its text would
        // be read as Spanish.
        QVERIFY(!objects.value(top[0]).toObject().contains(QStringLiteral("/Lang")));
        QCOMPARE(objects.value(top[1])[QStringLiteral("/Lang")].toString(), QStringLiteral("u:en-GB"));
        // The top elements must hang from the merged root, not from the root of the file they came
        // from.
        QCOMPARE(objects.value(top[1])[QStringLiteral("/P")], root[QStringLiteral("/StructTreeRoot")]);
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);

        // A structure nested deeper than any real document goes across
        // whole, every level of it; a structure element whose /Pg names a
        // page outside the page tree brings in no page (no orphan, no
        // second page tree): that /Pg is dropped.
        std::vector<std::string> deep = {
            "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /StructTreeRoot /K [7 0 R] /ParentTree << /Nums [0 [7 0 R]] >> /ParentTreeNextKey 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"};
        // Element number `level` is object level + 7 and names level + 8 as its kid. The last
        // would point past the end of the file, so it is replaced by a paragraph that names the
        // stray page.
        const int levels = 3000;
        for (int level = 0; level < levels; ++level)
            deep.push_back("<< /Type /StructElem /S /Div /Pg 3 0 R /K [" + std::to_string(level + 8) + " 0 R] >>");
        deep.back() = "<< /Type /StructElem /S /P /Pg 6 0 R /K 0 >>";
        const QString nested = work.filePath(QStringLiteral("anidado.pdf"));
        QVERIFY(fixtures::write_file(s(nested), fixtures::make_raw_pdf(deep)));
        tramonel::merge_pdfs({s(nested), s(nested)}, s(output));
        const support::QpdfObjects carried(output);
        QVERIFY(carried.root().toObject().contains(QStringLiteral("/MarkInfo")));
        const QJsonValue carried_pages = carried.value(carried.root()[QStringLiteral("/Pages")]);
        QCOMPARE(carried_pages[QStringLiteral("/Kids")].toArray().size(), 2);
        QCOMPARE(support::qpdf_page_count(output), 2);
        // Counts every object in the file, not just those the page tree leads to, because a page
        // brought in by mistake would be an orphan that no page count shows.
        int pages_nodes = 0, page_objects = 0;
        for (const QJsonValue& object : carried.all()) {
            const QString type = object[QStringLiteral("value")][QStringLiteral("/Type")].toString();
            pages_nodes += type == QStringLiteral("/Pages");
            page_objects += type == QStringLiteral("/Page");
        }
        QCOMPARE(pages_nodes, 1);
        QCOMPARE(page_objects, 2);
        for (int input = 0; input < 2; ++input) {
            QJsonValue element = carried.value(carried.value(carried.root()[QStringLiteral("/StructTreeRoot")])[QStringLiteral("/K")][input]);
            int depth = 1;
            // The depth starts at 1 for the top element and grows with each division passed. 2,999
            // divisions and the paragraph make 3,000, so a single level lost in either copy is
            // seen.
            for (; element[QStringLiteral("/S")].toString() == QStringLiteral("/Div"); ++depth) {
                // Each copy's elements must name that copy's own page. Pointing both at the first
                // page would leave the nesting whole but the structure wrong.
                QCOMPARE(element[QStringLiteral("/Pg")], carried_pages[QStringLiteral("/Kids")][input]);
                element = carried.value(element[QStringLiteral("/K")][0]);
            }
            QCOMPARE(depth, levels);
            QCOMPARE(element[QStringLiteral("/S")].toString(), QStringLiteral("/P"));
            // Dropped may mean that the key is gone or that its value is null. PDF treats the two
            // alike.
            QVERIFY(!element.toObject().contains(QStringLiteral("/Pg")) || element[QStringLiteral("/Pg")].isNull());
        }
        const auto deep_check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), output});
        QVERIFY2(deep_check.exit_code == 0, deep_check.out.constData() + deep_check.err);

        // Every input tagged: the result is, as poppler reads it.
        tramonel::merge_pdfs({s(spanish), s(english)}, s(output));
        const QString info = QString::fromUtf8(support::run_tool(QStringLiteral("pdfinfo"), {output}).out);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Tagged: +yes"))), qPrintable(info));
        const QString structure = QString::fromUtf8(support::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-struct"), output}).out);
        // Each of the two files has one Document element and one Link, so poppler must list two of
        // each when it walks the merged tree.
        QCOMPARE(structure.count(QStringLiteral("Document")), 2);
        QCOMPARE(structure.count(QStringLiteral("Link")), 2);
    }

    // A role renamed because an earlier input means something else by it
    // is renamed along the chains of its own role map too: a paragraph
    // (/A -> /B -> /P) stays a paragraph beside an input whose /B is a heading.
    void role_map_chains_keep_their_meaning()
    {
        // Builds on claiming_pdf without any claim: the structure root is object 7 and its one
        // element object 8. Only the role map and the element's own role change between the two
        // files.
        auto tagged = [](const std::string& role_map, const std::string& role) {
            return claiming_pdf({}, true, "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R",
                                {"<< /Type /StructTreeRoot /K [8 0 R] /ParentTree << /Nums [0 [8 0 R]] >> /ParentTreeNextKey 1 /RoleMap " +
                                     role_map + " >>",
                                 "<< /Type /StructElem /S /" + role + " /P 7 0 R /Pg 3 0 R /K 0 >>"},
                                "/StructParents 0");
        };
        QTemporaryDir work;
        const QString heading = work.filePath(QStringLiteral("titulo.pdf")), paragraph = work.filePath(QStringLiteral("parrafo.pdf"));
        QVERIFY(fixtures::write_file(s(heading), tagged("<< /B /H1 >>", "B")));
        // The second file's /B means a paragraph, while the first file's means a heading, so the
        // second's has to be renamed. /A doesn't clash, but its entry leads to /B, and left as it
        // was it would now end at the heading.
        QVERIFY(fixtures::write_file(s(paragraph), tagged("<< /A /B /B /P >>", "A")));
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        tramonel::merge_pdfs({s(heading), s(paragraph)}, s(output));
        const support::QpdfObjects merged(output);
        const QJsonObject roles = merged.value(merged.root()[QStringLiteral("/StructTreeRoot")])[QStringLiteral("/RoleMap")].toObject();
        // What each input's element resolves to, through the merged map.
        auto resolve = [&](QString role) {
            for (int step = 0; step < 10 && roles.contains(role); ++step)
                role = roles[role].toString();
            return role;
        };
        const QJsonArray top = merged.value(merged.root()[QStringLiteral("/StructTreeRoot")])[QStringLiteral("/K")].toArray();
        QCOMPARE(top.size(), 2);
        QCOMPARE(resolve(merged.value(top[0])[QStringLiteral("/S")].toString()), QStringLiteral("/H1"));
        // The names in between are left open. What counts is where the chain ends: /H1 for the
        // first file's element and /P for the second's.
        QCOMPARE(resolve(merged.value(top[1])[QStringLiteral("/S")].toString()), QStringLiteral("/P"));
    }

    void corpus_pages_look_the_same()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTemporaryDir work;
        // Real files, each merged with itself, so names, forms and layers all meet a second copy
        // of themselves. Nothing here knows what a file contains; the comparison with its source
        // is the whole check.
        for (const QString& folder : {QStringLiteral("/pdf-forms/"), QStringLiteral("/pdf/")}) {
            for (const QString& name : QDir(corpus + folder).entryList({QStringLiteral("*.pdf")})) {
                const QString input = corpus + folder + name;
                const QString out = work.filePath(name);
                try {
                    tramonel::merge_pdfs({s(input), s(input)}, s(out));
                } catch (const tramonel::Error&) {
                    continue;  // damaged or locked inputs: covered above
                }
                verify_pages_look_the_same({input, input}, out);
                const auto run = support::run_tool(QStringLiteral("/usr/bin/python3"),
                                                   {QStringLiteral(TRAMONEL_TESTS_DIR "/check_merge.py"), out, input, input});
                // The file's name goes in front of the script's output, since one test runs over
                // many files and the text alone would not tell which one failed.
                QVERIFY2(run.exit_code == 0, qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(run.out)));
            }
        }
    }

    void corpus_files()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        const QString pdfs = corpus + QStringLiteral("/pdf/");
        const QString out = path(QStringLiteral("corpus.pdf"));
        // A plain file followed by two encrypted ones that open without asking for a password.
        // Their pages, 1, 30 and 2, must all be there.
        tramonel::merge_pdfs({s(pdfs + "minimal.pdf"), s(pdfs + "c-decrypt-with-user.pdf"), s(pdfs + "encrypted-with-images.pdf")},
                             s(out));
        QCOMPARE(support::qpdf_page_count(out), 1 + 30 + 2);
        // These files must be refused, each one given alone, so the message can only be about that
        // file. Its name has to appear in quotes, while the reason may differ from one to the
        // next.
        for (const char* name : {"needs-password.pdf", "truncated.pdf", "not-a-pdf.pdf"}) {
            try {
                tramonel::merge_pdfs({s(pdfs + name)}, s(out));
                QFAIL(name);
            } catch (const tramonel::Error& e) {
                QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("«%1»").arg(QLatin1String(name))), e.what());
            }
        }
    }
};

// The main function is made without a graphical application, so the tests run where there is no
// display. The class is declared in a source file, so the code generated for its Q_OBJECT has to
// be included after it.
QTEST_GUILESS_MAIN(TestMerge)
#include "test_merge.moc"
