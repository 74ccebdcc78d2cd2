/*
 * Shows modal message boxes and file dialogs, or stands in for them when a test has set up a
 * script. The open and save functions go through run_file_dialog, which takes a queued answer
 * before it would build a dialog, while message_box appends to a list when recording is on. The
 * queue, the flag and the list belong to the whole process and have no locking, so what one call
 * leaves behind is seen by the next until it is consumed or reset.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QQueue>

namespace dialogs {

namespace {

// Qt names file types in English ("Folder", "pdf File"); ours speak Spanish.
class SpanishIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        // A root such as "/" is a directory too, so it must be tested before isDir() or it would
        // be called "Carpeta".
        if (info.isRoot())
            return QStringLiteral("Unidad");
        if (info.isDir())
            return QStringLiteral("Carpeta");
        const QString suffix = info.suffix();
        // "informe.pdf" gives "Archivo PDF"; suffix() is only what follows the last dot, so
        // "a.tar.gz" gives "Archivo GZ".
        return suffix.isEmpty() ? QStringLiteral("Archivo") : QStringLiteral("Archivo %1").arg(suffix.toUpper());
    }
};

QQueue<QStringList>& scripted_names()
{
    static QQueue<QStringList> queue;
    return queue;
}

bool recording = false;

QList<ShownBox>& boxes()
{
    static QList<ShownBox> list;
    return list;
}

// Runs a file dialog unless a test scripted its answer.
QStringList run_file_dialog(QWidget* parent, const QString& caption, QFileDialog::AcceptMode mode, QFileDialog::FileMode file_mode,
                            const QString& filter, const QString& default_suffix)
{
    // An empty list in the queue is an answer as well: it is dequeued and reads to the callers as
    // a cancelled dialog.
    if (!scripted_names().isEmpty())
        return scripted_names().dequeue();

    QFileDialog dialog(parent, caption);
    SpanishIconProvider icons;
    // The dialog does not take ownership of the provider, which therefore has to live through
    // exec().
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(file_mode);
    dialog.setNameFilter(filter);
    if (!default_suffix.isEmpty())
        dialog.setDefaultSuffix(default_suffix);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

}  // namespace

void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text)
{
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
    // A scripted name never meets the dialog's own default suffix, so it is completed here; a name
    // that already has a suffix comes back unchanged.
    return names.isEmpty() ? QString() : with_default_suffix(names.first(), default_suffix);
}

QString with_default_suffix(const QString& path, const QString& default_suffix)
{
    // With "xlsx", "datos" becomes "datos.xlsx" and "datos.csv" stays. An empty path stays empty,
    // so a cancelled choice never turns into ".xlsx".
    if (path.isEmpty() || default_suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + default_suffix;
}

void set_next_file_names(const QStringList& names)
{
    scripted_names().enqueue(names);
}

void set_recording(bool on)
{
    recording = on;
}

QList<ShownBox> recorded_boxes()
{
    return boxes();
}

void reset_script()
{
    // Leaves the recording flag as it was; set_recording alone changes it.
    scripted_names().clear();
    boxes().clear();
}

}  // namespace dialogs
