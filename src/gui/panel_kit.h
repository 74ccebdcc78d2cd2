#pragma once

// What every tool panel does around its operation: the busy cursor, the
// catch-all and the error box, and the focus given back for the next one.

#include <QString>

#include <functional>

class QWidget;

namespace panel_kit {

// Runs one operation of a panel to its end: under the busy cursor and one
// catch-all. When `work` fails, the normal cursor is back and an error box
// titled `error_title` shows `error_prefix` followed by the failure's
// description; the result is then false, and the focus is back on the
// panel's select button. Nothing of the failure escapes.
bool run_operation(QWidget* panel, const QString& error_title, const QString& error_prefix,
                   const std::function<void()>& work);

// Gives the keyboard focus back to the panel's select button, where the
// user starts the next operation.
void focus_select_button(QWidget* panel);

}  // namespace panel_kit
