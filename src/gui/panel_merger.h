#pragma once

#include "tool_panel.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTextEdit;

// Joins several PDFs, in the order chosen, into one new PDF.
class MergerFrame : public ToolPanel {
    Q_OBJECT

public:
    explicit MergerFrame(QWidget* parent);

    void update_preview_text(const QString& text);
    void select_files();
    void merge_pdfs();

protected:
    void choose(const QStringList& paths) override;

private:
    void reset();

    QStringList pdf_list;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QTextEdit* txt_preview = nullptr;
    QPushButton* btn_merge = nullptr;
};
