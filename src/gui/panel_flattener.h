#pragma once

#include "tool_panel.h"

#include <QString>

class QLabel;
class QPushButton;

// Makes every form field of one PDF read-only, in a copy saved beside it.
class FlattenerFrame : public ToolPanel {
    Q_OBJECT

public:
    explicit FlattenerFrame(QWidget* parent);

    void select_file();
    void flatten_pdf();

protected:
    void choose(const QStringList& paths) override;

private:
    void reset();

    QString input_pdf_path;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QLabel* lbl_file = nullptr;
    QPushButton* btn_process = nullptr;
};
