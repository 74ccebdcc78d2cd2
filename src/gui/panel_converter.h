#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// Turns a Word, Excel or PowerPoint file into a PDF beside it, through LibreOffice.
class ConverterFrame : public QFrame {
    Q_OBJECT

public:
    explicit ConverterFrame(QWidget* parent);

    void select_office_file();
    void convert_to_pdf();
    // Chooses `paths` (one document) as the dialog would, or says why not
    // and keeps the choice.
    void take_files(const QStringList& paths);

    // Gives every worksheet a landscape, one-page-wide print layout. Never
    // fails towards its caller: a failure becomes one warning line on
    // standard output and the file stays as it was.
    static void prepare_excel_page_setup(const QString& file_path);

private:
    void choose(const QString& path);
    void reset();

    QString office_file;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QLabel* lbl_path = nullptr;
    QPushButton* btn_run = nullptr;
};
