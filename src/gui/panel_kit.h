#pragma once

// What every tool panel does around its operation: the busy cursor, the
// catch-all and the error box, and the focus given back for the next one;
// and how files reach a panel without its dialog (dropped on it, or handed
// to the program), checked as the dialog would check them.

#include "secret.h"
#include "tools.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace panel_kit {

// Runs one operation of a panel to its end: under the busy cursor and one
// catch-all. When `work` fails, the normal cursor is back and an error box
// titled `error_title` shows `error_prefix` followed by the failure's
// description; the result is then false, and the focus is back on the
// panel's select button. Nothing of the failure escapes. An operation the
// user cancelled (at a question it asked) ends the same way, without a box.
bool run_operation(QWidget* panel, const QString& error_title, const QString& error_prefix,
                   const std::function<void()>& work);

// How an operation run from `panel` asks for a file's password: a question
// naming the file, through the dialogs' seam.
tramonel::AskPassword password_question(QWidget* panel);

// Gives the keyboard focus back to the panel's select button, where the
// user starts the next operation.
void focus_select_button(QWidget* panel);

// Gives the keyboard focus to `button`, the panel's action once files are chosen.
void focus_action_button(QWidget* button);

// True when a tool taking `rule`'s files takes `paths` as its file dialog
// would let the user choose them (tramonel::check_choice); otherwise an
// error box titled `error_title` says why after `error_prefix`, and the
// result is false.
bool check_choice(QWidget* panel, const QStringList& paths, tramonel::FileRule rule, const QString& error_title,
                  const QString& error_prefix);

// Each of `paths` that `tool` cannot use as its operation will open it,
// with why (the checks of its dialog, then tools::Tool::check_contents), in
// their order; checked under the busy cursor.
QStringList unusable_files(const QStringList& paths, const tools::Tool& tool);

// The files a drag brings, in its order: local files as their paths,
// anything else as its address (which the checks refuse).
QStringList dropped_files(const QMimeData* data);

// What dropping `paths` would do, in one sentence, or why it would not
// (then `accepted` is false). Without `tool`, the tool is the one
// tools::for_files chooses. With `name_the_tool`, the tool's name leads
// the sentence (said where the tool is not shown yet).
QString drop_feedback(const QStringList& paths, const tools::Tool* tool, bool name_the_tool, bool* accepted);

// Lets `target` take files dropped on it. While a drag of files hovers
// over it, `shown_on` shows drop_feedback over its whole area (naming the
// tool unless `shown_on` is the tool's own panel) (a label
// named "drop_feedback"), and a refused drag is not accepted. A drop calls
// `take` with the files in the drag's order.
void accept_file_drops(QWidget* target, QWidget* shown_on, const tools::Tool* tool,
                       std::function<void(const QStringList&)> take);

}  // namespace panel_kit
