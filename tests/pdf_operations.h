#pragma once

// The operations the tables of damaged inputs run each row through.

#include "pdf_lock.h"
#include "pdf_merge.h"

#include <QDir>
#include <QString>

#include <string>
#include <vector>

// Runs `operation` on `input`: "merge" (the file alone, into `folder`/unido.pdf),
// "merge twice" (the file after itself, likewise) or "lock" (its locked copy
// beside it). Returns the output's path; throws what the operation throws.
inline QString run_pdf_operation(const QString& operation, const QString& input, const QString& folder)
{
    if (operation == QLatin1String("lock"))
        return QString::fromStdString(tramonel::lock_form_fields(input.toStdString()).output_path);
    const QString output = QDir(folder).filePath(QStringLiteral("unido.pdf"));
    const size_t copies = operation == QLatin1String("merge twice") ? 2 : 1;
    tramonel::merge_pdfs(std::vector<std::string>(copies, input.toStdString()), output.toStdString());
    return output;
}
