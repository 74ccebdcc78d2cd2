// Takes screenshots of the real window in its main states, for people to
// look at: tramonel_screenshots OUTPUT_DIR
// Runs under a real (virtual) display; message boxes are shown for real and
// photographed with the window behind them.

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "pdf_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Filled in by main before the first shoot(), which puts the slash between folder and name itself.
QString out_dir;

// Grabs the whole primary screen instead of rendering a widget, so an open box appears together
// with the window behind it. The path of the picture goes to standard output.
void shoot(const QString& name)
{
    // Pending events are handled first, then 300 ms go by with the event loop still running, so
    // that a state set just before has time to reach the display.
    QApplication::processEvents();
    QTest::qWait(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    shot.save(out_dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    std::printf("%s/%s.png\n", qPrintable(out_dir), qPrintable(name));
}

// Photographs the next modal box once it is up, then dismisses it.
void shoot_next_box(const QString& name)
{
    // Call this before the click that opens the box: a modal box keeps that click from returning,
    // and the timer fires inside the box's own event loop. The name is captured by copy because
    // this function has returned by then.
    QTimer::singleShot(600, [name] {
        shoot(name);
        // Closing the box is what lets the blocked click return. With no modal widget up, the
        // picture is taken and nothing is closed.
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
}

// Photographs the next password question with `password` typed (shown
// masked), accepts it, then photographs the box that follows as `after`.
void answer_password_box(const QString& name, const QString& password, const QString& after)
{
    QTimer::singleShot(600, [=] {
        QWidget* box = QApplication::activeModalWidget();
        auto* field = box ? box->findChild<QLineEdit*>() : nullptr;
        if (!field)
            return;
        field->insert(password);
        shoot(name);
        shoot_next_box(after);
        QTest::keyClick(field, Qt::Key_Return);
    });
}

// Looks the button up by object name; the name must belong to an existing button of the window.
void click(QWidget& window, const char* name)
{
    QTest::mouseClick(window.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    QApplication::processEvents();
}

// Gives a button keyboard focus; the window is activated first, as no
// window manager does it after a dialog closes.
void focus(QWidget& window, const char* name)
{
    window.activateWindow();
    // The result is dropped on purpose: a window that does not become active in time does not end
    // the run.
    static_cast<void>(QTest::qWaitForWindowActive(&window));
    // The reason given is the Tab key because styles may draw the focus frame just for focus that
    // came from the keyboard.
    window.findChild<QPushButton*>(QLatin1String(name))->setFocus(Qt::TabFocusReason);
}

// A drag of `paths` hovering over the panel, photographed, then leaving.
void shoot_drag(QWidget& window, const QStringList& paths, const QString& name)
{
    QWidget* panel = window.findChild<QPushButton*>(QStringLiteral("btn_select"))->parentWidget();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    QDragMoveEvent move(QPoint(11, 11), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    shoot(name);
    QDragLeaveEvent leave;
    QApplication::sendEvent(panel, &leave);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    appearance::apply(app);
    if (argc < 2) {
        std::fprintf(stderr, "uso: tramonel_screenshots CARPETA\n");
        return 2;
    }
    out_dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out_dir);
    QTemporaryDir samples;
    const QStringList pdfs = {samples.filePath(QStringLiteral("informe anual.pdf")),
                              samples.filePath(QStringLiteral("anexo técnico.pdf"))};
    fixtures::write_pdf(pdfs[0].toStdString(), {.pages = 2, .label = "A"});
    fixtures::write_pdf(pdfs[1].toStdString(), {.pages = 3, .label = "B"});

    MainDashboard window;
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    shoot(QStringLiteral("01-bienvenida"));

    click(window, "btn_merger");
    focus(window, "btn_select");
    shoot(QStringLiteral("02-combinar-vacio-con-foco"));

    dialogs::set_next_file_names(pdfs);
    click(window, "btn_select");
    shoot(QStringLiteral("03-combinar-elegidos"));
    focus(window, "btn_merge");
    shoot(QStringLiteral("03b-combinar-accion-con-foco"));

    dialogs::set_next_file_names({QDir::temp().filePath(QStringLiteral("tramonel-captura.pdf"))});
    shoot_next_box(QStringLiteral("04-combinar-exito"));
    click(window, "btn_merge");

    // An input whose PDF/A claim does not hold: the success says which, and why.
    const std::string xmp = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                            "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"1\" pdfaid:conformance=\"B\"/></rdf:RDF>"
                            "</x:xmpmeta><?xpacket end=\"w\"?>";
    const QString claimant = samples.filePath(QStringLiteral("solicitud firmada.pdf"));
    fixtures::write_file(claimant.toStdString(), fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp + "\nendstream"}));
    dialogs::set_next_file_names({pdfs[0], claimant});
    click(window, "btn_select");
    dialogs::set_next_file_names({QDir::temp().filePath(QStringLiteral("tramonel-captura.pdf"))});
    shoot_next_box(QStringLiteral("04b-combinar-exito-pdfa-falso"));
    click(window, "btn_merge");

    // A file that cannot be used is said as soon as it is chosen.
    dialogs::set_next_file_names({QStringLiteral("/no/existe/a.pdf"), pdfs[0]});
    shoot_next_box(QStringLiteral("05a-combinar-aviso-al-elegir"));
    click(window, "btn_select");
    dialogs::set_next_file_names({QDir::temp().filePath(QStringLiteral("tramonel-captura.pdf"))});
    shoot_next_box(QStringLiteral("05-combinar-error"));
    click(window, "btn_merge");

    // Saved over one of its inputs: the question first (closed unanswered: nothing is written).
    dialogs::set_next_file_names(pdfs);
    click(window, "btn_select");
    dialogs::set_next_file_names({pdfs.first()});
    shoot_next_box(QStringLiteral("05b-combinar-reemplazar-original"));
    click(window, "btn_merge");

    shoot_next_box(QStringLiteral("06-dialogo-abrir"));
    click(window, "btn_select");  // the real file dialog this time

    click(window, "btn_converter");
    shoot(QStringLiteral("07-convertir"));
    fixtures::write_workbook(samples.filePath(QStringLiteral("presupuesto 2026.xlsx")).toStdString(), "<sheetData/>");
    dialogs::set_next_file_names({samples.filePath(QStringLiteral("presupuesto 2026.xlsx"))});
    click(window, "btn_select");
    shoot(QStringLiteral("08-convertir-elegido"));
    focus(window, "btn_run");
    shoot(QStringLiteral("08b-convertir-accion-con-foco"));
    focus(window, "btn_select");
    shoot(QStringLiteral("08c-convertir-elegir-con-foco"));

    click(window, "btn_flattener");
    shoot(QStringLiteral("09-bloquear"));
    const QString form = samples.filePath(QStringLiteral("solicitud de vacaciones.pdf"));
    fixtures::write_file(form.toStdString(), fixtures::make_form_pdf({.widgets_per_page = {3, 2}}));
    dialogs::set_next_file_names({form});
    click(window, "btn_select");
    shoot(QStringLiteral("10-bloquear-elegido"));
    focus(window, "btn_process");
    shoot(QStringLiteral("10b-bloquear-accion-con-foco"));
    shoot_next_box(QStringLiteral("11-bloquear-exito"));
    click(window, "btn_process");
    shoot(QStringLiteral("11b-bloquear-despues-foco-en-elegir"));

    // A protected form: its password asked, then the copy's box.
    const QString payslip = samples.filePath(QStringLiteral("nómina de diciembre.pdf"));
    const QString plain_form = samples.filePath(QStringLiteral("claro.pdf"));
    fixtures::write_file(plain_form.toStdString(), fixtures::make_form_pdf({.widgets_per_page = {2}}));
    QProcess::execute(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("12345678Z"), QStringLiteral("dueno"),
                                               QStringLiteral("256"), QStringLiteral("--"), plain_form, payslip});
    dialogs::set_next_file_names({payslip});
    click(window, "btn_select");
    answer_password_box(QStringLiteral("11c-bloquear-contrasena"), QStringLiteral("12345678Z"), QStringLiteral("11d-bloquear-protegido-exito"));
    click(window, "btn_process");

    // A very long name in each panel: elided in the middle, the window as wide as before.
    const QString long_name = QStringLiteral("Informe trimestral de ventas y previsiones de la delegación de "
                                             "Castilla-La Mancha, revisado por el departamento financiero, "
                                             "versión definitiva aprobada en la reunión del consejo de diciembre");
    fixtures::write_file(samples.filePath(long_name + QStringLiteral(".pdf")).toStdString(),
                         fixtures::make_form_pdf({.widgets_per_page = {1}}));
    fixtures::write_workbook(samples.filePath(long_name + QStringLiteral(".xlsx")).toStdString(), "<sheetData/>");
    dialogs::set_next_file_names({samples.filePath(long_name + QStringLiteral(".pdf"))});
    click(window, "btn_select");
    shoot(QStringLiteral("12-bloquear-nombre-largo"));
    click(window, "btn_converter");
    dialogs::set_next_file_names({samples.filePath(long_name + QStringLiteral(".xlsx"))});
    click(window, "btn_select");
    shoot(QStringLiteral("13-convertir-nombre-largo"));
    click(window, "btn_merger");
    dialogs::set_next_file_names({samples.filePath(long_name + QStringLiteral(".pdf")), pdfs[0]});
    click(window, "btn_select");
    window.activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(&window));
    window.findChild<QWidget*>(QStringLiteral("txt_preview"))->setFocus(Qt::TabFocusReason);
    shoot(QStringLiteral("14-combinar-nombre-largo-vista-con-foco"));

    // Files dragged over a panel: what a drop would do, or why it would not.
    shoot_drag(window, pdfs, QStringLiteral("15-combinar-arrastrar"));
    click(window, "btn_flattener");
    fixtures::write_file(samples.filePath(QStringLiteral("presupuesto 2026.xlsx")).toStdString(), "x");
    shoot_drag(window, {samples.filePath(QStringLiteral("presupuesto 2026.xlsx"))}, QStringLiteral("16-bloquear-arrastrar-rechazado"));
    return 0;
}
