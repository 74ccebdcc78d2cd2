/*
 * Builds the main window: a sidebar with one checkable button per tool, and a content area that
 * holds the welcome text or a tool panel. A click runs the matching show method, and each of these
 * goes through show_panel, which empties the content area, marks the button and creates a new
 * panel. Panels are deleted on a switch rather than hidden, so a file chosen in one is forgotten
 * when the user leaves it. current_panel and welcome_lbl record what has to be deleted next time
 * and are null when there is nothing.
 */
#include "main.h"

#include "appearance.h"
#include "panel_converter.h"
#include "panel_flattener.h"
#include "panel_merger.h"

#include <QFrame>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const nav_button_sheet = R"(
QPushButton { background-color: transparent; text-align: left; padding-left: 12px; border-radius: 6px; }
QPushButton:hover { background-color: #3a3f45; }
QPushButton:focus { border-color: #5d9ad6; }
)";

// Unlike the idle sheet, this one has no hover rule, so the active button keeps its fill under the
// pointer.
QString active_nav_button_sheet()
{
    return QStringLiteral("QPushButton { background-color: %1; color: #ffffff; text-align: left; padding-left: 12px; "
                          "border-radius: 6px; } QPushButton:focus { border-color: #8fc1f0; }")
        .arg(QLatin1String(appearance::nav_active_fill));
}

}  // namespace

MainDashboard::MainDashboard()
{
    Q_INIT_RESOURCE(tramonel);  // the icon lives in a static library
    setWindowTitle(QStringLiteral("Tramonel"));
    setWindowIcon(QIcon(QStringLiteral(":/org.tramonel.Tramonel.svg")));
    resize(850, 480);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 0);
    // Only the content column stretches: of the initial 850 px the sidebar takes its fixed 200 and
    // the content cell gets the other 650.
    grid->setColumnStretch(1, 1);

    nav_frame = new QFrame(this);
    nav_frame->setObjectName(QStringLiteral("nav_frame"));
    nav_frame->setFixedWidth(200);
    // The #nav_frame selector matches the object name set above and keeps the background from
    // being applied to the labels and buttons inside the frame.
    nav_frame->setStyleSheet(QStringLiteral("#nav_frame { background-color: #2b2b2b; border-radius: 0; }"));
    grid->addWidget(nav_frame, 0, 0);

    auto* nav_layout = new QVBoxLayout(nav_frame);
    nav_layout->setContentsMargins(0, 0, 0, 0);
    nav_layout->setSpacing(0);

    nav_title = new QLabel(QStringLiteral("Tramonel 🔒"), nav_frame);
    nav_title->setObjectName(QStringLiteral("nav_title"));
    nav_title->setFont(appearance::arial(20, true));
    nav_title->setContentsMargins(20, 0, 20, 0);
    appearance::add_stacked(nav_layout, nav_title, 35);

    // One row per tool, in the order shown from top to bottom. `field` is a reference to the
    // member pointer, so the loop can fill the member even though the row itself is const.
    const struct {
        QPushButton*& field;
        const char* name;
        QString text;
        QString description;
        void (MainDashboard::*handler)();
    } entries[] = {
        {btn_merger, "btn_merger", QStringLiteral("Combinar PDFs"),
         QStringLiteral("Abre la herramienta que une varios PDF en uno"), &MainDashboard::show_merger},
        {btn_converter, "btn_converter", QStringLiteral("Convertir a PDF"),
         QStringLiteral("Abre la herramienta que convierte un documento de Word, Excel o PowerPoint a PDF"),
         &MainDashboard::show_converter},
        {btn_flattener, "btn_flattener", QStringLiteral("Bloquear PDF"),
         QStringLiteral("Abre la herramienta que bloquea los campos de un formulario PDF"), &MainDashboard::show_flattener},
    };
    for (const auto& entry : entries) {
        auto* button = new QPushButton(entry.text, nav_frame);
        button->setObjectName(QLatin1String(entry.name));
        appearance::make_accessible(button, entry.text, entry.description);
        // Checked while its tool is shown: screen readers say which one is.
        button->setCheckable(true);
        button->setFixedHeight(35);
        button->setStyleSheet(QLatin1String(nav_button_sheet));
        connect(button, &QPushButton::clicked, this, entry.handler);
        // With no layout spacing, a button takes 8 + 35 + 8 = 51 px of height, which leaves 16 px
        // between neighbours.
        nav_layout->addSpacing(8);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(15, 0, 15, 0);
        row->addWidget(button);
        nav_layout->addLayout(row);
        nav_layout->addSpacing(8);
        // All three members must be set before highlight_button runs, since it uses each of them
        // without a null check.
        entry.field = button;
    }
    nav_layout->addStretch(1);

    content_frame = new QFrame(this);
    content_frame->setObjectName(QStringLiteral("content_frame"));
    auto* content_layout = new QVBoxLayout(content_frame);
    content_layout->setContentsMargins(0, 0, 0, 0);
    auto* content_cell = new QVBoxLayout;
    // The margin belongs to this outer layout, not to content_frame: a 650 px wide cell leaves 650
    // - 2 * 25 = 600 px for the frame and the panel in it.
    content_cell->setContentsMargins(25, 25, 25, 25);
    content_cell->addWidget(content_frame);
    grid->addLayout(content_cell, 0, 1);

    current_panel = nullptr;
    show_welcome_message();
}

// Only adds the label and removes nothing, so the content area must be empty beforehand: at
// construction, or after clear_content.
void MainDashboard::show_welcome_message()
{
    welcome_lbl = new QLabel(QStringLiteral("Bienvenido a tu Tramonel\n\n"
                                            "Selecciona una utilidad a la izquierda para operar localmente."),
                             content_frame);
    welcome_lbl->setObjectName(QStringLiteral("welcome_lbl"));
    welcome_lbl->setFont(appearance::arial(15));
    welcome_lbl->setAlignment(Qt::AlignCenter);
    welcome_lbl->setWordWrap(true);
    content_frame->layout()->addWidget(welcome_lbl);
}

void MainDashboard::clear_content()
{
    // Deleted at once, not later: a widget's destructor takes it out of its parent and layout, so
    // the area is empty on return. The click that leads here comes from a sidebar button, which is
    // not part of the deleted panel. Resetting the pointers lets a second call do nothing.
    delete current_panel;
    current_panel = nullptr;
    delete welcome_lbl;
    welcome_lbl = nullptr;
}

// A null `active_btn` matches no button and leaves all three idle and unchecked.
void MainDashboard::highlight_button(QPushButton* active_btn)
{
    for (QPushButton* button : {btn_merger, btn_converter, btn_flattener}) {
        button->setStyleSheet(button == active_btn ? active_nav_button_sheet() : QLatin1String(nav_button_sheet));
        // A checkable button toggles itself before it emits clicked, so clicking the active one
        // unchecks it; this sets it back. setChecked does not emit clicked, so the handler is not
        // run again.
        button->setChecked(button == active_btn);
    }
}

// `Panel` must be a QWidget whose constructor takes the parent. The template can be defined here
// because its three uses follow below. The old content goes first, so the layout does not hold two
// panels at a time; content_frame then owns the new one.
template <typename Panel>
void MainDashboard::show_panel(QPushButton* button)
{
    clear_content();
    highlight_button(button);
    current_panel = new Panel(content_frame);
    content_frame->layout()->addWidget(current_panel);
    current_panel->show();  // at once, so that it takes the keyboard focus right away
}

void MainDashboard::show_merger()
{
    show_panel<MergerFrame>(btn_merger);
}

void MainDashboard::show_converter()
{
    show_panel<ConverterFrame>(btn_converter);
}

void MainDashboard::show_flattener()
{
    show_panel<FlattenerFrame>(btn_flattener);
}
