// The conversion panel with the real LibreOffice: documents from Word,
// PowerPoint and Excel become PDFs beside them, spreadsheets print landscape
// and one page wide, and a document LibreOffice cannot read is never "Éxito".

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "office_conversion.h"
#include "pdf_fixtures.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "test_support.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>


// A local HTTP server, on a thread of its own, that counts the requests it
// gets (and answers each with 404): what a conversion fetches.
class RequestCounter : public QThread {
public:
    // Setup runs in the test's thread and ends with start(). QVERIFY returns from the constructor
    // on failure, so if listen() fails, port stays 0 and the thread is never started.
    RequestCounter()
    {
        server.moveToThread(this);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
        // The server is the context object of the connection, so the lambda runs in the thread the
        // server was moved to, not in the test's thread, which is blocked in a conversion while
        // requests may arrive.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may find several connections waiting. The loop takes them until
            // nextPendingConnection() returns null, so none stays uncounted.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Counted when the connection is made, before a byte is read. A program that
                // merely connects and sends nothing is already caught.
                ++requests;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and thrown away, since whatever was asked gets the same
                    // answer. disconnectFromHost() closes only after the written bytes have gone
                    // out, so the client gets its 404 and does not sit waiting for a timeout.
                    socket->readAll();
                    socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
        // run() is not overridden, so the thread runs QThread's own event loop, and that loop is
        // what delivers the socket signals. Started last, once the port is known and the handler
        // connected.
        start();
    }
    ~RequestCounter() override
    {
        // The loop must have ended before the members go: the server is destroyed right after this
        // body, and its thread could otherwise still be handling a connection. quit() only asks
        // the loop to stop, wait() blocks until it has.
        quit();
        wait();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(path)); }

    // Atomic because the server's thread raises it while the test's thread reads it. It only
    // grows, so a check after the third document also covers the two before it.
    std::atomic<int> requests = 0;
    quint16 port = 0;

private:
    // Has no parent, because moveToThread() refuses an object that has one.
    QTcpServer server;
};

// Parts of an Office package: the content types of `overrides` and a root
// relationship to `main`.
std::vector<std::pair<std::string, std::string>> package(const std::string& main, const std::string& main_type,
                                                         std::vector<std::pair<std::string, std::string>> parts)
{
    // The two parts go in front of the caller's, so the content types are at index 0;
    // documents_come_out_tagged_with_bookmarks() relies on that to edit them. Only `main` gets a
    // type of its own here, every other XML part falls back to application/xml. `main` has no
    // leading slash: "word/document.xml" becomes the part name "/word/document.xml" and,
    // unchanged, the target of the root relationship.
    parts.insert(parts.begin(),
                 {{"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                   "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                   "ContentType=\"application/xml\"/><Override PartName=\"/" + main + "\" ContentType=\"" + main_type + "\"/></Types>"},
                  {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                                  "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                  "Target=\"" + main + "\"/></Relationships>"}});
    return parts;
}

// Relationships to external targets: (id, type, target).
std::string external_relationships(const std::vector<std::tuple<std::string, std::string, std::string>>& links)
{
    // Only the last piece of the type is passed: "image" becomes the full address ending in
    // /relationships/image. TargetMode="External" is what makes the target an address to fetch and
    // not a part inside the package. Ids and targets are pasted unescaped, so they must hold no
    // quotes, ampersands or angle brackets. An empty list gives an empty but well-formed element.
    std::string xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : links)
        xml += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
               "\" Target=\"" + target + "\" TargetMode=\"External\"/>";
    return xml + "</Relationships>";
}

// A picture whose image is linked (r:link), not embedded, in DrawingML.
std::string linked_picture(const std::string& prefix, const std::string& rid)
{
    // The same picture serves the three formats, with the prefix "pic", "xdr" or "p". The XML
    // around it must declare that prefix and "a"; "r" is declared here on the blip. The size is in
    // EMU, 12700 to a point, so 952500 makes a square of 75 points.
    const std::string p = prefix;
    // PresentationML wants an nvPr element inside nvPicPr, which the other two schemas do not
    // have, hence the exception for "p".
    return "<" + p + ":pic><" + p + ":nvPicPr><" + p + ":cNvPr id=\"2\" name=\"imagen\"/><" + p + ":cNvPicPr/>" +
           (p == "p" ? "<p:nvPr/>" : "") + "</" + p + ":nvPicPr><" + p +
           ":blipFill><a:blip xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:link=\"" + rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></" + p + ":blipFill><" + p +
           ":spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"952500\" cy=\"952500\"/></a:xfrm><a:prstGeom prst=\"rect\"/></" + p +
           ":spPr></" + p + ":pic>";
}

// QtTest calls the private slots in the order they are declared, each with the rows of its _data
// companion when it has one. Most slots follow one path: write a document, drive the window
// through convert(), then judge the PDF beside the document with outside tools such as pdfinfo,
// pdffonts and qpdf, and not with the program's own view of it. The window, the home and the
// working folder are shared by the slots, so what one leaves behind is there for the next.
class TestLibreOffice : public QObject {
    Q_OBJECT

private:
    // Serves as HOME for this process and the programs it starts. It also holds the separate
    // profile of the direct PDF/A exports.
    QTemporaryDir home;
    // Shared by the slots and emptied only when the test object goes, so each document needs a
    // name no other slot uses. A PDF left over from an earlier conversion would make a check on
    // "the PDF beside it" look at the wrong file.
    QTemporaryDir dir;
    // Null until initTestCase() has found LibreOffice and set HOME. convert() uses it without a
    // check, so it can only be called from slots that run after that.
    std::unique_ptr<MainDashboard> window;

    // Runs the panel on `file`; returns the box the conversion showed. A
    // document that cannot be used is also said when it is chosen, in a
    // warning of its own before that box.
    dialogs::ShownBox convert(const QString& file)
    {
        // The count below allows one box at most before the run, so the recording has to start
        // afresh for each call; a box kept from the conversion before would be counted as part of
        // this one.
        dialogs::reset_script();
        dialogs::set_recording(true);
        // The buttons are found by object name. findChild() returns null for a name that is not
        // there, so renaming one of them in the window crashes every slot that comes through here.
        window->findChild<QPushButton*>(QStringLiteral("btn_converter"))->click();
        // The answer to the file dialog has to be in place before the click, because the dialog is
        // asked for during click() itself.
        dialogs::set_next_file_names({file});
        window->findChild<QPushButton*>(QStringLiteral("btn_select"))->click();
        // A snapshot of what choosing the file showed, so that a warning given at that point is
        // not taken for the result of the run.
        const auto at_choice = dialogs::recorded_boxes();
        window->findChild<QPushButton*>(QStringLiteral("btn_run"))->click();
        // Read as soon as click() returns: this relies on the conversion having shown its box by
        // then, without a further turn of the event loop.
        const auto boxes = dialogs::recorded_boxes();
        // Accepts exactly one new box from the run, after either nothing or one warning at the
        // choice. Counts of 0 then 1, or 1 then 2, give the last box. 0 then 0 (the run said
        // nothing) and 0 then 2 (it said two things) give the "(no box)" result, which is an Error
        // and never "Éxito", so a caller's checks fail on it.
        const bool one_more = boxes.size() == at_choice.size() + 1 &&
                              (at_choice.isEmpty() || (at_choice.size() == 1 && at_choice[0].kind == dialogs::BoxKind::Warning));
        return one_more ? boxes.last() : dialogs::ShownBox{dialogs::BoxKind::Error, QStringLiteral("(no box)"), {}};
    }

    // Page sizes in points, from pdfinfo.
    static QList<QSizeF> page_sizes(const QString& pdf)
    {
        // Given a page range, pdfinfo prints one "Page N size:" line per page; without it, a
        // single "Page size:" line for the first. 9999 just means "to the end", as pdfinfo stops
        // at the last page.
        const auto run = support::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                                       QStringLiteral("9999"), pdf});
        QList<QSizeF> sizes;
        // The page number is part of the pattern. A line such as "Page    2 size: 841.89 x 595.3
        // pts" yields 841.89 and 595.3. If pdfinfo fails, nothing matches and the list is empty,
        // which callers treat as an unreadable PDF.
        static const QRegularExpression line(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
        for (auto it = line.globalMatch(QString::fromUtf8(run.out)); it.hasNext();) {
            const auto m = it.next();
            sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        }
        return sizes;
    }

    // The fonts embedded in a PDF, from pdffonts, without their subset tags.
    static QStringList embedded_fonts(const QString& pdf)
    {
        QStringList fonts;
        const auto run = support::run_tool(QStringLiteral("pdffonts"), {pdf});
        const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first two lines are pdffonts' heading and its rule of dashes. From a row starting
        // "BAAAAA+Carlito  TrueType", the first section gives "BAAAAA+Carlito" and the second
        // "Carlito"; a name without a plus sign stays whole. With no rows at all, mid(2) is empty
        // and so is the result.
        for (const QString& line : lines.mid(2))
            fonts << line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('+'), -1);
        return fonts;
    }

    // A report of `paragraphs` paragraphs of running text in `font`, 11
    // points, on A4 with margins of one inch, as Word writes one.
    // `title`, when given, in the document's properties.
    static bool write_report(const QString& file, const std::string& font, int paragraphs, const std::string& title = {})
    {
        const std::vector<std::string> words = {"el", "informe", "trimestral", "recoge", "las", "ventas", "de", "cada", "delegación", "y",
                                                "compara", "los", "resultados", "con", "el", "mismo", "periodo", "del", "año", "anterior"};
        std::string body;
        for (int i = 0; i < paragraphs; ++i) {
            std::string text = std::to_string(i + 1) + ".";
            // Sixty words are three rounds of the list of 20, so each paragraph has the same words
            // and nearly the same length, but starts 7 words later than the one before: paragraph
            // 0 with "el", paragraph 1 with "cada". Lines therefore break at different words,
            // while the text stays identical from run to run and from font to font, which the page
            // counts depend on.
            for (int k = 0; k < 60; ++k)
                text += " " + words[static_cast<size_t>(i * 7 + k) % words.size()];
            // w:sz counts half points, so 22 is 11 points. The font name and the title go into the
            // XML unescaped, so neither may hold an ampersand or an angle bracket.
            body += "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/><w:sz w:val=\"22\"/></w:rPr><w:t>" +
                    text + "</w:t></w:r></w:p>";
        }
        const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        // Page measures are in twentieths of a point: 11906 by 16838 is 595.3 by 841.9 points, A4,
        // and 1440 is 72 points, one inch. The conditional pieces are wrapped in std::string
        // because a literal cannot be added to the bare pointer the ?: yields.
        std::vector<std::pair<std::string, std::string>> parts = {
             {"[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "<Override PartName=\"/word/fontTable.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>" +
                  std::string(title.empty() ? "" : "<Override PartName=\"/docProps/core.xml\" "
                                                   "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>") +
                  "</Types>"},
             {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                             "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                             "Target=\"word/document.xml\"/>" +
                                 std::string(title.empty() ? "" : "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
                                                                  "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>") +
                                 "</Relationships>"},
             // Its font table, as Word writes one: the fonts it uses.
             {"word/_rels/document.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                              "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                              "relationships/fontTable\" Target=\"fontTable.xml\"/></Relationships>"},
             {"word/fontTable.xml", "<w:fonts xmlns:w=\"" + w + "\"><w:font w:name=\"" + font + "\"/><w:font w:name=\"Symbol\"/></w:fonts>"},
             {"word/document.xml", "<w:document xmlns:w=\"" + w + "\"><w:body>" + body +
                                       "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                                       "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
                                       "</w:sectPr></w:body></w:document>"}};
        // A title takes three things together: this part, its content type and its relationship
        // from the root, the last two added above under the same condition. Leaving one out would
        // give a package whose title is not found or whose relationship points nowhere.
        if (!title.empty())
            parts.push_back({"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                                                  "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                                                      title + "</dc:title></cp:coreProperties>"});
        return fixtures::write_zip(file.toStdString(), parts);
    }

    // Works out on its own where the PDF must be: same folder, only the last extension replaced.
    // "informe.v2.docx" gives "informe.v2.pdf". It does not look whether the file exists.
    static QString pdf_beside(const QString& file)
    {
        const QFileInfo info(file);
        return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    }

    // A one-sheet workbook whose worksheet holds `body`.
    static bool write_workbook(const QString& file, const std::string& body)
    {
        return fixtures::write_workbook(file.toStdString(), body);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the slots, so none of them needs to look for
        // LibreOffice again.
        if (QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty())
            QSKIP("LibreOffice is not installed");
        appearance::apply(*qApp);
        // A profile of its own: no running LibreOffice of the user can take the work.
        qputenv("HOME", home.path().toUtf8());
        // Made after HOME is set, so that neither the window nor a program it starts sees the
        // user's real home.
        window = std::make_unique<MainDashboard>();
        window->show();
    }

    // The window is destroyed here, while the application object still exists, as widgets require.
    // After a skipped initTestCase() the pointer is null and reset() does nothing.
    void cleanupTestCase() { window.reset(); }

    // One row per document, so that QtTest's watchdog times each conversion
    // on its own: a loaded machine may take a while over any one of them.
    void corpus_documents_become_pdfs_beside_them_data()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTest::addColumn<QString>("source");
        // The extension is also the name of the folder, and files are taken by name alone, so
        // samples that are not what their extension says get a row too. entryList() gives bare
        // names, hence the folder put back in front. The tag is the file name, which is what a
        // failure shows.
        for (const QString& kind : {QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("xlsx")}) {
            const QString folder = corpus + QLatin1Char('/') + kind;
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.") + kind}))
                QTest::newRow(qPrintable(name)) << folder + QLatin1Char('/') + name;
        }
    }

    void corpus_documents_become_pdfs_beside_them()
    {
        QFETCH(QString, source);
        // Double quotes, an apostrophe and spaces in the folder name: a path pasted into a command
        // line or a macro without proper quoting would break on one of them.
        const QString folder = dir.filePath(QStringLiteral("Informes \"2026\" de Ana's equipo"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = QFileInfo(source).fileName();
        const QString file = folder + QLatin1Char('/') + name;
        // Works on a copy, so the PDF lands in the temporary folder and the corpus stays as it
        // was. QFile::copy() does not overwrite but returns false when the target exists, so two
        // samples may not share a name.
        QVERIFY(QFile::copy(source, file));
        // A copy takes over the permissions of its source. A read-only corpus would otherwise give
        // read-only documents, a different case from the one meant here.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        const auto box = convert(file);
        // A plain text named .xlsx is no workbook: the user is told, nothing is written.
        if (name == QStringLiteral("not-a-workbook.xlsx")) {
            QCOMPARE(box.kind, dialogs::BoxKind::Error);
            QVERIFY2(box.text.contains(QStringLiteral("no es un documento de Word, Excel o PowerPoint")), qPrintable(box.text));
            QVERIFY(!QFile::exists(pdf_beside(file)));
            return;
        }
        // A password-protected workbook cannot be read without its password.
        if (name == QStringLiteral("encryptAES.xlsx")) {
            QCOMPARE(box.kind, dialogs::BoxKind::Error);
            QVERIFY2(box.text.contains(QStringLiteral("contraseña")), qPrintable(box.text));
            QVERIFY(!QFile::exists(pdf_beside(file)));
            return;
        }
        // A workbook without worksheets comes out as a blank page: said plainly, no "Éxito".
        if (name == QStringLiteral("BadWorkbook.xlsx")) {
            QCOMPARE(box.kind, dialogs::BoxKind::Warning);
            QVERIFY2(box.text.startsWith(QStringLiteral("«BadWorkbook.xlsx» no tiene ninguna hoja de cálculo: el PDF que se generó es "
                                                        "una página en blanco.")),
                     qPrintable(box.text));
            return;
        }
        // Compared inside QVERIFY2 and not with QCOMPARE, so that a failure prints which document
        // it was and what the box said.
        QVERIFY2(box.title == QStringLiteral("Éxito"), qPrintable(name + QStringLiteral(": ") + box.text));
        // At least one size means that pdfinfo could open the PDF and found a page in it, which
        // says more than the file being there.
        QVERIFY2(!page_sizes(pdf_beside(file)).isEmpty(), qPrintable(name));
    }

    void a_wide_sheet_prints_landscape_one_page_wide()
    {
        // 26 wide columns and 150 rows: several pages down, far too wide for one portrait page.
        std::string data = "<sheetData>";
        for (int r = 1; r <= 150; ++r) {
            data += "<row r=\"" + std::to_string(r) + "\">";
            // Columns 0 to 25 become A to Z; the letter arithmetic goes no further than that. Row
            // 3, column 2 is cell C3 with "dato302"; row 150, column 25 is Z150 with "fin150".
            // "fin" appears in the last column only, so finding it on a page proves that the page
            // reaches the right edge.
            for (int c = 0; c < 26; ++c) {
                const std::string text = c == 25 ? "fin" + std::to_string(r) : "dato" + std::to_string(r * 100 + c);
                data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) +
                        "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
            }
            data += "</row>";
        }
        data += "</sheetData>";
        const QString file = dir.filePath(QStringLiteral("ancho.xlsx"));
        // The sheet asks for portrait explicitly, so landscape pages can only come from the
        // conversion overriding it. The elements follow the order the worksheet schema fixes:
        // cols, sheetData, pageMargins, pageSetup.
        QVERIFY(write_workbook(file, "<cols><col min=\"1\" max=\"26\" width=\"16\" customWidth=\"1\"/></cols>" + data +
                                         "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"
                                         "<pageSetup orientation=\"portrait\"/>"));
        QCOMPARE(convert(file).title, QStringLiteral("Éxito"));

        const QString pdf = pdf_beside(file);
        const auto sizes = page_sizes(pdf);
        // More than one page shows that the sheet was fitted to the width alone. Squeezed onto a
        // single page it would pass the checks below and be unreadable.
        QVERIFY2(sizes.size() >= 2, qPrintable(QString::number(sizes.size())));
        for (const QSizeF& size : sizes)
            QVERIFY2(size.width() > size.height(), "a page is not landscape");
        // Every page holds the sheet's whole width: its last column is on each one.
        const QStringList pages = support::page_texts(pdf);
        QCOMPARE(pages.size(), sizes.size());
        for (const QString& text : pages) {
            // Had the columns been split over several pages, those with the left-hand ones would
            // show "dato" but no "fin".
            QVERIFY2(text.contains(QStringLiteral("fin")), "a page lacks the last column");
            QVERIFY(text.contains(QStringLiteral("dato")));
        }
        // The last row arrived too, so nothing was cut off at the bottom. Joining with a space
        // keeps the end of one page from running into the start of the next.
        QVERIFY(pages.join(QLatin1Char(' ')).contains(QStringLiteral("fin150")));
    }

    // The paper does not change: a sheet without page set-up prints on the
    // machine's paper (libpaper's when paperconf is installed, else the
    // locale's: each row sets both), one that names its paper keeps it.
    // Landscape in every case.
    void the_paper_stays_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("papersize");  // libpaper's PAPERSIZE
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QSizeF>("page");  // points, landscape
        // Landscape sizes, rounded to whole points: Letter is 11 by 8.5 inches, and 11 x 72 = 792,
        // 8.5 x 72 = 612. The test allows for the rounding.
        const QSizeF a4(842, 595), letter(792, 612), a3(1191, 842);
        QTest::newRow("none, Spain") << QByteArray("es_ES.UTF-8") << QByteArray("a4") << QString() << a4;
        QTest::newRow("none, C") << QByteArray("C") << QByteArray("a4") << QString() << a4;
        QTest::newRow("none, libpaper letter") << QByteArray("es_ES.UTF-8") << QByteArray("letter") << QString() << letter;
        // In this row and the next the sheet's own paper differs from the a4 the machine is set
        // to, so they pass only if the sheet's choice wins.
        QTest::newRow("Letter") << QByteArray("es_ES.UTF-8") << QByteArray("a4") << QStringLiteral("<pageSetup paperSize=\"1\"/>") << letter;
        QTest::newRow("A3") << QByteArray("es_ES.UTF-8") << QByteArray("a4") << QStringLiteral("<pageSetup paperSize=\"8\"/>") << a3;
    }

    void the_paper_stays()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, papersize);
        QFETCH(QString, setup);
        QFETCH(QSizeF, page);
        const QString locales = support::compiled_locales();
        // The C locale is built into the C library and needs no compiled files, so that row runs
        // even where localedef failed.
        if (locale != "C" && locales.isEmpty())
            QSKIP("localedef could not compile the locales");
        // Only a paper other than a4 depends on paperconf being there to report it; the a4 rows
        // run without it.
        if (papersize != "a4" && QStandardPaths::findExecutable(QStringLiteral("paperconf")).isEmpty())
            QSKIP("libpaper's paperconf is not installed (libpaper-utils; the test set-up installs it)");
        // The row's tag is in the name, so each row converts its own file and cannot find the PDF
        // of another, for example "papel none, C.xlsx".
        const QString file = dir.filePath(QStringLiteral("papel %1.xlsx").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(write_workbook(file, "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>hola</t></is></c></row></sheetData>" +
                                         setup.toStdString()));
        // The suite's own locale comes back afterwards: later conversions run in it.
        const QByteArray saved_locpath = qgetenv("LOCPATH"), saved_lc_all = qgetenv("LC_ALL");
        // The conversion is run by a child process, which inherits the environment, so the three
        // variables have to be set before convert() and stay set until it returns.
        qputenv("LOCPATH", locales.toUtf8());
        qputenv("LC_ALL", locale);
        qputenv("PAPERSIZE", papersize);
        const auto box = convert(file);
        // The environment is put back before the first check. A failing QCOMPARE returns from the
        // function at once and would leave the later slots in this row's locale and paper.
        qunsetenv("PAPERSIZE");
        // qgetenv() gives an empty array for a variable that is not set, so empty is taken to mean
        // unset, and the variable is removed instead of being set to nothing.
        for (const auto& [name, saved] : {std::pair{"LC_ALL", saved_lc_all}, std::pair{"LOCPATH", saved_locpath}})
            if (saved.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, saved);
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        const auto sizes = page_sizes(pdf_beside(file));
        QCOMPARE(sizes.size(), 1);
        // Two points of tolerance absorb the rounding of the expected sizes: A4 landscape is
        // 841.89 by 595.28 points against 842 by 595 here. The papers compared differ by far more,
        // 50 points between the widths of A4 and Letter.
        QVERIFY2(qAbs(sizes[0].width() - page.width()) < 2 && qAbs(sizes[0].height() - page.height()) < 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(sizes[0].width()).arg(sizes[0].height())));
    }

    // Office documents name Calibri and Cambria, which Debian does not
    // have; its fonts of the same metrics (Carlito, Caladea) stand in for
    // them, so lines break where Word breaks them. The expected page count
    // is the one the metric twin named directly gives; a font LibreOffice
    // does not know (drawn with DejaVu, much wider) gives more pages, so
    // the report is long enough to tell.
    void office_fonts_are_drawn_with_their_metric_twins_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("twin");
        QTest::newRow("Calibri") << QStringLiteral("Calibri") << QStringLiteral("Carlito");
        QTest::newRow("Cambria") << QStringLiteral("Cambria") << QStringLiteral("Caladea");
    }

    void office_fonts_are_drawn_with_their_metric_twins()
    {
        QFETCH(QString, font);
        QFETCH(QString, twin);
        // A folder for each row: both rows convert a "Fuente_Inexistente.docx", and the second
        // must not find the first one's PDF.
        QTemporaryDir work;
        // Writes the same report in the given font, converts it and returns its pages, or -1 when
        // a step fails. It cannot use QVERIFY, which returns nothing from a function that must
        // return an int. The -1 never passes: the first call would leave `fonts` empty, the second
        // is checked to be above zero, and the third has to exceed that.
        auto pages_with = [&](const QString& name, QStringList* fonts) {
            // replace() changes the string in place, so it works on a copy of the name.
            const QString file = work.filePath(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".docx"));
            if (!write_report(file, name.toStdString(), 36) || convert(file).title != QStringLiteral("Éxito"))
                return -1;
            if (fonts)
                *fonts = embedded_fonts(pdf_beside(file));
            return support::qpdf_page_count(pdf_beside(file));
        };
        QStringList fonts;
        const int office = pages_with(font, &fonts);
        // One font only: "Symbol", which the report's font table lists as well, is used by no text
        // and so is not embedded. startsWith() leaves room for a style after the family name.
        QVERIFY2(fonts.size() == 1 && fonts[0].startsWith(twin), qPrintable(fonts.join(QLatin1Char(','))));
        const int metric = pages_with(twin, nullptr);
        QVERIFY(metric > 0);
        QCOMPARE(office, metric);
        // The control for the comparison above. If a font of other widths gave the same number of
        // pages, equal counts for the font and its twin would prove nothing, so this one has to be
        // strictly larger.
        QVERIFY2(pages_with(QStringLiteral("Fuente Inexistente"), nullptr) > metric, "the report does not tell the metrics apart");
    }

    // The families current Office documents use, each in a report of its
    // own: drawn with itself where installed, with its twin of the same
    // widths where Debian has one, else with a font of other widths, and
    // only those the box names, with what they were drawn with.
    void fonts_without_a_twin_are_named_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("drawn");  // as pdffonts names it
        QTest::addColumn<QString>("named");  // in the box, after "La fuente "; empty: no note
        // The same font appears under two names in the rows: the family, "DejaVu Sans", as the box
        // writes it, and the PostScript name, "DejaVuSans", as pdffonts lists it.
        const QString sans = QStringLiteral("DejaVu Sans");
        QTest::newRow("Aptos") << "Aptos" << "DejaVuSans" << "«Aptos» (dibujada con " + sans + ")";
        QTest::newRow("Calibri") << "Calibri" << "Carlito" << "";
        QTest::newRow("Cambria") << "Cambria" << "Caladea" << "";
        QTest::newRow("Arial") << "Arial" << "LiberationSans" << "";
        QTest::newRow("Times New Roman") << "Times New Roman" << "LiberationSerif" << "";
        QTest::newRow("Century Gothic") << "Century Gothic" << "URWGothic" << "";
        QTest::newRow("Book Antiqua") << "Book Antiqua" << "P052" << "";
        QTest::newRow("Arial Narrow") << "Arial Narrow" << "NimbusSansNarrow" << "";
        QTest::newRow("Segoe UI") << "Segoe UI" << "DejaVuSans" << "«Segoe UI» (dibujada con " + sans + ")";
        QTest::newRow("Verdana") << "Verdana" << "DejaVuSans" << "«Verdana» (dibujada con " + sans + ")";
    }

    void fonts_without_a_twin_are_named()
    {
        QFETCH(QString, font);
        QFETCH(QString, drawn);
        QFETCH(QString, named);
        QTemporaryDir work;
        const QString file = work.filePath(QString(font).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".docx"));
        // Three paragraphs are enough, since only the font counts here and not the number of
        // pages.
        QVERIFY(write_report(file, font.toStdString(), 3));
        const auto box = convert(file);
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        const QStringList fonts = embedded_fonts(pdf_beside(file));
        QVERIFY2(fonts.size() == 1 && fonts[0].startsWith(drawn), qPrintable(fonts.join(QLatin1Char(','))));
        // Built for every row but compared only when a font is to be named. endsWith() also fixes
        // its place: the note closes the message, with an empty line before it.
        const QString note = QStringLiteral("\n\nLa fuente %1 del documento no está en este equipo y se dibujó con otra de distinto "
                                            "ancho: las líneas y las páginas pueden cortarse en otro sitio que en Word.")
                                 .arg(named);
        // With a twin of the same widths, the word "fuente" may not appear anywhere in the box, so
        // a note in other words that mentions a font fails as well.
        if (named.isEmpty())
            QVERIFY2(!box.text.contains(QStringLiteral("fuente")), qPrintable(box.text));
        else
            QVERIFY2(box.text.endsWith(note), qPrintable(box.text));
    }

    // A workbook and a presentation in Calibri embed Carlito too.
    void workbooks_and_presentations_in_calibri_embed_carlito()
    {
        QTemporaryDir work;
        const QString book = work.filePath(QStringLiteral("cuentas.xlsx"));
        const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
        // Written part by part because write_workbook() takes only the sheet and has no place for
        // styles. Cell A1 names no style, so it uses cell format 0, whose fontId 0 is the only
        // font in the list, Calibri at 11 points. Each part that needs a content type of its own
        // gets an Override here.
        QVERIFY(fixtures::write_zip(
            book.toStdString(),
            {{"[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml +
                  "sheet.main+xml\"/><Override PartName=\"/xl/worksheets/a.xml\" ContentType=\"" + sml +
                  "worksheet+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" + sml + "styles+xml\"/></Types>"},
             {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                             "Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
             {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel +
                                     "\"><sheets><sheet name=\"Cuentas\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                  rel + "/worksheet\" Target=\"worksheets/a.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
                  "/styles\" Target=\"styles.xml\"/></Relationships>"},
             {"xl/styles.xml", "<styleSheet xmlns=\"" + ns + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/>"
                               "</font></fonts><fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                               "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf fontId=\"0\"/></cellStyleXfs>"
                               "<cellXfs count=\"1\"><xf fontId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
                               "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>"},
             {"xl/worksheets/a.xml", "<worksheet xmlns=\"" + ns + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ingresos "
                                     "del trimestre</t></is></c></row></sheetData></worksheet>"}}));
        // The presentation is written by LibreOffice itself from a flat ODF one.
        const QString flat = work.filePath(QStringLiteral("resultados.fodp"));
        // The text is tied to the font in steps: the span uses style T1, T1 names the font face
        // "Calibri", and the declaration at the top maps that face to the family. Dropping one of
        // them would leave the text in a default font.
        QVERIFY(fixtures::write_file(
            flat.toStdString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
            "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
            "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:font-face-decls><style:font-face "
            "style:name=\"Calibri\" svg:font-family=\"Calibri\"/></office:font-face-decls><office:automatic-styles><style:style "
            "style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"Calibri\" fo:font-size=\"28pt\"/>"
            "</style:style></office:automatic-styles><office:body><office:presentation><draw:page draw:name=\"d1\"><draw:frame "
            "svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"5cm\"><draw:text-box><text:p><text:span "
            "text:style-name=\"T1\">Resultados del trimestre</text:span></text:p></draw:text-box></draw:frame></draw:page>"
            "</office:presentation></office:body></office:document>"));
        const auto made = support::run_tool(QStringLiteral("libreoffice"), {QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                                                            QStringLiteral("pptx"), QStringLiteral("--outdir"), work.path(), flat},
                                            300000);
        const QString slides = work.filePath(QStringLiteral("resultados.pptx"));
        // The output keeps the base name of its source, so resultados.fodp becomes resultados.pptx
        // in the folder given with --outdir. Both the exit code and the file are checked, so that
        // a fault in preparing the input is not taken for one in the conversion under test.
        QVERIFY2(made.exit_code == 0 && QFile::exists(slides), made.err.constData());

        for (const QString& file : {book, slides}) {
            QCOMPARE(convert(file).title, QStringLiteral("Éxito"));
            const QStringList fonts = embedded_fonts(pdf_beside(file));
            // Asks for Carlito among the fonts and not as the only one, since a workbook or a
            // presentation may embed others for its own elements.
            QVERIFY2(fonts.contains(QStringLiteral("Carlito")), qPrintable(file + QStringLiteral(": ") + fonts.join(QLatin1Char(','))));
        }
    }

    // Documents that link to content elsewhere (a picture on a web server,
    // another workbook, a web service, an HTML page named .docx) are
    // converted without fetching any of it: a document cannot tell its
    // author when and where it was opened. The pictures are drawn as
    // LibreOffice draws a missing one.
    void linked_content_is_never_fetched()
    {
        RequestCounter server;
        const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
        const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string sml = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string docx = dir.filePath(QStringLiteral("texto enlazado.docx")).toStdString();
        // Two external relationships: rId9 is the linked picture, which drawing the page could
        // fetch, and rId8 a hyperlink, an address that only a click should open.
        QVERIFY(fixtures::write_zip(docx, package("word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", {
            {"word/document.xml",
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" xmlns:r=\"" + r + "\" "
             "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" xmlns:a=\"" + a + "\" "
             "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body><w:p><w:r><w:t>Hola</w:t></w:r></w:p>"
             "<w:p><w:hyperlink r:id=\"rId8\"><w:r><w:t>enlace</w:t></w:r></w:hyperlink></w:p>"
             "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"1\" name=\"imagen\"/><a:graphic>"
             "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">" + linked_picture("pic", "rId9") +
             "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>"},
            {"word/_rels/document.xml.rels", external_relationships({{"rId9", "image", server.url("word.png").toStdString()},
                                                                     {"rId8", "hyperlink", server.url("pagina").toStdString()}})}})));
        const std::string xlsx = dir.filePath(QStringLiteral("hoja enlazada.xlsx")).toStdString();
        // Three ways out of one workbook. In the formula [1]Datos!A1, [1] is the first external
        // reference, which leads through rId2 to externalLink1.xml and from there through rId1 to
        // libro.xlsx on the server. B1 calls WEBSERVICE, and the drawing holds a linked picture.
        // A1 carries its last value, 5, so there is something to show without fetching.
        QVERIFY(fixtures::write_zip(xlsx, package("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", {
            {"xl/workbook.xml", "<workbook xmlns=\"" + sml + "\" xmlns:r=\"" + r + "\"><sheets><sheet name=\"Hoja1\" sheetId=\"1\" "
                                "r:id=\"rId1\"/></sheets><externalReferences><externalReference r:id=\"rId2\"/></externalReferences></workbook>"},
            {"xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + r +
                 "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + r +
                 "/externalLink\" Target=\"externalLinks/externalLink1.xml\"/></Relationships>"},
            {"xl/externalLinks/externalLink1.xml",
             "<externalLink xmlns=\"" + sml + "\" xmlns:r=\"" + r + "\"><externalBook r:id=\"rId1\"><sheetNames><sheetName val=\"Datos\"/>"
             "</sheetNames><sheetDataSet><sheetData sheetId=\"0\"><row r=\"1\"><cell r=\"A1\"><v>5</v></cell></row></sheetData>"
             "</sheetDataSet></externalBook></externalLink>"},
            {"xl/externalLinks/_rels/externalLink1.xml.rels", external_relationships({{"rId1", "externalLinkPath", server.url("libro.xlsx").toStdString()}})},
            {"xl/worksheets/sheet1.xml",
             "<worksheet xmlns=\"" + sml + "\" xmlns:r=\"" + r + "\"><sheetData><row r=\"1\"><c r=\"A1\"><f>[1]Datos!A1</f><v>5</v></c>"
             "<c r=\"B1\" t=\"str\"><f>WEBSERVICE(\"" + server.url("servicio").toStdString() + "\")</f></c></row></sheetData>"
             "<drawing r:id=\"rId1\"/></worksheet>"},
            {"xl/worksheets/_rels/sheet1.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + r +
                 "/drawing\" Target=\"../drawings/drawing1.xml\"/></Relationships>"},
            {"xl/drawings/drawing1.xml",
             "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" xmlns:a=\"" + a + "\">"
             "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff>"
             "</xdr:from><xdr:ext cx=\"952500\" cy=\"952500\"/>" + linked_picture("xdr", "rId1") + "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>"},
            {"xl/drawings/_rels/drawing1.xml.rels", external_relationships({{"rId1", "image", server.url("hoja.png").toStdString()}})}})));
        const std::string pptx = dir.filePath(QStringLiteral("diapositivas enlazadas.pptx")).toStdString();
        const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
        // presentation.xml leads through rId2 to the slide, and the slide through rId3 to the
        // linked picture. The slide holds nothing but the picture, so it has no title, which the
        // bookmark check at the end needs.
        QVERIFY(fixtures::write_zip(pptx, package("ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", {
            {"ppt/presentation.xml", "<p:presentation xmlns:p=\"" + p + "\" xmlns:r=\"" + r + "\"><p:sldIdLst><p:sldId id=\"256\" "
                                     "r:id=\"rId2\"/></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
            {"ppt/_rels/presentation.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId2\" Type=\"" + r +
                 "/slide\" Target=\"slides/slide1.xml\"/></Relationships>"},
            {"ppt/slides/slide1.xml",
             "<p:sld xmlns:p=\"" + p + "\" xmlns:a=\"" + a + "\" xmlns:r=\"" + r + "\"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
             "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + linked_picture("p", "rId3") + "</p:spTree></p:cSld></p:sld>"},
            {"ppt/slides/_rels/slide1.xml.rels", external_relationships({{"rId3", "image", server.url("diapositiva.png").toStdString()}})}})));
        const QString html = dir.filePath(QStringLiteral("pagina web.docx"));
        QVERIFY(fixtures::write_file(html.toStdString(), "<html><body><p>Hola</p><img src=\"" + server.url("html.png").toStdString() +
                                                             "\"></body></html>"));

        // The counter is not set back between documents. Checked after each one, it names the
        // first document that caused a request.
        for (const QString& file : {QString::fromStdString(docx), QString::fromStdString(xlsx), QString::fromStdString(pptx), html}) {
            const auto box = convert(file);
            // A web page named .docx is no Office package: it never reaches LibreOffice.
            if (file == html) {
                QCOMPARE(box.kind, dialogs::BoxKind::Error);
                QVERIFY2(box.text.contains(QStringLiteral("no es un documento de Word, Excel o PowerPoint")), qPrintable(box.text));
                QCOMPARE(server.requests, 0);
                // Nothing was converted, so there is no PDF to examine.
                continue;
            }
            QVERIFY2(box.title == QStringLiteral("Éxito"), qPrintable(file + QStringLiteral(": ") + box.text));
            QVERIFY2(support::qpdf_page_count(pdf_beside(file)) >= 1, qPrintable(file));
            QVERIFY2(server.requests == 0, qPrintable(file + QStringLiteral(" made the conversion fetch what it links to")));
        }
        // A slide without a title is named in the user's language, Spanish here, not in English.
        const auto outline =
            QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf_beside(QString::fromStdString(pptx))}).out)
                .object()[QStringLiteral("outlines")].toArray();
        // One slide gives one bookmark. If qpdf failed or the PDF had no outline, the lookups
        // above would end in an empty array and stop here.
        QCOMPARE(outline.size(), 1);
        QCOMPARE(outline[0][QStringLiteral("title")].toString(), QStringLiteral("Diapositiva 1"));
    }

    // A LibreOffice the user has running (here a document server listening
    // on a port, with the user's own profile) goes on running and answering
    // after a conversion: ours runs apart, with a profile of its own.
    void a_running_libreoffice_is_left_alone()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // Listening without a port number lets the system choose a free one. The probe is closed
        // before LibreOffice starts, because two programs cannot listen on the same port.
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess users;
        users.setProgram(QStringLiteral("libreoffice"));
        users.setArguments({QStringLiteral("--headless"), QStringLiteral("--norestore"),
                            QStringLiteral("--accept=socket,host=127.0.0.1,port=%1;urp;").arg(port)});
        // Nothing here reads what this LibreOffice prints, so it goes to the null device.
        users.setStandardOutputFile(QProcess::nullDevice());
        users.setStandardErrorFile(QProcess::nullDevice());
        users.start();
        QVERIFY(users.waitForStarted());
        // Tries a new connection each time and waits a second at most. It shows that the port
        // accepts connections, without speaking the protocol behind it.
        auto answers = [port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(1000);
        };
        // The process is running well before its port is open, so the connection is tried again
        // and again for up to two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 120000);

        const QString file = dir.filePath(QStringLiteral("mientras tanto.docx"));
        QVERIFY(write_report(file, "Carlito", 2));
        QCOMPARE(convert(file).title, QStringLiteral("Éxito"));
        QVERIFY(QFile::exists(pdf_beside(file)));
        // Both are needed: a process may be alive and no longer listening, and a port that answers
        // does not say that the process started here is still in order.
        QCOMPARE(users.state(), QProcess::Running);
        QVERIFY(answers());
        // Asks it to close first and kills it only after 30 seconds. The last wait lets a killed
        // process end before the QProcess is destroyed. If a check above fails and returns early,
        // the destructor of QProcess kills the process instead.
        users.terminate();
        if (!users.waitForFinished(30000))
            users.kill();
        users.waitForFinished();
    }

    // A document comes out as Word's own "Save as PDF" writes it: tagged,
    // in its language, with its headings as bookmarks.
    void documents_come_out_tagged_with_bookmarks()
    {
        const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        // A null style writes a paragraph without properties, which is body text and must not turn
        // up among the bookmarks.
        auto paragraph = [](const std::string& text, const char* style) {
            return std::string("<w:p>") + (style ? std::string("<w:pPr><w:pStyle w:val=\"") + style + "\"/></w:pPr>" : std::string()) +
                   "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
        };
        const std::string body = paragraph("Solicitud de ayuda", "Heading1") + paragraph("Texto de la solicitud.", nullptr) +
                                 paragraph("Datos personales", "Heading2") + paragraph("Nombre y apellidos.", nullptr) +
                                 paragraph("Anexos", "Heading1") + paragraph("Lista de anexos.", nullptr);
        const QString file = dir.filePath(QStringLiteral("solicitud con títulos.docx"));
        auto parts = package("word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", {
            {"word/_rels/document.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                             "relationships/styles\" Target=\"styles.xml\"/></Relationships>"},
            {"word/styles.xml", "<w:styles xmlns:w=\"" + w + "\"><w:docDefaults><w:rPrDefault><w:rPr><w:lang w:val=\"es-ES\"/></w:rPr>"
                                "</w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                                "<w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Heading2\">"
                                "<w:name w:val=\"heading 2\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style></w:styles>"},
            {"word/document.xml", "<w:document xmlns:w=\"" + w + "\"><w:body>" + body + "</w:body></w:document>"}});
        // parts[0] is the content types, since package() puts them first. The closing tag, 8
        // characters long, is replaced by an Override for the styles followed by the same tag.
        // Without the Override the styles part would count as plain application/xml, and the
        // headings are defined there.
        parts[0].second.replace(parts[0].second.find("</Types>"), 8,
                                "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                                "wordprocessingml.styles+xml\"/></Types>");
        QVERIFY(fixtures::write_zip(file.toStdString(), parts));
        const auto box = convert(file);
        QVERIFY2(box.title == QStringLiteral("Éxito"), qPrintable(box.text));
        const QString pdf = pdf_beside(file);
        QVERIFY(QString::fromUtf8(support::run_tool(QStringLiteral("pdfinfo"), {pdf}).out).contains(QRegularExpression(QStringLiteral("Tagged: +yes"))));
        const auto json = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), pdf}).out).object();
        QStringList titles;
        // A std::function and not auto, because the lambda calls itself by name. It adds a title
        // before going down into its children, so the list comes out in reading order. An entry
        // without "kids" gives an empty array, and there the recursion ends.
        std::function<void(const QJsonArray&)> collect = [&](const QJsonArray& outlines) {
            for (const QJsonValue& outline : outlines) {
                titles << outline[QStringLiteral("title")].toString();
                collect(outline[QStringLiteral("kids")].toArray());
            }
        };
        collect(json[QStringLiteral("outlines")].toArray());
        // "Datos personales" is a level 2 heading, so it sits under "Solicitud de ayuda" and is
        // found before "Anexos". The three body paragraphs are absent.
        QCOMPARE(titles, QStringList({QStringLiteral("Solicitud de ayuda"), QStringLiteral("Datos personales"), QStringLiteral("Anexos")}));
        const support::QpdfObjects objects(pdf);
        // qpdf's JSON puts "u:" before text strings. The language comes from the w:lang in the
        // document's default styles.
        QCOMPARE(objects.root()[QStringLiteral("/Lang")].toString(), QStringLiteral("u:es-ES"));

        // A workbook for which LibreOffice builds no structure (one openpyxl
        // wrote) is never said to be tagged: a PDF marked tagged holds a
        // structure tree.
        const QString corpus = support::corpus_dir();
        // Placed after the checks on the Word document, so those have already run when the corpus
        // is missing.
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent: its budget workbook is not made");
        const QString budget = dir.filePath(QStringLiteral("presupuesto openpyxl.xlsx"));
        QCOMPARE(support::run_tool(QStringLiteral("/usr/bin/python3"), {corpus + QStringLiteral("/make_budget_xlsx.py"), budget}).exit_code, 0);
        QCOMPARE(convert(budget).title, QStringLiteral("Éxito"));
        const support::QpdfObjects converted(pdf_beside(budget));
        // A missing /MarkInfo gives an undefined value all the way down, and toBool() turns that
        // into false, so an unmarked PDF needs no case of its own.
        const bool marked = converted.root()[QStringLiteral("/MarkInfo")][QStringLiteral("/Marked")].toBool();
        const bool structured = !converted.root()[QStringLiteral("/StructTreeRoot")].isUndefined();
        // Marked requires structured, not the reverse: a PDF that is not marked passes with or
        // without a tree.
        QVERIFY2(!marked || structured, "marked tagged without a structure tree");
        // qpdf --check exits with 0 only when it has neither errors nor warnings, so a PDF that
        // readers would silently repair fails as well.
        const auto check = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf_beside(budget)});
        QVERIFY2(check.exit_code == 0, check.out.constData() + check.err);
    }

    // Inputs that all claim PDF/A-1b merge into a file that claims it too,
    // and truly, as PDFBox Preflight judges it; with a plain input beside
    // them the result claims nothing, and the success says which were PDF/A.
    void pdfa_inputs_merge_into_pdfa()
    {
        const QString source = dir.filePath(QStringLiteral("anexo.docx"));
        QVERIFY(write_report(source, "Carlito", 3));
        // Exported by calling LibreOffice directly and not with convert(), because the filter
        // options that ask for PDF/A have to be given. The profile is passed as a file URL, the
        // form this option expects, and is apart from the default one under HOME.
        const auto exported = support::run_tool(QStringLiteral("libreoffice"), {
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(home.filePath(QStringLiteral("perfil-pdfa"))).toString(),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral(R"(pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"1"},"UseTaggedPDF":{"type":"boolean","value":"true"}})"),
            source, QStringLiteral("--outdir"), dir.path()}, 300000);
        QCOMPARE(exported.exit_code, 0);
        const QString pdfa = pdf_beside(source);
        using support::preflight;
        QVERIFY2(preflight(pdfa).contains(QStringLiteral("is a valid PDF/A-1b file")), "PDFBox Preflight (libpdfbox2-java) must run");

        const QString merged = dir.filePath(QStringLiteral("expediente.pdf"));
        // The same file twice is enough for "every input claims PDF/A". pdfa_inputs is empty when
        // the result keeps the claim; it names the PDF/A inputs only when the claim was lost, as
        // the merges further down show.
        const auto kept = tramonel::merge_pdfs({pdfa.toStdString(), pdfa.toStdString()}, merged.toStdString());
        QVERIFY(kept.pdfa_inputs.empty());
        const QString verdict = preflight(merged);
        QVERIFY2(verdict.contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(verdict));

        // Tagged PDF/UA-1 inputs: the merged file says it is PDF/UA too,
        // with their title, in metadata Preflight still finds valid (PDF/A
        // needs the PDF/UA schema described; LibreOffice's own files lack it).
        const QString accessible_source = dir.filePath(QStringLiteral("accesible.docx"));
        QVERIFY(write_report(accessible_source, "Carlito", 2, "Memoria de accesibilidad"));
        const auto accessible_export = support::run_tool(QStringLiteral("libreoffice"), {
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(home.filePath(QStringLiteral("perfil-pdfa"))).toString(),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"),
            QStringLiteral(R"(pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"1"},"UseTaggedPDF":{"type":"boolean","value":"true"},"PDFUACompliance":{"type":"boolean","value":"true"}})"),
            accessible_source, QStringLiteral("--outdir"), dir.path()}, 300000);
        QCOMPARE(accessible_export.exit_code, 0);
        const QString accessible = pdf_beside(accessible_source);
        const QString accessible_merged = dir.filePath(QStringLiteral("accesible unido.pdf"));
        tramonel::merge_pdfs({accessible.toStdString(), accessible.toStdString()}, accessible_merged.toStdString());
        const QString accessible_verdict = preflight(accessible_merged);
        QVERIFY2(accessible_verdict.contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(accessible_verdict));
        // In qpdf's JSON /Metadata is a reference such as "12 0 R"; its first section, "12", is
        // the object number --show-object wants. Filtered stream data comes out decompressed, so
        // the XML can be searched as text.
        const auto shown_metadata = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") +
            support::QpdfObjects(accessible_merged).root()[QStringLiteral("/Metadata")].toString().section(QLatin1Char(' '), 0, 0),
            QStringLiteral("--filtered-stream-data"), accessible_merged});
        QVERIFY2(shown_metadata.out.contains("<pdfuaid:part>1</pdfuaid:part>") && shown_metadata.out.contains("Memoria de accesibilidad"),
                 shown_metadata.out.constData());

        // An input whose own claim is false (its font not embedded, no
        // output intent), as Preflight finds it, keeps the merged file from
        // claiming PDF/A: the input is named, with why.
        const std::string xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
                                R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
                                R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" pdfaid:conformance="B"/></rdf:RDF>)"
                                R"(</x:xmpmeta><?xpacket end="w"?>)";
        const std::string ops = "BT /F1 24 Tf 20 200 Td (Hola) Tj ET";
        const QString false_claim = dir.filePath(QStringLiteral("falso pdfa.pdf"));
        // The references match positions in this list, counted from 1: catalog, page tree, page,
        // contents, font, metadata. Each /Length is taken from the string itself, without the line
        // breaks around it; `ops` has 35 bytes. The metadata claims PDF/A while the catalog has no
        // output intent and Helvetica has no font file.
        QVERIFY(fixtures::write_file(false_claim.toStdString(), fixtures::make_raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream"})));
        // Makes sure the claim really is false by an independent judge before the merge is
        // expected to turn it down.
        QVERIFY2(!preflight(false_claim).contains(QStringLiteral("is a valid PDF/A-1b file")), "Preflight must find the false claim's faults");
        // Written over the earlier expediente.pdf, so the checks on `merged` from here on concern
        // this new merge.
        const auto refused = tramonel::merge_pdfs({pdfa.toStdString(), false_claim.toStdString()}, merged.toStdString());
        QCOMPARE(refused.false_claims.size(), size_t(1));
        QCOMPARE(refused.false_claims[0].path, false_claim.toStdString());
        QCOMPARE(refused.false_claims[0].why, tramonel::ClaimFlaw::NoOutputIntent);
        // The two lists do not mix: the honest input is named as a PDF/A file whose claim was
        // lost, the other only under false_claims.
        QCOMPARE(refused.pdfa_inputs, std::vector<std::string>({pdfa.toStdString()}));
        // The PDF/A claim lives in the catalog's metadata stream. With no /Metadata in the
        // catalog, the merged file claims nothing.
        QVERIFY(!support::QpdfObjects(merged).root().toObject().contains(QStringLiteral("/Metadata")));

        const QString plain = dir.filePath(QStringLiteral("sencillo.pdf"));
        QVERIFY(fixtures::write_pdf(plain.toStdString(), {.pages = 1, .label = "P"}));
        const auto lost = tramonel::merge_pdfs({pdfa.toStdString(), plain.toStdString()}, merged.toStdString());
        QCOMPARE(lost.pdfa_inputs, std::vector<std::string>({pdfa.toStdString()}));
        QVERIFY(!support::QpdfObjects(merged).root().toObject().contains(QStringLiteral("/Metadata")));

        // A PDF/A form (the same file given a text field with its
        // appearance, by qpdf) stays PDF/A once locked.
        auto json = QJsonDocument::fromJson(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json-output"), pdfa}).out).object();
        // The value of "qpdf" is an array, and its second element maps "obj:N G R" keys, plus
        // "trailer", to the objects of the file.
        QJsonArray parts = json[QStringLiteral("qpdf")].toArray();
        QJsonObject objects = parts[1].toObject();
        int last = 0;
        // Finds the highest object number in use. From "obj:12 0 R", mid(4) leaves "12 0 R" and
        // the first section is 12; "trailer" has no such prefix and is passed over. The two new
        // objects take the next numbers, so they replace nothing.
        for (const QString& key : objects.keys())
            if (key.startsWith(QLatin1String("obj:")))
                last = std::max(last, key.mid(4).section(QLatin1Char(' '), 0, 0).toInt());
        const QString root_key = QStringLiteral("obj:") + objects[QStringLiteral("trailer")][QStringLiteral("value")][QStringLiteral("/Root")].toString();
        QJsonObject catalog = objects[root_key][QStringLiteral("value")].toObject();
        // Takes the first child of the page tree's root as the page, which holds as long as that
        // child is a page and not another level of the tree.
        const QString page_ref = objects[QStringLiteral("obj:") + catalog[QStringLiteral("/Pages")].toString()][QStringLiteral("value")]
                                     [QStringLiteral("/Kids")][0].toString();
        const QString widget = QStringLiteral("%1 0 R").arg(last + 1), look = QStringLiteral("%1 0 R").arg(last + 2);
        // Field and widget in one object, as PDF allows for a field with a single widget. Its
        // rectangle is 300 - 72 = 228 wide and 624 - 600 = 24 high. /F 4 is the Print flag, which
        // PDF/A requires on annotations.
        objects[QStringLiteral("obj:") + widget] = QJsonObject{{QStringLiteral("value"), QJsonObject{
            {QStringLiteral("/Type"), QStringLiteral("/Annot")}, {QStringLiteral("/Subtype"), QStringLiteral("/Widget")},
            {QStringLiteral("/FT"), QStringLiteral("/Tx")}, {QStringLiteral("/T"), QStringLiteral("u:Nombre")},
            {QStringLiteral("/Rect"), QJsonArray{72, 600, 300, 624}}, {QStringLiteral("/P"), page_ref}, {QStringLiteral("/F"), 4},
            {QStringLiteral("/DA"), QStringLiteral("u:0 g")}, {QStringLiteral("/AP"), QJsonObject{{QStringLiteral("/N"), look}}}}}};
        objects[QStringLiteral("obj:") + look] = QJsonObject{{QStringLiteral("stream"), QJsonObject{
            {QStringLiteral("dict"), QJsonObject{{QStringLiteral("/Type"), QStringLiteral("/XObject")}, {QStringLiteral("/Subtype"), QStringLiteral("/Form")},
                                                 {QStringLiteral("/BBox"), QJsonArray{0, 0, 228, 24}}}},
            {QStringLiteral("data"), QString::fromLatin1(QByteArray("0 0 0 RG 0.5 0.5 227 23 re S").toBase64())}}}};
        // Qt's JSON classes hand out copies, so changing a nested object leaves the outer one as
        // it was. Each level is taken out, changed and put back: the page's value into the page,
        // the page into the objects, then the objects into the array and the array into the
        // document. Skipping a step loses the edit without an error.
        QJsonObject page = objects[QStringLiteral("obj:") + page_ref].toObject();
        QJsonObject page_value = page[QStringLiteral("value")].toObject();
        page_value[QStringLiteral("/Annots")] = QJsonArray{widget};
        page[QStringLiteral("value")] = page_value;
        objects[QStringLiteral("obj:") + page_ref] = page;
        catalog[QStringLiteral("/AcroForm")] = QJsonObject{{QStringLiteral("/Fields"), QJsonArray{widget}}};
        objects[root_key] = QJsonObject{{QStringLiteral("value"), catalog}};
        parts[1] = objects;
        json[QStringLiteral("qpdf")] = parts;
        const QString edits = dir.filePath(QStringLiteral("formulario.json")), form = dir.filePath(QStringLiteral("formulario pdfa.pdf"));
        QFile file(edits);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(json).toJson()) > 0);
        // Closed before qpdf starts, so that the whole text has left the buffer and is on disk
        // when the other process reads it.
        file.close();
        // The edits are applied on top of the original PDF/A. PDF/A-1 wants a line break before
        // "endstream", which qpdf writes only when told to.
        QCOMPARE(support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--newline-before-endstream"), pdfa,
                                                            QStringLiteral("--update-from-json=") + edits, form}).exit_code, 0);
        // Checks the form before it is locked, so that a failure after locking can be put down to
        // the locking and not to the edits above.
        QVERIFY2(preflight(form).contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(preflight(form)));
        const auto locked = tramonel::lock_form_fields(form.toStdString());
        QCOMPARE(locked.fields_frozen(), 1);
        // Takes the path from the result, since the locked form need not be the file that was
        // passed in.
        const QString locked_verdict = preflight(QString::fromStdString(locked.output_path));
        QVERIFY2(locked_verdict.contains(QStringLiteral("is a valid PDF/A-1b file")), qPrintable(locked_verdict));
    }

    // Two conversions started at the same moment (two windows) both
    // succeed: the second waits for the profile instead of failing.
    void two_conversions_at_once_both_succeed()
    {
        const QString first = dir.filePath(QStringLiteral("a la vez 1.docx")), second = dir.filePath(QStringLiteral("a la vez 2.docx"));
        QVERIFY(write_report(first, "Carlito", 2));
        QVERIFY(write_report(second, "Caladea", 2));
        // One slot for each thread, so neither needs a lock; both are read only after join().
        std::string errors[2];
        // Calls the conversion itself and not the panel, because widgets may be used from the main
        // thread only. The exception is caught inside the thread: one that leaves a thread
        // function ends the whole program.
        std::thread other([&] {
            try {
                tramonel::convert_office_document(second.toStdString());
            } catch (const std::exception& e) {
                errors[1] = e.what();
            }
        });
        // Caught here too, so that join() is reached. Destroying a std::thread that was not joined
        // ends the program, which is also why the checks wait until after it.
        try {
            tramonel::convert_office_document(first.toStdString());
        } catch (const std::exception& e) {
            errors[0] = e.what();
        }
        other.join();
        QVERIFY2(errors[0].empty() && errors[1].empty(), (errors[0] + " | " + errors[1]).c_str());
        QVERIFY(support::qpdf_page_count(pdf_beside(first)) >= 1);
        QVERIFY(support::qpdf_page_count(pdf_beside(second)) >= 1);
    }

    void damaged_document_is_not_a_success()
    {
        const QString corpus = support::corpus_dir();
        const QString file = dir.filePath(QStringLiteral("dañado.docx"));
        // A .docx is a ZIP file, with its table of contents at the end. The first 3000 bytes of a
        // real one therefore start like a package but have lost that table. Without the corpus,
        // 3000 letters "x" take its place, and the same message is expected of them.
        std::string bytes = corpus.isEmpty() ? std::string(4000, 'x')
                                             : fixtures::read_file((corpus + QStringLiteral("/docx/having-images.docx")).toStdString());
        QVERIFY(fixtures::write_file(file.toStdString(), bytes.substr(0, 3000)));
        const auto box = convert(file);
        // Cut short, it is refused before LibreOffice starts, at once, saying what to do.
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QVERIFY2(box.text.startsWith(QStringLiteral("Error en la conversión: «dañado.docx» no es un documento de Word, Excel o "
                                                    "PowerPoint que se pueda abrir: está incompleto")),
                 qPrintable(box.text));
        // No PDF, not even an empty one, may stay beside a document that was refused.
        QVERIFY(!QFile::exists(pdf_beside(file)));
    }
};

// Supplies main(), with the application object the widgets need. The .moc file is included below
// because the class with Q_OBJECT is defined in a .cpp file, and its generated code has to be
// compiled where the class can be seen.
QTEST_MAIN(TestLibreOffice)
#include "test_libreoffice.moc"
