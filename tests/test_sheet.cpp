// The spreadsheet print-layout rewrite, checked with Python's zipfile and
// openpyxl (tests/check_xlsx.py), with a raw read of the ZIP headers
// (tests/check_zip.py) and in other programs' readers
// (tests/check_readers.py), on workbooks saved by Excel and on small packages
// of our own.

#include "panel_converter.h"
#include "pdf_fixtures.h"
#include "test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The sheet parts and the expected namespace declarations are built by splicing this string in, so
// it has to stay the same for default and prefixed elements alike.
const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds a .rels part from triples of id, type and target. The type is appended to type_base, so
// "worksheet" becomes the full relationship type address. Values go in unescaped and must already
// be valid inside an XML attribute. An empty list gives a Relationships element without children.
std::string relationships(const std::string& type_base, const std::vector<std::array<std::string, 3>>& rels)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : rels)
        xml += "<Relationship Id=\"" + id + "\" Type=\"" + type_base + type + "\" Target=\"" + target + "\"/>";
    return xml + "</Relationships>";
}

// A workbook with three worksheets written three different ways and a chart
// sheet between them. `strict` uses the strict OOXML relationship types.
Entries workbook(bool strict = false)
{
    // Strictness changes the relationship types and nothing else: the XML namespaces in the parts
    // stay main_ns and rel_ns in both variants.
    const std::string base = strict ? "http://purl.oclc.org/ooxml/officeDocument/relationships/"
                                    : "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The order of the entries is part of the contract, because tests pick them by index: 0 is the
    // content types, 2 the workbook, 3 its relationships, 4 to 6 the three worksheets. A new part
    // belongs at the end, or those indexes have to move with it.
    Entries e;
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    e.push_back({"[Content_Types].xml",
                 "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
                 "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml + "sheet.main+xml\"/>"
                 "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + sml + "worksheet+xml\"/>"
                 "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + sml + "worksheet+xml\"/>"
                 "<Override PartName=\"/xl/worksheets/sheet3.xml\" ContentType=\"" + sml + "worksheet+xml\"/>"
                 "<Override PartName=\"/xl/chartsheets/sheet1.xml\" ContentType=\"" + sml + "chartsheet+xml\"/></Types>"});
    e.push_back({"_rels/.rels", relationships(base, {{"rId1", "officeDocument", "xl/workbook.xml"}})});
    // Tab order, sheetId and part number disagree on purpose: the chart sheet stands second but
    // has sheetId 4 and rId4. A sheet can be reached correctly by following its r:id through the
    // relationships, not by counting.
    e.push_back({"xl/workbook.xml",
                 "<?xml version=\"1.0\"?><workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns + "\"><sheets>"
                 "<sheet name=\"Ventas\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Gráfico\" sheetId=\"4\" r:id=\"rId4\"/>"
                 "<sheet name=\"Vacía\" sheetId=\"2\" r:id=\"rId2\"/><sheet name=\"Prefijos\" sheetId=\"3\" r:id=\"rId3\"/>"
                 "</sheets></workbook>"});
    // The three worksheet targets use three legal spellings: relative to xl/, absolute from the
    // package root, and with dot segments. The last one resolves to xl/worksheets/sheet3.xml, so a
    // plain string join would miss the ZIP entry.
    e.push_back({"xl/_rels/workbook.xml.rels",
                 relationships(base, {{"rId1", "worksheet", "worksheets/sheet1.xml"},
                                      {"rId2", "worksheet", "/xl/worksheets/sheet2.xml"},
                                      {"rId3", "worksheet", "./worksheets/../worksheets/sheet3.xml"},
                                      {"rId4", "chartsheet", "chartsheets/sheet1.xml"}})});
    // Portrait, wide margins, printer settings and a paper size to keep.
    e.push_back({"xl/worksheets/sheet1.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + main_ns +
                     "\" xmlns:r=\"" + rel_ns + "\"><sheetPr codeName=\"Hoja1\"><tabColor rgb=\"FFFF0000\"/></sheetPr>"
                     "<dimension ref=\"A1:B2\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f></c></row>"
                     "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a &lt;sheetData&gt; &amp; más</t></is></c></row></sheetData>"
                     "<printOptions gridLines=\"1\"/><pageMargins left=\"1\" right=\"1\" top=\"1.5\" bottom=\"1.5\" header=\"0.7\" footer=\"0.7\"/>"
                     "<pageSetup paperSize=\"9\" orientation=\"portrait\" fitToWidth=\"3\" r:id=\"rId1\"/>"
                     "<headerFooter><oddHeader>&amp;CTítulo</oddHeader></headerFooter><drawing r:id=\"rId2\"/></worksheet>"});
    // Nothing but empty cell data.
    e.push_back({"xl/worksheets/sheet2.xml", "<worksheet xmlns=\"" + main_ns + "\"><sheetData/><tableParts count=\"0\"/></worksheet>"});
    // A prefixed namespace, a self-closing sheetPr, comments and a tail of
    // other elements; the cell data's end tag written inside a comment, a
    // processing instruction and a cell's CDATA, which end nothing.
    e.push_back({"xl/worksheets/sheet3.xml",
                 "<?xml version=\"1.0\"?><!-- hoja <x:sheetData> --><x:worksheet xmlns:x=\"" + main_ns + "\"><x:sheetPr filterMode=\"0\"/>"
                 "<x:sheetData>\n<!-- </x:sheetData> --><?nota </x:sheetData> ?><x:row r=\"1\"><x:c r=\"A1\"><x:v>3</x:v></x:c>"
                 "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t><![CDATA[</x:sheetData >]]></x:t></x:is></x:c></x:row>\n</x:sheetData><x:mergeCells count=\"1\">"
                 "<x:mergeCell ref=\"A1:B1\"/></x:mergeCells><!-- <x:pageSetup/> --><x:rowBreaks count=\"0\"/></x:worksheet>"});
    // The chart sheet has a sheetPr, margins and a portrait page set-up much like a worksheet's,
    // but under another root element and relationship type.
    e.push_back({"xl/chartsheets/sheet1.xml", "<chartsheet xmlns=\"" + main_ns + "\"><sheetPr/><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/><pageSetup orientation=\"portrait\"/></chartsheet>"});
    e.push_back({"xl/chartsheets/_rels/sheet1.xml.rels", relationships(base, {})});
    // Eight signature bytes followed by 3000 filler bytes stand in the package as a binary part of
    // 3008 bytes, which the rewrite has to carry along although it is not XML.
    e.push_back({"xl/media/imagen.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x')});
    return e;
}

// Renames a part, and every mention of it in the other parts.
Entries renamed(Entries e, const std::string& from, const std::string& to)
{
    // The part after the last slash is what gets searched for. Without a slash, rfind gives npos,
    // and npos + 1 wraps to 0, so the whole name is used.
    const std::string from_file = from.substr(from.rfind('/') + 1);
    const std::string to_file = to.substr(to.rfind('/') + 1);
    // Mentions are matched by file name because targets spell the folder in different ways. The
    // name must therefore belong to a single part: sheet2.xml does, while sheet1.xml exists under
    // both worksheets and chartsheets and would have both sets of mentions changed.
    for (auto& [name, data] : e) {
        if (name == from)
            name = to;
        // The search resumes after the inserted name, so a new name that contains the old one is
        // not replaced again without end.
        for (size_t at = data.find(from_file); at != std::string::npos; at = data.find(from_file, at + to_file.size()))
            data.replace(at, from_file.size(), to_file);
    }
    return e;
}

// Sets the process's time zone (for libzip's time conversions) until destroyed.
struct TimeZone {
    // Changing TZ is not enough by itself: tzset makes the C library read the variable again
    // before the next conversion.
    explicit TimeZone(const char* zone)
    {
        qputenv("TZ", zone);
        tzset();
    }
    // TZ is removed, not put back to an earlier value, so two of these must not be alive at once:
    // the inner one would take the outer one's zone away.
    ~TimeZone()
    {
        qunsetenv("TZ");
        tzset();
    }
};

// Replaces one entry of a workbook's entries.
Entries with(Entries e, const std::string& name, const std::string& data)
{
    // A name that matches no entry leaves the list as it was and reports nothing, so callers must
    // spell it exactly as workbook() does. Position is kept, which keeps the indexes valid.
    for (auto& [n, d] : e)
        if (n == name)
            d = data;
    return e;
}

}  // namespace

using support::bytes_of;

// Most tests follow one path: write a package into a temporary folder, run prepare on it, then
// look at what was printed, at the file's bytes or at single parts taken out with unzip. Silence
// on output means the workbook was rewritten; a warning means it was refused and must be
// unchanged. QTest runs initTestCase first and calls a slot named with _data to fill the table for
// the test of the same name.
class TestSheet : public QObject {
    Q_OBJECT

private:
    // Runs the preparation as the conversion does; returns what it printed.
    static QByteArray prepare(const QString& file, QByteArray* errors = nullptr)
    {
        QByteArray err;
        QByteArray out;
        // The two captures are nested so that one call yields both streams: the inner one takes
        // stream 1, the outer one stream 2. Swallowed error text goes unnoticed when the caller
        // passes no errors pointer.
        err = support::output_of(2, [&] { out = support::output_of(1, [&] { ConverterFrame::prepare_excel_page_setup(file); }); });
        if (errors)
            *errors = err;
        return out;
    }

    // What the two checks find wrong: the print settings and the rest of
    // the workbook (check_xlsx.py), and the package's headers against the
    // original's (check_zip.py).
    static QString check(const QString& original, const QString& rewritten)
    {
        QString problems;
        // The scripts take their arguments in opposite orders: check_xlsx.py wants the original
        // first, check_zip.py the rewritten file first. Both run even if the first one complains,
        // so a failed test shows the findings of both.
        for (const char* script : {"/check_xlsx.py", "/check_zip.py"}) {
            const QStringList args = QString::fromLatin1(script) == QLatin1String("/check_zip.py") ? QStringList{rewritten, original}
                                                                                                 : QStringList{original, rewritten};
            const auto run = support::run_tool(QStringLiteral("/usr/bin/python3"),
                                               QStringList{QStringLiteral(TRAMONEL_TESTS_DIR) + QLatin1String(script)} + args);
            if (run.exit_code != 0)
                problems += QString::fromUtf8(run.out + run.err);
        }
        return problems;
    }

    // Given one package and no original, the script judges the headers by themselves; the
    // comparison made in check() needs the second argument.
    static support::ToolRun check_zip(const QString& package)
    {
        return support::run_tool(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TRAMONEL_TESTS_DIR "/check_zip.py"), package});
    }


private slots:
    // The paper of a new page set-up comes from the locale: pin it.
    void initTestCase() { qputenv("LC_ALL", "C"); }

    // Each row runs the whole test once, with workbook() built from one or the other family of
    // relationship types.
    void rewrites_only_the_print_settings_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::newRow("transitional") << false;
        QTest::newRow("strict") << true;
    }

    void rewrites_only_the_print_settings()
    {
        QFETCH(bool, strict);
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("original.xlsx"));
        const QString file = dir.filePath(QStringLiteral("libro.xlsx"));
        // The original is kept beside the working copy, since check() needs the state before the
        // rewrite to compare with.
        QVERIFY(fixtures::write_zip(original.toStdString(), workbook(strict)));
        QVERIFY(QFile::copy(original, file));
        // Owner read and write plus group read is a mode that a newly created file would not
        // normally get, so a rewrite that replaced the file without copying its permissions would
        // show below.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        QByteArray errors;
        QCOMPARE(prepare(file, &errors), QByteArray());
        QCOMPARE(errors, QByteArray());
        const QString problems = check(original, file);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        // The mask 0x7077 keeps the owner, group and other bits and drops the 0x0700 group, which
        // Qt fills with the current user's rights. What remains here is 0x4000 + 0x2000 + 0x0040 =
        // 0x6040.
        QCOMPARE(int(QFile::permissions(file) & 0x7077), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        // The exact listing also proves that no temporary file stays behind in the folder.
        QCOMPARE(support::folder_entries(dir.path()), QStringList({"libro.xlsx", "original.xlsx"}));

        // New elements use the part's own prefix, in the schema's order.
        const auto run = support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet3.xml")});
        const QByteArray sheet3 = run.out;
        // The self-closing sheetPr has to be opened to take a child, while its filterMode
        // attribute stays.
        QVERIFY2(sheet3.contains("<x:sheetPr filterMode=\"0\"><x:pageSetUpPr fitToPage=\"1\"/></x:sheetPr>"), sheet3.constData());
        // The pageSetup inside the comment must not count as an existing one, so both elements are
        // created, after mergeCells and before rowBreaks. Width 1 with height 0 means one page
        // across and as many down as needed.
        QVERIFY2(sheet3.contains("</x:mergeCells><!-- <x:pageSetup/> --><x:pageMargins left=\"0.25\" right=\"0.25\" top=\"0.5\" "
                                 "bottom=\"0.5\" header=\"0.3\" footer=\"0.3\"/><x:pageSetup paperSize=\"9\" "
                                 "orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/><x:rowBreaks"),
                 sheet3.constData());
        // Existing attributes stay.
        const QByteArray sheet1 =
            support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")}).out;
        // Values are changed in place: orientation turns to landscape and fitToWidth goes from 3
        // to 1, while paperSize and r:id keep their positions. The missing fitToHeight is added
        // after the last attribute.
        QVERIFY2(sheet1.contains("<pageSetup paperSize=\"9\" orientation=\"landscape\" fitToWidth=\"1\" r:id=\"rId1\" fitToHeight=\"0\"/>"),
                 sheet1.constData());
        // Header and footer distances that were already there survive; the 0.3 seen in sheet3 is
        // for margins created from nothing.
        QVERIFY(sheet1.contains("header=\"0.7\" footer=\"0.7\""));

        // Doing it again changes nothing more.
        const QByteArray once = bytes_of(file);
        // The second run starts from a file that already has the wanted settings. Comparing bytes,
        // not just contents, means that the ZIP headers and compressed data must come out the same
        // too.
        prepare(file);
        QVERIFY(check(original, file).isEmpty());
        QCOMPARE(bytes_of(file), once);
    }

    // The structural check reads what a lenient reader forgives: a package
    // of the shape libzip gives an entry whose size it is not told (a Zip64
    // field in the local header, "version needed" 4.5) fails it.
    void needless_zip64_fails_the_structural_check()
    {
        const auto run = check_zip(QStringLiteral(TRAMONEL_TESTS_DIR "/data/needless-zip64.xlsx"));
        // Python also ends with 1 on an uncaught exception, so the exit code alone would not tell
        // a finding from a crashed script. The two messages below do.
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.out.contains("xl/worksheets/sheet1.xml: local header has a Zip64 extra field"), run.out.constData());
        QVERIFY2(run.out.contains("xl/worksheets/sheet1.xml: version needed 45 (central) / 45 (local)"), run.out.constData());
    }

    // Every entry keeps its DOS time, whatever the time zone: here one the
    // clocks of Madrid skip (31 March 2024, 02:30). A part whose name is not
    // ASCII keeps its UTF-8 flag.
    void entries_keep_their_time_and_name_flag()
    {
        QTemporaryDir dir;
        const QString original = dir.filePath(QStringLiteral("original.xlsx"));
        const QString file = dir.filePath(QStringLiteral("horario.xlsx"));
        // DOS time packs the hour from bit 11, the minutes from bit 5 and two-second units below:
        // 02:30 is 4096 + 960 = 5056.
        const uint16_t time = (2 << 11) | (30 << 5);
        // DOS dates count years from 1980 in the bits from 9 up, then the month from bit 5 and the
        // day: 44, 3 and 31 give 22528 + 96 + 31 = 22655.
        const uint16_t date = ((2024 - 1980) << 9) | (3 << 5) | 31;
        {
            // The fixture is written under a zone without clock changes, where 02:30 on that day
            // exists.
            const TimeZone utc("UTC");
            QVERIFY(fixtures::write_zip(original.toStdString(), renamed(workbook(), "xl/worksheets/sheet2.xml", "xl/worksheets/hoja_año.xml"),
                                        time, date));
        }
        QVERIFY(QFile::copy(original, file));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        {
            // Under this zone a trip from DOS time to a time stamp and back cannot return 02:30,
            // because the clocks go from 02:00 straight to 03:00. The entry keeps its time only if
            // the fields survive without such a trip or it is corrected.
            const TimeZone madrid("Europe/Madrid");
            QCOMPARE(prepare(file), QByteArray());
        }
        const QString problems = check(original, file);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        const QByteArray listing = support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-l"), file}).out;
        // DOS fields carry no zone, so the listing shows them as stored. The same line also shows
        // that the accented name is still readable.
        QVERIFY2(listing.contains("2024-03-31 02:30   xl/worksheets/hoja_año.xml"), listing.constData());
    }

    // Each rewritten workbook, ours and Excel's, opens in other programs'
    // readers with the cell values of its original.
    void rewritten_workbooks_open_in_every_reader()
    {
        QTemporaryDir originals;
        QTemporaryDir rewritten;
        QVERIFY(fixtures::write_zip(originals.filePath(QStringLiteral("propio.xlsx")).toStdString(), workbook()));
        QVERIFY(fixtures::write_zip(originals.filePath(QStringLiteral("estricto.xlsx")).toStdString(), workbook(true)));
        const QString corpus = support::corpus_dir();
        // QFile::copy refuses to overwrite, so a corpus workbook named propio.xlsx or
        // estricto.xlsx would fail here instead of replacing ours.
        if (!corpus.isEmpty())
            for (const QString& name : QDir(corpus + QStringLiteral("/xlsx")).entryList({QStringLiteral("*.xlsx")}))
                QVERIFY(QFile::copy(corpus + QStringLiteral("/xlsx/") + name, originals.filePath(name)));
        // Originals and rewritten copies share file names across the two folders, which is how a
        // pair can be matched.
        for (const QString& name : QDir(originals.path()).entryList({QStringLiteral("*.xlsx")})) {
            const QString file = rewritten.filePath(name);
            QVERIFY(QFile::copy(originals.filePath(name), file));
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            if (!prepare(file).isEmpty())
                QVERIFY(QFile::remove(file));  // refused: nothing was written (checked elsewhere)
        }
        const auto run = support::run_tool(QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral(TRAMONEL_TESTS_DIR "/check_readers.py"), originals.path(), rewritten.path()},
                                           900000);
        QVERIFY2(run.exit_code == 0, (run.out + run.err).constData());
        // The skip comes after the readers have run, so our own two workbooks are tested even
        // without the corpus, and a failure there is reported first.
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent: only our own workbooks were read");
    }

    // A sheet that had no page set-up printed on the machine's paper: the
    // new one says which, since a page set-up without paperSize means US
    // Letter. That paper is libpaper's when its paperconf is installed (its
    // PAPERSIZE, else its PAPERCONF file), else the locale's. Each row sets
    // every source: the locale, libpaper's settings, and whether paperconf
    // can be found. One that had a page set-up keeps its paper, or its lack
    // of one.
    void new_page_setup_keeps_the_paper_of_the_machine_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("papersize");  // PAPERSIZE; "@name": PAPERCONF names a file saying name
        QTest::addColumn<bool>("paperconf");
        QTest::addColumn<QByteArray>("paper");
        // In the rows without paperconf, PAPERSIZE names the opposite paper from the one expected.
        // If the setting were read after all, this row would give 1 for letter instead of 9 for
        // A4.
        QTest::newRow("C, no paperconf") << QByteArray("C") << QByteArray("letter") << false << QByteArray("9");
        QTest::newRow("Spain, no paperconf") << QByteArray("es_ES.UTF-8") << QByteArray("letter") << false << QByteArray("9");
        QTest::newRow("United States, no paperconf") << QByteArray("en_US.UTF-8") << QByteArray("a4") << false << QByteArray("1");
        // Here locale and libpaper disagree and libpaper must win: Spain alone would give 9, the
        // letter setting gives 1.
        QTest::newRow("libpaper letter, Spain") << QByteArray("es_ES.UTF-8") << QByteArray("letter") << true << QByteArray("1");
        QTest::newRow("libpaper a4, United States") << QByteArray("en_US.UTF-8") << QByteArray("a4") << true << QByteArray("9");
        QTest::newRow("libpaper file a3, Spain") << QByteArray("es_ES.UTF-8") << QByteArray("@a3") << true << QByteArray("8");
        // An empty paper means that no paperSize attribute may be written at all, even though the
        // locale would have offered one.
        QTest::newRow("libpaper b5, Spain") << QByteArray("es_ES.UTF-8") << QByteArray("b5") << true << QByteArray();
    }

    void new_page_setup_keeps_the_paper_of_the_machine()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, papersize);
        QFETCH(bool, paperconf);
        QFETCH(QByteArray, paper);
        const QString locales = support::compiled_locales();
        // The C locale needs no compiled data, so its row still runs when localedef fails.
        if (locale != "C" && locales.isEmpty())
            QSKIP("localedef could not compile the locales");
        const QString installed = QStandardPaths::findExecutable(QStringLiteral("paperconf"));
        if (paperconf && installed.isEmpty())
            QSKIP("libpaper's paperconf is not installed (libpaper-utils; the test set-up installs it)");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("papel.xlsx"));
        // One workbook covers three cases: sheet2 has no page set-up, sheet1 has one with
        // paperSize 9, and sheet3 is replaced by one whose set-up names no paper.
        QVERIFY(fixtures::write_zip(file.toStdString(),
                                    with(workbook(), "xl/worksheets/sheet3.xml",
                                         "<worksheet xmlns=\"" + main_ns + "\"><sheetData/><pageSetup orientation=\"portrait\"/></worksheet>")));
        const QString papers = dir.filePath(QStringLiteral("papersize"));
        // The search path has to be saved before it is changed, as the unzip calls at the end of
        // the test depend on it.
        const QByteArray path = qgetenv("PATH");
        if (papersize.startsWith('@')) {
            // The row's text after the "@" becomes the file's content, so "@a3" writes "a3".
            // PAPERSIZE must be unset, or it would hide the file.
            QVERIFY(fixtures::write_file(papers.toStdString(), papersize.mid(1).toStdString() + "\n"));
            qunsetenv("PAPERSIZE");
        } else {
            // The file is a decoy here: a5 is a paper that no row expects, so reading it in place
            // of PAPERSIZE would show.
            QVERIFY(fixtures::write_file(papers.toStdString(), "a5\n"));  // PAPERSIZE comes first
            qputenv("PAPERSIZE", papersize);
        }
        qputenv("PAPERCONF", papers.toUtf8());
        // Without paperconf on the search path, as on a machine without libpaper-utils.
        if (!paperconf)
            qputenv("PATH", dir.path().toUtf8());
        // LOCPATH tells the C library where to find the locales compiled for the tests, which need
        // not be installed on the system.
        qputenv("LOCPATH", locales.toUtf8());
        qputenv("LC_ALL", locale);
        const QByteArray printed = prepare(file);
        // All variables are put back before the first comparison: a failing QCOMPARE returns from
        // the function at once and would otherwise leave the changed environment to the tests that
        // follow.
        qputenv("LC_ALL", "C");
        qunsetenv("LOCPATH");
        qunsetenv("PAPERSIZE");
        qunsetenv("PAPERCONF");
        qputenv("PATH", path);
        QCOMPARE(printed, QByteArray());

        auto sheet = [&](const char* name) {
            return support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QLatin1String(name)}).out;
        };
        // The pattern starts at the tag name, so the form without paperSize matches only if
        // orientation comes first, with no paper before it. For "8" it reads paperSize="8" and
        // then the orientation.
        const QByteArray setup = paper.isEmpty() ? QByteArray("<pageSetup orientation=\"landscape\"")
                                                 : "<pageSetup paperSize=\"" + paper + "\" orientation=\"landscape\"";
        QVERIFY2(sheet("xl/worksheets/sheet2.xml").contains(setup), sheet("xl/worksheets/sheet2.xml").constData());
        // sheet1 stays at 9 in each row, including those where the machine's paper is letter or
        // a3.
        QVERIFY(sheet("xl/worksheets/sheet1.xml").contains("<pageSetup paperSize=\"9\" orientation=\"landscape\""));
        QVERIFY2(sheet("xl/worksheets/sheet3.xml").contains("<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>"),
                 sheet("xl/worksheets/sheet3.xml").constData());
    }

    void workbooks_saved_by_excel()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTemporaryDir dir;
        int rewritten = 0;
        for (const QString& name : QDir(corpus + QStringLiteral("/xlsx")).entryList({QStringLiteral("*.xlsx")})) {
            const QString source = corpus + QStringLiteral("/xlsx/") + name;
            const QString file = dir.filePath(name);
            QVERIFY(QFile::copy(source, file));
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            const QByteArray printed = prepare(file);
            // A password-protected file, a text file, and a workbook that lists no sheet.
            if (name == QLatin1String("encryptAES.xlsx") || name == QLatin1String("not-a-workbook.xlsx") ||
                name == QLatin1String("BadWorkbook.xlsx")) {
                // These three files are refused, and the warning must name the file; the
                // comparison after it shows that the bytes were left alone.
                QVERIFY2(printed.startsWith("Aviso de pre-procesamiento: «" + name.toUtf8() + "»"), printed.constData());
                QCOMPARE(bytes_of(file), bytes_of(source));
                continue;
            }
            QVERIFY2(printed.isEmpty(), qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(printed)));
            QVERIFY2(check(source, file).isEmpty(), qPrintable(name + QStringLiteral(": ") + check(source, file)));
            ++rewritten;
        }
        // A minimum count keeps the test from passing on an empty or nearly empty folder, where
        // the loop would have had little to check.
        QVERIFY(rewritten >= 15);
    }

    // Part names are compared without regard to letter case, as Office
    // compares them: a relationship naming "SHEET1.xml" reaches sheet1.xml.
    void part_names_in_other_letters_are_found()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("libro.xlsx"));
        Entries e = workbook();
        std::string rels = e[3].second;
        // "worksheets/sheet1.xml" is 21 characters long, the length replaced. The ZIP entry keeps
        // its lower-case name, so relationship and entry now differ in case.
        rels.replace(rels.find("worksheets/sheet1.xml"), 21, "worksheets/SHEET1.xml");
        QVERIFY(fixtures::write_zip(file.toStdString(), with(e, "xl/_rels/workbook.xml.rels", rels)));
        QCOMPARE(prepare(file), QByteArray());
        const QByteArray sheet1 =
            support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/sheet1.xml")}).out;
        // The sheet was portrait in the fixture, so landscape proves that the part was found and
        // rewritten, not silently passed over.
        QVERIFY2(sheet1.contains("orientation=\"landscape\""), sheet1.constData());
    }

    void failures_leave_the_file_as_it_was_data()
    {
        QTest::addColumn<QByteArray>("bytes");       // the file's content; empty: a zip of `entries`
        QTest::addColumn<QString>("entries_case");  // which package to build
        QTest::addColumn<QString>("expected");

        // The last column is a fragment searched for within the warning, not the whole text.
        QTest::newRow("not a zip") << QByteArray("nombre;importe\n") << "" << "no es un libro de Excel válido: no es un paquete ZIP";
        QTest::newRow("password-protected (OLE)") << QByteArray::fromStdString(fixtures::encrypted_office_file()) << ""
                                                  << "está protegido con contraseña";
        QTest::newRow("no workbook") << QByteArray() << "no workbook" << "no es un libro de Excel válido";
        // The worksheet is cut after 400 bytes, so its root element is never closed.
        QTest::newRow("damaged worksheet XML") << QByteArray() << "damaged sheet" << "no es un libro de Excel válido";
        // The DOCTYPE with its entities takes the place of the 21-character XML declaration, which
        // is written again in front of it.
        QTest::newRow("entities in the workbook") << QByteArray() << "entities" << "declaración DTD";
        QTest::newRow("DTD in a worksheet") << QByteArray() << "sheet dtd" << "declaración DTD";
        // Adds 70 MiB of spaces after the root element of the workbook. White space there is legal
        // XML and compresses to very little, so the size once inflated is the one thing wrong with
        // the part.
        QTest::newRow("part inflating too far") << QByteArray() << "bomb" << "ocupa demasiado";
        // The sheet2 entry is erased while the workbook and its relationships still name it.
        QTest::newRow("missing sheet part") << QByteArray() << "missing sheet" << "falta la hoja";
        QTest::newRow("worksheet in UTF-16") << QByteArray() << "utf-16" << "una hoja está codificada en UTF-16";
        QTest::newRow("cell data under a second prefix") << QByteArray() << "second prefix"
                                                         << "otro prefijo del mismo espacio de nombres";
    }

    void failures_leave_the_file_as_it_was()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, entries_case);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("datos.xlsx"));
        // An empty case name marks the rows that bring raw bytes; the others start from a good
        // workbook and spoil one thing in it.
        if (entries_case.isEmpty()) {
            QVERIFY(fixtures::write_file(file.toStdString(), bytes.toStdString()));
        } else {
            Entries e = workbook();
            if (entries_case == QLatin1String("no workbook"))
                e = {e[0]};
            else if (entries_case == QLatin1String("damaged sheet"))
                e = with(e, "xl/worksheets/sheet1.xml", e[4].second.substr(0, 400));
            else if (entries_case == QLatin1String("entities"))
                e = with(e, "xl/workbook.xml",
                         "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + e[2].second.substr(21));
            else if (entries_case == QLatin1String("sheet dtd"))
                e = with(e, "xl/worksheets/sheet2.xml", "<!DOCTYPE worksheet SYSTEM \"file:///etc/passwd\">" + e[5].second);
            else if (entries_case == QLatin1String("bomb"))
                e = with(e, "xl/workbook.xml", e[2].second + std::string(70u << 20, ' '));
            else if (entries_case == QLatin1String("missing sheet"))
                e.erase(e.begin() + 5);
            else if (entries_case == QLatin1String("utf-16")) {
                // The byte order mark FF FE announces little-endian UTF-16. The sheet is pure
                // ASCII, so a zero byte after each character is a correct encoding: "<" becomes 3C
                // 00.
                std::string utf16 = "\xFF\xFE";
                for (const char c : e[5].second)
                    utf16 += std::string{c, '\0'};
                e = with(e, "xl/worksheets/sheet2.xml", utf16);
            } else if (entries_case == QLatin1String("second prefix")) {
                std::string sheet = e[6].second;
                // Binding y to the namespace that x already has leaves the document equivalent,
                // only spelled with two prefixes. The 13 characters replaced include the space
                // after the tag name.
                sheet.replace(sheet.find("<x:worksheet "), 13, "<x:worksheet xmlns:y=\"" + main_ns + "\" ");
                // The search starts at the root element because the comment before it also
                // contains "<x:sheetData>", which would be found first.
                sheet.replace(sheet.find("<x:sheetData>", sheet.find("<x:worksheet")), 13, "<y:sheetData>");
                // Searching from the end finds the real end tag; the look-alikes in the comment,
                // the processing instruction and the CDATA all come earlier.
                sheet.replace(sheet.rfind("</x:sheetData>"), 14, "</y:sheetData>");
                e = with(e, "xl/worksheets/sheet3.xml", sheet);
            }
            QVERIFY(fixtures::write_zip(file.toStdString(), e));
        }
        const QByteArray before = bytes_of(file);
        QByteArray errors;
        const QByteArray printed = prepare(file, &errors);
        QVERIFY2(printed.startsWith("Aviso de pre-procesamiento: «datos.xlsx»"), printed.constData());
        QVERIFY2(QString::fromUtf8(printed).contains(expected), printed.constData());
        // Together with the check on the last character, this requires exactly one line of output:
        // one warning per file, ended by its line break.
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.endsWith('\n'));
        QCOMPARE(errors, QByteArray());
        QCOMPARE(bytes_of(file), before);
        // A refusal may come after work has begun, so the listing makes sure that no half-written
        // file is left beside the original.
        QCOMPARE(support::folder_entries(dir.path()), QStringList({QStringLiteral("datos.xlsx")}));
    }

    void read_only_and_missing_files()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("solo-lectura.xlsx"));
        QVERIFY(fixtures::write_zip(file.toStdString(), workbook()));
        // On Unix a rename over a file needs write permission on the folder, not on the file, so
        // read-only mode alone would not stop a replacement. The refusal has to come from the
        // preparation itself.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = bytes_of(file);
        QCOMPARE(prepare(file), QByteArray("Aviso de pre-procesamiento: «solo-lectura.xlsx» es de solo lectura: no se "
                                           "cambió su diseño de impresión.\n"));
        QCOMPARE(bytes_of(file), before);
        QCOMPARE(support::folder_entries(dir.path()), QStringList({QStringLiteral("solo-lectura.xlsx")}));

        // Nothing was created under this name, so the missing file must produce its own message
        // and not the one for an invalid workbook.
        QCOMPARE(prepare(dir.filePath(QStringLiteral("falta.xlsx"))),
                 QByteArray("Aviso de pre-procesamiento: «falta.xlsx» no existe.\n"));
    }
};

// The generated main uses QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
