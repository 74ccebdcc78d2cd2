#pragma once

// The list of Tramonel's tools: everything that tells one tool from another
// outside its panel, written once. The window's sidebar, the drop feedback,
// the command line (its options and its help) and the check of files handed
// to a tool all read this list.
//
// Adding a tool is one entry in tools.cpp, its panel (a ToolPanel), and the
// window's field and handler that the entry names.

#include "file_choice.h"

#include <QString>
#include <QStringList>

#include <span>
#include <string>

class MainDashboard;
class QMetaObject;
class QPushButton;
class QWidget;
class ToolPanel;

namespace tools {

struct Tool {
    // The window's sidebar button: its object name, its field and its
    // handler. The N-th tool of the list has the shortcut Ctrl+N.
    const char* button_name;
    QPushButton* MainDashboard::*button;
    void (MainDashboard::*handler)();
    // The button's text, which is also the tool's name where it is not shown yet.
    QString text;
    // The button's accessible description, before the shortcut.
    QString description;
    // The command-line option that opens the tool ("--combinar").
    QString option;
    // What files open the tool when no option names it, for the help: the
    // files ("varios PDF") and what is done with them (", en el orden dado").
    QString files_help;
    QString files_note;
    // Which files it takes: their kind, and one or several at once.
    tramonel::FileRule files;
    // Throws tramonel::Error when the file at `path`, of that kind, cannot
    // be used as the operation will open it (checked as soon as it is chosen).
    void (*check_contents)(const std::string& path);
    // What dropping `paths` (accepted) on it would do, in one sentence.
    QString (*drop_sentence)(const QStringList& paths);
    // Its panel, built in `content` (the window's content area).
    const QMetaObject* panel_class;
    ToolPanel* (*make_panel)(QWidget* content);
};

// The tools, in the sidebar's order.
std::span<const Tool> all();

// The tool whose panel is of class `panel_class`.
const Tool& of(const QMetaObject& panel_class);

// The tool that opens for `paths` (not empty) when none is named: the first
// of the list that takes files of the first path's kind, preferring one that
// takes as many as there are (one PDF opens the lock, several the merge; a
// Word, Excel or PowerPoint document the conversion). None when no tool
// takes that kind, and then `refusal`, when given, says why.
const Tool* for_files(const QStringList& paths, QString* refusal = nullptr);

}  // namespace tools
