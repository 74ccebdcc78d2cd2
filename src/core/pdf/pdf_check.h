#pragma once

#include <string>

namespace tramonel {

// Whether `path` opens as the merge and the lock will open it: a PDF that
// can be read (repaired where it is damaged) and has pages. A file that
// needs a password passes: the operation asks for it when it runs. Throws
// tramonel::Error naming the file otherwise.
void check_pdf_opens(const std::string& path);

}  // namespace tramonel
