// The window as a desktop citizen: its icon, a keyboard-only walk through
// every panel, names for screen readers, files handed over on the command
// line or dropped on the window, and the result boxes' ways to the file.

#include "appearance.h"
#include "command_line.h"
#include "dialogs.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <memory>

#include <unistd.h>

// Drives a live MainDashboard with synthetic keys, clicks, drags and parsed command lines, then
// reads the outcome back from named child widgets and from the boxes and openings that dialogs
// records. The sample files in dir are made once and shared, while each test and each data row
// gets its own window. Answers to file dialogs and result boxes are queued in dialogs before the
// action that asks for them, since the action consumes them while it runs. Slots ending in _data
// supply the rows for the slot of the same name. Outputs written to dir outlive the test that
// wrote them, so tests that look for an absent file depend on others removing theirs.
class TestDesktop : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Built by init() and destroyed by cleanup(), so a pointer to one of its children must not be
    // kept from one test to the next.
    std::unique_ptr<MainDashboard> window;

    // Null while no widget of the application has the focus; focused_name() turns that into
    // "(none)" so that a comparison fails with a readable value.
    QWidget* focused() const { return QApplication::focusWidget(); }

    QString focused_name() const { return focused() ? focused()->objectName() : QStringLiteral("(none)"); }

    // The target is looked up again at each press, so a run of presses follows the focus as it
    // moves from widget to widget.
    void press(Qt::Key key) { QTest::keyClick(focused(), key); }

    // Only builds the path: the file need not exist, which lets tests name outputs and absent
    // files too.
    QString file(const QString& name) const { return dir.filePath(name); }

    // The nav button checked now ("" while none is).
    QString checked_tool() const
    {
        // Buttons inside the panels, such as btn_select, share the "btn_" prefix, so the name
        // alone is not enough; being checkable and checked is what singles out the open tool.
        for (auto* button : window->findChildren<QPushButton*>())
            if (button->objectName().startsWith(QLatin1String("btn_")) && button->isCheckable() && button->isChecked())
                return button->objectName();
        return {};
    }

    // What the shown panel has chosen: the merge list, or the selection label.
    QString chosen() const
    {
        // Only the merge panel has txt_preview, so finding it also tells which kind of panel is
        // shown.
        if (auto* preview = window->findChild<QTextEdit*>(QStringLiteral("txt_preview")))
            return preview->toPlainText();
        // The convert panel calls its label lbl_path and the lock panel lbl_file.
        for (const char* name : {"lbl_path", "lbl_file"})
            if (auto* label = window->findChild<QLabel*>(QLatin1String(name)))
                return label->text();
        // Neither list nor label: the welcome text is still there. The "no tool takes it" row
        // expects this empty result.
        return {};
    }

    // The caller owns the returned object; both callers put it in a unique_ptr.
    static QMimeData* files_data(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        // Text with "://" is taken as an address as it stands. Anything else is a local path,
        // which fromLocalFile() turns into a file URL, escaping characters as needed.
        for (const QString& path : paths)
            urls << (path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    // A drag of `paths` entering `target`: whether it was accepted, and what
    // the feedback over `shown_on` says.
    bool drag_over(QWidget* target, const QStringList& paths, QString* feedback)
    {
        // Declared before the events because they hold only a pointer to it and do not own it; it
        // has to outlive them.
        std::unique_ptr<QMimeData> data(files_data(paths));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // As the platform does, a move follows the entering at once; its answer is the drag's.
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the feedback can be read on the next line
        // without waiting.
        QApplication::sendEvent(target, &move);
        // The colour check below sits in a lambda because a failing QCOMPARE leaves with a bare
        // return, which a function returning bool cannot contain. A failure there marks the test
        // as failed, but drag_over() carries on.
        auto* label = window->findChild<QLabel*>(QStringLiteral("drop_feedback"));
        *feedback = label && label->isVisible() ? label->text() : QString();
        // Blue for a drop that will be taken, red for one that will not.
        if (label)
            [&] { QCOMPARE(label->styleSheet().contains(QLatin1String("rgba(31, 83, 141")), move.isAccepted()); }();
        QDragLeaveEvent leave;
        // Ends the hover, so that the caller can check that the feedback is gone.
        QApplication::sendEvent(target, &leave);
        return move.isAccepted();
    }

    // A drag of `paths` that enters `target` and is dropped there, even
    // where the platform would not let it drop.
    void drop_on(QWidget* target, const QStringList& paths)
    {
        std::unique_ptr<QMimeData> data(files_data(paths));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(6, 6), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // No leave event follows a drop, so the panel has to hide its feedback on the drop itself;
        // dropped_files_are_chosen_or_refused() checks that.
        QApplication::sendEvent(target, &drop);
    }

    // Tabs forward until the widget named `name` has the focus; fails after `limit` steps.
    void tab_to(const QString& name, int limit = 8)
    {
        // Sends no key when the widget already has the focus, and at most `limit` Tabs otherwise,
        // so a focus loop that skips the widget cannot hang the test.
        for (int i = 0; i < limit && focused_name() != name; ++i)
            press(Qt::Key_Tab);
        // A failure here returns only from tab_to(), not from the test that called it. Callers
        // must ask QTest::currentTestFailed() before pressing more keys, or these would go to the
        // wrong widget.
        QCOMPARE(focused_name(), name);
    }

private slots:
    // Runs once before the first test; if a check fails here, Qt Test skips the tests instead of
    // running them without their files.
    void initTestCase()
    {
        // Applied before init() builds the first window.
        appearance::apply(*qApp);
        // The page counts matter: a.pdf has one page, so merging it with itself must give two.
        QVERIFY(fixtures::write_pdf(dir.filePath(QStringLiteral("a.pdf")).toStdString(), {.pages = 1}));
        QVERIFY(fixtures::write_file(dir.filePath(QStringLiteral("f.pdf")).toStdString(), fixtures::make_form_pdf({})));
        // Office packages, as the conversion opens them.
        QVERIFY(fixtures::write_workbook(dir.filePath(QStringLiteral("carta.docx")).toStdString(), "<sheetData/>"));
        // The upper-case suffix checks that the kind of a file is recognised whatever the case of
        // its name.
        QVERIFY(fixtures::write_workbook(dir.filePath(QStringLiteral("cuentas.XLSX")).toStdString(), "<sheetData/>"));
        QVERIFY(fixtures::write_file(dir.filePath(QStringLiteral("notas.txt")).toStdString(), "x"));
        QVERIFY(fixtures::write_pdf(dir.filePath(QStringLiteral("b.pdf")).toStdString(), {.pages = 2}));
        // A folder whose name ends like a PDF's: it gets past a check of the name and must be
        // refused for not being a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("carpeta.pdf")));
        // A name in Latin-1, as an old archive or a USB stick may hold: Qt reads it with U+FFFD for its odd byte.
        QVERIFY(fixtures::write_file(QFile::encodeName(dir.path()).toStdString() + "/caf\xE9.pdf", fixtures::make_form_pdf({})));
    }

    // Qt cannot name the Latin-1 file to remove it: its bytes can.
    void cleanupTestCase() { ::unlink((QFile::encodeName(dir.path()) + "/caf\xE9.pdf").constData()); }

    // Runs before each test and again before each data row, so no row sees the panel or the choice
    // left by another.
    void init()
    {
        // From here on boxes are recorded and dialogs answered from the queue, so nothing waits
        // for a person.
        dialogs::set_recording(true);
        window = std::make_unique<MainDashboard>();
        window->show();
        QApplication::setActiveWindow(window.get());
        // Focus belongs to the active window: before activation focusWidget() may be null, and the
        // keyboard tests would have nowhere to send their keys.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // The window goes first, so that nothing it does while closing can land in the script
        // after it has been reset.
        window.reset();
        dialogs::reset_script();
    }

    void has_its_icon()
    {
        QVERIFY(!window->windowIcon().isNull());
        // An icon can be non-null and still have nothing to draw, for example when its image
        // cannot be loaded; asking for a pixmap shows that there is a picture.
        QVERIFY(!window->windowIcon().pixmap(64, 64).isNull());
    }

    void sidebar_tab_order()
    {
        window->findChild<QPushButton*>(QStringLiteral("btn_merger"))->setFocus();
        QCOMPARE(focused_name(), QStringLiteral("btn_merger"));
        press(Qt::Key_Tab);
        QCOMPARE(focused_name(), QStringLiteral("btn_converter"));
        press(Qt::Key_Tab);
        QCOMPARE(focused_name(), QStringLiteral("btn_flattener"));
        // Backtab is what Shift+Tab sends. Going back from btn_flattener must land on
        // btn_converter, so the order holds in both directions.
        press(Qt::Key_Backtab);
        QCOMPARE(focused_name(), QStringLiteral("btn_converter"));
    }

    // Uses Return, Space and the keypad's Enter in turn. A push button outside a dialog answers
    // Space, but Qt does not promise the same for Return and Enter, so each is tried on a real
    // step.
    void merge_from_the_keyboard()
    {
        window->findChild<QPushButton*>(QStringLiteral("btn_merger"))->setFocus();
        press(Qt::Key_Return);  // opens the merge panel
        QVERIFY(window->findChild<QTextEdit*>(QStringLiteral("txt_preview")));
        tab_to(QStringLiteral("btn_select"));
        // Stops here if the focus never arrived; the Space below would otherwise press some other
        // control.
        if (QTest::currentTestFailed())
            return;
        // The same file twice: a duplicate must be kept as a second entry, not folded into one.
        dialogs::set_next_file_names({dir.filePath(QStringLiteral("a.pdf")), dir.filePath(QStringLiteral("a.pdf"))});
        press(Qt::Key_Space);
        QCOMPARE(window->findChild<QTextEdit*>(QStringLiteral("txt_preview"))->toPlainText(), QStringLiteral("1. a.pdf\n2. a.pdf"));
        // Once files are chosen the focus moves to the action, so the next key press merges
        // without more tabbing.
        QCOMPARE(focused_name(), QStringLiteral("btn_merge"));
        // The same queue answers the dialog that asks where to save, so this name must be set
        // after the selection has used up the first answer.
        dialogs::set_next_file_names({dir.filePath(QStringLiteral("teclado.pdf"))});
        press(Qt::Key_Enter);
        // value(0) gives an empty box when none was recorded, so the comparison fails with a
        // message instead of reading past the end of the list.
        QCOMPARE(dialogs::recorded_boxes().value(0).title, QStringLiteral("Éxito"));
        QCOMPARE(support::qpdf_page_count(dir.filePath(QStringLiteral("teclado.pdf"))), 2);
    }

    // The two panels behave alike but name their label and action button differently, so the rows
    // carry the names and one test does the walk.
    void convert_and_lock_panels_from_the_keyboard_data()
    {
        QTest::addColumn<QString>("nav");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("action");
        QTest::newRow("convert") << "btn_converter" << "carta.docx" << "lbl_path" << "btn_run";
        QTest::newRow("lock") << "btn_flattener" << "f.pdf" << "lbl_file" << "btn_process";
    }

    void convert_and_lock_panels_from_the_keyboard()
    {
        QFETCH(QString, nav);
        QFETCH(QString, file);
        QFETCH(QString, label);
        QFETCH(QString, action);
        window->findChild<QPushButton*>(nav)->setFocus();
        press(Qt::Key_Space);
        tab_to(QStringLiteral("btn_select"));
        if (QTest::currentTestFailed())
            return;
        dialogs::set_next_file_names({dir.filePath(file)});
        press(Qt::Key_Return);
        // The label shows the bare file name, while the dialog's answer was a full path.
        QCOMPARE(window->findChild<QLabel*>(label)->text(), file);
        // Chosen: the next key press is the action's.
        QCOMPARE(focused_name(), action);
        QVERIFY(window->findChild<QPushButton*>(action)->isEnabled());
    }

    // Files named on the command line (from the file manager's "Abrir con")
    // open their tool with them chosen, refused as its dialog would refuse
    // them, and nothing runs before the user presses the action button.
    void command_line_files_open_their_tool_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("refusal");  // the error box's title and text, "" for none
        // The convert and lock panels write this without a full stop; the merge panel's text ends
        // with one, so its rows spell it out.
        const QString none = QStringLiteral("Ningún archivo seleccionado");
        QTest::newRow("one document") << QStringList{"carta.docx"} << "btn_converter" << "carta.docx" << "";
        // Both files are of the right kind, so the convert tool opens, but it takes one file at a
        // time and neither is chosen.
        QTest::newRow("two documents") << QStringList{"cuentas.XLSX", "carta.docx"} << "btn_converter" << none
                                       << "Error|Error en la conversión: Esta herramienta trabaja con un solo archivo cada vez, y le "
                                          "has dado 2: elige solo uno.";
        // Without the option two PDFs would open the merge tool, as the row with three shows; the
        // option wins even though the lock tool then has to refuse them.
        QTest::newRow("two PDFs to lock") << QStringList{"--bloquear", "f.pdf", "b.pdf"} << "btn_flattener" << none
                                          << "Error de Bloqueo|No se pudo procesar el documento: Esta herramienta trabaja con un solo "
                                             "archivo cada vez, y le has dado 2: elige solo uno.";
        QTest::newRow("one PDF") << QStringList{"f.pdf"} << "btn_flattener" << "f.pdf" << "";
        // The names are given in an order that is not alphabetical, so sorting them would show up.
        QTest::newRow("PDFs in their order") << QStringList{"f.pdf", "b.pdf", "a.pdf"} << "btn_merger" << "1. f.pdf\n2. b.pdf\n3. a.pdf"
                                             << "";
        QTest::newRow("file address") << QStringList{"file://" + file("b.pdf")} << "btn_flattener" << "b.pdf" << "";
        QTest::newRow("file address of localhost") << QStringList{"file://localhost" + file("b.pdf")} << "btn_flattener" << "b.pdf" << "";
        QTest::newRow("file address, one slash") << QStringList{"file:" + file("b.pdf")} << "btn_flattener" << "b.pdf" << "";
        // The path does exist here, but the address names another host, so it must be refused and
        // not opened as the local file.
        QTest::newRow("file address of another machine") << QStringList{"file://servidor" + file("b.pdf")} << "btn_flattener" << none
                                                         << "Error de Bloqueo|No se pudo procesar el documento: «b.pdf» no está en este "
                                                            "equipo: descárgalo primero y vuelve a intentarlo.";
        // A tool asked for without files opens empty and raises no box.
        QTest::newRow("an option") << QStringList{"--combinar"} << "btn_merger" << "Ningún archivo seleccionado." << "";
        QTest::newRow("an option and a file") << QStringList{"--combinar", "f.pdf"} << "btn_merger" << "1. f.pdf" << "";
        // One unsuitable file refuses the whole set: a.pdf is not kept on its own.
        QTest::newRow("PDFs and a text") << QStringList{"a.pdf", "notas.txt"} << "btn_merger" << "Ningún archivo seleccionado."
                                         << "Error|Error de fusión: «notas.txt» no es un PDF; elige archivos cuyo nombre termine en «.pdf».";
        QTest::newRow("missing") << QStringList{"falta.pdf"} << "btn_flattener" << none
                                 << "Error de Bloqueo|No se pudo procesar el documento: «falta.pdf» no existe.";
        QTest::newRow("folder") << QStringList{"carpeta.pdf"} << "btn_flattener" << none
                                << "Error de Bloqueo|No se pudo procesar el documento: «carpeta.pdf» no es un archivo.";
        // The option beats the file's kind: alone, a PDF would open the lock tool.
        QTest::newRow("a PDF to convert") << QStringList{"--convertir", "a.pdf"} << "btn_converter" << none
                                          << "Error|Error en la conversión: «a.pdf» no es un documento de Word, Excel o PowerPoint; "
                                             "elige un archivo «.docx», «.xlsx» o «.pptx».";
        // The last part of the address supplies both the name in the message and the suffix that
        // picks the tool.
        QTest::newRow("elsewhere") << QStringList{"https://example.org/informe.pdf"} << "btn_flattener" << none
                                   << "Error de Bloqueo|No se pudo procesar el documento: «informe.pdf» no está en este equipo: "
                                      "descárgalo primero y vuelve a intentarlo.";
        // The file is really there under its raw byte, so the refusal must be about the name and
        // not say that it does not exist. The three bytes in the expected text are U+FFFD in
        // UTF-8.
        QTest::newRow("name not in UTF-8") << QStringList{QFile::decodeName("caf\xE9.pdf")} << "btn_flattener" << none
                                           << "Error de Bloqueo|No se pudo procesar el documento: No se puede abrir «caf\xEF\xBF\xBD.pdf»: su "
                                              "nombre tiene caracteres que no están escritos en UTF-8. Cámbiale el nombre y vuelve a "
                                              "intentarlo.";
        // No panel opens, so both the checked tool and the choice are empty, and the box's text
        // stands without any tool's own wording in front.
        QTest::newRow("no tool takes it") << QStringList{"notas.txt"} << "" << ""
                                          << "Error|«notas.txt» no es un PDF ni un documento de Word, Excel o PowerPoint: Tramonel "
                                             "no trabaja con ese tipo de archivo.";
    }

    void command_line_files_open_their_tool()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, tool);
        QFETCH(QString, chosen);
        QFETCH(QString, refusal);
        const CommandLine line = read_command_line(arguments, dir.path());  // relative names, from the working folder
        QCOMPARE(line.action, CommandLine::Action::Open);
        window->open_files(line.files, line.tool);

        QCOMPARE(checked_tool(), tool);
        // The fetched column hides the method of the same name, hence this->.
        QCOMPARE(this->chosen(), chosen);
        const auto boxes = dialogs::recorded_boxes();
        if (refusal.isEmpty()) {
            // Shows the unexpected box's text on failure. value(0) is used because the message may
            // be evaluated even when the list is empty.
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].kind, dialogs::BoxKind::Error);
            // Title and text are joined by a bar so that one column holds both: "Error" and "x"
            // become "Error|x".
            QCOMPARE(boxes[0].title + QLatin1Char('|') + boxes[0].text, refusal);
        }
        // Chosen, not started: the action waits for the user, and has the focus.
        const bool taken = refusal.isEmpty() && !chosen.startsWith(QStringLiteral("Ningún"));
        // Only the open panel's action button exists, so the other names are skipped. `taken` is
        // false after a refusal and also for "--combinar" alone, where no box appears but nothing
        // is chosen either; the button must then be disabled.
        for (const char* action : {"btn_merge", "btn_run", "btn_process"})
            if (auto* button = window->findChild<QPushButton*>(QLatin1String(action))) {
                QCOMPARE(button->isEnabled(), taken);
                if (taken)
                    QCOMPARE(focused(), button);
            }
        // Either file would mean that a tool ran by itself. The folder is shared between tests, so
        // this holds only while no earlier one leaves these names behind.
        QVERIFY(!QFile::exists(file("f_bloqueado_fijo.pdf")) && !QFile::exists(file("carta.pdf")));
    }

    void command_line_help_and_mistakes()
    {
        CommandLine line = read_command_line({QStringLiteral("--ayuda")}, dir.path());
        QCOMPARE(line.action, CommandLine::Action::Help);
        QVERIFY(line.message.startsWith(QStringLiteral("Uso: tramonel [OPCIÓN] [ARCHIVO...]")));
        line = read_command_line({QStringLiteral("--merge")}, dir.path());
        QCOMPARE(line.action, CommandLine::Action::Fail);
        QCOMPARE(line.message, QStringLiteral("tramonel: opción desconocida «--merge».\nUsa «tramonel --ayuda» para ver las opciones.\n"));
        // Each option names a different tool, so together they are a mistake; neither silently
        // wins.
        QCOMPARE(read_command_line({QStringLiteral("--combinar"), QStringLiteral("--bloquear")}, dir.path()).action,
                 CommandLine::Action::Fail);
        // After "--", a name that starts with a dash is a file.
        line = read_command_line({QStringLiteral("--"), QStringLiteral("-x.pdf")}, dir.path());
        // The file does not exist: reading the command line only resolves names against the
        // working folder, and the tool refuses an absent file later.
        QCOMPARE(line.files, QStringList{file(QStringLiteral("-x.pdf"))});

        // The program answers without a screen, and refuses what it does not know before showing any window.
        support::ToolRun run = support::run_tool(QStringLiteral(TRAMONEL_APP_BINARY), {QStringLiteral("--ayuda")});
        QCOMPARE(run.exit_code, 0);
        QVERIFY(run.out.startsWith("Uso: tramonel"));
        run = support::run_tool(QStringLiteral(TRAMONEL_APP_BINARY), {QStringLiteral("--version")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.out, QByteArray("tramonel " TRAMONEL_VERSION "\n"));
        // "-platform offscreen" belongs to Qt and must be taken out before the program judges the
        // options, so that the message names only "--sin-esto".
        run = support::run_tool(QStringLiteral(TRAMONEL_APP_BINARY), {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                                       QStringLiteral("--sin-esto")});
        // A wrong option exits with 2, while help and version exit with 0, so a script can tell
        // them apart.
        QCOMPARE(run.exit_code, 2);
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("tramonel: opción desconocida «--sin-esto».\nUsa «tramonel --ayuda» para ver las opciones.\n"));
    }

    // Files dropped on a panel are chosen as its dialog would choose them;
    // while the drag hovers, the panel says what a drop would do, or why not.
    void dropped_files_are_chosen_or_refused_data()
    {
        QTest::addColumn<QString>("nav");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<QString>("chosen");
        // b.pdf comes twice and a.pdf between: both the order and the duplicate must survive,
        // which makes three entries.
        QTest::newRow("merge: in the order dropped") << "btn_merger" << QStringList{"b.pdf", "a.pdf", "b.pdf"}
                                                     << "Suelta para unir estos 3 PDF, en este orden." << "1. b.pdf\n2. a.pdf\n3. b.pdf";
        // The expected choice is the a.pdf selected beforehand; b.pdf is not added, since a single
        // unsuitable file refuses the drop.
        QTest::newRow("merge: a text among them") << "btn_merger" << QStringList{"b.pdf", "notas.txt"}
                                                  << "«notas.txt» no es un PDF; elige archivos cuyo nombre termine en «.pdf»."
                                                  << "1. a.pdf";
        QTest::newRow("convert: one document") << "btn_converter" << QStringList{"cuentas.XLSX"} << "Suelta para convertir «cuentas.XLSX»."
                                               << "cuentas.XLSX";
        QTest::newRow("convert: two documents") << "btn_converter" << QStringList{"carta.docx", "cuentas.XLSX"}
                                                << "Esta herramienta trabaja con un solo archivo cada vez, y le has dado 2: elige solo uno."
                                                << "carta.docx";
        QTest::newRow("lock: one PDF") << "btn_flattener" << QStringList{"b.pdf"} << "Suelta para bloquear «b.pdf»." << "b.pdf";
        QTest::newRow("lock: a folder") << "btn_flattener" << QStringList{"carpeta.pdf"} << "«carpeta.pdf» no es un archivo." << "f.pdf";
    }

    void dropped_files_are_chosen_or_refused()
    {
        QFETCH(QString, nav);
        QFETCH(QStringList, files);
        QFETCH(QString, feedback);
        QFETCH(QString, chosen);
        window->findChild<QPushButton*>(nav)->click();
        // Something chosen before, which a refused drop keeps.
        const QString before = nav == QLatin1String("btn_merger") ? QStringLiteral("a.pdf")
                               : nav == QLatin1String("btn_converter") ? QStringLiteral("carta.docx")
                                                                       : QStringLiteral("f.pdf");
        // Goes through the panel's own dialog, so there is an earlier choice that a refused drop
        // could wrongly clear or replace.
        dialogs::set_next_file_names({file(before)});
        window->findChild<QPushButton*>(QStringLiteral("btn_select"))->click();
        QStringList paths;
        for (const QString& name : files)
            paths << file(name);
        // The select button's parent is the panel itself, which is how the tests reach it without
        // a name of its own.
        QWidget* panel = window->findChild<QPushButton*>(QStringLiteral("btn_select"))->parentWidget();
        // Over the list too: the drop goes to the panel.
        QWidget* over = window->findChild<QTextEdit*>(QStringLiteral("txt_preview"));
        QString shown;
        const bool accepted = drag_over(panel, paths, &shown);
        QCOMPARE(shown, feedback);
        // A text that begins with "Suelta" invites the drop; the other texts are reasons for
        // refusing, and the drag's answer must agree with what is shown.
        QCOMPARE(accepted, feedback.startsWith(QLatin1String("Suelta")));
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("drop_feedback"))->isVisible());  // gone with the drag
        // A QTextEdit accepts drops by default and would take the files itself, so the list has to
        // have that turned off. The other two panels have no list.
        if (over)
            QVERIFY(!over->acceptDrops());

        drop_on(panel, paths);
        // A refused drop changes nothing, and needs no box: the panel said why while it hovered.
        QCOMPARE(this->chosen(), chosen);
        // The command line reports the same kinds of refusal in a box, because there is no
        // hovering drag there to show the reason.
        QVERIFY(dialogs::recorded_boxes().isEmpty());
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("drop_feedback"))->isVisible());
    }

    // Dropped on a sidebar button, the files open that tool with them; on
    // the welcome text, the tool their kind opens.
    void files_dropped_on_the_sidebar_open_its_tool()
    {
        auto* converter = window->findChild<QPushButton*>(QStringLiteral("btn_converter"));
        QString shown;
        QVERIFY(drag_over(converter, {file("carta.docx")}, &shown));
        // The tool's title comes before the usual text, because the panel on show need not be that
        // button's.
        QCOMPARE(shown, QStringLiteral("Convertir a PDF\n\nSuelta para convertir «carta.docx»."));
        QVERIFY(!drag_over(converter, {file("a.pdf")}, &shown));
        QVERIFY(shown.startsWith(QStringLiteral("Convertir a PDF\n\n«a.pdf» no es un documento de Word")));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("welcome_lbl")));  // a drag alone changes nothing

        drop_on(converter, {file("carta.docx")});
        QCOMPARE(checked_tool(), QStringLiteral("btn_converter"));
        QCOMPARE(chosen(), QStringLiteral("carta.docx"));

        // The drop replaced the welcome text, so the second half needs a new window. Resetting
        // first destroys the old one before the new one is built; assigning alone would have both
        // alive for a moment.
        window.reset();
        window = std::make_unique<MainDashboard>();
        window->show();
        auto* content = window->findChild<QWidget*>(QStringLiteral("welcome_lbl"));
        // Two PDFs with no tool named go to the merge tool, the same choice the command line
        // makes.
        QVERIFY(drag_over(content, {file("b.pdf"), file("a.pdf")}, &shown));
        QCOMPARE(shown, QStringLiteral("Combinar PDFs\n\nSuelta para unir estos 2 PDF, en este orden."));
        drop_on(content, {file("b.pdf"), file("a.pdf")});
        QCOMPARE(checked_tool(), QStringLiteral("btn_merger"));
        QCOMPARE(chosen(), QStringLiteral("1. b.pdf\n2. a.pdf"));
        QVERIFY(dialogs::recorded_boxes().isEmpty());
    }

    // Ctrl+1..3 and the accessible actions of assistive technology (a
    // screen reader's "press", a switch's "toggle") open the tools, each
    // time a fresh panel.
    void shortcuts_and_accessible_actions_open_the_tools()
    {
        const char* const navs[] = {"btn_merger", "btn_converter", "btn_flattener"};
        for (int i = 0; i < 3; ++i) {
            // The digit keys have consecutive codes, so i = 0, 1, 2 gives Ctrl+1, 2, 3, in the
            // order of navs.
            QTest::keyClick(window.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
            QTRY_COMPARE(checked_tool(), QString::fromLatin1(navs[i]));
            auto* button = window->findChild<QPushButton*>(QLatin1String(navs[i]));
            QVERIFY2(button->accessibleDescription().endsWith(QStringLiteral("(atajo: Control+%1)").arg(i + 1)),
                     qPrintable(button->accessibleDescription()));
        }
        // The loop above ends on the lock panel, so btn_select is there to be found, and each step
        // from here on moves to a different tool.
        for (const QString& action : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
            for (const char* nav : navs) {
                // Watched through a guard, not by its address: the new panel may be built where the old one was.
                const QPointer<QWidget> before = window->findChild<QPushButton*>(QStringLiteral("btn_select"))->parentWidget();
                // The interface belongs to Qt's accessibility cache and must not be deleted here.
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window->findChild<QPushButton*>(QLatin1String(nav)));
                QVERIFY(accessible && accessible->actionInterface());
                // A checkable button offers "toggle"; a screen reader's "press" reaches it all the same.
                QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
                accessible->actionInterface()->doAction(action);
                QTRY_COMPARE(checked_tool(), QString::fromLatin1(nav));
                // Waits, because the old panel may be destroyed only when control returns to the
                // event loop. The guard turns null at that moment.
                QTRY_VERIFY(before.isNull());
                QVERIFY(window->findChild<QPushButton*>(QStringLiteral("btn_select")));
            }
        }
        // The heading's name is the program's, without its padlock.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("nav_title"))->accessibleName(), QStringLiteral("Tramonel"));
        // Control+Q closes the window, as in every desktop application.
        QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
    }

    // After "Éxito", the box's buttons open the written file or show it in
    // its folder; "Aceptar" does neither.
    void result_boxes_open_the_written_file_data()
    {
        QTest::addColumn<int>("button");
        // The enumerations travel as plain ints and are cast back in the test, which leaves -1
        // free for "nothing opened".
        QTest::addColumn<int>("opening");  // -1: none
        QTest::newRow("Aceptar") << int(dialogs::BoxButton::Accept) << -1;
        QTest::newRow("Abrir el PDF") << int(dialogs::BoxButton::OpenFile) << int(dialogs::Opening::File);
        QTest::newRow("Mostrar en la carpeta") << int(dialogs::BoxButton::ShowInFolder) << int(dialogs::Opening::Folder);
    }

    void result_boxes_open_the_written_file()
    {
        QFETCH(int, button);
        QFETCH(int, opening);
        // With no tool named, a single PDF opens the lock tool.
        window->open_files({file("f.pdf")});
        // Queued before the click, because the box asks for its answer while the click is being
        // handled.
        dialogs::set_next_box_button(dialogs::BoxButton(button));
        window->findChild<QPushButton*>(QStringLiteral("btn_process"))->click();
        const QString written = file(QStringLiteral("f_bloqueado_fijo.pdf"));
        QCOMPARE(dialogs::recorded_boxes().value(0).title, QStringLiteral("Éxito"));
        QCOMPARE(dialogs::recorded_boxes().value(0).written, written);

        window->open_files({file("f.pdf"), file("a.pdf")});
        dialogs::set_next_file_names({file(QStringLiteral("unidos.pdf"))});
        // An answer serves one box, so it is queued again for the merge.
        dialogs::set_next_box_button(dialogs::BoxButton(button));
        window->findChild<QPushButton*>(QStringLiteral("btn_merge"))->click();
        // The record grows through the test, so the merge's box is the second one, at index 1.
        QCOMPARE(dialogs::recorded_boxes().value(1).written, file(QStringLiteral("unidos.pdf")));

        const auto openings = dialogs::recorded_openings();
        if (opening < 0) {
            QVERIFY(openings.isEmpty());
        } else {
            // One opening for each of the two results, in the order they were written.
            QCOMPARE(openings.size(), 2);
            QCOMPARE(int(openings[0].what), opening);
            QCOMPARE(openings[0].path, written);
            QCOMPARE(openings[1].path, file(QStringLiteral("unidos.pdf")));
        }
        // The next row writes the same names again, and command_line_files_open_their_tool() takes
        // the locked file's presence as a sign that the tool ran.
        QFile::remove(written);
        QFile::remove(file(QStringLiteral("unidos.pdf")));
    }

    // Without a file manager or an application for the file, the box's
    // buttons say so, naming the whole path, once the desktop has answered
    // (xdg-open failing; no FileManager1 on the session bus).
    void opening_says_when_the_desktop_cannot()
    {
        QTemporaryDir bin;
        const QString stand_in = bin.filePath(QStringLiteral("xdg-open"));
        QVERIFY(fixtures::write_file(stand_in.toStdString(), "#!/bin/sh\nexit 3\n"));
        // Without permission to execute, the search through PATH would pass over it and could find
        // the real one.
        QVERIFY(QFile::setPermissions(stand_in, QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH"), bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        // No socket exists at this path, so connecting to the session bus fails and no file
        // manager can answer.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bin.path().toUtf8() + "/ningun-bus");
        dialogs::set_desktop_for_real(true);
        const QString written = file(QStringLiteral("f_bloqueado_fijo.pdf"));
        dialogs::show_in_folder(window.get(), written);
        // The desktop's answer arrives later, through the event loop, hence the waiting
        // comparison; the size also shows that there is only one box.
        QTRY_COMPARE(dialogs::recorded_boxes().size(), 1);
        // The message names the folder and not the file, since showing the folder is what was
        // asked for.
        QCOMPARE(dialogs::recorded_boxes()[0].text,
                 QStringLiteral("No se pudo abrir la carpeta «%1»: el escritorio no tiene ningún gestor de archivos para mostrarla.")
                     .arg(dir.path()));
        dialogs::open_file(window.get(), written);
        QTRY_COMPARE(dialogs::recorded_boxes().size(), 2);
        QCOMPARE(dialogs::recorded_boxes()[1].text,
                 QStringLiteral("No se pudo abrir «%1»: el escritorio no tiene ninguna aplicación para abrirlo.").arg(written));
        qputenv("PATH", path);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        // qgetenv() gives an empty value for an unset variable too, so writing it back would leave
        // the variable set but empty; it is removed instead.
        if (bus.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void every_control_has_a_name_for_screen_readers()
    {
        for (const char* nav : {"btn_merger", "btn_converter", "btn_flattener"}) {
            window->findChild<QPushButton*>(QLatin1String(nav))->click();
            QList<QWidget*> controls;
            for (auto* b : window->findChildren<QPushButton*>())
                controls << b;
            for (const char* name : {"txt_preview", "lbl_path", "lbl_file"})
                if (auto* w = window->findChild<QWidget*>(QLatin1String(name)))
                    controls << w;
            // Three sidebar buttons plus the panel's select button, action button, and list or
            // label make six. There is no wait, so the replaced panel must be out of the window
            // when click() returns. Adding a control to a panel changes this count.
            QCOMPARE(controls.size(), 3 + 3);
            for (QWidget* w : controls) {
                // The widget's object name is the failure message, since the check alone would not
                // say which control lacks a name.
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
                QVERIFY2(!w->accessibleDescription().isEmpty(), qPrintable(w->objectName()));
            }
        }
    }
};

// Creates the application object and runs the private slots in the order they are declared. The
// generated .moc is included below because a class with Q_OBJECT that lives in a .cpp file needs
// it there.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
