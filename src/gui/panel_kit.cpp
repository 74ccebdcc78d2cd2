#include "panel_kit.h"

#include "appearance.h"
#include "dialogs.h"
#include "paths.h"
#include "tramonel_error.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <vector>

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
    } catch (const tramonel::Error& error) {
        if (error.kind() == tramonel::Error::Kind::Cancelled) {
            focus_select_button(panel);
            return false;
        }
        failure = QString::fromStdString(error.what());
    } catch (...) {
        failure = QString::fromStdString(tramonel::describe_current_exception());
    }
    dialogs::message_box(panel, dialogs::BoxKind::Error, error_title, error_prefix + failure);
    focus_select_button(panel);
    return false;
}

tramonel::AskPassword password_question(QWidget* panel)
{
    return [panel](const std::string& path, bool wrong) {
        const QString name = QString::fromStdString(tramonel::quoted(path));
        const QString text = wrong ? QStringLiteral("La contraseña no es correcta. Escribe otra vez la contraseña de %1:").arg(name)
                                   : QStringLiteral("%1 está protegido con contraseña. Escribe su contraseña para abrirlo:").arg(name);
        return dialogs::ask_password(panel, QStringLiteral("Contraseña"), text);
    };
}

void focus_action_button(QWidget* button)
{
    button->setFocus(Qt::OtherFocusReason);
}

namespace {

std::vector<std::string> std_paths(const QStringList& paths)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths)
        out.push_back(path.toStdString());
    return out;
}

// The label over a drop target that says what a drop would do.
class DropFilter : public QObject {
public:
    DropFilter(QWidget* target, QWidget* shown_on, const tools::Tool* tool, std::function<void(const QStringList&)> take)
        : QObject(target), shown_on_(shown_on), tool_(tool), name_the_tool_(shown_on != target || !tool), take_(std::move(take))
    {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            // Taken whenever it brings files, so that its moves and its
            // leaving arrive here too: the moves say whether it may drop.
            auto* drag = static_cast<QDragEnterEvent*>(event);
            const QStringList paths = dropped_files(drag->mimeData());
            if (paths.isEmpty()) {
                drag->ignore();
                return true;
            }
            judge(paths);
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QStringList paths = dropped_files(drag->mimeData());
            if (paths != hovering_)
                judge(paths);
            if (accepted_) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            hide();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = dropped_files(drop->mimeData());
            if (paths != hovering_)
                judge(paths);
            const bool accepted = accepted_ && !paths.isEmpty();
            hide();
            if (!accepted) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            take_(paths);
            return true;
        }
        default:
            return false;
        }
    }

private:
    // What dropping `paths` would do, shown over `shown_on_`.
    void judge(const QStringList& paths)
    {
        hovering_ = paths;
        accepted_ = false;
        if (paths.isEmpty())
            return;
        const QString text = drop_feedback(paths, tool_, name_the_tool_, &accepted_);
        show(text, accepted_);
    }

    void show(const QString& text, bool accepted)
    {
        if (!label_) {
            label_ = new QLabel(shown_on_);
            label_->setObjectName(QStringLiteral("drop_feedback"));
            label_->setAlignment(Qt::AlignCenter);
            label_->setWordWrap(true);
            label_->setFont(appearance::arial(14, true));
            label_->setMargin(24);
            label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        label_->setStyleSheet(QStringLiteral("QLabel { color: #ffffff; background-color: %1; border: 2px dashed %2; "
                                             "border-radius: 8px; }")
                                  .arg(accepted ? QStringLiteral("rgba(31, 83, 141, 235)") : QStringLiteral("rgba(92, 38, 38, 235)"),
                                       accepted ? QStringLiteral("#8fc1f0") : QStringLiteral("#e08b8b")));
        label_->setText(text);
        label_->setGeometry(shown_on_->rect());
        label_->raise();
        label_->show();
    }

    void hide()
    {
        hovering_.clear();
        accepted_ = false;
        if (label_)
            label_->hide();
    }

    QWidget* shown_on_;
    const tools::Tool* tool_;
    bool name_the_tool_;
    std::function<void(const QStringList&)> take_;
    QLabel* label_ = nullptr;
    QStringList hovering_;
    bool accepted_ = false;
};

}  // namespace

bool check_choice(QWidget* panel, const QStringList& paths, tramonel::FileRule rule, const QString& error_title,
                  const QString& error_prefix)
{
    try {
        tramonel::check_choice(std_paths(paths), rule);
        return true;
    } catch (...) {
        dialogs::message_box(panel, dialogs::BoxKind::Error, error_title,
                             error_prefix + QString::fromStdString(tramonel::describe_current_exception()));
        return false;
    }
}

QStringList unusable_files(const QStringList& paths, const tools::Tool& tool)
{
    BusyCursor busy;
    QStringList problems;
    for (const QString& path : paths) {
        try {
            const std::string file = path.toStdString();
            tramonel::check_choice({file}, tool.files);
            tool.check_contents(file);
        } catch (...) {
            problems << QString::fromStdString(tramonel::describe_current_exception());
        }
    }
    return problems;
}

QStringList dropped_files(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    return paths;
}

QString drop_feedback(const QStringList& paths, const tools::Tool* tool, bool name_the_tool, bool* accepted)
{
    *accepted = false;
    QString refusal;
    const tools::Tool* taker = tool ? tool : tools::for_files(paths, &refusal);
    if (taker) {
        try {
            tramonel::check_choice(std_paths(paths), taker->files);
            *accepted = true;
        } catch (...) {
            refusal = QString::fromStdString(tramonel::describe_current_exception());
        }
    }
    const QString lead = name_the_tool && taker ? taker->text + QStringLiteral("\n\n") : QString();
    return lead + (*accepted ? taker->drop_sentence(paths) : refusal);
}

void accept_file_drops(QWidget* target, QWidget* shown_on, const tools::Tool* tool,
                       std::function<void(const QStringList&)> take)
{
    new DropFilter(target, shown_on, tool, std::move(take));
}

}  // namespace panel_kit
