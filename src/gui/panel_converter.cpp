/*
 * Turns one chosen Office document into a PDF in the same folder, as a panel with a select button,
 * the chosen path, a notice for workbooks and a run button. The panel's state is office_file:
 * choose fills it and enables the run button, and reset empties it and disables the button again.
 * In between, convert_to_pdf checks the name, asks before replacing a PDF, converts and reports
 * the outcome. Its early exits leave the choice in place, so the user can try again without
 * choosing anew.
 */
#include "panel_converter.h"

#include "appearance.h"
#include "dialogs.h"
#include "file_choice.h"
#include "office_conversion.h"
#include "office_convert.h"
#include "panel_kit.h"
#include "tools.h"
#include "paths.h"
#include "tramonel_error.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Shared by the constructor, choose and reset, so the run button is described in the same words
// with or without a document.
const QString run_description = QStringLiteral("Convierte el documento elegido en un PDF en su misma carpeta");
const QString workbook_notice = QStringLiteral("En un libro de Excel, Tramonel cambia antes la configuración de impresión de cada "
                                               "hoja, en el propio archivo: orientación horizontal, márgenes estrechos y ajustada a "
                                               "una página de ancho.");
const QString error_title = QStringLiteral("Error");
const QString error_prefix = QStringLiteral("Error en la conversión: ");

// The document's fonts drawn with one of other widths: the PDF's lines and
// pages may break elsewhere than in the program that made the document.
QString fonts_note(const std::vector<tramonel::OtherWidthFont>& fonts, const std::string& path)
{
    // Without such fonts the note is empty, so the caller can append it unconditionally.
    if (fonts.empty())
        return {};
    const QString extension = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    // Word is the fallback for whatever is neither xlsx nor pptx. The extension was put in lower
    // case above, so "XLSX" counts as Excel too.
    const QString program = extension == QLatin1String("xlsx")   ? QStringLiteral("Excel")
                            : extension == QLatin1String("pptx") ? QStringLiteral("PowerPoint")
                                                                 : QStringLiteral("Word");
    QStringList named;
    for (const auto& font : fonts)
        named << QStringLiteral("«%1» (dibujada con %2)").arg(QString::fromStdString(font.family), QString::fromStdString(font.drawn_with));
    // Joins the names as Spanish does: one stands alone, two become "A y B", three become "A, B y
    // C". The early return above guarantees at least one, which first() and last() need.
    const QString list = named.size() == 1 ? named.first()
                                           : named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + named.last();
    // Both values go into a single arg call, which replaces the two places at once. With chained
    // calls, a font name containing "%2" would have the program's name inserted into it.
    return (fonts.size() == 1 ? QStringLiteral("\n\nLa fuente %1 del documento no está en este equipo y se dibujó con otra de distinto "
                                               "ancho: las líneas y las páginas pueden cortarse en otro sitio que en %2.")
                              : QStringLiteral("\n\nLas fuentes %1 del documento no están en este equipo y se dibujaron con otras de "
                                               "distinto ancho: las líneas y las páginas pueden cortarse en otro sitio que en %2."))
        .arg(list, program);
}

}  // namespace

// Builds the widgets from top to bottom and leaves the panel as reset does: no document described
// and the workbook notice hidden.
ConverterFrame::ConverterFrame(QWidget* parent)
    : ToolPanel(parent, tools::of(staticMetaObject), error_title, error_prefix)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    label = appearance::make_title_label(QStringLiteral("Conversor Office a PDF"), QStringLiteral("label"), this);
    appearance::add_stacked(layout, label, 20);

    btn_select = appearance::make_select_button(QStringLiteral("Seleccionar Word, Excel o PPT"),
                                                QStringLiteral("Elige un documento de Word, Excel o PowerPoint"), this);
    connect(btn_select, &QPushButton::clicked, this, &ConverterFrame::select_office_file);
    appearance::add_stacked(layout, btn_select, 10);

    lbl_path = appearance::make_selection_label(QStringLiteral("lbl_path"), this);
    lbl_path->setAccessibleName(QStringLiteral("Documento elegido"));
    appearance::add_stacked(layout, lbl_path, 5);

    // A workbook is changed in place before it is converted: said as soon as one is chosen.
    lbl_workbook = new QLabel(workbook_notice, this);
    lbl_workbook->setObjectName(QStringLiteral("lbl_workbook"));
    lbl_workbook->setWordWrap(true);
    lbl_workbook->setFixedWidth(420);
    // The height is worked out from the wrapped text, so word wrap has to be on and the text set
    // before this line; the width asked about must match the fixed width above.
    lbl_workbook->setFixedHeight(lbl_workbook->heightForWidth(420));  // every line of it, at any scale
    lbl_workbook->setAlignment(Qt::AlignCenter);
    appearance::set_text_colour(lbl_workbook, QColor(0xBE, 0xBE, 0xBE));
    // Hidden until choose() is given a name that is_workbook_name accepts.
    lbl_workbook->hide();
    appearance::add_stacked(layout, lbl_workbook, 5);

    btn_run = appearance::make_action_button(QStringLiteral("Convertir a PDF Optimizado"), QStringLiteral("btn_run"), this);
    appearance::make_accessible(btn_run, btn_run->text(), run_description);
    connect(btn_run, &QPushButton::clicked, this, &ConverterFrame::convert_to_pdf);
    appearance::add_stacked(layout, btn_run, 20);

    layout->addStretch(1);
    setAccessibleName(label->text());
    appearance::describe_choice(this, btn_run, run_description, {});
}

void ConverterFrame::select_office_file()
{
    const QString chosen = dialogs::open_file_name(this, btn_select->text(),
                                                   QStringLiteral("Archivos de Office (*.docx *.xlsx *.pptx)"));
    // An empty name means the dialog was cancelled; an earlier choice then stays as it was.
    if (!chosen.isEmpty())
        accept({chosen});
}

void ConverterFrame::choose(const QStringList& paths)
{
    // The list must not be empty, as first() requires. The panel converts one document at a time,
    // so further paths are not looked at.
    office_file = paths.first();
    appearance::show_selection(lbl_path, office_file);
    // Set in both directions: choosing a .docx after an .xlsx takes the notice away again.
    lbl_workbook->setVisible(tramonel::is_workbook_name(office_file.toStdString()));
    appearance::describe_choice(this, btn_run, run_description, {office_file});
    // Enabled before the focus moves to it, because Qt gives no keyboard focus to a disabled
    // button.
    btn_run->setEnabled(true);
    panel_kit::focus_action_button(btn_run);
}

void ConverterFrame::prepare_excel_page_setup(const QString& file_path)
{
    tramonel::prepare_workbook_layout(file_path.toStdString());
}

void ConverterFrame::convert_to_pdf()
{
    // With no document chosen there is nothing to convert, and the steps below rely on a path.
    if (office_file.isEmpty())
        return;
    // LibreOffice replaces the PDF of the name it writes without asking: a
    // PDF made from another document of the same name would be lost. Asked
    // before anything changes, the workbook's print layout included.
    const std::string path = office_file.toStdString();
    // A name the open dialog let through when typed ("carta.pdf") is no
    // document to convert: said before any question about its PDF.
    if (!run_operation([&] {
            // Thrown inside run_operation so that a wrong name is reported the same way as a
            // failed conversion; its false result then ends the method with the choice kept.
            if (tramonel::name_kind(path) != tramonel::NameKind::Office)
                throw tramonel::Error(tramonel::Error::Kind::NotOfficeName, path);
        }))
        return;
    // The document's own folder is passed as the target: the PDF lies beside it, and this path
    // serves the replace question, the messages and the result box's buttons alike.
    const QString pdf = QString::fromStdString(tramonel::converted_pdf_path(path, tramonel::folder_of(path)));
    // A document gone since it was chosen is said to be gone, without a question first.
    const bool gone = !QFileInfo::exists(office_file);
    // A folder of that name is no PDF to replace: the conversion says so.
    if (const QFileInfo existing(pdf); !gone && !existing.isDir() && (existing.exists() || existing.isSymLink())) {
        // Also reached when the PDF's name is a link whose target is missing: exists() follows
        // links and says false there, which is why the condition tests isSymLink as well.
        const QString question = QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                                     .arg(appearance::display_name(pdf));
        // Answering "No" changes nothing on disk and keeps the document chosen; the focus goes to
        // the select button, where another can be picked.
        if (!dialogs::ask(this, QStringLiteral("Reemplazar PDF"), question)) {
            panel_kit::focus_select_button(this);
            return;
        }
    }
    // The workbook's print layout first (prepare_excel_page_setup's step), then LibreOffice.
    tramonel::ConversionResult result;
    // The lambda fills result by reference. When the operation fails, result may hold nothing but
    // its defaults, so the method returns before reading it.
    const bool converted = run_operation([&] { result = tramonel::convert_office_document(path); });
    if (!converted)
        return;
    const QString name = QString::fromStdString(tramonel::quoted(path));
    if (result.no_worksheets) {
        // LibreOffice made a PDF of an empty workbook: a blank page, no success.
        dialogs::message_box(this, dialogs::BoxKind::Warning, QStringLiteral("Atención"),
                             QStringLiteral("%1 no tiene ninguna hoja de cálculo: el PDF que se generó es una página en blanco.\n\n"
                                            "Guardado como:\n%2")
                                 .arg(name, appearance::written_name(pdf)));
        reset();
        return;
    }
    // Three outcomes: the layout was set, it failed and the reason is quoted, or neither applies
    // and the text stays empty, adding nothing to the message.
    QString layout;
    if (result.layout_set)
        layout = QStringLiteral("\n\nAntes de convertirlo, se cambió en el propio %1 la configuración de impresión de cada hoja: "
                                "orientación horizontal, márgenes estrechos y ajustada a una página de ancho.")
                     .arg(name);
    else if (!result.layout_failure.empty())
        layout = QStringLiteral("\n\nNo se pudo preparar la configuración de impresión del libro, que se convirtió con la que ya "
                                "tenía: %1")
                     .arg(QString::fromStdString(result.layout_failure));
    // The layout and font notes are appended after arg has run, so a "%1" in a file or font name
    // within them is not replaced. The last argument is the plain path, which the box's buttons
    // open, while the text shows it through written_name.
    dialogs::result_box(this, QStringLiteral("Éxito"),
                        QStringLiteral("PDF generado con éxito en la misma ubicación.\n\nGuardado como:\n%1").arg(appearance::written_name(pdf)) +
                            layout + fonts_note(result.fonts_drawn_otherwise, path),
                        pdf);
    // Comes after the box has been dismissed. The box worked with local copies of the paths, so
    // emptying office_file does not affect it.
    reset();
}

void ConverterFrame::reset()
{
    // Cleared first, because show_selection on the next line is given this same, now empty, path.
    office_file.clear();
    appearance::show_selection(lbl_path, office_file);
    lbl_workbook->hide();
    appearance::describe_choice(this, btn_run, run_description, {});
    // Disabling a button that has the keyboard focus takes the focus away from it, so the select
    // button is focused last.
    btn_run->setEnabled(false);
    panel_kit::focus_select_button(this);
}
