/*
 * Sets a workbook's print layout in the file itself, has LibreOffice convert that file, then works
 * on the PDF it wrote. The layout must come first, since LibreOffice reads it from disk. Both
 * public functions share set_layout, which turns exceptions into text, so a layout failure never
 * stops a conversion.
 */
#include "office_conversion.h"

#include "file_choice.h"
#include "office_convert.h"
#include "paths.h"
#include "pdf_fonts.h"
#include "pdf_tags.h"
#include "sheet_layout.h"
#include "tramonel_error.h"

#include <cstdio>
#include <sys/stat.h>

namespace tramonel {

namespace {

// The workbook's print layout, set; or why not, written as the warning line.
struct Layout {
    std::string failure;  // empty: set
    bool no_worksheets = false;
};

Layout set_layout(const std::string& path) noexcept
{
    Layout layout;
    try {
        set_landscape_one_page_wide(path);
        return layout;
    } catch (const Error& error) {
        layout.failure = error.what();
        layout.no_worksheets = error.detail() == Detail::NoWorksheets;
    } catch (...) {
        layout.failure = describe_current_exception();
    }
    std::printf("Aviso de pre-procesamiento: %s\n", layout.failure.c_str());
    // A piped stdout is fully buffered, so without this the line could wait until after the
    // conversion.
    std::fflush(stdout);
    return layout;
}

}  // namespace

std::string prepare_workbook_layout(const std::string& path) noexcept
{
    return set_layout(path).failure;
}

ConversionResult convert_office_document(const std::string& path)
{
    ConversionResult result;
    struct stat st {};
    // A workbook that stat cannot reach gets neither layout nor warning; convert_with_libreoffice
    // checks the file itself.
    if (is_workbook_name(path) && ::stat(path.c_str(), &st) == 0) {
        const Layout layout = set_layout(path);
        result.layout_set = layout.failure.empty();
        result.layout_failure = layout.failure;
        result.no_worksheets = layout.no_worksheets;
    }
    convert_with_libreoffice(path, folder_of(path));
    // Needs the same folder as the call above, or it would name another PDF.
    const std::string pdf = converted_pdf_path(path, folder_of(path));
    unmark_untagged(pdf);
    result.fonts_drawn_otherwise = fonts_drawn_otherwise(document_fonts(path), converter_font_config(), font_names(pdf));
    return result;
}

}  // namespace tramonel
