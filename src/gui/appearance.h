#pragma once

#include <QFont>
#include <QString>


class QApplication;
class QBoxLayout;
class QColor;
class QLabel;
class QPushButton;
class QWidget;

namespace appearance {

// Colours shared by the window and the panels.
inline constexpr char nav_active_fill[] = "#1f538d";
inline constexpr char action_fill[] = "#2b712b";
inline constexpr char action_hover_fill[] = "#1e4f1e";

// Switches the whole application to its dark look and to Qt's own Spanish
// texts (dialog buttons, file dialogs). Call once, before any widget exists.
void apply(QApplication& app);

// A font of the family Arial (rendered by its metric twin where Arial is absent).
QFont arial(int point_size, bool bold = false);

// Title label of a panel: Arial 18 bold.
QLabel* make_title_label(const QString& text, const QString& field_name, QWidget* parent);

// The green action button of a panel, disabled until something is chosen.
QPushButton* make_action_button(const QString& text, const QString& field_name, QWidget* parent,
                                const char* hover_fill = nullptr);

// Names a control for screen readers, and lets a button be pressed with
// Enter as well as Space.
void make_accessible(QWidget* widget, const QString& name, const QString& description);

// Adds `widget` centred horizontally with `space` pixels above and below it.
void add_stacked(QBoxLayout* layout, QWidget* widget, int space);

// Sets a label's text colour ("gray", "white", ...).
void set_text_colour(QLabel* label, const QColor& colour);

// A panel's selection label: the chosen file's display name in white, or
// "Ningún archivo seleccionado" in gray when `path` is empty. A name too
// long for the panel is drawn elided in the middle (the extension stays in
// sight) and never widens the window; the whole name is its tooltip and
// what a screen reader reads.
QLabel* make_selection_label(const QString& field_name, QWidget* parent);
void show_selection(QLabel* label, const QString& path);

// What a screen reader reads for a panel and its action button: the
// panel's title, and the chosen files (none: "Ningún archivo
// seleccionado"; of many, the count and the first three names), after the
// button's own `action_description`.
void describe_choice(QWidget* panel, QPushButton* action, const QString& action_description, const QStringList& paths);


// The text after the last "/" of a path (see paths.h).
QString display_name(const QString& path);

// A file's size as the desktop's file manager shows it, in decimal units
// and the Spanish way: "512 bytes", "850 kB", "2,4 MB", "1,2 GB".
QString size_text(qint64 bytes);

// How a success box names the file an operation wrote: its display name
// and its size ("informe.pdf (2,4 MB)"), so that the user knows whether an
// electronic register with an upload limit takes it.
QString written_name(const QString& path);

// A panel's select button: the toolkit's default look, named for screen readers.
QPushButton* make_select_button(const QString& text, const QString& description, QWidget* parent);

}  // namespace appearance
