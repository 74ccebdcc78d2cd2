#pragma once

#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>

namespace tools {
struct Tool;
}

// What the three tool panels share: a frame that fills the window's content
// area, takes files from its own dialog, a drop or the command line (checked
// as its dialog would check them), and runs its operation under the busy
// cursor and one catch-all that shows the panel's error box.
class ToolPanel : public QFrame {
    Q_OBJECT

public:
    // Chooses `paths` as the panel's dialog would (files dropped on the
    // panel or handed to the program), or says why not in the panel's error
    // box and keeps the choice it had.
    void take_files(const QStringList& paths);

protected:
    // `tool` is the panel's entry in the list of tools; `error_title` and
    // `error_prefix` make the panel's error box.
    ToolPanel(QWidget* parent, const tools::Tool& tool, QString error_title, QString error_prefix);

    // Records `paths`, chosen in the panel's dialog or handed over, as the
    // panel's choice, and says at once, in one box, each of them that the
    // operation cannot use and why: the user learns it all before the
    // operation asks anything.
    void accept(const QStringList& paths);

    // Records `paths` as the panel's choice.
    virtual void choose(const QStringList& paths) = 0;

    // Runs `work` to its end (panel_kit::run_operation with the panel's error box).
    bool run_operation(const std::function<void()>& work);

private:
    const tools::Tool& tool_;
    const QString error_title_;
    const QString error_prefix_;
};
