#pragma once

#include "secret.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The one seam between the panels and the platform's dialogs and message
// boxes. Panels call these functions only. Tests script the next answers and
// read the boxes that were shown instead of seeing them.
namespace dialogs {

enum class BoxKind { Information, Warning, Error, Question };

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
    QString written = {};  // the file a result box offers to open; empty for other boxes
};

// The buttons of a result box, besides "Aceptar".
enum class BoxButton { Accept, OpenFile, ShowInFolder };

// What a result box's buttons asked the desktop to do.
enum class Opening { File, Folder };
struct DoneOpening {
    Opening what;
    QString path;
};

// A modal message box; returns once the user has dismissed it.
void message_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text);

// A modal information box for an operation that wrote `written`. Besides
// "Aceptar", its default button, it has "Abrir el PDF", which opens the file
// with the desktop's default application, and "Mostrar en la carpeta",
// which shows it in the file manager (through the FileManager1 D-Bus
// service; without one, the folder is opened). Returns once dismissed.
void result_box(QWidget* parent, const QString& title, const QString& text, const QString& written);

// Opens `path` with the desktop's default application for it (xdg-open);
// shows it in the file manager (FileManager1 over D-Bus, else its folder
// through xdg-open). A failure is said in an error box naming the whole
// path, once the desktop has answered.
void open_file(QWidget* parent, const QString& path);
void show_in_folder(QWidget* parent, const QString& path);

// A modal question with the buttons "Sí" and "No" ("No" by default);
// true when the user answers "Sí".
bool ask(QWidget* parent, const QString& title, const QString& text);

// A modal question for a password: `text` above a masked field, with
// "Aceptar" and "Cancelar". The password typed, or none when cancelled. The
// field's text is overwritten as soon as it is read; the password is never
// shown, kept or recorded.
std::optional<tramonel::Secret> ask_password(QWidget* parent, const QString& title, const QString& text);

// Choose one existing file / several existing files. `filter` is a Qt name
// filter such as "Archivos PDF (*.pdf)". Empty result: cancelled.
QString open_file_name(QWidget* parent, const QString& caption, const QString& filter);
QStringList open_file_names(QWidget* parent, const QString& caption, const QString& filter);

// Choose a path to save to; `default_suffix` (without the dot) is appended
// when the chosen name has no extension. Empty result: cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& filter, const QString& default_suffix);

// Adds the default suffix to a chosen name that has no extension.
QString with_default_suffix(const QString& path, const QString& default_suffix);

// --- for tests -----------------------------------------------------------
// The next file dialog returns `names` (an empty list means "cancelled")
// without being shown; each scripted answer is used once.
void set_next_file_names(const QStringList& names);
// The next question is answered `yes` without being shown (while
// recording it is kept with the boxes, as a Question; unscripted, "No").
void set_next_answer(bool yes);
// The next password question is answered `password` (none: cancelled)
// without being shown; while recording, the question is kept with the
// boxes (as a Question), never the answer. Unscripted while recording: cancelled.
void set_next_password(std::optional<QString> password);
// The next result box is answered with `button` without being shown
// (unscripted, "Aceptar").
void set_next_box_button(BoxButton button);
// While recording, message boxes are not shown but kept, in order, and
// what their buttons would open is kept instead of opened (unless
// set_desktop_for_real: then the desktop is asked, and its failures kept).
void set_recording(bool on);
void set_desktop_for_real(bool on);
QList<ShownBox> recorded_boxes();
QList<DoneOpening> recorded_openings();
void reset_script();  // also ends set_desktop_for_real

}  // namespace dialogs
