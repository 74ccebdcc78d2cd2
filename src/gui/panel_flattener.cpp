#include "panel_flattener.h"

#include "appearance.h"
#include "dialogs.h"
#include "panel_kit.h"
#include "tools.h"
#include "pdf_lock.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString process_description = QStringLiteral("Guarda junto al PDF una copia con todos sus campos bloqueados");
const QString error_title = QStringLiteral("Error de Bloqueo");
const QString error_prefix = QStringLiteral("No se pudo procesar el documento: ");

}  // namespace

FlattenerFrame::FlattenerFrame(QWidget* parent)
    : ToolPanel(parent, tools::of(staticMetaObject), error_title, error_prefix)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    label = appearance::make_title_label(QStringLiteral("Bloqueador y Aplanador de PDFs"), QStringLiteral("label"), this);
    appearance::add_stacked(layout, label, 20);

    btn_select = appearance::make_select_button(QStringLiteral("Seleccionar PDF Editable"),
                                                QStringLiteral("Elige un PDF con campos de formulario"), this);
    connect(btn_select, &QPushButton::clicked, this, &FlattenerFrame::select_file);
    appearance::add_stacked(layout, btn_select, 10);

    lbl_file = appearance::make_selection_label(QStringLiteral("lbl_file"), this);
    lbl_file->setAccessibleName(QStringLiteral("PDF elegido"));
    appearance::add_stacked(layout, lbl_file, 5);

    btn_process = appearance::make_action_button(QStringLiteral("Fijar Contenido y Bloquear"),
                                                 QStringLiteral("btn_process"), this, appearance::action_hover_fill);
    appearance::make_accessible(btn_process, btn_process->text(), process_description);
    connect(btn_process, &QPushButton::clicked, this, &FlattenerFrame::flatten_pdf);
    appearance::add_stacked(layout, btn_process, 20);

    layout->addStretch(1);
    setAccessibleName(label->text());
    appearance::describe_choice(this, btn_process, process_description, {});
}

void FlattenerFrame::select_file()
{
    const QString chosen = dialogs::open_file_name(this, btn_select->text(),
                                                   QStringLiteral("Archivos PDF (*.pdf)"));
    if (!chosen.isEmpty())
        accept({chosen});
}

void FlattenerFrame::choose(const QStringList& paths)
{
    input_pdf_path = paths.first();
    appearance::show_selection(lbl_file, input_pdf_path);
    appearance::describe_choice(this, btn_process, process_description, {input_pdf_path});
    btn_process->setEnabled(true);
    panel_kit::focus_action_button(btn_process);
}

void FlattenerFrame::flatten_pdf()
{
    if (input_pdf_path.isEmpty())
        return;
    tramonel::LockResult result;
    const bool locked = run_operation(
        [&] { result = tramonel::lock_form_fields(input_pdf_path.toStdString(), panel_kit::password_question(this)); });
    if (!locked)
        return;
    if (result.fields_frozen() > 0) {
        QString text = QStringLiteral("¡PDF Bloqueado con éxito!\n\n"
                                      "Se congelaron %1 campos del formulario.\n"
                                      "El contenido quedó fijo y ya no se puede alterar en ningún lector.\n\n"
                                      "Guardado como:\n%2")
                           .arg(QString::number(result.fields_frozen()),
                                appearance::written_name(QString::fromStdString(result.output_path)));
        // What stopped working in the copy, so that nobody wonders why a button no longer acts.
        if (result.scripts_stopped == 1)
            text += QStringLiteral("\n\nEn la copia dejó de funcionar 1 guion o acción del formulario (un cálculo, un formato o un "
                                   "botón que limpia, importa o imprime con un guion): podía volver a abrir los campos.");
        else if (result.scripts_stopped > 1)
            text += QStringLiteral("\n\nEn la copia dejaron de funcionar %1 guiones y acciones del formulario (cálculos, formatos, "
                                   "botones que limpian, importan o imprimen con un guion): podían volver a abrir los campos.")
                        .arg(result.scripts_stopped);
        // Fields a signature locks stay as they are: said, since the sentence above counts them out.
        if (result.signature_locked_editable == 1)
            text += QStringLiteral("\n\n1 campo no se tocó: lo bloquea la firma digital del documento, que cambiarlo rompería.");
        else if (result.signature_locked_editable > 1)
            text += QStringLiteral("\n\n%1 campos no se tocaron: los bloquea la firma digital del documento, que cambiarlos rompería.")
                        .arg(result.signature_locked_editable);
        if (result.password_kept)
            text += QStringLiteral("\n\nLa copia está protegida con la misma contraseña y los mismos permisos que el original.");
        dialogs::result_box(this, QStringLiteral("Éxito"), text, QString::fromStdString(result.output_path));
    } else {
        dialogs::message_box(this, dialogs::BoxKind::Warning, QStringLiteral("Atención"),
                             QStringLiteral("Este PDF no contiene campos interactivos que se puedan bloquear."));
    }
    reset();
}

// Brings the panel back to its state before a choice. The path is emptied before show_selection
// reads it, and the focus goes to the select button for the next file.
void FlattenerFrame::reset()
{
    input_pdf_path.clear();
    appearance::show_selection(lbl_file, input_pdf_path);
    appearance::describe_choice(this, btn_process, process_description, {});
    btn_process->setEnabled(false);
    panel_kit::focus_select_button(this);
}
