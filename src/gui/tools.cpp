#include "tools.h"

#include "main.h"
#include "panel_converter.h"
#include "panel_flattener.h"
#include "panel_merger.h"
#include "paths.h"
#include "pdf_check.h"
#include "preflight.h"
#include "tramonel_error.h"

#include <QMetaObject>

#include <array>

namespace tools {

namespace {

QString quoted(const QString& path)
{
    return QString::fromStdString(tramonel::quoted(path.toStdString()));
}

}  // namespace

std::span<const Tool> all()
{
    using tramonel::NameKind;
    static const std::array<Tool, 3> list = {{
        {"btn_merger", &MainDashboard::btn_merger, &MainDashboard::show_merger, QStringLiteral("Combinar PDFs"),
         QStringLiteral("Abre la herramienta que une varios PDF en uno"), QStringLiteral("--combinar"), QStringLiteral("varios PDF"),
         QStringLiteral(", en el orden dado"), {NameKind::Pdf, true}, tramonel::check_pdf_opens,
         [](const QStringList& paths) {
             return paths.size() == 1 ? QStringLiteral("Suelta para elegir %1.").arg(quoted(paths.first()))
                                      : QStringLiteral("Suelta para unir estos %1 PDF, en este orden.").arg(paths.size());
         },
         &MergerFrame::staticMetaObject, [](QWidget* content) -> ToolPanel* { return new MergerFrame(content); }},
        {"btn_converter", &MainDashboard::btn_converter, &MainDashboard::show_converter, QStringLiteral("Convertir a PDF"),
         QStringLiteral("Abre la herramienta que convierte un documento de Word, Excel o PowerPoint a PDF"),
         QStringLiteral("--convertir"), QStringLiteral("un documento de Word, Excel o PowerPoint"), QString(),
         {NameKind::Office, false}, [](const std::string& path) { tramonel::check_chosen_file(path, tramonel::FileUse::Read, true); },
         [](const QStringList& paths) { return QStringLiteral("Suelta para convertir %1.").arg(quoted(paths.first())); },
         &ConverterFrame::staticMetaObject, [](QWidget* content) -> ToolPanel* { return new ConverterFrame(content); }},
        {"btn_flattener", &MainDashboard::btn_flattener, &MainDashboard::show_flattener, QStringLiteral("Bloquear PDF"),
         QStringLiteral("Abre la herramienta que bloquea los campos de un formulario PDF"), QStringLiteral("--bloquear"),
         QStringLiteral("un PDF"), QString(), {NameKind::Pdf, false}, tramonel::check_pdf_opens,
         [](const QStringList& paths) { return QStringLiteral("Suelta para bloquear %1.").arg(quoted(paths.first())); },
         &FlattenerFrame::staticMetaObject, [](QWidget* content) -> ToolPanel* { return new FlattenerFrame(content); }},
    }};
    return list;
}

const Tool& of(const QMetaObject& panel_class)
{
    for (const Tool& tool : all())
        if (tool.panel_class == &panel_class)
            return tool;
    Q_UNREACHABLE();
}

const Tool* for_files(const QStringList& paths, QString* refusal)
{
    const tramonel::NameKind kind = tramonel::name_kind(paths.first().toStdString());
    const bool several = paths.size() > 1;
    const Tool* found = nullptr;
    for (const Tool& tool : all())
        if (tool.files.kind == kind && (!found || (tool.files.several == several && found->files.several != several)))
            found = &tool;
    if (!found && refusal)
        *refusal = QString::fromStdString(tramonel::Error(tramonel::Error::Kind::NoToolFor, paths.first().toStdString()).what());
    return found;
}

}  // namespace tools
