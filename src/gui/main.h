#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The application's only window: a navigation sidebar on the left and a
// content area on the right that shows the welcome text or one tool panel.
class MainDashboard : public QWidget {
    Q_OBJECT

public:
    MainDashboard();

    void show_welcome_message();
    void clear_content();
    void show_merger();
    void show_converter();
    void show_flattener();
    void highlight_button(QPushButton* active_btn);

private:
    template <typename Panel>
    void show_panel(QPushButton* button);

    QFrame* nav_frame = nullptr;
    QLabel* nav_title = nullptr;
    QPushButton* btn_merger = nullptr;
    QPushButton* btn_converter = nullptr;
    QPushButton* btn_flattener = nullptr;
    QFrame* content_frame = nullptr;
    QWidget* current_panel = nullptr;
    QLabel* welcome_lbl = nullptr;
};
