#pragma once

#include "tool_panel.h"

#include <QString>

class QLabel;
class QPushButton;

// Turns a Word, Excel or PowerPoint file into a PDF beside it, through LibreOffice.
class ConverterFrame : public ToolPanel {
    Q_OBJECT

public:
    explicit ConverterFrame(QWidget* parent);

    void select_office_file();
    void convert_to_pdf();

    // Gives every worksheet a landscape, one-page-wide print layout. Never
    // fails towards its caller: a failure becomes one warning line on
    // standard output and the file stays as it was.
    static void prepare_excel_page_setup(const QString& file_path);

protected:
    void choose(const QStringList& paths) override;

private:
    void reset();

    QString office_file;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QLabel* lbl_path = nullptr;
    QLabel* lbl_workbook = nullptr;  // what a workbook's conversion changes in it, shown while one is chosen
    QPushButton* btn_run = nullptr;
};
