#include "main.h"

#include "appearance.h"
#include "dialogs.h"
#include "panel_converter.h"
#include "panel_flattener.h"
#include "panel_kit.h"
#include "panel_merger.h"
#include "tool_panel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QIcon>
#include <QTimer>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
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
    // The icon (an SVG, drawn by Qt's SVG plug-in) is not needed for the
    // first frame: it is set once the window is up, 3 ms sooner on screen.
    QTimer::singleShot(0, this, [this] { setWindowIcon(QIcon(QStringLiteral(":/org.tramonel.Tramonel.svg"))); });
    // Its size, where the screen has room for it; else the room there is.
    QSize size(850, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    // Control+Q closes the window, as in every desktop application.
    auto* quit = new QShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);

    nav_frame = new QFrame(this);
    nav_frame->setObjectName(QStringLiteral("nav_frame"));
    nav_frame->setFixedWidth(200);
    nav_frame->setStyleSheet(QStringLiteral("#nav_frame { background-color: #2b2b2b; border-radius: 0; }"));
    grid->addWidget(nav_frame, 0, 0);

    auto* nav_layout = new QVBoxLayout(nav_frame);
    nav_layout->setContentsMargins(0, 0, 0, 0);
    nav_layout->setSpacing(0);

    nav_title = new QLabel(QStringLiteral("Tramonel 🔒"), nav_frame);
    nav_title->setObjectName(QStringLiteral("nav_title"));
    nav_title->setFont(appearance::arial(20, true));
    nav_title->setContentsMargins(20, 0, 20, 0);
    nav_title->setAccessibleName(QStringLiteral("Tramonel"));  // the padlock is decoration
    appearance::add_stacked(nav_layout, nav_title, 35);

    int number = 0;
    for (const tools::Tool& tool : tools::all()) {
        auto* button = new QPushButton(tool.text, nav_frame);
        button->setObjectName(QLatin1String(tool.button_name));
        // Ctrl+1, Ctrl+2, Ctrl+3, in the sidebar's order.
        const QKeySequence shortcut(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_1 + number++)));
        button->setShortcut(shortcut);
        appearance::make_accessible(button, tool.text,
                                    QStringLiteral("%1 (atajo: %2)").arg(tool.description, shortcut.toString(QKeySequence::NativeText)));
        // Checked while its tool is shown: screen readers say which one is.
        button->setCheckable(true);
        button->setFixedHeight(35);
        button->setStyleSheet(QLatin1String(nav_button_sheet));
        // Every way of pressing the button toggles it: a click, Space, its
        // shortcut, and the press or toggle action of assistive technology.
        // Each opens a fresh panel of its tool, also when it was shown already.
        connect(button, &QPushButton::toggled, this, tool.handler);

        nav_layout->addSpacing(8);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(15, 0, 15, 0);
        row->addWidget(button);
        nav_layout->addLayout(row);
        nav_layout->addSpacing(8);
        this->*tool.button = button;
    }
    nav_layout->addStretch(1);

    content_frame = new QFrame(this);
    content_frame->setObjectName(QStringLiteral("content_frame"));
    auto* content_layout = new QVBoxLayout(content_frame);
    content_layout->setContentsMargins(0, 0, 0, 0);
    auto* content_cell = new QVBoxLayout;
    content_cell->setContentsMargins(25, 25, 25, 25);
    content_cell->addWidget(content_frame);
    grid->addLayout(content_cell, 0, 1);

    // Files dropped on a sidebar button open its tool with them.
    for (const tools::Tool& tool : tools::all())
        panel_kit::accept_file_drops(this->*tool.button, content_frame, &tool,
                                     [this, &tool](const QStringList& paths) { open_files(paths, &tool); });

    current_panel = nullptr;
    show_welcome_message();
}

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
    // Files dropped on the welcome text open the tool their kind opens.
    panel_kit::accept_file_drops(welcome_lbl, content_frame, nullptr, [this](const QStringList& paths) { open_files(paths); });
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

void MainDashboard::highlight_button(QPushButton* active_btn)
{
    for (const tools::Tool& tool : tools::all()) {
        QPushButton* button = this->*tool.button;
        button->setStyleSheet(button == active_btn ? active_nav_button_sheet() : QLatin1String(nav_button_sheet));
        const QSignalBlocker quiet(button);  // marking a button opens nothing
        button->setChecked(button == active_btn);
    }
}

ToolPanel* MainDashboard::show_tool(const tools::Tool& tool)
{
    clear_content();
    highlight_button(this->*tool.button);
    current_panel = tool.make_panel(content_frame);
    content_frame->layout()->addWidget(current_panel);
    current_panel->show();  // at once, so that it takes the keyboard focus right away
    return current_panel;
}

void MainDashboard::open_files(const QStringList& paths, const tools::Tool* tool)
{
    if (paths.isEmpty() && !tool)
        return;
    QString refusal;
    if (!tool && !(tool = tools::for_files(paths, &refusal))) {
        dialogs::message_box(this, dialogs::BoxKind::Error, QStringLiteral("Error"), refusal);
        return;
    }
    ToolPanel* panel = show_tool(*tool);
    if (!paths.isEmpty())
        panel->take_files(paths);
}

void MainDashboard::show_merger()
{
    show_tool(tools::of(MergerFrame::staticMetaObject));
}

void MainDashboard::show_converter()
{
    show_tool(tools::of(ConverterFrame::staticMetaObject));
}

void MainDashboard::show_flattener()
{
    show_tool(tools::of(FlattenerFrame::staticMetaObject));
}
