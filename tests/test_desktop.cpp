// The window as a desktop citizen: its icon, a keyboard-only walk through
// every panel, and names for screen readers.

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

// Drives the main window by keyboard and checks its icon, its tab order and the texts it gives to
// screen readers. Qt Test calls initTestCase once to write the input files, then init and cleanup
// around each test and each data row, so the window is new every time while the files in `dir` are
// shared. Keys go to the widget that holds the focus, so init waits until the window is active.
// Answers for file dialogs are queued in `dialogs` before the key that opens the dialog.
class TestDesktop : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<MainDashboard> window;

    QWidget* focused() const { return QApplication::focusWidget(); }

    // The placeholder keeps a failed comparison readable when nothing holds the focus.
    QString focused_name() const { return focused() ? focused()->objectName() : QStringLiteral("(none)"); }

    void press(Qt::Key key) { QTest::keyClick(focused(), key); }

    // Tabs forward until the widget named `name` has the focus; fails after `limit` steps.
    void tab_to(const QString& name, int limit = 8)
    {
        // The name is checked before each Tab, so a widget that already has the focus costs no key
        // press. The limit turns a broken tab chain into a failure instead of an endless loop.
        for (int i = 0; i < limit && focused_name() != name; ++i)
            press(Qt::Key_Tab);
        // QCOMPARE returns from this helper only, not from the test that called it.
        QCOMPARE(focused_name(), name);
    }

private slots:
    void initTestCase()
    {
        appearance::apply(*qApp);
        QVERIFY(fixtures::write_pdf(dir.filePath(QStringLiteral("a.pdf")).toStdString(), {.pages = 1}));
        QVERIFY(fixtures::write_file(dir.filePath(QStringLiteral("f.pdf")).toStdString(), fixtures::make_form_pdf({})));
        // One byte is enough: the convert row chooses this file but never starts the conversion.
        QVERIFY(fixtures::write_file(dir.filePath(QStringLiteral("carta.docx")).toStdString(), "x"));
    }

    void init()
    {
        dialogs::set_recording(true);
        window = std::make_unique<MainDashboard>();
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        window.reset();
        dialogs::reset_script();
    }

    void has_its_icon()
    {
        QVERIFY(!window->windowIcon().isNull());
        // An icon can be non-null and still have no image to draw, so a pixmap is asked for too.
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
        press(Qt::Key_Backtab);
        QCOMPARE(focused_name(), QStringLiteral("btn_converter"));
    }

    void merge_from_the_keyboard()
    {
        window->findChild<QPushButton*>(QStringLiteral("btn_merger"))->setFocus();
        press(Qt::Key_Return);  // opens the merge panel
        QVERIFY(window->findChild<QTextEdit*>(QStringLiteral("txt_preview")));
        tab_to(QStringLiteral("btn_select"));
        // Without this check a failed tab_to would let the next key press land on the wrong
        // widget.
        if (QTest::currentTestFailed())
            return;
        // The same file twice must count twice: two preview lines and, with one page each, a
        // merged file of 2 pages.
        dialogs::set_next_file_names({dir.filePath(QStringLiteral("a.pdf")), dir.filePath(QStringLiteral("a.pdf"))});
        press(Qt::Key_Space);
        QCOMPARE(window->findChild<QTextEdit*>(QStringLiteral("txt_preview"))->toPlainText(), QStringLiteral("1. a.pdf\n2. a.pdf"));
        tab_to(QStringLiteral("btn_merge"));
        if (QTest::currentTestFailed())
            return;
        dialogs::set_next_file_names({dir.filePath(QStringLiteral("teclado.pdf"))});
        press(Qt::Key_Enter);
        // value(0) gives a default box when none was recorded, so a missing box fails the
        // comparison instead of reading past the list.
        QCOMPARE(dialogs::recorded_boxes().value(0).title, QStringLiteral("Éxito"));
        QCOMPARE(support::qpdf_page_count(dir.filePath(QStringLiteral("teclado.pdf"))), 2);
    }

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
        QCOMPARE(window->findChild<QLabel*>(label)->text(), file);
        // Tab skips disabled widgets, so the action button can be reached only once the choice has
        // enabled it.
        tab_to(action);
        QVERIFY(window->findChild<QPushButton*>(action)->isEnabled());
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
            // Three sidebar buttons, then the panel's two buttons and its preview or file label. A
            // panel left behind by the previous click would raise the count.
            QCOMPARE(controls.size(), 3 + 3);
            for (QWidget* w : controls) {
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
                QVERIFY2(!w->accessibleDescription().isEmpty(), qPrintable(w->objectName()));
            }
        }
    }
};

// The class has Q_OBJECT inside a .cpp, so its moc output must be included here.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
