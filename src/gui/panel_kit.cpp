#include "panel_kit.h"

#include "dialogs.h"
#include "tramonel_error.h"

#include <QApplication>
#include <QPushButton>

namespace panel_kit {

void focus_select_button(QWidget* panel)
{
    if (auto* button = panel->findChild<QPushButton*>(QStringLiteral("btn_select")))
        button->setFocus(Qt::OtherFocusReason);
}

namespace {

// Shows the busy cursor for as long as it lives.
class BusyCursor {
public:
    BusyCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The work that follows blocks the event loop: let the cursor change reach the screen first.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

bool run_operation(QWidget* panel, const QString& error_title, const QString& error_prefix,
                   const std::function<void()>& work)
{
    QString failure;
    try {
        BusyCursor busy;
        work();
        return true;
    } catch (...) {
        failure = QString::fromStdString(tramonel::describe_current_exception());
    }
    dialogs::message_box(panel, dialogs::BoxKind::Error, error_title, error_prefix + failure);
    focus_select_button(panel);
    return false;
}

}  // namespace panel_kit
