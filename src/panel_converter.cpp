/*
 * Builds a Qt panel that turns one chosen Office document into a PDF in the document's own folder.
 * The chosen path lives in office_file. Choosing a document fills it and enables the run button,
 * and a successful conversion empties it through reset. An .xlsx first gets its page setup
 * rewritten in place, and then LibreOffice does the conversion.
 */
#include "panel_converter.h"

#include "appearance.h"
#include "dialogs.h"
#include "office_convert.h"
#include "sheet_layout.h"
#include "tramonel_error.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

ConverterFrame::ConverterFrame(QWidget* parent) : QFrame(parent)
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
    appearance::make_accessible(lbl_path, QStringLiteral("Documento elegido"), QStringLiteral("El documento que se convertirá"));
    appearance::add_stacked(layout, lbl_path, 5);

    btn_run = appearance::make_action_button(QStringLiteral("Convertir a PDF Optimizado"), QStringLiteral("btn_run"), this);
    appearance::make_accessible(btn_run, btn_run->text(),
                                QStringLiteral("Convierte el documento elegido en un PDF en su misma carpeta"));
    connect(btn_run, &QPushButton::clicked, this, &ConverterFrame::convert_to_pdf);
    appearance::add_stacked(layout, btn_run, 20);

    layout->addStretch(1);
}

// A cancelled dialog comes back as an empty string and returns early, so an earlier choice stays
// in force.
void ConverterFrame::select_office_file()
{
    const QString chosen = dialogs::open_file_name(this, QStringLiteral("Seleccionar Word, Excel o PPT"),
                                                   QStringLiteral("Archivos de Office (*.docx *.xlsx *.pptx)"));
    if (chosen.isEmpty())
        return;
    office_file = chosen;
    appearance::show_selection(lbl_path, office_file);
    btn_run->setEnabled(true);
}

// Edits the chosen workbook itself, not a copy. The step is optional: any exception becomes a line
// on stdout and convert_to_pdf goes on to convert.
void ConverterFrame::prepare_excel_page_setup(const QString& file_path)
{
    try {
        tramonel::set_landscape_one_page_wide(file_path.toStdString());
    } catch (...) {
        std::printf("Aviso de pre-procesamiento: %s\n", tramonel::describe_current_exception().c_str());
        std::fflush(stdout);
    }
}

void ConverterFrame::convert_to_pdf()
{
    // An empty path means nothing is chosen, the state that reset leaves behind.
    if (office_file.isEmpty())
        return;
    const bool converted = appearance::run_operation(this, QStringLiteral("Error"), QStringLiteral("Error en la conversión: "), [&] {
        // Must run before the conversion, which reads the layout from the same file.
        if (office_file.endsWith(QLatin1String(".xlsx")))
            prepare_excel_page_setup(office_file);
        const std::string path = office_file.toStdString();
        tramonel::convert_with_libreoffice(path, tramonel::folder_of(path));
    });
    // After a failure the choice and the enabled button stay, so the user can try again. Only
    // success reaches reset.
    if (!converted)
        return;
    dialogs::message_box(this, dialogs::BoxKind::Information, QStringLiteral("Éxito"),
                         QStringLiteral("PDF generado con éxito en la misma ubicación."));
    reset();
}

void ConverterFrame::reset()
{
    office_file.clear();
    appearance::show_selection(lbl_path, office_file);
    btn_run->setEnabled(false);
}
