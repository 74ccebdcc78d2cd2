// The conversion panel with a stand-in "libreoffice" first on the search
// path: the exact command it receives, its output kept off ours, and every
// way it can end.

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "window_test.h"
#include "pdf_fixtures.h"
#include "test_support.h"
#include "written_name.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records its arguments (one per line) in $STANDIN_LOG, talks on both of its
// outputs, then behaves as $STANDIN_MODE says.
const char* const standin = R"(#!/bin/sh
: > "$STANDIN_LOG"
for a in "$@"; do printf '%s\n' "$a" >> "$STANDIN_LOG"; done
echo "convert $5 -> pdf using filter : writer_pdf_Export"
echo "warn: javaldx failed" >&2
case "$STANDIN_MODE" in
  ok) name=$(basename -- "$5"); printf '%%PDF-1.4 falso\n' > "$7/${name%.*}.pdf" ;;
  fail) exit 3 ;;
  silent) exit 0 ;;
  signal) kill -9 $$ ;;
  oom) sh -c 'kill -9 $$'; exit $? ;;
esac
)";

}  // namespace

using support::bytes_of;

class TestConvert : public WindowTest {
    Q_OBJECT

private:
    QTemporaryDir bin;
    QTemporaryDir dir;
    // Given as XDG_CACHE_HOME, so the LibreOffice profile is created here and not in the cache of
    // the user running the tests.
    QTemporaryDir cache;
    // PATH as it was before the suite, needed both to build the changed one and to put it back.
    QByteArray saved_path;

    QString log_path() const { return bin.filePath(QStringLiteral("args.log")); }

    QStringList recorded_args() const
    {
        QFile f(log_path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A check that fails in here returns from this helper, not from the test that called it, so
    // callers leave it for their last step.
    void verify_choice_kept(const QString& name) const
    {
        QCOMPARE(find<QLabel>("lbl_path")->text(), name);
        QVERIFY(find("btn_run")->isEnabled());
        QCOMPARE(window->focusWidget(), find("btn_select"));  // back where the user starts over
    }


private slots:
    void initTestCase()
    {
        appearance::apply(*qApp);
        // Qt's own diagnostics would land in the standard output these tests read.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QVERIFY(fixtures::write_file(bin.filePath(QStringLiteral("libreoffice")).toStdString(), standin));
        // Without the execute permission the search through PATH would not accept the script as a
        // program.
        QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("libreoffice")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        saved_path = qgetenv("PATH");
        // The old PATH stays behind the new folder because the script itself calls basename and
        // another test runs unzip.
        qputenv("PATH", bin.path().toUtf8() + ":" + saved_path);
        qputenv("STANDIN_LOG", log_path().toUtf8());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    }

    void cleanupTestCase() { qputenv("PATH", saved_path); }

    // Runs before each data row. Removing the log is what allows a test to read "no log" as
    // "LibreOffice was not started", and resetting the mode undoes what a failure row left set.
    void init()
    {
        qputenv("STANDIN_MODE", "ok");
        QFile::remove(log_path());
        open_window();
        click("btn_converter");
    }

    void cleanup() { close_window(); }

    // Folder and file names that would change meaning if a shell read them, if they were split at
    // spaces, or if they were taken for options.
    void odd_paths_reach_the_converter_unchanged_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "Mis documentos" << "informe final.docx";
        QTest::newRow("quotes") << "de \"Ana\" y 'Luis'" << "acta.pptx";
        QTest::newRow("shell syntax") << "$(touch pwned); `id` | x" << "a;b&c.docx";
        QTest::newRow("accents") << "Año fiscal — cañón" << "presentación.pptx";
        QTest::newRow("leading dash") << "-rf --outdir" << "-x.docx";
    }

    void odd_paths_reach_the_converter_unchanged()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QVERIFY(QDir(dir.path()).mkpath(folder));
        const QString folder_path = dir.filePath(folder);
        const QString file = folder_path + QLatin1Char('/') + name;
        QVERIFY(fixtures::write_office_package(file.toStdString()));

        choose({file});
        QCOMPARE(find<QLabel>("lbl_path")->text(), name);
        const QByteArray printed = support::output_of(1, [&] {
            const QByteArray errors = support::output_of(2, [&] { click("btn_run"); });
            QVERIFY2(errors.isEmpty(), errors.constData());
        });
        QVERIFY2(printed.isEmpty(), printed.constData());

        // LibreOffice runs with a profile of our own, whose settings fetch nothing a document links to.
        const QString profile = cache.filePath(QStringLiteral("tramonel/libreoffice"));
        QCOMPARE(recorded_args(), QStringList({"-env:UserInstallation=" + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                                               "--headless", "--convert-to", "pdf", file, "--outdir", folder_path}));
        QVERIFY(bytes_of(profile + QStringLiteral("/user/registrymodifications.xcu")).contains("\"BlockUntrustedRefererLinks\""));
        const auto box = only_box();
        QCOMPARE(box.kind, dialogs::BoxKind::Information);
        QCOMPARE(box.title, QStringLiteral("Éxito"));
        const QString pdf = folder_path + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".pdf");
        QCOMPARE(box.text, QStringLiteral("PDF generado con éxito en la misma ubicación.\n\nGuardado como:\n") + written_line(pdf));
        QCOMPARE(box.written, pdf);
        QVERIFY(QFile::exists(pdf));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")) && !QFile::exists(folder_path + QStringLiteral("/pwned")));

        QCOMPARE(find<QLabel>("lbl_path")->text(), QStringLiteral("Ningún archivo seleccionado"));
        auto* label = find<QLabel>("lbl_path");
        QCOMPARE(label->palette().color(label->foregroundRole()), QColor(0xBE, 0xBE, 0xBE));
        QVERIFY(!find("btn_run")->isEnabled());
    }

    void failures_keep_the_choice_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("non-zero status") << QByteArray("fail")
                                         << "Error en la conversión: LibreOffice terminó con el estado 3 al convertir "
                                            "«carta.docx» (orden: libreoffice --headless --convert-to pdf ";
        QTest::newRow("killed") << QByteArray("signal") << "Error en la conversión: LibreOffice se cerró de forma inesperada";
        // The real "libreoffice" is a script: the killed office's signal comes back as its status, 128 + 9.
        QTest::newRow("killed under the script") << QByteArray("oom")
                                                 << "Error en la conversión: LibreOffice se cerró de forma inesperada (quizá por falta de "
                                                    "memoria) antes de terminar la conversión de «carta.docx».";
        QTest::newRow("no PDF written") << QByteArray("silent")
                                        << "Error en la conversión: LibreOffice terminó sin producir ningún PDF de «carta.docx»";
        QTest::newRow("not installed") << QByteArray("missing")
                                       << "Error en la conversión: no se encontró LibreOffice: el programa «libreoffice» no "
                                          "está instalado";
    }

    void failures_keep_the_choice()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, expected);
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("carta.docx"));
        QVERIFY(fixtures::write_office_package(file.toStdString()));
        // An old PDF of the same name does not count as this run's result.
        QVERIFY(fixtures::write_file(work.filePath(QStringLiteral("carta.pdf")).toStdString(), "%PDF viejo"));
        {
            QFile old(work.filePath(QStringLiteral("carta.pdf")));
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        qputenv("STANDIN_MODE", mode);
        if (mode == "missing")
            qputenv("PATH", work.path().toUtf8());

        choose({file});
        dialogs::set_next_answer(true);  // replace the old PDF
        click("btn_run");
        qputenv("PATH", bin.path().toUtf8() + ":" + saved_path);

        const auto boxes = dialogs::recorded_boxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].kind, dialogs::BoxKind::Question);
        const auto box = boxes[1];
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QCOMPARE(box.title, QStringLiteral("Error"));
        QVERIFY2(box.text.startsWith(expected), qPrintable(box.text));
        verify_choice_kept(QStringLiteral("carta.docx"));
    }

    // What can be known before LibreOffice starts is said as it is, and
    // LibreOffice is not started. The rows about permissions need a user
    // that permissions bind: run as root, ctest repeats this function as
    // "nobody" (tests/run_unprivileged.sh).
    void causes_known_before_starting_are_named_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("expected");
        QTest::newRow("input gone") << "gone" << "Error en la conversión: «carta.docx» no existe.";
        QTest::newRow("input gone, its PDF there") << "gone-with-pdf" << "Error en la conversión: «carta.docx» no existe.";
        QTest::newRow("name too long") << "long-name" << "Error en la conversión: el nombre de «" + QString(245, QLatin1Char('c')) +
                                                              ".docx» es demasiado largo";
        QTest::newRow("password") << "password" << "Error en la conversión: «carta.docx» está protegido con contraseña";
        QTest::newRow("pipe") << "pipe" << "Error en la conversión: «carta.docx» no es un archivo.";
        QTest::newRow("a folder named as its PDF") << "pdf-folder"
                                                   << "Error en la conversión: Ya existe «carta.pdf» y no se puede reemplazar: es una "
                                                      "carpeta, no un archivo.";
        const char* not_office = "Error en la conversión: «carta.docx» no es un documento de Word, Excel o PowerPoint que se pueda abrir: "
                                 "está incompleto o es otro tipo de archivo con ese nombre. Ábrelo en el programa con que lo creaste, "
                                 "guárdalo otra vez y vuelve a intentarlo.";
        QTest::newRow("not a package") << "not a package" << not_office;
        QTest::newRow("cut short") << "cut short" << not_office;
        QTest::newRow("folder not writable") << "folder"
                                             << "Error en la conversión: No se puede guardar el PDF en la carpeta «entrada»: "
                                                "no tienes permiso de acceso.";
        QTest::newRow("old PDF read-only") << "old-pdf"
                                           << "Error en la conversión: Ya existe «carta.pdf» y no se puede reemplazar: no "
                                              "tienes permiso de acceso.";
    }

    void causes_known_before_starting_are_named()
    {
        QFETCH(QString, cause);
        QFETCH(QString, expected);
        if ((cause == QStringLiteral("folder") || cause == QStringLiteral("old-pdf")) && ::geteuid() == 0)
            QSKIP("root may write anywhere; the unprivileged run covers this row");
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("entrada"));
        QVERIFY(QDir().mkpath(folder));
        const QString name = cause == QStringLiteral("long-name") ? QString(245, QLatin1Char('c')) + QStringLiteral(".docx")
                                                                 : QStringLiteral("carta.docx");
        const QString file = folder + QLatin1Char('/') + name;
        if (cause == QStringLiteral("password"))
            QVERIFY(fixtures::write_file(file.toStdString(), fixtures::encrypted_office_file()));  // an encrypted Office package
        else if (cause == QStringLiteral("not a package"))
            QVERIFY(fixtures::write_file(file.toStdString(), "Querida Ana: te escribo"));
        else if (cause == QStringLiteral("cut short"))
            QVERIFY(fixtures::write_file(file.toStdString(), [] {
                QTemporaryDir scratch;
                const std::string whole = scratch.filePath(QStringLiteral("entero.docx")).toStdString();
                fixtures::write_office_package(whole, {{"word/document.xml", std::string(5000, 'x')}});
                const std::string bytes = fixtures::read_file(whole);
                return bytes.substr(0, bytes.size() / 2);
            }()));
        else if (cause == QStringLiteral("pipe"))
            QVERIFY(::mkfifo(file.toStdString().c_str(), 0600) == 0);
        else {
            // libzip writes beside the file under a longer name first: the long name is given after.
            const QString written = folder + QStringLiteral("/paquete.docx");
            QVERIFY(fixtures::write_office_package(written.toStdString()));
            QVERIFY(QFile::rename(written, file));
        }
        choose({file});
        // What is wrong with the file itself is said once it is chosen, and again when the conversion is asked for.
        const QList<dialogs::ShownBox> at_choice = dialogs::recorded_boxes();
        if (!at_choice.isEmpty()) {
            QCOMPARE(at_choice.size(), 1);
            QCOMPARE(at_choice[0].kind, dialogs::BoxKind::Warning);
            QVERIFY2(at_choice[0].text.contains(expected.mid(expected.indexOf(QLatin1String(": ")) + 2)), qPrintable(at_choice[0].text));
        }
        dialogs::reset_script();
        dialogs::set_recording(true);
        if (cause.startsWith(QStringLiteral("gone")))
            QVERIFY(QFile::remove(file));
        if (cause == QStringLiteral("gone-with-pdf"))
            QVERIFY(fixtures::write_file(folder.toStdString() + "/carta.pdf", "%PDF de otro documento"));
        if (cause == QStringLiteral("old-pdf")) {
            QVERIFY(fixtures::write_file(folder.toStdString() + "/carta.pdf", "%PDF viejo"));
            QVERIFY(QFile::setPermissions(folder + QStringLiteral("/carta.pdf"), QFile::ReadOwner));
        }
        if (cause == QStringLiteral("folder"))
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        if (cause == QStringLiteral("pdf-folder"))
            QVERIFY(QDir(folder).mkdir(QStringLiteral("carta.pdf")));

        dialogs::set_next_answer(true);  // replace the old PDF, where there is one
        click("btn_run");
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const auto box = dialogs::recorded_boxes().last();
        QCOMPARE(box.kind, dialogs::BoxKind::Error);
        QVERIFY2(box.text.startsWith(expected), qPrintable(box.text));
        QVERIFY2(!QFile::exists(log_path()), "LibreOffice was started");
        if (cause != QStringLiteral("old-pdf"))
            QCOMPARE(dialogs::recorded_boxes().size(), 1);  // no question first
        verify_choice_kept(name);
    }

    // A PDF typed into the open dialog (its filter does not stop a typed
    // name) is no document to convert: said when chosen, and when the
    // conversion is asked for, before any question about its PDF.
    void a_typed_pdf_is_refused_before_any_question()
    {
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("carta.pdf"));
        QVERIFY(fixtures::write_pdf(file.toStdString(), {.pages = 1}));
        choose({file});
        QCOMPARE(only_box().kind, dialogs::BoxKind::Warning);
        dialogs::reset_script();
        dialogs::set_recording(true);
        click("btn_run");
        QCOMPARE(only_box().kind, dialogs::BoxKind::Error);
        QVERIFY2(only_box().text.startsWith(QStringLiteral("Error en la conversión: «carta.pdf» no es un documento de Word, Excel o "
                                                           "PowerPoint")),
                 qPrintable(only_box().text));
        QVERIFY2(!QFile::exists(log_path()), "LibreOffice was started");
        verify_choice_kept(QStringLiteral("carta.pdf"));
    }

    // A Word 97-2003 document named .docx (an OLE compound file) is no
    // package, and LibreOffice converts it all the same: it goes through.
    void an_old_document_named_docx_is_converted()
    {
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("antiguo.docx"));
        std::string header(512, '\0');
        header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
        header[0x1E] = 9;  // 512-byte sectors
        header.replace(0x30, 4, "\xFE\xFF\xFF\xFF", 4);  // no directory
        QVERIFY(fixtures::write_file(file.toStdString(), header + std::string(512, '\0')));
        choose({file});
        QVERIFY(dialogs::recorded_boxes().isEmpty());
        click("btn_run");
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        QCOMPARE(recorded_args().value(4), file);
    }

    // A LibreOffice left running on our profile (its caller killed while it
    // converted) would keep the next conversion waiting: it is ended first.
    // A process that does not name our profile, the user's LibreOffice, is left alone.
    void a_leftover_on_our_profile_is_ended()
    {
        const QString profile = cache.filePath(QStringLiteral("tramonel/libreoffice"));
        const QString argument = QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
        QProcess leftover, users;
        leftover.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import time; time.sleep(600)"), argument});
        users.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import time; time.sleep(600)"),
                                                        QStringLiteral("-env:UserInstallation=file:///home/otra/perfil")});
        QVERIFY(leftover.waitForStarted() && users.waitForStarted());
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("carta.docx"));
        QVERIFY(fixtures::write_office_package(file.toStdString()));
        choose({file});
        click("btn_run");
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        QVERIFY(leftover.waitForFinished(30000));
        QCOMPARE(users.state(), QProcess::Running);
        users.kill();
        users.waitForFinished();
    }

    void only_workbooks_are_prepared_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("xlsx") << "libro.xlsx" << true;
        QTest::newRow("XLSX") << "libro.XLSX" << true;
        QTest::newRow("docx") << "libro.docx" << false;
        QTest::newRow("pptx") << "libro.pptx" << false;
    }

    void only_workbooks_are_prepared()
    {
        QFETCH(QString, name);
        QFETCH(bool, prepared);
        QTemporaryDir work;
        const QString file = work.filePath(name);
        QVERIFY(fixtures::write_workbook(file.toStdString(), "<sheetData/>"));
        const QByteArray before = bytes_of(file);
        choose({file});
        // What a workbook's conversion changes in it is said as soon as it is chosen, and after.
        QCOMPARE(find<QLabel>("lbl_workbook")->isVisible(), prepared);
        click("btn_run");
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        QCOMPARE(only_box().text.contains(QStringLiteral("se cambió en el propio «%1» la configuración de impresión").arg(name)), prepared);
        QVERIFY(!find<QLabel>("lbl_workbook")->isVisible());
        const QByteArray sheet =
            support::run_tool(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QStringLiteral("xl/worksheets/a.xml")}).out;
        QCOMPARE(sheet.contains("orientation=\"landscape\""), prepared);
        if (!prepared)
            QCOMPARE(bytes_of(file), before);
    }

    // LibreOffice would replace a PDF of the name it writes without asking:
    // a PDF made earlier from another document (Presupuesto.xlsx, then
    // Presupuesto.docx) would be lost. The panel asks first, with Qt's own
    // words; "No" leaves everything as it was, the workbook and the
    // selection included.
    void an_existing_pdf_is_replaced_only_when_the_user_says_so_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void an_existing_pdf_is_replaced_only_when_the_user_says_so()
    {
        QFETCH(bool, replace);
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("Presupuesto.xlsx"));
        const QString pdf = work.filePath(QStringLiteral("Presupuesto.pdf"));
        QVERIFY(fixtures::write_office_package(file.toStdString()));  // a package, but no workbook
        QVERIFY(fixtures::write_file(pdf.toStdString(), "%PDF del documento de Word"));
        choose({file});
        dialogs::set_next_answer(replace);
        const QByteArray printed = support::output_of(1, [&] { click("btn_run"); });

        const auto boxes = dialogs::recorded_boxes();
        QVERIFY(!boxes.isEmpty());
        QCOMPARE(boxes[0].kind, dialogs::BoxKind::Question);
        QCOMPARE(boxes[0].text, QStringLiteral("El fichero Presupuesto.pdf ya existe.\n¿Desea reemplazarlo?"));
        if (!replace) {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(printed, QByteArray());  // not even the workbook was touched
            QVERIFY2(!QFile::exists(log_path()), "LibreOffice was started");
            QCOMPARE(bytes_of(pdf), QByteArray("%PDF del documento de Word"));
            verify_choice_kept(QStringLiteral("Presupuesto.xlsx"));
            return;
        }
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].title, QStringLiteral("Éxito"));
        QCOMPARE(recorded_args().value(4), file);
    }

    // A package the print layout cannot read as a workbook is still
    // converted, after the warning; a text file named .xlsx is not handed
    // to LibreOffice at all: the box says what it is and what to do.
    void a_failed_preparation_still_converts()
    {
        QTemporaryDir work;
        const QString file = work.filePath(QStringLiteral("texto.xlsx"));
        QVERIFY(fixtures::write_office_package(file.toStdString()));
        choose({file});
        QByteArray printed = support::output_of(1, [&] { click("btn_run"); });
        QVERIFY2(printed.startsWith("Aviso de pre-procesamiento: «texto.xlsx» no es un libro de Excel válido: "), printed.constData());
        QCOMPARE(recorded_args().value(4), file);
        QCOMPARE(only_box().title, QStringLiteral("Éxito"));
        // The box says the layout could not be set, and why: its warning line's own words.
        QVERIFY2(only_box().text.contains(QStringLiteral("\n\nNo se pudo preparar la configuración de impresión del libro, que se "
                                                         "convirtió con la que ya tenía: «texto.xlsx» no es un libro de Excel válido: ")),
                 qPrintable(only_box().text));

        QFile::remove(log_path());
        QFile::remove(work.filePath(QStringLiteral("texto.pdf")));
        QVERIFY(fixtures::write_file(file.toStdString(), "no es un libro"));
        dialogs::reset_script();
        dialogs::set_recording(true);
        choose({file});
        QCOMPARE(only_box().kind, dialogs::BoxKind::Warning);  // said when chosen, and again when converted
        dialogs::reset_script();
        dialogs::set_recording(true);
        printed = support::output_of(1, [&] { click("btn_run"); });
        QCOMPARE(printed, QByteArray("Aviso de pre-procesamiento: «texto.xlsx» no es un libro de Excel válido: no es un "
                                     "paquete ZIP de Office.\n"));
        QVERIFY2(!QFile::exists(log_path()), "LibreOffice was started");
        QCOMPARE(only_box().title, QStringLiteral("Error"));
        QVERIFY2(only_box().text.startsWith(QStringLiteral("Error en la conversión: «texto.xlsx» no es un documento de Word, Excel o "
                                                           "PowerPoint que se pueda abrir")),
                 qPrintable(only_box().text));
    }
};

// Supplies main() with the QApplication that the window and initTestCase need. The .moc include
// after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestConvert)
#include "test_convert.moc"
