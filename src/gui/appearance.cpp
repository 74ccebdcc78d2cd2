/*
 * Sets the dark look and Spanish locale of the application, builds the labels and buttons its
 * panels share, and words the texts shown or read aloud for files. apply() lays down the palette
 * and style sheet for the whole application; the builders then put fonts, sheets and palettes on
 * single widgets, and these win over the shared layer. File names pass through display_name() on
 * their way to labels, descriptions and success texts. make_accessible() hangs one shared event
 * filter on the buttons it gets, owned by the application object, which must therefore exist
 * first.
 */
#include "appearance.h"

#include "paths.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace appearance {

namespace {

// Buttons carry a transparent 2px border at rest so that focus only has to colour it; with no
// border at rest, a button would change size as the focus came and went. A widget's own sheet
// takes precedence over these rules.
const char* const style_sheet = R"(
QPushButton {
    color: #dce4ee;
    background-color: #3a3f45;
    border: 2px solid transparent;
    border-radius: 6px;
    padding: 4px 14px;
    min-height: 22px;
}
QPushButton:hover { background-color: #4a5058; }
QPushButton:pressed { background-color: #2e3237; }
QPushButton:disabled { color: #7d8288; background-color: #34373b; }
QPushButton:focus { outline: none; border-color: #5d9ad6; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QTextEdit, QPlainTextEdit, QLineEdit, QListView, QTreeView {
    background-color: #1d1e1e;
    color: #dce4ee;
    border: 2px solid #3c4043;
    border-radius: 6px;
    selection-background-color: #1f538d;
}
QTextEdit:focus, QPlainTextEdit:focus, QLineEdit:focus, QListView:focus, QTreeView:focus { border-color: #5d9ad6; }
)";

}  // namespace

void apply(QApplication& app)
{
    // Sets the locale that QLocale objects and widgets created from here on take by default, so it
    // comes before any of them.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_es"}) {
        // The application owns an installed translator, which must live as long as its texts are
        // in use. One whose catalogue fails to load is deleted at once, and Qt's texts then stay
        // untranslated.
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), translations))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }

    // Fusion draws its controls from the palette, whereas native styles may ignore parts of it.
    // The application takes ownership of the style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor window(0x24, 0x24, 0x24);
    const QColor base(0x1d, 0x1e, 0x1e);
    const QColor text(0xdc, 0xe4, 0xee);
    const QColor muted(0x7d, 0x82, 0x88);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3f, 0x45));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Highlight, QColor(nav_active_fill));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x5d, 0x9a, 0xd6));
    // setColor() without a group sets the role for every group, disabled included, so the muted
    // text has to be set after the general colours or they would overwrite it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    QApplication::setPalette(p);
    app.setStyleSheet(QString::fromLatin1(style_sheet));
}

}  // namespace appearance

namespace appearance {

QFont arial(int point_size, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

QLabel* make_title_label(const QString& text, const QString& field_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(field_name);
    label->setFont(arial(18, true));
    return label;
}

// The button's own sheet outranks the application's, so without `hover_fill` it stays green under
// the pointer. The sheet is joined from pieces because the hover rule is optional. The rgba() in
// the disabled rule is action_fill in decimal (#2b712b is 43, 113, 43) with partial opacity:
// change both together.
QPushButton* make_action_button(const QString& text, const QString& field_name, QWidget* parent,
                                const char* hover_fill)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(field_name);
    // Disabled, the same green shows faded, with dim text.
    QString sheet = QStringLiteral("QPushButton { background-color: %1; color: #ffffff; }"
                                   "QPushButton:disabled { background-color: rgba(43, 113, 43, 90); color: #8a948a; }")
                        .arg(QLatin1String(action_fill));
    if (hover_fill)
        sheet += QStringLiteral("QPushButton:hover { background-color: %1; }").arg(QLatin1String(hover_fill));
    // Only the colour is given here; the border's width and style come from the application's
    // sheet.
    sheet += QStringLiteral("QPushButton:focus { border-color: #b9f0b9; }");
    button->setStyleSheet(sheet);
    // The caller enables it once there is something to act on.
    button->setEnabled(false);
    return button;
}

void add_stacked(QBoxLayout* layout, QWidget* widget, int space)
{
    layout->addSpacing(space);
    layout->addWidget(widget, 0, Qt::AlignHCenter);
    layout->addSpacing(space);
}

// Works on a copy of the label's palette so that its other roles keep their colours.
// SelectionLabel paints with this same WindowText role, so the colour reaches its elided text too.
void set_text_colour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

namespace {

// Enter (main keyboard or keypad) clicks the focused button, as Space does.
class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* button = qobject_cast<QPushButton*>(watched);
            // Any other key, or a disabled button, falls through to normal handling. A handled
            // press is consumed, so that the same Enter does not also go on to the button or a
            // dialog's default button.
            if (button && (key == Qt::Key_Return || key == Qt::Key_Enter) && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    }
};

}  // namespace

void make_accessible(QWidget* widget, const QString& name, const QString& description)
{
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // Created at the first call and shared from then on, since the filter keeps no state of
        // its own. Installing it twice on one button does no harm: Qt moves it to the front
        // instead of running it twice.
        static EnterClicks* filter = new EnterClicks(qApp);
        button->installEventFilter(filter);
        button->setFocusPolicy(Qt::StrongFocus);
    }
}

namespace {

const QString nothing_chosen = QStringLiteral("Ningún archivo seleccionado");

// A label whose text never asks for more width than the panel has: it
// wants no more than its whole text and can shrink to a few characters,
// drawing its text elided in the middle when it does.
class SelectionLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        // The smaller of the two widths, so a short text keeps its own. If an "x" is 7 pixels
        // wide, the cap is 112: a text needing 300 may shrink to 112, one needing 60 stays at 60.
        // sizeHint() is left alone and still asks for the whole text.
        size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QLatin1Char('x')) * 16));
        return size;
    }

protected:
    // Replaces QLabel's painting altogether, so alignment, rich text or a pixmap set on the label
    // have no effect. Eliding happens at each paint against the current width, while text() keeps
    // the full name.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

}  // namespace

QLabel* make_selection_label(const QString& field_name, QWidget* parent)
{
    auto* label = new SelectionLabel(parent);
    label->setObjectName(field_name);
    // Preferred lets the layout squeeze the label below its size hint, down to minimumSizeHint();
    // the height stays fixed.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    show_selection(label, QString());
    return label;
}

void show_selection(QLabel* label, const QString& path)
{
    if (path.isEmpty()) {
        label->setText(nothing_chosen);
        set_text_colour(label, QColor(0xBE, 0xBE, 0xBE));  // X11 "gray"
    } else {
        label->setText(display_name(path));
        set_text_colour(label, QColor(0xFF, 0xFF, 0xFF));  // "white"
    }
    // An empty tooltip shows nothing, so the placeholder text gets none.
    label->setToolTip(path.isEmpty() ? QString() : label->text());
    label->setAccessibleDescription(label->text());
}

void describe_choice(QWidget* panel, QPushButton* action, const QString& action_description, const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths)
        names << display_name(path);
    // A few names and the count: a screen reader reads it all whenever the focus lands there.
    constexpr qsizetype named = 3;
    // Three names are listed whole; five become "a, b, c y 2 más".
    const QString listed = names.size() <= named ? names.join(QStringLiteral(", "))
                                                 : names.mid(0, named).join(QStringLiteral(", ")) +
                                                       QStringLiteral(" y %1 más").arg(names.size() - named);
    // The count is filled in before the names, so a "%1" inside a file name is not mistaken for a
    // place to fill.
    const QString chosen = names.isEmpty()      ? nothing_chosen
                           : names.size() == 1 ? QStringLiteral("Archivo elegido: %1").arg(names.first())
                                               : QStringLiteral("%1 archivos elegidos: %2").arg(names.size()).arg(listed);
    panel->setAccessibleDescription(chosen + QLatin1Char('.'));
    action->setAccessibleDescription(action_description + QStringLiteral(". ") + chosen + QLatin1Char('.'));
}


QString display_name(const QString& path)
{
    return QString::fromStdString(tramonel::display_name(path.toStdString()));
}

// Integer arithmetic throughout: half a unit is added before dividing, so halves round up. Each
// limit is the point where rounding would reach 1000 of the smaller unit: 999,499 bytes give "999
// kB", 999,949,999 give "999,9 MB" and 999,950,000 give "1,0 GB".
QString size_text(qint64 bytes)
{
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Rounded to the unit shown: 999,600 bytes are "1,0 MB", not "1000 kB".
    if (bytes < 999'500)
        return QStringLiteral("%1 kB").arg((bytes + 500) / 1000);
    const bool giga = bytes >= 999'950'000;
    // Counts tenths of the unit, split below around the decimal comma: 2,449,999 bytes make 24
    // tenths, "2,4 MB".
    const qint64 tenths = (bytes + (giga ? 50'000'000 : 50'000)) / (giga ? 100'000'000 : 100'000);
    return QStringLiteral("%1,%2 %3").arg(tenths / 10).arg(tenths % 10).arg(giga ? QStringLiteral("GB") : QStringLiteral("MB"));
}

// Reads the size from disk at the time of the call, so the file must already be written; a missing
// one shows as "0 bytes". Both values go in with a single arg(), so a "%2" in the name is left as
// it is.
QString written_name(const QString& path)
{
    return QStringLiteral("%1 (%2)").arg(display_name(path), size_text(QFileInfo(path).size()));
}

QPushButton* make_select_button(const QString& text, const QString& description, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // The object name is the same for each button made here, so a search by name has to start from
    // the button's own panel.
    button->setObjectName(QStringLiteral("btn_select"));
    make_accessible(button, text, description);
    return button;
}

}  // namespace appearance
