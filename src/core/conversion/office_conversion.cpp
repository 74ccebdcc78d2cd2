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

void prepare_workbook_layout(const std::string& path) noexcept
{
    try {
        set_landscape_one_page_wide(path);
    } catch (...) {
        std::printf("Aviso de pre-procesamiento: %s\n", describe_current_exception().c_str());
        std::fflush(stdout);
    }
}

ConversionResult convert_office_document(const std::string& path)
{
    struct stat st {};
    if (is_workbook_name(path) && ::stat(path.c_str(), &st) == 0)
        prepare_workbook_layout(path);
    convert_with_libreoffice(path, folder_of(path));
    const std::string pdf = converted_pdf_path(path, folder_of(path));
    unmark_untagged(pdf);
    ConversionResult result;
    result.fonts_drawn_otherwise = fonts_drawn_otherwise(document_fonts(path), converter_font_config(), font_names(pdf));
    return result;
}

}  // namespace tramonel
