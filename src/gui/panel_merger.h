#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QPushButton;
class QTextEdit;

// Joins several PDFs, in the order chosen, into one new PDF.
class MergerFrame : public QFrame {
    Q_OBJECT

public:
    explicit MergerFrame(QWidget* parent);

    void update_preview_text(const QString& text);
    void select_files();
    void merge_pdfs();
    // Chooses `paths` as the dialog would (files dropped on the panel or
    // handed to the program), or says why not and keeps the list.
    void take_files(const QStringList& paths);

private:
    void choose(const QStringList& paths);
    void reset();

    QStringList pdf_list;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QTextEdit* txt_preview = nullptr;
    QPushButton* btn_merge = nullptr;
};
