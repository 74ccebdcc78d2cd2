#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

// Makes every form field of one PDF read-only, in a copy saved beside it.
class FlattenerFrame : public QFrame {
    Q_OBJECT

public:
    explicit FlattenerFrame(QWidget* parent);

    void select_file();
    void flatten_pdf();
    // Chooses `paths` (one PDF) as the dialog would, or says why not and
    // keeps the choice.
    void take_files(const QStringList& paths);

private:
    void choose(const QString& path);
    void reset();

    QString input_pdf_path;
    QLabel* label = nullptr;
    QPushButton* btn_select = nullptr;
    QLabel* lbl_file = nullptr;
    QPushButton* btn_process = nullptr;
};
