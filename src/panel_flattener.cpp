/*
 * Builds a panel that shows only a title, for locking and flattening PDFs.
 */
#include "panel_flattener.h"

#include "appearance.h"

#include <QLabel>
#include <QVBoxLayout>

FlattenerFrame::FlattenerFrame(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label = appearance::make_title_label(QStringLiteral("Bloqueador y Aplanador de PDFs"), QStringLiteral("label"), this);
    appearance::add_stacked(layout, label, 20);
    // The stretch takes the spare height and keeps the title at the top.
    layout->addStretch(1);
}
