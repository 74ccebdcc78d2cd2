#pragma once

// How a success box names a written file: its name and the size the file
// has on disk, read from the file itself.

#include "appearance.h"

#include <QFileInfo>
#include <QString>

inline QString written_line(const QString& path)
{
    return QFileInfo(path).fileName() + QStringLiteral(" (") + appearance::size_text(QFileInfo(path).size()) + QLatin1Char(')');
}
