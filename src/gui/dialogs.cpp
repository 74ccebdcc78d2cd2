/*
 * Shows the program's file dialogs, message boxes, questions and password prompts, and hands
 * written files to the desktop, with a scripted path beside the real one. Answers queued by the
 * set_next_ functions are taken first in, first out; while recording is on, boxes are appended to
 * a list instead of shown, and desktop requests likewise unless the desktop is asked for real. A
 * result box leads on to open_file or show_in_folder, whose failures come back through
 * message_box. Queues, lists and flags are process-wide and have no lock, so what one test leaves
 * behind reaches the next until reset_script runs.
 */
#include "dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QQueue>
#include <QUrl>
#include <QVBoxLayout>

namespace dialogs {

namespace {

// Qt names file types in English ("Folder", "pdf File"); ours speak Spanish.
class SpanishIconProvider : public QFileIconProvider {
public:
    // The root test has to come before the folder test, since a root is a directory too. The
    // suffix is what follows the last dot: "informe.pdf" gives "Archivo PDF", "datos.tar.gz" gives
    // "Archivo GZ".
    QString type(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QStringLiteral("Unidad");
        if (info.isDir())
            return QStringLiteral("Carpeta");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Archivo") : QStringLiteral("Archivo %1").arg(suffix.toUpper());
    }
};

// One entry answers one whole dialog. An empty list in the queue means "cancelled", while an empty
// queue means nothing is scripted and the real dialog runs. The static is built on first use and
// returned by reference, so that setters and readers work on the same queue.
QQueue<QStringList>& scripted_names()
{
    static QQueue<QStringList> queue;
    return queue;
}

// Consulted by the boxes, the questions and the two desktop functions. File dialogs do not look at
// it: for them the queue of names alone decides.
bool recording = false;

QQueue<bool>& scripted_answers()
{
    static QQueue<bool> queue;
    return queue;
}

// Kept in the order of the calls; it grows until reset_script empties it.
QList<ShownBox>& boxes()
{
    static QList<ShownBox> list;
    return list;
}

QQueue<BoxButton>& scripted_buttons()
{
    static QQueue<BoxButton> queue;
    return queue;
}

// There are two levels of "none": an empty queue means unscripted, a queued nullopt means the user
// cancelled.
QQueue<std::optional<QString>>& scripted_passwords()
{
    static QQueue<std::optional<QString>> queue;
    return queue;
}

// Overwrites a text's characters before it is let go: its buffer is not
// left holding a password.
void wipe(QString& text)
{
    // The fill must come before clear, which lets go of the buffer without overwriting it. QString
    // copies share one buffer and detach on writing, so the text has to be its sole owner for the
    // original characters to be the ones overwritten.
    text.fill(QChar(u'\0'));
    text.clear();
}

QList<DoneOpening>& openings()
{
    static QList<DoneOpening> list;
    return list;
}

// The file manager's own way to show a file selected in its folder.
bool show_with_file_manager(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Each false returned here makes show_in_folder fall back to opening the folder.
    if (!bus.isConnected())
        return false;
    QDBusInterface manager(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1"), bus);
    if (!manager.isValid())
        return false;
    // The call blocks its thread until a reply comes, so the wait is limited to 5000 ms.
    manager.setTimeout(5000);
    const QDBusMessage reply = manager.call(QStringLiteral("ShowItems"),
                                            QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}, QString());
    // A timeout or a refusal arrives as an error message, which is not a ReplyMessage and so
    // counts as failure.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Qt's own file dialog, everywhere the same, with one change: in a save
// dialog the name typed is the name chosen. Qt reads a typed text holding
// '"' as a list of quoted names and would return another file.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // typed_path_ is filled only when accept() took a name with quotes itself; otherwise Qt's own
    // selection holds.
    QStringList chosen() const { return typed_path_.isEmpty() ? selectedFiles() : QStringList{typed_path_}; }

    // Names without '"', and all open dialogs, go through Qt's accept. A quoted name is resolved,
    // given its suffix and checked here: typing acta "final" in /tmp with the suffix pdf chooses
    // /tmp/acta "final".pdf. Returning without calling either base accept leaves the dialog open
    // for another name.
    void accept() override
    {
        // This is the object name of the name field inside Qt's own widget dialog. If it is not
        // found, the typed text counts as empty and Qt's accept decides.
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (acceptMode() != AcceptSave || !typed.contains(QLatin1Char('"'))) {
            QFileDialog::accept();
            return;
        }
        // The suffix is added before the checks below, so that the folder test and the replace
        // question concern the file that will be returned. An absolute path typed by the user
        // stays as it is.
        const QString path = with_default_suffix(directory().absoluteFilePath(typed), defaultSuffix());
        const QFileInfo info(path);
        if (info.isDir())
            return;
        if (info.exists()) {
            // Taken from Qt's own translation context, so the question reads like the one Qt asks
            // for names without quotes.
            const QString question =
                QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?").arg(info.fileName());
            if (QMessageBox::warning(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
                QMessageBox::Yes)
                return;
        }
        typed_path_ = path;
        // QFileDialog::accept would read the quotes as a list again; the QDialog one just closes
        // the dialog with Accepted, which run_file_dialog waits for.
        QDialog::accept();
    }

private:
    QString typed_path_;
};

// Where the next file dialog opens: the home folder first, then the folder
// of the last choice (for this run only; nothing is kept).
QString& last_folder()
{
    static QString folder = QDir::homePath();
    return folder;
}

// Runs a file dialog unless a test scripted its answer.
QStringList run_file_dialog(QWidget* parent, const QString& caption, QFileDialog::AcceptMode mode, QFileDialog::FileMode file_mode,
                            const QString& filter, const QString& default_suffix)
{
    // A scripted answer is used whether or not recording is on, and leaves last_folder untouched.
    if (!scripted_names().isEmpty())
        return scripted_names().dequeue();

    FileDialog dialog(parent, caption, last_folder());
    // FileDialog::accept and the Spanish type names work on Qt's widget dialog; a native one would
    // bypass both.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    SpanishIconProvider icons;
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(file_mode);
    dialog.setNameFilter(filter);
    if (!default_suffix.isEmpty())
        dialog.setDefaultSuffix(default_suffix);
    // Cancelling gives an empty list and keeps the remembered folder.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.chosen();
    // Several chosen files share the dialog's folder, so the first is enough: "/tmp/a/x.pdf" makes
    // the next dialog open in "/tmp/a".
    if (!chosen.isEmpty())
        last_folder() = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

}  // namespace

void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text)
{
    // Errors from open_with_desktop pass here too, which is how failures of the real desktop end
    // up among the recorded boxes.
    if (recording) {
        boxes().append({kind, title, text});
        return;
    }
    const auto icon = kind == BoxKind::Information ? QMessageBox::Information
                      : kind == BoxKind::Warning   ? QMessageBox::Warning
                                                   : QMessageBox::Critical;
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void result_box(QWidget* parent, const QString& title, const QString& text, const QString& written)
{
    // Accept stands when nothing is scripted, so a recorded box then opens nothing.
    BoxButton pressed = BoxButton::Accept;
    if (!scripted_buttons().isEmpty())
        pressed = scripted_buttons().dequeue();
    if (recording) {
        boxes().append({BoxKind::Information, title, text, written});
    } else {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        QPushButton* open = box.addButton(QStringLiteral("Abrir el PDF"), QMessageBox::ActionRole);
        QPushButton* folder = box.addButton(QStringLiteral("Mostrar en la carpeta"), QMessageBox::ActionRole);
        QPushButton* accept = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(accept);
        // With several buttons Qt needs to be told what Escape and closing the window mean: here
        // they count as "Aceptar" and open nothing.
        box.setEscapeButton(accept);
        box.exec();
        // The buttons belong to the box, so the comparison has to happen while it still exists.
        // Whatever is not one of the two action buttons counts as Accept.
        pressed = box.clickedButton() == open     ? BoxButton::OpenFile
                  : box.clickedButton() == folder ? BoxButton::ShowInFolder
                                                  : BoxButton::Accept;
    }
    // Done after the box has closed, and for recorded boxes as well, so that a scripted button
    // takes the same way through open_file or show_in_folder as a click.
    if (pressed == BoxButton::OpenFile)
        open_file(parent, written);
    else if (pressed == BoxButton::ShowInFolder)
        show_in_folder(parent, written);
}

namespace {

// Has an effect only while recording is on; otherwise the desktop is asked in either case.
bool desktop_for_real = false;

// Asks the desktop to open `target` (xdg-open, run without a shell, the
// path one argument) and, should it say it could not, shows `failure` in an
// error box. The question never blocks the window: its answer comes when
// xdg-open ends, which may be only when the application it started closes.
void open_with_desktop(QWidget* parent, const QString& target, const QString& failure)
{
    // Owned by the application and not by the parent widget: destroying a QProcess kills its
    // program, and a panel may be gone long before xdg-open ends. The handlers below free it with
    // deleteLater, because they run inside its own signals.
    auto* process = new QProcess(qApp);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Becomes null if the widget is destroyed meanwhile; the error box is then shown without a
    // parent.
    const QPointer<QWidget> owner(parent);
    auto fail = [owner, failure, process] {
        message_box(owner ? owner.data() : nullptr, BoxKind::Error, QStringLiteral("Error"), failure);
        process->deleteLater();
    };
    // A program that fails to start emits no finished signal, so it is handled here. Other errors,
    // such as a crash, are followed by finished; reacting to them here too would show the box
    // twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [fail](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail();
    });
    QObject::connect(process, &QProcess::finished, process, [fail, process](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            fail();
        else
            process->deleteLater();
    });
    process->start(QStringLiteral("xdg-open"), {target});
}

}  // namespace

void open_file(QWidget* parent, const QString& path)
{
    if (recording && !desktop_for_real) {
        openings().append({Opening::File, path});
        return;
    }
    open_with_desktop(parent, path,
                      QStringLiteral("No se pudo abrir «%1»: el escritorio no tiene ninguna aplicación para abrirlo.").arg(path));
}

void show_in_folder(QWidget* parent, const QString& path)
{
    if (recording && !desktop_for_real) {
        openings().append({Opening::Folder, path});
        return;
    }
    // The fallback cannot select the file: for "/tmp/a/x.pdf" it opens "/tmp/a", and its error
    // text names that folder.
    if (show_with_file_manager(path))
        return;
    const QString folder = QFileInfo(path).absolutePath();
    open_with_desktop(parent, folder,
                      QStringLiteral("No se pudo abrir la carpeta «%1»: el escritorio no tiene ningún gestor de archivos para "
                                     "mostrarla.")
                          .arg(folder));
}

bool ask(QWidget* parent, const QString& title, const QString& text)
{
    // Remembered before dequeue, because taking the last entry leaves the queue looking
    // unscripted. With nothing queued the answer is false, that is "No".
    const bool scripted = !scripted_answers().isEmpty();
    const bool answer = scripted && scripted_answers().dequeue();
    if (recording)
        boxes().append({BoxKind::Question, title, text});
    if (scripted || recording)
        return answer;
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<tramonel::Secret> ask_password(QWidget* parent, const QString& title, const QString& text)
{
    const bool scripted = !scripted_passwords().isEmpty();
    // Unscripted while recording ends as nullopt, the same as a scripted cancel. Only the
    // question's text is recorded below.
    std::optional<QString> answer = scripted ? scripted_passwords().dequeue() : std::nullopt;
    if (recording)
        boxes().append({BoxKind::Question, title, text});
    if (!scripted && !recording) {
        QDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setMinimumWidth(420);
        auto* layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(18, 18, 18, 14);
        layout->setSpacing(10);
        auto* label = new QLabel(text, &dialog);
        label->setWordWrap(true);
        layout->addWidget(label);
        auto* field = new QLineEdit(&dialog);
        field->setEchoMode(QLineEdit::Password);
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
        field->setAccessibleName(QStringLiteral("Contraseña"));
        label->setBuddy(field);
        layout->addWidget(field);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        field->setFocus();
        // The operation that asks shows the busy cursor; the question takes input.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Override cursors form a stack: this removes the arrow and brings back the cursor set
        // before.
        QApplication::restoreOverrideCursor();
        // An empty password that was accepted is still an answer, distinct from nullopt.
        if (accepted)
            answer = field->text();
        // A field still sharing the text's buffer would make wipe() detach and overwrite a copy,
        // so it is emptied first.
        field->clear();
    }
    if (!answer)
        return std::nullopt;
    // The length passed on is in bytes, not characters: "año" has 3 characters but 4 bytes.
    QByteArray utf8 = answer->toUtf8();
    tramonel::Secret secret(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    // The view handed to Secret points into this array, so both texts are overwritten only once
    // the Secret has been built.
    utf8.fill('\0');
    wipe(*answer);
    return secret;
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& filter)
{
    const QStringList names =
        run_file_dialog(parent, caption, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, filter, {});
    return names.isEmpty() ? QString() : names.first();
}

QStringList open_file_names(QWidget* parent, const QString& caption, const QString& filter)
{
    return run_file_dialog(parent, caption, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, filter, {});
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& filter, const QString& default_suffix)
{
    const QStringList names =
        run_file_dialog(parent, caption, QFileDialog::AcceptSave, QFileDialog::AnyFile, filter, default_suffix);
    // Scripted names have not been through a dialog, so the suffix is applied here as well; a name
    // that already has one is left unchanged, so nothing is doubled.
    return names.isEmpty() ? QString() : with_default_suffix(names.first(), default_suffix);
}

QString with_default_suffix(const QString& path, const QString& default_suffix)
{
    // Only the last part of the path counts, and any extension is enough: "/tmp/v1.2/acta" becomes
    // "/tmp/v1.2/acta.pdf", while "acta.txt" stays. An empty path stays empty and so keeps meaning
    // "cancelled".
    if (path.isEmpty() || default_suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + default_suffix;
}

void set_next_file_names(const QStringList& names)
{
    // Calls add up: two calls script the next two dialogs, in that order.
    scripted_names().enqueue(names);
}

void set_next_answer(bool yes)
{
    scripted_answers().enqueue(yes);
}

void set_next_password(std::optional<QString> password)
{
    scripted_passwords().enqueue(std::move(password));
}

void set_next_box_button(BoxButton button)
{
    scripted_buttons().enqueue(button);
}

void set_desktop_for_real(bool on)
{
    desktop_for_real = on;
}

void set_recording(bool on)
{
    // Switching it off keeps the boxes and openings gathered so far.
    recording = on;
}

QList<ShownBox> recorded_boxes()
{
    // Returned by value: boxes shown later do not appear in a list already fetched.
    return boxes();
}

QList<DoneOpening> recorded_openings()
{
    return openings();
}

void reset_script()
{
    // Drops unused answers as well as records, so none leaks into a later test. The recording flag
    // keeps its value.
    scripted_names().clear();
    scripted_answers().clear();
    scripted_buttons().clear();
    scripted_passwords().clear();
    desktop_for_real = false;
    boxes().clear();
    openings().clear();
}

}  // namespace dialogs
