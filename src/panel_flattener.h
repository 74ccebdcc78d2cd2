/*
 * Declares the PDF flattening panel as a QFrame.
 */
#pragma once

#include <QFrame>

class QLabel;

class FlattenerFrame : public QFrame {
    Q_OBJECT

public:
    explicit FlattenerFrame(QWidget* parent);

private:
    QLabel* label = nullptr;
};
