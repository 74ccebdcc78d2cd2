#pragma once

// The fonts of Office documents. Most documents name fonts no Debian
// machine has (Office's own); for some of them Debian has a twin drawn to
// the same widths, with which lines and pages break where Office breaks
// them. Our LibreOffice is told to draw each such family with its twin
// when the family itself is not installed; after a conversion, the fonts
// that were drawn with a font of other widths are named.

#include <string>
#include <vector>

namespace tramonel {

// A family Office documents use, and the font of the same widths Debian has for it.
struct FontTwin {
    const char* family;
    const char* twin;
};
const std::vector<FontTwin>& font_twins();

// The fontconfig configuration our LibreOffice runs with: the system's
// (`system_config`, the file fontconfig reads by default), and each twin
// accepted in place of its family, which a family that is installed still
// takes first. The user's other programs never read it.
std::string twin_font_config(const std::string& system_config);

// The file fontconfig reads by default on this machine.
std::string system_font_config();

// The font families `office_file` names (a Word document's font table, a
// workbook's styles, and the theme of all three), once each, in order;
// none for a package that cannot be read.
std::vector<std::string> document_fonts(const std::string& office_file);

// A font of the document drawn with one of other widths.
struct OtherWidthFont {
    std::string family;      // as the document names it
    std::string drawn_with;  // the family it was drawn with
};

// Of `families`, the ones drawn, under the fontconfig configuration in the
// file `config`, with a font of other widths (neither installed nor with a
// twin) whose family is among `embedded`, the fonts the PDF embeds (names
// as a PDF writes them, "ABCDEF+DejaVuSans-Bold"): what the PDF shows
// was drawn with it.
std::vector<OtherWidthFont> fonts_drawn_otherwise(const std::vector<std::string>& families, const std::string& config,
                                                  const std::vector<std::string>& embedded);

}  // namespace tramonel
