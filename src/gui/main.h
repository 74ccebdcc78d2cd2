#pragma once

#include "tools.h"

#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The application's only window: a navigation sidebar on the left and a
// content area on the right that shows the welcome text or one tool panel.
class MainDashboard : public QWidget {
    Q_OBJECT

public:
    MainDashboard();

    void show_welcome_message();
    void clear_content();
    void show_merger();
    void show_converter();
    void show_flattener();
    void highlight_button(QPushButton* active_btn);

    // Opens the tool that takes `paths` (files handed to the program, or
    // dropped on the window) with them chosen, as its dialog would choose
    // them; `tool`, when given, instead of the one their kind opens. What
    // the tool would refuse, it refuses with its own message. Nothing runs
    // until the user presses the panel's action button.
    void open_files(const QStringList& paths, const tools::Tool* tool = nullptr);

private:
    // The list of tools names each tool's button and handler.
    friend std::span<const tools::Tool> tools::all();

    // Shows a fresh panel of `tool`, its button marked.
    ToolPanel* show_tool(const tools::Tool& tool);

    QFrame* nav_frame = nullptr;
    QLabel* nav_title = nullptr;
    QPushButton* btn_merger = nullptr;
    QPushButton* btn_converter = nullptr;
    QPushButton* btn_flattener = nullptr;
    QFrame* content_frame = nullptr;
    ToolPanel* current_panel = nullptr;
    QLabel* welcome_lbl = nullptr;
};
