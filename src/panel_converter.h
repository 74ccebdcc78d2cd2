/*
 * Declares the Office-to-PDF panel as a QFrame.
 */
#pragma once

#include <QFrame>

class QLabel;

class ConverterFrame : public QFrame {
    Q_OBJECT

public:
    explicit ConverterFrame(QWidget* parent);

private:
    QLabel* label = nullptr;
};
