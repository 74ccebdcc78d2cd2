#include "panel_merger.h"

#include "appearance.h"
#include "dialogs.h"
#include "panel_kit.h"
#include "tools.h"
#include "paths.h"
#include "safe_write.h"
#include "pdf_merge.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString empty_preview = QStringLiteral("Ningún archivo seleccionado.");
const QString merge_description = QStringLiteral("Pregunta dónde guardar y une los PDF elegidos en uno nuevo");
const QString error_title = QStringLiteral("Error");
const QString error_prefix = QStringLiteral("Error de fusión: ");

}  // namespace

MergerFrame::MergerFrame(QWidget* parent)
    : ToolPanel(parent, tools::of(staticMetaObject), error_title, error_prefix)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    label = appearance::make_title_label(QStringLiteral("Combinador secuencial de PDFs"), QStringLiteral("label"), this);
    appearance::add_stacked(layout, label, 15);

    btn_select = appearance::make_select_button(QStringLiteral("Seleccionar PDFs a Unir"),
                                                QStringLiteral("Elige los PDF que se unirán, en orden"), this);
    connect(btn_select, &QPushButton::clicked, this, &MergerFrame::select_files);
    appearance::add_stacked(layout, btn_select, 10);

    txt_preview = new QTextEdit(this);
    txt_preview->setObjectName(QStringLiteral("txt_preview"));
    txt_preview->setFixedSize(420, 180);
    txt_preview->setAcceptRichText(false);
    txt_preview->setLineWrapMode(QTextEdit::NoWrap);
    txt_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    txt_preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    txt_preview->setTabChangesFocus(true);
    txt_preview->setAcceptDrops(false);  // files dropped on the list go to the panel
    appearance::make_accessible(txt_preview, QStringLiteral("PDF elegidos"),
                                QStringLiteral("Lista numerada de los PDF que se unirán, en orden"));
    appearance::add_stacked(layout, txt_preview, 10);

    btn_merge = appearance::make_action_button(QStringLiteral("Combinar y Guardar"), QStringLiteral("btn_merge"), this);
    appearance::make_accessible(btn_merge, btn_merge->text(), merge_description);
    connect(btn_merge, &QPushButton::clicked, this, &MergerFrame::merge_pdfs);
    appearance::add_stacked(layout, btn_merge, 15);

    layout->addStretch(1);
    setAccessibleName(label->text());
    update_preview_text(empty_preview);
    appearance::describe_choice(this, btn_merge, merge_description, {});
}

// Replaces the whole text and leaves the box read-only. Inserting as plain text keeps a file name
// that looks like markup, such as "<b>.pdf", literal.
void MergerFrame::update_preview_text(const QString& text)
{
    txt_preview->setReadOnly(false);
    txt_preview->clear();
    txt_preview->insertPlainText(text);
    txt_preview->setReadOnly(true);
}

namespace {

// The quoted names of `paths`, joined as a Spanish list ("«a», «b» y «c»").
QString spanish_list(const std::vector<std::string>& paths)
{
    // `paths` must not be empty, since the last name is taken below; both callers return early in
    // that case.
    QStringList names;
    for (const std::string& path : paths)
        names << QString::fromStdString(tramonel::quoted(path));
    // One name stands alone. For three, mid(0, 2) gives "«a», «b»" and the last is added with " y
    // ", giving "«a», «b» y «c»"; for two, the first part is a single name without a comma.
    return names.size() == 1 ? names.first()
                             : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + names.last();
}

// `paths` without `replaced`, the input the merged file took the place of.
std::vector<std::string> kept_apart(const std::vector<std::string>& paths, const std::string& replaced)
{
    std::vector<std::string> kept;
    for (const std::string& path : paths)
        if (replaced.empty() || !tramonel::same_file(path, replaced))
            kept.push_back(path);
    return kept;
}

// How a note about `paths` ends: `advice` naming `one` or `many` of the
// originals still there ("presenta el original."), and what became of the
// one the merged file replaced (`what` it held), when it is one of them.
QString about_originals(const std::vector<std::string>& paths, const std::string& replaced, const QString& advice, const QString& one,
                        const QString& many, const QString& what)
{
    const std::vector<std::string> kept = kept_apart(paths, replaced);
    QString end = kept.empty() ? QStringLiteral(".") : advice.arg(kept.size() == 1 ? one : many);
    if (kept.size() != paths.size())
        end += QStringLiteral(" %1 quedó reemplazado por el archivo combinado: %2 solo sigue en otra copia que tengas de él.")
                   .arg(QString::fromStdString(tramonel::quoted(replaced)), what);
    return end;
}

// A signature covers the bytes of the file it was made in: none could be
// valid in the merged file, so it was taken out there, and what the page
// showed of it kept; the original is still signed.
QString signatures_note(const std::vector<std::string>& signed_inputs, const std::string& replaced)
{
    if (signed_inputs.empty())
        return {};
    const QString taken = signed_inputs.size() == 1
                              ? QStringLiteral("\n\nSe quitó la firma digital de %1 en el archivo combinado, donde no sería válida; lo "
                                               "que se veía de ella sigue en su página")
                              : QStringLiteral("\n\nSe quitaron las firmas digitales de %1 en el archivo combinado, donde no serían "
                                               "válidas; lo que se veía de ellas sigue en sus páginas");
    return taken.arg(spanish_list(signed_inputs)) +
           about_originals(signed_inputs, replaced, QStringLiteral(". %1."),
                           QStringLiteral("El original sigue firmado: consérvalo para acreditar su firma"),
                           QStringLiteral("Los originales siguen firmados: consérvalos para acreditar sus firmas"),
                           QStringLiteral("su firma válida"));
}

// A PDF/A claim is a promise the merged file does not make: a portal that
// asks for PDF/A must get the originals.
QString pdfa_note(const std::vector<std::string>& pdfa_inputs, const std::string& replaced)
{
    if (pdfa_inputs.empty())
        return {};
    return QStringLiteral("\n\n%1 %2 PDF/A, pero el archivo combinado no lo es")
               .arg(spanish_list(pdfa_inputs), pdfa_inputs.size() == 1 ? QStringLiteral("es") : QStringLiteral("son")) +
           about_originals(pdfa_inputs, replaced, QStringLiteral(": si una sede electrónica te pide PDF/A, presenta %1."),
                           QStringLiteral("el original"), QStringLiteral("los originales"), QStringLiteral("su versión PDF/A"));
}

// Tags (the structure screen readers follow) go across only when every
// input has them: the user is told which inputs had none.
QString untagged_note(const std::vector<std::string>& untagged)
{
    if (untagged.empty())
        return {};
    return QStringLiteral("\n\nEl archivo combinado no está etiquetado para la accesibilidad (los lectores de pantalla no "
                          "encuentran su estructura), porque %1 no %2.")
        .arg(spanish_list(untagged), untagged.size() == 1 ? QStringLiteral("lo estaba") : QStringLiteral("lo estaban"));
}

// A protected input opened with the password the user typed: the merged
// file is a new document, written without any.
QString protected_note(const std::vector<std::string>& protected_inputs)
{
    if (protected_inputs.empty())
        return {};
    return QStringLiteral("\n\n%1 %2 con contraseña; el archivo combinado se abre sin contraseña.")
        .arg(spanish_list(protected_inputs),
             protected_inputs.size() == 1 ? QStringLiteral("estaba protegido") : QStringLiteral("estaban protegidos"));
}

// What an input's permissions forbade, which the merged file does not keep.
QString restrictions_note(const std::vector<std::pair<std::string, tramonel::Restrictions>>& restricted)
{
    QString note;
    for (const auto& [path, r] : restricted) {
        QStringList forbidden;
        if (r.print)
            forbidden << QStringLiteral("imprimirlo");
        if (r.copy)
            forbidden << QStringLiteral("copiar su contenido");
        if (r.modify)
            forbidden << QStringLiteral("modificarlo");
        const QString joined = forbidden.size() == 1
                                   ? forbidden.first()
                                   : forbidden.mid(0, forbidden.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" ni ") +
                                         forbidden.last();
        note += QStringLiteral("\n\n%1 no permitía %2; el archivo combinado no mantiene %3.")
                    .arg(QString::fromStdString(tramonel::quoted(path)), joined,
                         forbidden.size() == 1 ? QStringLiteral("esa restricción") : QStringLiteral("esas restricciones"));
    }
    return note;
}

// Attachments encrypted while the pages are not: the pages are merged, the
// attachments, which nobody gave the password for, are not.
QString locked_attachments_note(const std::vector<std::string>& inputs)
{
    if (inputs.empty())
        return {};
    return QStringLiteral("\n\nLos archivos adjuntos de %1 están protegidos con contraseña y no pasaron al archivo combinado; sus "
                          "páginas sí.")
        .arg(spanish_list(inputs));
}

// An input whose own PDF/A or PDF/UA claim is false: the merged file does
// not repeat it, and the user learns why in plain words.
QString false_claims_note(const std::vector<tramonel::FalseClaim>& claims)
{
    QString note;
    for (const tramonel::FalseClaim& claim : claims) {
        QString why;
        switch (claim.why) {
        case tramonel::ClaimFlaw::Encrypted: why = QStringLiteral("está cifrado, y PDF/A no lo admite"); break;
        case tramonel::ClaimFlaw::FontNotEmbedded: why = QStringLiteral("usa fuentes que no lleva incrustadas"); break;
        case tramonel::ClaimFlaw::NoOutputIntent: why = QStringLiteral("no lleva el perfil de color que PDF/A exige"); break;
        case tramonel::ClaimFlaw::Transparency: why = QStringLiteral("usa transparencias, que PDF/A-1 no admite"); break;
        case tramonel::ClaimFlaw::Attachments:
            why = claim.part == 1 ? QStringLiteral("lleva archivos adjuntos, que PDF/A-1 no admite")
                                  : QStringLiteral("lleva archivos adjuntos que no son PDF/A");
            break;
        case tramonel::ClaimFlaw::UnmarkedContent:
            why = QStringLiteral("parte del contenido de sus páginas queda fuera de su estructura de accesibilidad");
            break;
        case tramonel::ClaimFlaw::NoLanguage: why = QStringLiteral("no indica en qué idioma está escrito"); break;
        case tramonel::ClaimFlaw::Unchecked:
        case tramonel::ClaimFlaw::None: why = QStringLiteral("no se pudo comprobar que lo sea"); break;
        }
        const QString name = QString::fromStdString(tramonel::quoted(claim.path));
        note += claim.ua ? QStringLiteral("\n\n%1 dice cumplir PDF/UA (accesibilidad), pero %2: el archivo combinado no se declara PDF/UA.")
                               .arg(name, why)
                         : QStringLiteral("\n\n%1 dice ser PDF/A-%2%3, pero %4: el archivo combinado no se declara PDF/A.")
                               .arg(name)
                               .arg(claim.part)
                               .arg(QChar::fromLatin1(static_cast<char>(claim.level - 'A' + 'a')))
                               .arg(why);
    }
    return note;
}

// A page-label range numbered from where no label can start: the merged
// file numbers it from the nearest start there can be.
QString page_labels_note(const std::vector<std::string>& inputs)
{
    if (inputs.empty())
        return {};
    return QStringLiteral("\n\nLa numeración de páginas de %1 empezaba en un número no válido (cero, negativo o mayor que "
                          "2.147.483.647); en el archivo combinado empieza en el válido más cercano.")
        .arg(spanish_list(inputs));
}

}  // namespace

void MergerFrame::select_files()
{
    const QStringList chosen = dialogs::open_file_names(this, btn_select->text(),
                                                        QStringLiteral("Archivos PDF (*.pdf)"));
    if (!chosen.isEmpty())
        accept(chosen);
}

void MergerFrame::choose(const QStringList& paths)
{
    pdf_list = paths;
    QStringList lines;
    for (qsizetype i = 0; i < pdf_list.size(); ++i)
        lines << QStringLiteral("%1. %2").arg(i + 1).arg(appearance::display_name(pdf_list[i]));
    update_preview_text(lines.join(QLatin1Char('\n')));
    appearance::describe_choice(this, btn_merge, merge_description, pdf_list);
    btn_merge->setEnabled(true);
    panel_kit::focus_action_button(btn_merge);
}

void MergerFrame::merge_pdfs()
{
    const QString output = dialogs::save_file_name(this, QStringLiteral("Guardar PDF combinado"),
                                                   QStringLiteral("Archivo PDF (*.pdf)"), QStringLiteral("pdf"));
    if (output.isEmpty())
        return;
    // Choosing one of the inputs (by its name, or through a link to it)
    // replaces it: a choice made knowingly, before anything is written.
    std::string replaced;
    for (const QString& path : pdf_list)
        if (path == output || tramonel::same_file(path.toStdString(), output.toStdString()))
            replaced = path.toStdString();
    if (!replaced.empty() &&
        !dialogs::ask(this, QStringLiteral("Reemplazar un original"),
                      QStringLiteral("%1 es uno de los PDF que vas a combinar. Si sigues, el PDF combinado ocupará su lugar y "
                                     "ese original dejará de existir tal como es ahora.\n\n¿Quieres reemplazarlo?")
                          .arg(QString::fromStdString(tramonel::quoted(replaced)))))
        return;

    tramonel::MergeResult result;
    const bool merged = run_operation([&] {
        std::vector<std::string> inputs;
        for (const QString& path : pdf_list)
            inputs.push_back(path.toStdString());
        result = tramonel::merge_pdfs(inputs, output.toStdString(), panel_kit::password_question(this));
    });
    if (!merged)
        return;
    dialogs::result_box(this, QStringLiteral("Éxito"),
                        QStringLiteral("Archivos consolidados de forma segura.\n\nGuardado como:\n%1").arg(appearance::written_name(output)) +
                            signatures_note(result.signed_inputs, replaced) + pdfa_note(result.pdfa_inputs, replaced) +
                            false_claims_note(result.false_claims) + untagged_note(result.untagged_inputs) + protected_note(result.protected_inputs) +
                            restrictions_note(result.restricted_inputs) + locked_attachments_note(result.locked_attachment_inputs) +
                            page_labels_note(result.page_label_inputs),
                        output);
    reset();
}

// pdf_list is cleared before it is handed to describe_choice, which therefore gets an empty list
// as in the constructor.
void MergerFrame::reset()
{
    pdf_list.clear();
    update_preview_text(empty_preview);
    appearance::describe_choice(this, btn_merge, merge_description, pdf_list);
    btn_merge->setEnabled(false);
    panel_kit::focus_select_button(this);
}
