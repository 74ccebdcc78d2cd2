#pragma once

#include <string>
#include <vector>

namespace tramonel {

// The fonts the PDF at `path` holds, as it names them (/BaseFont:
// "BAAAAA+DejaVuSans", "Helvetica"), once each; none when it cannot be read.
std::vector<std::string> font_names(const std::string& path);

}  // namespace tramonel
