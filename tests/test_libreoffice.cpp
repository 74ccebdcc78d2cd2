// The conversion panel with the real LibreOffice: documents from Word,
// PowerPoint and Excel become PDFs beside them, spreadsheets print landscape
// and one page wide, and a document LibreOffice cannot read is never "Éxito".

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "test_support.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestLibreOffice : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    QTemporaryDir dir;
    std::unique_ptr<MainDashboard> window;

    // Runs the panel on `file`; returns the box it showed.
    dialogs::ShownBox convert(const QString& file)
    {
        dialogs::reset_script();
        dialogs::set_recording(true);
        window->findChild<QPushButton*>(QStringLiteral("btn_converter"))->click();
        dialogs::set_next_file_names({file});
        window->findChild<QPushButton*>(QStringLiteral("btn_select"))->click();
        window->findChild<QPushButton*>(QStringLiteral("btn_run"))->click();
        const auto boxes = dialogs::recorded_boxes();
        return boxes.size() == 1 ? boxes.first() : dialogs::ShownBox{dialogs::BoxKind::Error, QStringLiteral("(no box)"), {}};
    }

    // Page sizes in points, from pdfinfo.
    static QList<QSizeF> page_sizes(const QString& pdf)
    {
        const auto run = support::run_tool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                                       QStringLiteral("9999"), pdf});
        QList<QSizeF> sizes;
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
        for (const QString& line : lines.mid(2))
            fonts << line.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('+'), -1);
        return fonts;
    }

    // A report of `paragraphs` paragraphs of running text in `font`, 11
    // points, on A4 with margins of one inch, as Word writes one.
    static bool write_report(const QString& file, const std::string& font, int paragraphs)
    {
        const std::vector<std::string> words = {"el", "informe", "trimestral", "recoge", "las", "ventas", "de", "cada", "delegación", "y",
                                                "compara", "los", "resultados", "con", "el", "mismo", "periodo", "del", "año", "anterior"};
        std::string body;
        for (int i = 0; i < paragraphs; ++i) {
            std::string text = std::to_string(i + 1) + ".";
            for (int k = 0; k < 60; ++k)
                text += " " + words[static_cast<size_t>(i * 7 + k) % words.size()];
            body += "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"" + font + "\" w:hAnsi=\"" + font + "\"/><w:sz w:val=\"22\"/></w:rPr><w:t>" +
                    text + "</w:t></w:r></w:p>";
        }
        const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
        return fixtures::write_zip(
            file.toStdString(),
            {{"[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
             {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                             "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                             "Target=\"word/document.xml\"/></Relationships>"},
             {"word/document.xml", "<w:document xmlns:w=\"" + w + "\"><w:body>" + body +
                                       "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                                       "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/>"
                                       "</w:sectPr></w:body></w:document>"}});
    }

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
        if (QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty())
            QSKIP("LibreOffice is not installed");
        appearance::apply(*qApp);
        // A profile of its own: no running LibreOffice of the user can take the work.
        qputenv("HOME", home.path().toUtf8());
        window = std::make_unique<MainDashboard>();
        window->show();
    }

    void cleanupTestCase() { window.reset(); }

    // One row per document, so that QtTest's watchdog times each conversion
    // on its own: a loaded machine may take a while over any one of them.
    void corpus_documents_become_pdfs_beside_them_data()
    {
        const QString corpus = support::corpus_dir();
        if (corpus.isEmpty())
            QSKIP("the sample corpus (../shared/corpus) is absent");
        QTest::addColumn<QString>("source");
        for (const QString& kind : {QStringLiteral("docx"), QStringLiteral("pptx"), QStringLiteral("xlsx")}) {
            const QString folder = corpus + QLatin1Char('/') + kind;
            for (const QString& name : QDir(folder).entryList({QStringLiteral("*.") + kind}))
                QTest::newRow(qPrintable(name)) << folder + QLatin1Char('/') + name;
        }
    }

    void corpus_documents_become_pdfs_beside_them()
    {
        QFETCH(QString, source);
        const QString folder = dir.filePath(QStringLiteral("Informes \"2026\" de Ana's equipo"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = QFileInfo(source).fileName();
        const QString file = folder + QLatin1Char('/') + name;
        QVERIFY(QFile::copy(source, file));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        const auto box = convert(file);
        // A password-protected workbook cannot be read without its password.
        if (name == QStringLiteral("encryptAES.xlsx")) {
            QCOMPARE(box.kind, dialogs::BoxKind::Error);
            QVERIFY2(box.text.contains(QStringLiteral("contraseña")), qPrintable(box.text));
            QVERIFY(!QFile::exists(pdf_beside(file)));
            return;
        }
        QVERIFY2(box.title == QStringLiteral("Éxito"), qPrintable(name + QStringLiteral(": ") + box.text));
        QVERIFY2(!page_sizes(pdf_beside(file)).isEmpty(), qPrintable(name));
    }

    void a_wide_sheet_prints_landscape_one_page_wide()
    {
        // 26 wide columns and 150 rows: several pages down, far too wide for one portrait page.
        std::string data = "<sheetData>";
        for (int r = 1; r <= 150; ++r) {
            data += "<row r=\"" + std::to_string(r) + "\">";
            for (int c = 0; c < 26; ++c) {
                const std::string text = c == 25 ? "fin" + std::to_string(r) : "dato" + std::to_string(r * 100 + c);
                data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) +
                        "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
            }
            data += "</row>";
        }
        data += "</sheetData>";
        const QString file = dir.filePath(QStringLiteral("ancho.xlsx"));
        QVERIFY(write_workbook(file, "<cols><col min=\"1\" max=\"26\" width=\"16\" customWidth=\"1\"/></cols>" + data +
                                         "<pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>"
                                         "<pageSetup orientation=\"portrait\"/>"));
        QCOMPARE(convert(file).title, QStringLiteral("Éxito"));

        const QString pdf = pdf_beside(file);
        const auto sizes = page_sizes(pdf);
        QVERIFY2(sizes.size() >= 2, qPrintable(QString::number(sizes.size())));
        for (const QSizeF& size : sizes)
            QVERIFY2(size.width() > size.height(), "a page is not landscape");
        // Every page holds the sheet's whole width: its last column is on each one.
        const QStringList pages = support::page_texts(pdf);
        QCOMPARE(pages.size(), sizes.size());
        for (const QString& text : pages) {
            QVERIFY2(text.contains(QStringLiteral("fin")), "a page lacks the last column");
            QVERIFY(text.contains(QStringLiteral("dato")));
        }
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
        const QSizeF a4(842, 595), letter(792, 612), a3(1191, 842);
        QTest::newRow("none, Spain") << QByteArray("es_ES.UTF-8") << QByteArray("a4") << QString() << a4;
        QTest::newRow("none, C") << QByteArray("C") << QByteArray("a4") << QString() << a4;
        QTest::newRow("none, libpaper letter") << QByteArray("es_ES.UTF-8") << QByteArray("letter") << QString() << letter;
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
        if (locale != "C" && locales.isEmpty())
            QSKIP("localedef could not compile the locales");
        if (papersize != "a4" && QStandardPaths::findExecutable(QStringLiteral("paperconf")).isEmpty())
            QSKIP("libpaper's paperconf is not installed (libpaper-utils; the test set-up installs it)");
        const QString file = dir.filePath(QStringLiteral("papel %1.xlsx").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(write_workbook(file, "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>hola</t></is></c></row></sheetData>" +
                                         setup.toStdString()));
        qputenv("LOCPATH", locales.toUtf8());
        qputenv("LC_ALL", locale);
        qputenv("PAPERSIZE", papersize);
        const auto box = convert(file);
        qunsetenv("PAPERSIZE");
        qunsetenv("LC_ALL");
        qunsetenv("LOCPATH");
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        const auto sizes = page_sizes(pdf_beside(file));
        QCOMPARE(sizes.size(), 1);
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
        QTemporaryDir work;
        auto pages_with = [&](const QString& name, QStringList* fonts) {
            const QString file = work.filePath(QString(name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".docx"));
            if (!write_report(file, name.toStdString(), 36) || convert(file).title != QStringLiteral("Éxito"))
                return -1;
            if (fonts)
                *fonts = embedded_fonts(pdf_beside(file));
            return support::qpdf_page_count(pdf_beside(file));
        };
        QStringList fonts;
        const int office = pages_with(font, &fonts);
        QVERIFY2(fonts.size() == 1 && fonts[0].startsWith(twin), qPrintable(fonts.join(QLatin1Char(','))));
        const int metric = pages_with(twin, nullptr);
        QVERIFY(metric > 0);
        QCOMPARE(office, metric);
        QVERIFY2(pages_with(QStringLiteral("Fuente Inexistente"), nullptr) > metric, "the report does not tell the metrics apart");
    }

    // A workbook and a presentation in Calibri embed Carlito too.
    void workbooks_and_presentations_in_calibri_embed_carlito()
    {
        QTemporaryDir work;
        const QString book = work.filePath(QStringLiteral("cuentas.xlsx"));
        const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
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
        QVERIFY2(made.exit_code == 0 && QFile::exists(slides), made.err.constData());

        for (const QString& file : {book, slides}) {
            QCOMPARE(convert(file).title, QStringLiteral("Éxito"));
            const QStringList fonts = embedded_fonts(pdf_beside(file));
            QVERIFY2(fonts.contains(QStringLiteral("Carlito")), qPrintable(file + QStringLiteral(": ") + fonts.join(QLatin1Char(','))));
        }
    }

    void damaged_document_is_not_a_success()
    {
        const QString corpus = support::corpus_dir();
        const QString file = dir.filePath(QStringLiteral("dañado.docx"));
        std::string bytes = corpus.isEmpty() ? std::string(4000, 'x')
                                             : fixtures::read_file((corpus + QStringLiteral("/docx/having-images.docx")).toStdString());
        QVERIFY(fixtures::write_file(file.toStdString(), bytes.substr(0, 3000)));
        const auto box = convert(file);
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QVERIFY2(box.text.startsWith(QStringLiteral("Error en la conversión: LibreOffice terminó sin producir ningún PDF de "
                                                    "«dañado.docx»")),
                 qPrintable(box.text));
    }
};

QTEST_MAIN(TestLibreOffice)
#include "test_libreoffice.moc"
