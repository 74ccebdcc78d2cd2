#pragma once

#include <string>
#include <vector>

namespace tramonel {

// The PDF LibreOffice writes for `office_file` into `output_dir`: the file
// name with its extension replaced by ".pdf".
std::string converted_pdf_path(const std::string& office_file, const std::string& output_dir);

// The fontconfig configuration LibreOffice runs with, beside our profile:
// Office's families drawn with their twins of the same widths (office_fonts.h).
std::string converter_font_config();

// The converter's command line, program first, with LibreOffice's profile
// folder `profile` (ours, never the user's).
std::vector<std::string> converter_command(const std::string& office_file, const std::string& output_dir, const std::string& profile);

// Runs LibreOffice without a window to write `office_file` as a PDF into
// `output_dir`, waiting for it without a time limit; its output is discarded.
// It runs with a profile of our own under the user's cache folder, whose
// settings fetch nothing the document links to, and so never touches a
// LibreOffice the user has running.
// Succeeds only when it exits with status 0 and the PDF was written by this
// run. Throws tramonel::Error with a Spanish description otherwise.
void convert_with_libreoffice(const std::string& office_file, const std::string& output_dir);

}  // namespace tramonel
