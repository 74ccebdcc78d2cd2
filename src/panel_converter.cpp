#include "panel_converter.h"

#include "appearance.h"

#include <QLabel>
#include <QVBoxLayout>

ConverterFrame::ConverterFrame(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label = appearance::make_title_label(QStringLiteral("Conversor Office a PDF"), QStringLiteral("label"), this);
    appearance::add_stacked(layout, label, 20);
    layout->addStretch(1);
}
