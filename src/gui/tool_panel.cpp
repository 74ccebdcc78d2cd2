#include "tool_panel.h"

#include "dialogs.h"
#include "panel_kit.h"
#include "tools.h"

ToolPanel::ToolPanel(QWidget* parent, const tools::Tool& tool, QString error_title, QString error_prefix)
    : QFrame(parent), tool_(tool), error_title_(std::move(error_title)), error_prefix_(std::move(error_prefix))
{
    panel_kit::accept_file_drops(this, this, &tool_, [this](const QStringList& paths) { take_files(paths); });
}

void ToolPanel::take_files(const QStringList& paths)
{
    if (panel_kit::check_choice(this, paths, tool_.files, error_title_, error_prefix_))
        accept(paths);
}

void ToolPanel::accept(const QStringList& paths)
{
    choose(paths);
    const QStringList problems = panel_kit::unusable_files(paths, tool_);
    if (problems.isEmpty())
        return;
    const QString advice = !tool_.files.several ? QStringLiteral("Elige otro archivo.")
                           : problems.size() == 1 ? QStringLiteral("Elige de nuevo los archivos sin él.")
                                                  : QStringLiteral("Elige de nuevo los archivos sin ellos.");
    QString text;
    if (!tool_.files.several)
        text = QStringLiteral("No se puede usar el archivo elegido:\n\n%1").arg(problems.first());
    else if (problems.size() == 1)
        text = QStringLiteral("No se puede usar uno de los archivos elegidos:\n\n%1").arg(problems.first());
    else
        text = QStringLiteral("No se pueden usar %1 de los archivos elegidos:\n\n• %2").arg(problems.size()).arg(problems.join(QStringLiteral("\n• ")));
    dialogs::message_box(this, dialogs::BoxKind::Warning, QStringLiteral("Atención"), text + QStringLiteral("\n\n") + advice);
}

bool ToolPanel::run_operation(const std::function<void()>& work)
{
    return panel_kit::run_operation(this, error_title_, error_prefix_, work);
}
