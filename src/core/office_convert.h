#pragma once

#include <string>
#include <vector>

namespace tramonel {

// The PDF LibreOffice writes for `office_file` into `output_dir`: the file
// name with its extension replaced by ".pdf".
std::string converted_pdf_path(const std::string& office_file, const std::string& output_dir);

// The converter's command line, program first.
std::vector<std::string> converter_command(const std::string& office_file, const std::string& output_dir);

// Runs LibreOffice without a window to write `office_file` as a PDF into
// `output_dir`, waiting for it without a time limit; its output is discarded.
// Succeeds only when it exits with status 0 and the PDF was written by this
// run. Throws tramonel::Error with a Spanish description otherwise.
void convert_with_libreoffice(const std::string& office_file, const std::string& output_dir);

}  // namespace tramonel
