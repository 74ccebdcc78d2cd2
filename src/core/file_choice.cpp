/*
 * Judges a file by the text of its path and holds a whole list of choices to one tool's rule. The
 * kind comes from the lower-cased extension, so capitals make no difference. check_choice throws
 * at the first path that breaks the rule and returns quietly when none does.
 */
#include "file_choice.h"

#include "paths.h"
#include "preflight.h"
#include "tramonel_error.h"

namespace tramonel {

namespace {

// The extension of a path's display name, in lower case ASCII ("" without one).
std::string lower_extension(const std::string& path)
{
    const std::string name = display_name(path);
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".pdf" gives "", "a.tar.PDF"
    // gives "pdf".
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

}  // namespace

NameKind name_kind(const std::string& path)
{
    const std::string extension = lower_extension(path);
    if (extension == "pdf")
        return NameKind::Pdf;
    if (extension == "docx" || extension == "xlsx" || extension == "pptx")
        return NameKind::Office;
    return NameKind::Other;
}

bool is_workbook_name(const std::string& path)
{
    return lower_extension(path) == "xlsx";
}

bool is_address(const std::string& path)
{
    const std::size_t scheme_end = path.find("://");
    return !path.starts_with('/') && scheme_end != std::string::npos && scheme_end > 0;
}

void check_choice(const std::vector<std::string>& paths, FileRule rule)
{
    if (!rule.several && paths.size() > 1)
        throw Error(Error::Kind::OneFileOnly, paths.front(), std::to_string(paths.size()));
    for (const std::string& path : paths) {
        // Asked before check_is_file, so that an address is reported as NotLocal and not as a file
        // that fails that check.
        if (is_address(path))
            throw Error(Error::Kind::NotLocal, path);
        check_is_file(path);
        const NameKind kind = name_kind(path);
        if (kind != rule.kind)
            throw Error(rule.kind == NameKind::Office ? Error::Kind::NotOfficeName : Error::Kind::NotPdfName, path);
    }
}

}  // namespace tramonel
