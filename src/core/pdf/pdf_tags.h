#pragma once

#include <string>

namespace tramonel {

// A PDF made elsewhere (LibreOffice's conversion) that says it is tagged
// (/MarkInfo /Marked true) but holds no structure tree is made to say it is
// not: LibreOffice 7.4 marks every export tagged, but builds no structure
// for some workbooks (those written by openpyxl, say), and a reader of
// accessible documents must not be promised what is not there. The change
// is appended to the file as an update; nothing else of it changes. A file
// that cannot be read or saved is left as it is. Returns whether it changed.
bool unmark_untagged(const std::string& pdf) noexcept;

}  // namespace tramonel
