// The window and the merge panel, driven through their real widgets.

#include "appearance.h"
#include "dialogs.h"
#include "form_fixtures.h"
#include "main.h"
#include "panel_converter.h"
#include "panel_flattener.h"
#include "panel_merger.h"
#include "window_test.h"
#include "pdf_fixtures.h"
#include "test_support.h"
#include "written_name.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QLineEdit>

#include <memory>

// A protected input: its name, how qpdf encrypts it, its user and owner passwords.
struct Input {
    // The data rows fill this struct by position, as in {"nómina.pdf", {"256"}, pin}, so the order
    // of the fields matters. The name is relative to the row's own temporary folder.
    QString name;
    // Handed unchanged to forms::encrypted: the key length first, then options that refine it,
    // such as "--use-aes=n" or "--print=none".
    QStringList how;
    // Empty when the file opens without a password; the row that does this expects no question.
    QString user;
    // The rows leave this out, so their files share this default, and the row that types the
    // owner's password has to use the same word.
    QString owner = QStringLiteral("dueno");
};
// QTest stores column values as meta types; declaring the element type here is what lets
// QList<Input> be a column for addColumn and QFETCH. It must come after the struct is complete.
Q_DECLARE_METATYPE(Input)

class TestGui : public WindowTest {
    Q_OBJECT

private:
    // One folder serves the whole run and is removed with the object, so a file written by one
    // test is still there for the next. Tests must leave a.pdf and b.pdf as they are, since others
    // compare their pages; work on a copy when one has to be replaced.
    QTemporaryDir dir;
    // Stands in for the user's home folder through the HOME variable, so the folder a first dialog
    // opens in is known and does not depend on the account that runs the tests.
    QTemporaryDir home;

    // Only joins the folder and the name. The file need not exist, so this also gives output paths
    // and names of files that were never made.
    QString path(const QString& name) const { return dir.filePath(name); }

    // The colour the user sees near the right edge of a widget.
    QColor fill_of(QWidget* widget) const
    {
        QApplication::processEvents();  // let pending layouts place a new panel
        const QImage shot = window->grab().toImage();
        // Samples 6 px in from the right edge at mid height: a widget 200 px wide and 700 high is
        // read at (194, 350) of its own coordinates, then mapped to the window's. The whole window
        // is grabbed, not the widget, so a see-through background gives the colour behind it.
        const QPoint p = widget->mapTo(window.get(), QPoint(widget->width() - 6, widget->height() / 2));
        return shot.pixelColor(p);
    }

    // Looks the box up again on each call, because choosing a tool in the sidebar replaces the
    // panel and a kept pointer could outlive its widget.
    QString preview() const { return find<QTextEdit>("txt_preview")->toPlainText(); }

    void choose_and_open_merger(const QStringList& files)
    {
        // The click comes first because it puts a fresh merge panel with an empty list in place;
        // the files are then chosen in that panel. Calling this twice in one test therefore starts
        // over instead of adding to the earlier list.
        click("btn_merger");
        choose(files);
    }

private slots:
    void initTestCase()
    {
        // Runs once, before the first window exists, so each window that init() opens is built
        // with the application's look already in force.
        appearance::apply(*qApp);
        // Has to be set before a real dialog opens; first_dialog_opens_at_home compares the
        // dialog's folder with this one.
        qputenv("HOME", home.path().toUtf8());
        // The label and the page number form the page's text, so these files read A1, A2 and B1,
        // B2, B3. Merge tests tell the order and the origin of pages from those texts.
        QVERIFY(fixtures::write_pdf(path(QStringLiteral("a.pdf")).toStdString(), {.pages = 2, .label = "A"}));
        QVERIFY(fixtures::write_pdf(path(QStringLiteral("b.pdf")).toStdString(), {.pages = 3, .label = "B"}));
        // Begins like a PDF but has no objects behind the header, so it can be chosen by name and
        // still fails when it is read.
        QVERIFY(fixtures::write_file(path(QStringLiteral("roto.pdf")).toStdString(), "%PDF-1.7\nbasura"));
    }

    void init()
    {
        // QTest calls this before each test and again before each data row, so no panel, list or
        // focus carries over from one to the next.
        open_window();
        // Grabbing pixels and moving the focus need a window that is on screen. A failure here
        // makes QTest skip the test body instead of letting it report misleading colours.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // QTest calls this even after a failed check or an early return, so tests can leave at any
    // point without closing the window themselves.
    void cleanup() { close_window(); }

    void starts_with_welcome_and_nothing_highlighted()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Tramonel"));
        // 850 × 480 where the screen has room; the screen's room where it has less.
        const QSize room = window->screen()->availableGeometry().size();
        // boundedTo takes the smaller value in each direction separately: on a screen with 1280 ×
        // 400 free, the expected size is 850 × 400.
        QCOMPARE(window->size(), QSize(850, 480).boundedTo(room));
        QVERIFY(room.width() < 850 || window->size() == QSize(850, 480));
        QCOMPARE(find<QLabel>("nav_title")->text(), QStringLiteral("Tramonel 🔒"));
        auto* welcome = find<QLabel>("welcome_lbl");
        QVERIFY(welcome);
        QCOMPARE(welcome->text(), QStringLiteral("Bienvenido a tu Tramonel\n\nSelecciona una utilidad a la izquierda "
                                                 "para operar localmente."));
        QCOMPARE(welcome->font().family(), QStringLiteral("Arial"));
        // Centred in the content area.
        auto* content = find<QWidget>("content_frame");
        // The label's geometry is given in its parent's coordinates and rect() starts at (0, 0),
        // so the two centres can be compared directly as long as the label is a direct child of
        // the content frame.
        const QRect area = content->rect();
        QCOMPARE(welcome->geometry().center(), area.center());

        // The frame's own colour is the reference for "not highlighted": a button counts as plain
        // when its sampled pixel equals the sidebar's.
        const QColor sidebar = fill_of(find<QWidget>("nav_frame"));
        for (const char* name : {"btn_merger", "btn_converter", "btn_flattener"})
            QCOMPARE(fill_of(find(name)), sidebar);
    }

    void highlight_follows_the_chosen_tool()
    {
        const QColor active(appearance::nav_active_fill);
        const QColor sidebar = fill_of(find<QWidget>("nav_frame"));
        // Same order as the titles below; one index picks both the button to press and the title
        // its panel must show.
        const char* const buttons[] = {"btn_merger", "btn_converter", "btn_flattener"};
        const char* const titles[] = {"Combinador secuencial de PDFs", "Conversor Office a PDF",
                                      "Bloqueador y Aplanador de PDFs"};
        // The order covers a jump down, a step back up, and the same tool chosen twice. The
        // repeated 1 checks that a second press keeps the highlight and does not stack another
        // panel.
        for (int chosen : {0, 2, 1, 1}) {
            click(buttons[chosen]);
            for (int i = 0; i < 3; ++i)
                QCOMPARE(fill_of(find(buttons[i])), i == chosen ? active : sidebar);
            QVERIFY(!find<QLabel>("welcome_lbl"));
            // Counts direct children only, since a panel has many widgets inside it. A count of 1
            // means the previous panel, or the welcome label, is really gone from the frame and
            // not just hidden.
            QCOMPARE(find<QWidget>("content_frame")->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
            QCOMPARE(find<QLabel>("label")->text(), QLatin1String(titles[chosen]));
        }
    }

    void sidebar_keeps_its_width()
    {
        auto* nav = find<QWidget>("nav_frame");
        auto* content = find<QWidget>("content_frame");
        QCOMPARE(nav->width(), 200);
        // Measured before resizing, so the check below does not depend on margins: going from 850
        // to 1250 px adds 400, and the content area must take the whole of it while the sidebar
        // stays at 200.
        const int content_width = content->width();
        window->resize(1250, 700);
        // The new layout arrives through the event loop, so this retries for a while instead of
        // comparing once.
        QTRY_COMPARE(content->width(), content_width + 400);
        QCOMPARE(nav->width(), 200);
        QCOMPARE(nav->height(), 700);
    }

    void choosing_lists_numbered_names()
    {
        // The third file cannot be read as a PDF, yet it is listed with the others: the preview
        // shows what was chosen, by bare name and in the order chosen.
        choose_and_open_merger({path("a.pdf"), path("b.pdf"), path("roto.pdf")});
        QCOMPARE(preview(), QStringLiteral("1. a.pdf\n2. b.pdf\n3. roto.pdf"));
        QVERIFY(find("btn_merge")->isEnabled());

        // Cancelling keeps the choice; a new choice replaces it.
        dialogs::set_next_file_names({});
        click("btn_select");
        QCOMPARE(preview(), QStringLiteral("1. a.pdf\n2. b.pdf\n3. roto.pdf"));
        // The same files in the opposite order show two things at once: the new choice is not
        // added to the old one, and the list is not sorted by name.
        dialogs::set_next_file_names({path("b.pdf"), path("a.pdf")});
        click("btn_select");
        QCOMPARE(preview(), QStringLiteral("1. b.pdf\n2. a.pdf"));

        // The preview cannot be typed into.
        auto* box = find<QTextEdit>("txt_preview");
        QVERIFY(box->isReadOnly());
        box->setFocus();
        // Keys are sent to the focused box as well as checking the flag, so the test still holds
        // if the box handles input some other way than through its read-only state.
        QTest::keyClicks(box, "xyz");
        QCOMPARE(preview(), QStringLiteral("1. b.pdf\n2. a.pdf"));
    }

    void a_fresh_panel_forgets_the_list()
    {
        choose_and_open_merger({path("a.pdf")});
        QVERIFY(find("btn_merge")->isEnabled());
        // The merge panel is already open; pressing its button again must still build a new one,
        // back to the placeholder text and with the merge button disabled.
        click("btn_merger");
        QCOMPARE(preview(), QStringLiteral("Ningún archivo seleccionado."));
        QVERIFY(!find("btn_merge")->isEnabled());
    }

    // The size a success box gives the written file, as the desktop's file
    // manager shows sizes: decimal units, a Spanish decimal comma, rounded
    // to the unit shown.
    void sizes_read_as_the_file_manager_shows_them_data()
    {
        // The column type must match the one in QFETCH exactly. That is why each row wraps its
        // number in qint64: a plain int would be refused by QTest as the wrong type.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        // Under 1000 the exact count is shown, with the singular only for 1.
        QTest::newRow("bytes") << qint64(999) << "999 bytes";
        QTest::newRow("kB") << qint64(1000) << "1 kB";
        // kB has no decimals, so 849.6 becomes 850. From MB upwards there is one decimal.
        QTest::newRow("kB rounded") << qint64(849'600) << "850 kB";
        // Rounding decides the unit: 999.6 kB would round to 1000 kB, so the text moves on to MB,
        // where 0.9996 reads 1,0.
        QTest::newRow("kB rounded up to MB") << qint64(999'600) << "1,0 MB";
        QTest::newRow("MB") << qint64(2'449'999) << "2,4 MB";
        // Exactly halfway between 2,4 and 2,5 goes up; one byte less, in the row before, stays at
        // 2,4.
        QTest::newRow("MB rounded") << qint64(2'450'000) << "2,5 MB";
        QTest::newRow("a register's limit") << qint64(10'000'000) << "10,0 MB";
        // The same step one unit higher: 999.96 MB would read 1000,0 MB with one decimal, so it is
        // shown as 1,0 GB.
        QTest::newRow("MB rounded up to GB") << qint64(999'960'000) << "1,0 GB";
        // 4.25 rounds up to 4,3. The number is past what a signed 32-bit integer holds, so it also
        // checks that sizes are not cut short on the way.
        QTest::newRow("GB") << qint64(4'250'000'000) << "4,3 GB";
    }

    void sizes_read_as_the_file_manager_shows_them()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(appearance::size_text(bytes), shown);
    }

    void merge_writes_the_pages_and_resets()
    {
        // Chosen with b.pdf first, so pages sorted by file name would give A1 first and fail the
        // page check below.
        choose_and_open_merger({path("b.pdf"), path("a.pdf")});
        // The answer has to be queued before the click, because the save name is asked for while
        // the click is being handled.
        dialogs::set_next_file_names({path("salida")});  // typed without an extension
        click("btn_merge");

        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Information);
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        // The box names the file written, on a line of its own, and offers to open it.
        QCOMPARE(box.text, QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(path("salida.pdf")));
        // The path is also recorded apart from the text, and already with the added extension:
        // "salida" was typed and "salida.pdf" is what was written.
        QCOMPARE(box.written, path("salida.pdf"));
        QCOMPARE(support::page_texts(path("salida.pdf")), QStringList({"B1", "B2", "B3", "A1", "A2"}));
        QCOMPARE(preview(), QStringLiteral("Ningún archivo seleccionado."));
        QVERIFY(!find("btn_merge")->isEnabled());
        // The next operation starts where the last one did, not in the sidebar.
        QCOMPARE(window->focusWidget(), find("btn_select"));
    }

    // A signature covers the bytes of the file it was made in: the merged
    // file keeps the signature fields (as qpdf does), and the success box
    // names the inputs whose signatures are not valid in it.
    // Protected inputs: the question names the file, a password typed once
    // is tried on the next protected files first, a wrong one asks again
    // saying so, and cancelling writes nothing and keeps the list. The
    // merged file opens without a password, and the box says so, and what
    // an input's permissions forbade that the merged file does not keep.
    void merging_protected_files_asks_their_passwords_data()
    {
        QTest::addColumn<QList<Input>>("inputs");
        QTest::addColumn<QStringList>("typed");      // "" cancels
        QTest::addColumn<QStringList>("questions");  // the file each question names, "!" before a second try
        QTest::addColumn<QString>("note");           // after the saved file's line; empty: cancelled
        const QString pin = QStringLiteral("12345678Z");
        // The note shared by the rows with a single protected file: it is the same whichever
        // cipher was used and whichever of the two passwords opened the file.
        const QString one = QStringLiteral("\n\n«nómina.pdf» estaba protegido con contraseña; el archivo combinado se abre sin contraseña.");
        QTest::newRow("RC4 of 40 bits") << QList<Input>{{"nómina.pdf", {"40"}, pin}} << QStringList{pin} << QStringList{"nómina.pdf"} << one;
        QTest::newRow("RC4 of 128 bits") << QList<Input>{{"nómina.pdf", {"128", "--use-aes=n"}, pin}} << QStringList{pin}
                                         << QStringList{"nómina.pdf"} << one;
        QTest::newRow("AES-128") << QList<Input>{{"nómina.pdf", {"128", "--use-aes=y"}, pin}} << QStringList{pin}
                                 << QStringList{"nómina.pdf"} << one;
        QTest::newRow("AES-256") << QList<Input>{{"nómina.pdf", {"256"}, pin}} << QStringList{pin} << QStringList{"nómina.pdf"} << one;
        // Types the owner's password where the question expects the file's password. It must open
        // the file too, with one question and the same note.
        QTest::newRow("the owner's password") << QList<Input>{{"nómina.pdf", {"256"}, pin}} << QStringList{"dueno"}
                                              << QStringList{"nómina.pdf"} << one;
        // The first try lacks the final letter. The file is asked about twice, the second time
        // with the wording for a wrong password, which the "!" marks.
        QTest::newRow("a wrong password, then the right one")
            << QList<Input>{{"nómina.pdf", {"256"}, pin}} << QStringList{"12345678", pin} << QStringList{"nómina.pdf", "!nómina.pdf"} << one;
        // One password is queued and one question expected: the second file has to open with the
        // password already typed for the first, although it is encrypted differently.
        QTest::newRow("two files, one password")
            << QList<Input>{{"nómina.pdf", {"256"}, pin}, {"certificado.pdf", {"128", "--use-aes=n"}, pin}} << QStringList{pin}
            << QStringList{"nómina.pdf"}
            << QStringLiteral("\n\n«nómina.pdf» y «certificado.pdf» estaban protegidos con contraseña; el archivo combinado se abre "
                              "sin contraseña.");
        // The first password is tried on the second file and fails, but the user never typed it
        // for that file. So its question carries no "!" and must use the first-time wording.
        QTest::newRow("two files, two passwords")
            << QList<Input>{{"nómina.pdf", {"256"}, pin}, {"certificado.pdf", {"256"}, "otra"}} << QStringList{pin, "otra"}
            << QStringList{"nómina.pdf", "certificado.pdf"}
            << QStringLiteral("\n\n«nómina.pdf» y «certificado.pdf» estaban protegidos con contraseña; el archivo combinado se abre "
                              "sin contraseña.");
        // With an empty user password the file opens without asking, so nothing is typed and no
        // question is expected. The note speaks of the two lost restrictions, printing and
        // copying, and not of a password.
        QTest::newRow("only an owner's password, restrictions")
            << QList<Input>{{"nómina.pdf", {"256", "--print=none", "--extract=n"}, ""}} << QStringList{} << QStringList{}
            << QStringLiteral("\n\n«nómina.pdf» no permitía imprimirlo ni copiar su contenido; el archivo combinado no mantiene esas "
                              "restricciones.");
        // Cancelling at the first question ends the whole merge: the second protected file is not
        // asked about, and the empty note tells the test to expect no success box.
        QTest::newRow("cancelled") << QList<Input>{{"nómina.pdf", {"256"}, pin}, {"certificado.pdf", {"256"}, pin}} << QStringList{""}
                                   << QStringList{"nómina.pdf"} << QString();
        // The first password was right, yet cancelling the second question still abandons
        // everything; no file with just the opened inputs is written.
        QTest::newRow("cancelled at the second file")
            << QList<Input>{{"nómina.pdf", {"256"}, pin}, {"certificado.pdf", {"256"}, "otra"}} << QStringList{pin, ""}
            << QStringList{"nómina.pdf", "certificado.pdf"} << QString();
    }

    void merging_protected_files_asks_their_passwords()
    {
        QFETCH(QList<Input>, inputs);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, questions);
        QFETCH(QString, note);
        // A folder for each row, so the repeated names do not clash and the check that no output
        // exists cannot be misled by an earlier row.
        QTemporaryDir work;
        QStringList files{path("a.pdf")};
        // Gathers the expected pages as the inputs are added: A1, A2 from the plain file, then B1,
        // B2, B3 once for each protected one.
        QStringList texts = support::page_texts(path("a.pdf"));
        for (const Input& input : inputs) {
            const QString file = work.filePath(input.name);
            const QByteArray bytes = forms::encrypted(support::bytes_of(path("b.pdf")), input.how, input.user, input.owner);
            // An empty result means the encryption did not work; stopping here keeps that from
            // looking like a fault in the merge.
            QVERIFY(!bytes.isEmpty() && fixtures::write_file(file.toStdString(), bytes.toStdString()));
            files << file;
            texts += support::page_texts(path("b.pdf"));
        }
        choose_and_open_merger(files);
        const QString output = work.filePath(QStringLiteral("unido.pdf"));
        dialogs::set_next_file_names({output});
        // Passwords are queued in the order the questions will come. An empty string in the row
        // becomes nullopt, which is how the script cancels, as opposed to accepting an empty
        // password.
        for (const QString& password : typed)
            dialogs::set_next_password(password.isEmpty() ? std::nullopt : std::optional<QString>(password));
        click("btn_merge");

        const QList<dialogs::ShownBox> boxes = dialogs::recorded_boxes();
        // One box for each question plus the success box, if there is one: the wrong-password row
        // gives 2 + 1 = 3, a row cancelled at the first file 1 + 0 = 1. It also shows that
        // choosing protected files brought up no box of its own.
        QCOMPARE(boxes.size(), questions.size() + (note.isEmpty() ? 0 : 1));
        for (qsizetype i = 0; i < questions.size(); ++i) {
            const bool again = questions[i].startsWith(QLatin1Char('!'));
            // Drops the marker before quoting the name, so "!nómina.pdf" gives «nómina.pdf» with
            // the second-try wording.
            const QString name = QStringLiteral("«%1»").arg(questions[i].mid(again ? 1 : 0));
            QCOMPARE(boxes[i].kind, dialogs::BoxKind::Question);
            QCOMPARE(boxes[i].title, QStringLiteral("Contraseña"));
            QCOMPARE(boxes[i].text, again ? QStringLiteral("La contraseña no es correcta. Escribe otra vez la contraseña de %1:").arg(name)
                                          : QStringLiteral("%1 está protegido con contraseña. Escribe su contraseña para abrirlo:").arg(name));
        }
        if (note.isEmpty()) {
            // Cancelled: as a cancelled dialog, nothing written and the list kept.
            QVERIFY(!QFile::exists(output));
            QVERIFY(preview().startsWith(QStringLiteral("1. a.pdf\n2. ")));
            QVERIFY(find("btn_merge")->isEnabled());
            // The checks after this read the success box and the output file, neither of which
            // exists after cancelling.
            return;
        }
        QCOMPARE(boxes.last().title, QStringLiteral("Éxito"));
        QCOMPARE(boxes.last().text,
                 QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(output) + note);
        // Reading the page texts without giving a password already needs an open file; the qpdf
        // call below confirms it with a separate tool.
        QCOMPARE(support::page_texts(output), texts);
        const auto shown = support::run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), output});
        QVERIFY2(shown.out.contains("File is not encrypted"), shown.out.constData());
    }

    void merging_signed_files_says_their_signatures_do_not_hold()
    {
        // Making the certificate needs an external tool, so its absence is reported by name here
        // instead of surfacing later as a failed signature.
        QVERIFY2(!support::signing_database().isEmpty(), "certutil could not make the test certificate (libnss3-tools)");
        QVERIFY(fixtures::write_file(path("formulario.pdf").toStdString(), fixtures::make_form_pdf({})));
        QVERIFY(support::add_signature(path("formulario.pdf"), path("contrato firmado.pdf"), QStringLiteral("Firma")));
        QVERIFY(support::add_signature(path("formulario.pdf"), path("anexo.pdf"), QStringLiteral("Firma")));
        // Checked before merging, so an empty list for the merged file is known to come from the
        // merge and not from a signature that was never there.
        QCOMPARE(support::signature_validations(path("contrato firmado.pdf")), QStringList({"Signature is Valid."}));

        choose_and_open_merger({path("a.pdf"), path("contrato firmado.pdf")});
        dialogs::set_next_file_names({path("con firma.pdf")});
        click("btn_merge");
        auto box = only_box();
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        QCOMPARE(box.text, QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(path("con firma.pdf")) +
                               QStringLiteral("\n\nSe quitó la firma digital de «contrato firmado.pdf» en el archivo combinado, donde no "
                                              "sería válida; lo que se veía de ella sigue en su página. El original sigue firmado: "
                                              "consérvalo para acreditar su firma."));
        // No reader finds a signature, valid or broken, in the merged file; the original still verifies.
        QCOMPARE(support::signature_validations(path("con firma.pdf")), QStringList());
        // The tool's raw output is searched as well, so the empty list above cannot be explained
        // by a signature whose validation line was not recognised.
        QVERIFY(!support::run_tool(QStringLiteral("pdfsig"), {path("con firma.pdf")}).out.contains("Signature #"));
        QCOMPARE(support::signature_validations(path("contrato firmado.pdf")), QStringList({"Signature is Valid."}));
        // Compared with the form before it was signed: its ordinary fields survive the merge, and
        // the signature field added by signing does not.
        QCOMPARE(support::qpdf_fields(path("con firma.pdf")).size(), support::qpdf_fields(path("formulario.pdf")).size());

        // only_box expects a single box, and the one from the first merge is still recorded. The
        // script is cleared first and recording turned on again after it, as before each further
        // merge in one test.
        dialogs::reset_script();
        dialogs::set_recording(true);
        // The first merge emptied the list but left the panel open, so files can be chosen again
        // without going through the sidebar. The unsigned file sits between the signed ones and
        // must not be named.
        choose(QStringList{path("contrato firmado.pdf"), path("b.pdf"), path("anexo.pdf")});
        dialogs::set_next_file_names({path("con dos firmas.pdf")});
        click("btn_merge");
        box = only_box();
        QVERIFY2(box.text.endsWith(QStringLiteral("Se quitaron las firmas digitales de «contrato firmado.pdf» y «anexo.pdf» en el "
                                                  "archivo combinado, donde no serían válidas; lo que se veía de ellas sigue en sus "
                                                  "páginas. Los originales siguen firmados: consérvalos para acreditar sus firmas.")),
                 qPrintable(box.text));
        QCOMPARE(support::signature_validations(path("con dos firmas.pdf")), QStringList());
    }

    // A visible signature (a stamp drawn by its widget, on a certified
    // document too) looks the same on the merged page, drawn by a stamp
    // annotation with no field and no signature behind it.
    void a_signature_stamp_stays_where_it_was()
    {
        // The second round adds the entries that certify a document, a /Perms entry in the catalog
        // and a /Reference in the signature; the rest of the file is the same.
        for (const bool certified : {false, true}) {
            // A blue rectangle of 180 × 50 with white text on it. The widget's /Rect, 100 to 280
            // by 100 to 150, has the same size, so the stamp is drawn without scaling.
            const std::string look = "0 0 0.6 rg 0 0 180 50 re f 1 g BT /Helvetica 12 Tf 10 20 Td (Firmado por Ana) Tj ET";
            // Objects are numbered by their place in this list, from 1: catalog, page tree, page,
            // widget, signature, appearance. The references between them rely on it, so inserting
            // an object means renumbering those after it.
            const std::string stamp = fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >>" +
                    std::string(certified ? " /Perms << /DocMDP 5 0 R >>" : "") + " >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma) /Rect [100 100 280 150] /P 3 0 R /F 4 /V 5 0 R /AP << /N 6 0 R >> >>",
                "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] /Contents <00>" +
                    std::string(certified ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]" : "") + " >>",
                "<< /Type /XObject /Subtype /Form /BBox [0 0 180 50] /Resources << /Font << /Helvetica << /Type /Font /Subtype /Type1 "
                "/BaseFont /Helvetica >> >> >> /Length " + std::to_string(look.size()) + " >>\nstream\n" + look + "\nendstream",
            });
            QVERIFY(fixtures::write_file(path("sello.pdf").toStdString(), stamp));
            // The signature's bytes are made up, so only its presence is checked, not a verdict:
            // one must be found here for its absence from the merged file to mean anything.
            QCOMPARE(support::signature_validations(path("sello.pdf")).size(), 1);
            dialogs::reset_script();
            dialogs::set_recording(true);
            choose_and_open_merger({path("a.pdf"), path("sello.pdf")});
            dialogs::set_next_file_names({path("con sello.pdf")});
            click("btn_merge");
            QCOMPARE(only_box().title, QStringLiteral("Éxito"));
            QCOMPARE(support::signature_validations(path("con sello.pdf")), QStringList());
            // The signature was the only field of this form, so none may remain, although the
            // stamp itself is still drawn.
            QCOMPARE(support::qpdf_fields(path("con sello.pdf")).size(), 0);
            // Compares how the inputs' pages, taken in order, look against the merged ones. The
            // result is empty when they match and otherwise says what differs, which becomes the
            // failure message.
            const QString differs = support::pages_differ({path("a.pdf"), path("sello.pdf")}, path("con sello.pdf"));
            QVERIFY2(differs.isEmpty(), qPrintable(differs));
        }
    }

    // A PDF/A claim is a promise the merged file does not make: the success
    // box names the inputs that were PDF/A and says the result is not.
    void merging_pdfa_files_says_the_result_is_not_pdfa()
    {
        // Metadata that declares PDF/A part 1, conformance B. Both files made below carry it, so
        // the claim is the same and only the colour profile tells them apart.
        const std::string xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
                                R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
                                R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="1" pdfaid:conformance="B"/></rdf:RDF>)"
                                R"(</x:xmpmeta><?xpacket end="w"?>)";
        // With intent set, the catalog points to the colour profile in object 5. Without it the
        // profile is still in the file but nothing refers to it, which makes the claim one the
        // file does not meet.
        auto claimant = [&](const char* name, bool intent) {
            return fixtures::write_file(path(name).toStdString(), fixtures::make_raw_pdf({
                std::string("<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R") +
                    (intent ? " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 5 0 R >>]" : "") + " >>",
                "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream",
                "<< /N 3 /Length " + std::to_string(fixtures::rgb_profile().size()) + " >>\nstream\n" + fixtures::rgb_profile() +
                    "\nendstream"}));
        };
        QVERIFY(claimant("solicitud.pdf", true));
        QVERIFY(claimant("falsa.pdf", false));
        choose_and_open_merger({path("solicitud.pdf"), path("a.pdf")});
        dialogs::set_next_file_names({path("expediente.pdf")});
        click("btn_merge");
        const auto box = only_box();
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        QCOMPARE(box.text, QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(path("expediente.pdf")) + QStringLiteral("\n\n"
                                          "«solicitud.pdf» es PDF/A, pero el archivo combinado "
                                          "no lo es: si una sede electrónica te pide PDF/A, presenta el original."));

        // A claim the input itself breaks is named as such, with why, in plain words.
        dialogs::reset_script();
        dialogs::set_recording(true);
        // One input that meets its claim and one that does not, so the box must give each its own
        // paragraph: the first is told to present the original, the second is told why it falls
        // short.
        choose(QStringList{path("solicitud.pdf"), path("falsa.pdf")});
        dialogs::set_next_file_names({path("expediente.pdf")});
        click("btn_merge");
        QCOMPARE(only_box().text, QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(path("expediente.pdf")) +
                                      QStringLiteral("\n\n«solicitud.pdf» es PDF/A, pero el archivo combinado no lo es: si una sede "
                                                     "electrónica te pide PDF/A, presenta el original.\n\n«falsa.pdf» dice ser PDF/A-1b, "
                                                     "pero no lleva el perfil de color que PDF/A exige: el archivo combinado no se "
                                                     "declara PDF/A."));

        // Saved over that very input (here through a link to it): asked
        // first, in words of our own; "No" writes nothing.
        const QString link = path("enlace.pdf");
        // The save name differs from the input's as text, so the question can only appear if the
        // program compares the files that the names lead to.
        QVERIFY(QFile::link(path("solicitud.pdf"), link));
        const QByteArray original = support::bytes_of(path("solicitud.pdf"));
        // "No" has to come first: answering "Yes" overwrites solicitud.pdf, which then has three
        // pages and is no longer the PDF/A original that the texts and the byte comparison expect.
        for (const bool yes : {false, true}) {
            dialogs::reset_script();
            dialogs::set_recording(true);
            choose(QStringList{path("solicitud.pdf"), path("a.pdf")});
            dialogs::set_next_file_names({link});
            dialogs::set_next_answer(yes);
            click("btn_merge");
            const QList<dialogs::ShownBox> boxes = dialogs::recorded_boxes();
            QVERIFY(!boxes.isEmpty());
            QCOMPARE(boxes[0].kind, dialogs::BoxKind::Question);
            QCOMPARE(boxes[0].title, QStringLiteral("Reemplazar un original"));
            QCOMPARE(boxes[0].text, QStringLiteral("«solicitud.pdf» es uno de los PDF que vas a combinar. Si sigues, el PDF combinado "
                                                   "ocupará su lugar y ese original dejará de existir tal como es ahora.\n\n"
                                                   "¿Quieres reemplazarlo?"));
            if (!yes) {
                QCOMPARE(boxes.size(), 1);
                // Compared byte by byte, since a file rewritten with the same pages would pass a
                // check of its page texts.
                QCOMPARE(support::bytes_of(path("solicitud.pdf")), original);
                QVERIFY(find("btn_merge")->isEnabled());
                continue;
            }
            // The note says what became of the original, instead of pointing to it.
            QCOMPARE(boxes.size(), 2);
            QCOMPARE(boxes[1].text, QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n") + written_line(link) + QStringLiteral("\n\n"
                                                   "«solicitud.pdf» es PDF/A, pero el archivo "
                                                   "combinado no lo es. «solicitud.pdf» quedó reemplazado por el archivo combinado: su "
                                                   "versión PDF/A solo sigue en otra copia que tengas de él."));
            // One page of its own plus two from a.pdf. The file is read by its real name, not
            // through the link, which shows that saving replaced the link's target and not just
            // the link.
            QCOMPARE(support::page_texts(path("solicitud.pdf")).size(), 3);
        }
    }

    void cancelled_save_does_nothing()
    {
        choose_and_open_merger({path("a.pdf")});
        // Listed after choosing and before the click, so any leftover of the cancelled save, even
        // a temporary file, would show up as a difference.
        const QStringList before = support::folder_entries(dir.path());
        dialogs::set_next_file_names({});
        click("btn_merge");
        // The chosen file is usable, so choosing it brings up no warning either, and the list of
        // boxes stays empty for the whole test.
        QVERIFY(dialogs::recorded_boxes().isEmpty());
        QCOMPARE(support::folder_entries(dir.path()), before);
        QVERIFY(find("btn_merge")->isEnabled());
    }

    // Every chosen file that the merge cannot use is named at once, in one
    // box, each with its reason, before any save name is asked for; a
    // protected one is not among them (its password is asked when the merge
    // runs). The list is kept as chosen.
    void unusable_files_are_named_when_chosen()
    {
        QTemporaryDir work;
        const QString cut = work.filePath(QStringLiteral("cortado.pdf")), text = work.filePath(QStringLiteral("notas.pdf")),
                      gone = work.filePath(QStringLiteral("borrado.pdf")), locked = work.filePath(QStringLiteral("nómina.pdf"));
        const std::string whole = fixtures::read_file(path("b.pdf").toStdString());
        // The first 60 bytes keep the start of a real PDF but lose the rest, unlike notas.pdf,
        // which is plain text under a PDF name.
        QVERIFY(fixtures::write_file(cut.toStdString(), whole.substr(0, 60)));  // a download that stopped at once
        QVERIFY(fixtures::write_file(text.toStdString(), "Lista de la compra: pan, leche."));
        QVERIFY(fixtures::write_file(locked.toStdString(),
                                     forms::encrypted(support::bytes_of(path("a.pdf")), {"256"}, QStringLiteral("clave")).toStdString()));
        // Three of the six are unusable. They are mixed with good ones and with the protected one,
        // to check that the warning keeps the chosen order and leaves the others out.
        choose_and_open_merger({path("a.pdf"), cut, locked, text, gone, path("b.pdf")});
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Warning);
        QCOMPARE(box.title, QStringLiteral("Atención"));
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        // Heading, blank line, three bullets, blank line, closing advice: seven lines, which is
        // why the checks below read indexes 0, 2, 3, 4 and 6.
        QVERIFY2(lines.size() == 7, qPrintable(box.text));
        QCOMPARE(lines[0], QStringLiteral("No se pueden usar 3 de los archivos elegidos:"));
        QVERIFY2(lines[2].startsWith(QStringLiteral("• «cortado.pdf» ")), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith(QStringLiteral("• «notas.pdf» ")), qPrintable(lines[3]));
        // The wording for a missing file is compared whole. For the two damaged files only the
        // beginning is, so the reason given can change without breaking the test.
        QCOMPARE(lines[4], QStringLiteral("• «borrado.pdf» no existe."));
        QCOMPARE(lines[6], QStringLiteral("Elige de nuevo los archivos sin ellos."));
        // The numbers count the unusable files too, so the list shows six entries just as they
        // were picked.
        QCOMPARE(preview(), QStringLiteral("1. a.pdf\n2. cortado.pdf\n3. nómina.pdf\n4. notas.pdf\n5. borrado.pdf\n6. b.pdf"));
        QVERIFY(find("btn_merge")->isEnabled());
    }

    void failed_merge_names_the_file_and_keeps_the_list()
    {
        choose_and_open_merger({path("a.pdf"), path("roto.pdf")});
        QCOMPARE(only_box().kind, dialogs::BoxKind::Warning);  // said when chosen, and again when merged
        dialogs::reset_script();
        dialogs::set_recording(true);
        dialogs::set_next_file_names({path("fallido.pdf")});
        click("btn_merge");

        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QCOMPARE(box.title, QStringLiteral("Error"));
        // Only the start is compared: the message must name the file at fault, while the reason
        // after it is left open.
        QVERIFY2(box.text.startsWith(QStringLiteral("Error de fusión: «roto.pdf» ")), qPrintable(box.text));
        QVERIFY(!QFile::exists(path("fallido.pdf")));
        // Where a successful merge clears the list, a failed one keeps it and leaves the button
        // enabled, so the user can try again. The focus goes to the same button in both cases.
        QCOMPARE(preview(), QStringLiteral("1. a.pdf\n2. roto.pdf"));
        QVERIFY(find("btn_merge")->isEnabled());
        QCOMPARE(window->focusWidget(), find("btn_select"));
    }

    // A chosen name, however long, never widens the window: the selection
    // label draws it elided in the middle and gives it whole as its tooltip
    // and description; the merge preview scrolls. Also run at scale 2
    // (ctest: test_gui_scale_2).
    void long_names_never_widen_the_window_data()
    {
        QTest::addColumn<QByteArray>("tool");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<QString>("extension");
        // The empty label name means that this panel has no selection label; the test then ends
        // after the window's size has been checked.
        QTest::newRow("merge") << QByteArray("btn_merger") << QByteArray() << QStringLiteral(".pdf");
        QTest::newRow("convert") << QByteArray("btn_converter") << QByteArray("lbl_path") << QStringLiteral(".xlsx");
        QTest::newRow("lock") << QByteArray("btn_flattener") << QByteArray("lbl_file") << QStringLiteral(".pdf");
    }

    void long_names_never_widen_the_window()
    {
        QFETCH(QByteArray, tool);
        QFETCH(QByteArray, label);
        QFETCH(QString, extension);
        const QSize before = window->size();
        click(tool.constData());
        // The opening words take 29 characters, so the filling is 300 − 29 − 4 = 267 for ".pdf"
        // and 266 for ".xlsx", which brings each name to exactly 300.
        const QString name = QStringLiteral("Informe trimestral de ventas ") + QString(300 - 29 - extension.size(), QLatin1Char('x')) + extension;
        QCOMPARE(name.size(), 300);
        // No such file is made. Only its name matters here, and the panels show it whether or not
        // the file exists.
        choose({path(name)});
        // Each layout passes its new size up with an event of its own.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        QCOMPARE(window->size(), before);
        // The window could keep its size for now and still demand more room at the next layout, so
        // the smallest width it asks for is checked as well.
        QVERIFY2(window->minimumSizeHint().width() <= before.width(), qPrintable(QString::number(window->minimumSizeHint().width())));
        if (label.isEmpty())
            return;
        auto* shown = find<QLabel>(label.constData());
        // The label's text stays whole; the shortening happens only when it is painted. Code that
        // reads the text back therefore gets the real name.
        QCOMPARE(shown->text(), name);
        QCOMPARE(shown->toolTip(), name);
        QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Description), name);
        QVERIFY(shown->width() < before.width());
        // The right edge is taken in window coordinates, since a label narrower than the window
        // could still start too far to the right and stick out.
        QVERIFY(shown->mapTo(window.get(), QPoint(shown->width(), 0)).x() <= window->width());
    }

    // A screen reader can tell which tool is open (its sidebar button is a
    // checked toggle) and which file is chosen (it is read for the panel,
    // the selection label and the action button).
    void screen_readers_hear_the_tool_and_the_choice()
    {
        const char* tools[] = {"btn_merger", "btn_converter", "btn_flattener"};
        for (const char* tool : tools) {
            click(tool);
            for (const char* other : tools) {
                // Read through the accessibility interface, as a screen reader would, not from the
                // button's own properties.
                const QAccessible::State state = QAccessible::queryAccessibleInterface(find(other))->state();
                QVERIFY(state.checkable);
                // The states are bit fields, hence the conversion to bool before comparing. In
                // each round exactly the button just pressed may be checked.
                QCOMPARE(bool(state.checked), qstrcmp(tool, other) == 0);
            }
        }
        // The active tool stays checked when chosen again.
        click("btn_flattener");
        // The loop ended on this same tool, so the extra click pressed a button already checked;
        // an ordinary toggle would have switched itself off.
        QVERIFY(QAccessible::queryAccessibleInterface(find("btn_flattener"))->state().checked);

        auto description = [](QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description); };
        // Found by type, since only the panel now open has this class. It must be looked up again
        // after another tool is chosen, because the panel is replaced.
        auto* lock = window->findChild<FlattenerFrame*>();
        QCOMPARE(QAccessible::queryAccessibleInterface(lock)->text(QAccessible::Name), QStringLiteral("Bloqueador y Aplanador de PDFs"));
        QCOMPARE(description(lock), QStringLiteral("Ningún archivo seleccionado."));
        choose({path("solicitud de beca.pdf")});
        QCOMPARE(description(lock), QStringLiteral("Archivo elegido: solicitud de beca.pdf."));
        // Only the ending is compared: the button may have a description of its own, with the
        // chosen file added after it.
        QVERIFY2(description(find("btn_process")).endsWith(QStringLiteral("Archivo elegido: solicitud de beca.pdf.")),
                 qPrintable(description(find("btn_process"))));
        QCOMPARE(description(find<QLabel>("lbl_file")), QStringLiteral("solicitud de beca.pdf"));

        click("btn_converter");
        choose({path("acta.docx")});
        QCOMPARE(description(window->findChild<ConverterFrame*>()), QStringLiteral("Archivo elegido: acta.docx."));
        QVERIFY(description(find("btn_run")).endsWith(QStringLiteral("Archivo elegido: acta.docx.")));

        choose_and_open_merger({path("b.pdf"), path("a.pdf")});
        // Several files are announced with their count and in the chosen order, here b.pdf before
        // a.pdf.
        QCOMPARE(description(window->findChild<MergerFrame*>()), QStringLiteral("2 archivos elegidos: b.pdf, a.pdf."));
        QVERIFY(description(find("btn_merge")).endsWith(QStringLiteral("2 archivos elegidos: b.pdf, a.pdf.")));
    }

    // The merge preview shows that it holds the focus, as the buttons do.
    void preview_shows_its_focus()
    {
        click("btn_merger");
        window->activateWindow();
        // A widget has the keyboard focus only while its window is the active one, so without this
        // wait hasFocus() could be false and the colours equal.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* preview = find<QTextEdit>("txt_preview");
        // Reads one pixel at the middle of the top side, one row down, where the frame is drawn
        // and no text reaches.
        auto edge = [&] {
            QApplication::processEvents();
            return preview->grab().toImage().pixelColor(preview->width() / 2, 1);
        };
        // The focus is placed elsewhere on purpose, so the first sample surely shows the unfocused
        // frame whatever had the focus when the panel opened.
        find("btn_select")->setFocus(Qt::TabFocusReason);
        const QColor unfocused = edge();
        preview->setFocus(Qt::TabFocusReason);
        QVERIFY(preview->hasFocus());
        const QColor focused = edge();
        QVERIFY2(focused != unfocused, qPrintable(focused.name()));
        QCOMPARE(focused, QColor(0x5d, 0x9a, 0xd6));
    }

    void output_chosen_as_an_input_replaces_it()
    {
        // Works on a copy, because this test overwrites its own input and the other tests still
        // need a.pdf intact.
        QVERIFY(QFile::copy(path("a.pdf"), path("primero.pdf")));
        choose_and_open_merger({path("primero.pdf"), path("b.pdf")});
        dialogs::set_next_file_names({path("primero.pdf")});
        dialogs::set_next_answer(true);  // "Reemplazar un original"
        click("btn_merge");
        const QList<dialogs::ShownBox> boxes = dialogs::recorded_boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].kind, dialogs::BoxKind::Question);
        QCOMPARE(boxes[1].title, QStringLiteral("Éxito"));
        // The pages of the replaced file are all in the result, so its content must have been read
        // before the new file took its place.
        QCOMPARE(support::page_texts(path("primero.pdf")), QStringList({"A1", "A2", "B1", "B2", "B3"}));
    }

    void panels_use_the_fixed_look()
    {
        click("btn_merger");
        QFont title = find<QLabel>("label")->font();
        QCOMPARE(title.family(), QStringLiteral("Arial"));
        QCOMPARE(title.pointSize(), 18);
        QVERIFY(title.bold());
        QCOMPARE(find<QTextEdit>("txt_preview")->size(), QSize(420, 180));
        auto* merge = find("btn_merge");
        // Sampled before any file is chosen, because the choice below enables the button and the
        // disabled colour could no longer be read.
        const QColor disabled = fill_of(merge);
        dialogs::set_next_file_names({path("a.pdf")});
        click("btn_select");
        QCOMPARE(fill_of(merge), QColor(appearance::action_fill));
        QVERIFY(disabled != fill_of(merge));  // a disabled button looks disabled
    }

    // Answers the next real file dialog: notes the folder it opened in, then
    // types `typed` into its name field and presses Enter (or cancels when
    // `typed` is empty).
    void answer_real_dialog(const QString& typed, QString* opened_in)
    {
        // Must be called before the click that opens the dialog, since that click does not return
        // until the dialog closes; the timer then runs inside the dialog's own event loop. QTest
        // does not take this slot for a test, because it has parameters.
        auto* timer = new QTimer(this);
        // Captures copies, including the pointer opened_in, so the caller's string has to outlive
        // the dialog. Callers keep it on their stack across the click.
        connect(timer, &QTimer::timeout, this, [=] {
            // Checked on each tick until a file dialog is the active modal widget; before that the
            // tick does nothing and the timer goes on.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // One call answers one dialog. Deletion is put off because this code is running inside
            // the timer's own signal.
            timer->deleteLater();
            *opened_in = dialog->directory().absolutePath();
            // The name field of Qt's own file dialog, found by the object name Qt gives it. If it
            // is missing, the dialog is cancelled below, so the test fails instead of hanging.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (typed.isEmpty() || !edit) {
                dialog->reject();
                return;
            }
            edit->setFocus();
            edit->clear();
            edit->insert(typed);  // as typed: QTest::keyClicks knows only ASCII keys
            QTest::keyClick(edit, Qt::Key_Return);
        });
        timer->start(20);
    }

    // Declared first among the tests that open real dialogs: the first
    // dialog of a run opens in the home folder, not where the program started.
    void first_dialog_opens_at_home()
    {
        click("btn_merger");
        QString opened_in;
        // No file names are queued in this test, so the button opens a real dialog; the empty text
        // makes the helper note the folder and cancel.
        answer_real_dialog(QString(), &opened_in);
        click("btn_select");
        QCOMPARE(opened_in, QDir(home.path()).absolutePath());
        QCOMPARE(preview(), QStringLiteral("Ningún archivo seleccionado."));
    }

    // The name typed in the real save dialog is the file written, whatever
    // it holds; dialogs open at home first, then where the last choice was.
    void typed_save_name_is_the_file_written_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("quotes and apostrophe") << "Resumen d'equipo \"v2\" también" << "Resumen d'equipo \"v2\" también.pdf";
        // The name already ends in ".pdf", so nothing is added, and the lone quote stays as an
        // ordinary character.
        QTest::newRow("one quote") << "informe \"final.pdf" << "informe \"final.pdf";
        // The spaces at the start and the one before the extension belong to the name and must not
        // be trimmed.
        QTest::newRow("spaces around") << "  acta de marzo  .pdf" << "  acta de marzo  .pdf";
        QTest::newRow("accents") << "Año fiscal — cañón" << "Año fiscal — cañón.pdf";
    }

    void typed_save_name_is_the_file_written()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        // A new, empty folder for each row, so the count of files further down covers only what
        // this save wrote.
        QTemporaryDir outputs;

        choose_and_open_merger({path("a.pdf"), path("b.pdf")});
        QString opened_in;
        // The full path is typed, so the file lands in this folder wherever the dialog happened to
        // open.
        answer_real_dialog(outputs.path() + QLatin1Char('/') + typed, &opened_in);
        click("btn_merge");

        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        const QString output = outputs.filePath(written);
        // On failure the message lists what the folder does hold, which shows how the typed name
        // was changed.
        QVERIFY2(QFile::exists(output), qPrintable(QDir(outputs.path()).entryList(QDir::Files).join(QLatin1Char('|'))));
        QCOMPARE(support::page_texts(output).size(), 5);
        // Nothing else was written there.
        QCOMPARE(QDir(outputs.path()).entryList(QDir::Files).size(), 1);

        // The next dialog opens where this one saved.
        dialogs::reset_script();
        choose_and_open_merger({path("a.pdf")});
        answer_real_dialog(QString(), &opened_in);
        click("btn_merge");
        // Choosing a.pdf from another folder through the script came in between, and the dialog
        // must still open where the merged file was saved.
        QCOMPARE(opened_in, QFileInfo(output).absolutePath());
    }

    // The focus frame must not eat into the text: every button of every
    // panel, focused, still has room for its whole label.
    void focused_buttons_show_their_whole_text()
    {
        for (const char* tool : {"btn_merger", "btn_converter", "btn_flattener"}) {
            click(tool);
            choose({path("a.pdf")});  // enables the panel's action button
            // Covers the sidebar's buttons as well as the open panel's, since the search starts at
            // the window.
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                button->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                // A disabled button refuses the focus, so this would fail for the action button if
                // no file had been chosen first.
                QVERIFY(button->hasFocus());
                // initFrom copies the widget's state, focus included, so it must run after
                // setFocus for the style to count the focus frame. It does not copy the label,
                // which is set by hand.
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                // The width of the label on one line in the button's own font, to be held against
                // the room the style leaves inside border and padding.
                const int needed = button->fontMetrics().horizontalAdvance(button->text());
                QVERIFY2(needed <= contents.width(),
                         qPrintable(QStringLiteral("%1: %2 px of text in %3 px").arg(button->text()).arg(needed).arg(contents.width())));
            }
        }
    }

    void dialogs_speak_spanish()
    {
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
        // The ampersand only marks the shortcut letter and may sit anywhere in the word, so it is
        // removed before comparing.
        QCOMPARE(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("Aceptar"));

        QFileDialog open_dialog;
        // Only Qt's own dialog is made of widgets; with the desktop's native one the button box
        // could not be relied on below.
        open_dialog.setOption(QFileDialog::DontUseNativeDialog);
        open_dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = open_dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&')), QStringLiteral("Abrir"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Cancelar"));
        // The same dialog is switched to saving, so its accept button has to be renamed too, not
        // just be right when the dialog is created.
        open_dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), QStringLiteral("Guardar"));
    }
};

// Supplies main() with a QApplication and runs the slots in the order they are declared, which
// first_dialog_opens_at_home depends on. The moc file is included after it because the class is
// defined in this source file and not in a header.
QTEST_MAIN(TestGui)
#include "test_gui.moc"
