#include "tool_panel.h"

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
        choose(paths);
}

bool ToolPanel::run_operation(const std::function<void()>& work)
{
    return panel_kit::run_operation(this, error_title_, error_prefix_, work);
}
