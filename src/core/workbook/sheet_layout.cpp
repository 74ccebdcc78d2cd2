#include "sheet_layout.h"

#include "safe_write.h"
#include "preflight.h"
#include "sheet_edit.h"
#include "tramonel_error.h"
#include "xlsx_package.h"

#include <QProcess>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel {

namespace {

// SpreadsheetML paper codes of the papers a desktop is commonly set to.
struct Paper {
    const char* name;  // as libpaper's paperconf prints it
    int width, height;  // millimetres, as glibc's LC_PAPER gives them
    int code;
};
constexpr Paper papers[] = {{"letter", 216, 279, 1}, {"legal", 216, 356, 5}, {"a3", 297, 420, 8},
                            {"a4", 210, 297, 9},     {"a5", 148, 210, 11}};

// The paper a sheet without page set-up prints on, as LibreOffice (started
// with our environment) finds it: libpaper's setting when paperconf is
// installed, else the locale's LC_PAPER. Its SpreadsheetML code, or 0 when
// none fits. A page set-up without paperSize would mean US Letter.
int default_paper_code()
{
    QProcess paperconf;
    paperconf.setStandardInputFile(QProcess::nullDevice());
    paperconf.setStandardErrorFile(QProcess::nullDevice());
    paperconf.start(QStringLiteral("paperconf"), {}, QIODevice::ReadOnly);
    if (paperconf.waitForFinished(10000) && paperconf.exitStatus() == QProcess::NormalExit && paperconf.exitCode() == 0) {
        const std::string name = paperconf.readAllStandardOutput().trimmed().toLower().toStdString();
        for (const Paper& paper : papers)
            if (name == paper.name)
                return paper.code;
        return 0;
    }

    locale_t locale = ::newlocale(LC_PAPER_MASK, "", nullptr);
    if (!locale)
        locale = ::newlocale(LC_PAPER_MASK, "C", nullptr);
    if (!locale)
        return 0;
    const auto width = static_cast<int>(reinterpret_cast<intptr_t>(::nl_langinfo_l(_NL_PAPER_WIDTH, locale)));
    const auto height = static_cast<int>(reinterpret_cast<intptr_t>(::nl_langinfo_l(_NL_PAPER_HEIGHT, locale)));
    ::freelocale(locale);
    for (const Paper& paper : papers)
        if (paper.width == width && paper.height == height)
            return paper.code;
    return 0;
}

}  // namespace

void set_landscape_one_page_wide(const std::string& path)
{
    const xlsx::Failures fail(path);
    check_chosen_file(path, FileUse::Rewrite, true);

    // 1. Load the workbook and find its worksheets.
    const xlsx::Package workbook(path, fail);
    const std::vector<std::string> sheets = workbook.worksheet_parts();
    if (sheets.empty())
        fail.damaged(Detail::NoWorksheets);
    std::vector<bool> is_sheet(workbook.count(), false);
    for (const auto& sheet : sheets) {
        const auto index = workbook.index_of(sheet);
        if (!index)
            fail.damaged(Detail::MissingSheet, sheet);
        is_sheet[*index] = true;
    }

    // 2. Each worksheet gets the new print layout as it streams into the
    //    new package; every other entry is copied as it was.
    AtomicFile out(path);
    xlsx::PackageWriter writer(workbook, out, fail);
    const int paper = default_paper_code();
    for (zip_uint64_t index = 0; index < workbook.count(); ++index) {
        if (is_sheet[index])
            writer.rewrite(index, landscape_one_page_wide(fail, paper));
        else
            writer.copy(index);
    }

    // 3. Save it over the file it was loaded from; 4. close it.
    writer.close();
    out.commit();
}

}  // namespace tramonel
