#pragma once

#include <string>

namespace tramonel {

// Whether the file at `path` is an Office document saved with a password:
// the package, encrypted, sits inside an OLE compound file as the stream
// "EncryptedPackage". Only the file's header and its directory are read (a
// file that is no regular file, or no compound file, is not one).
bool is_password_protected_office_file(const std::string& path);

// Whether the file at `path` is a Word, Excel or PowerPoint document of the
// formats before 2007 (.doc, .xls, .ppt: an OLE compound file without an
// encrypted package), whatever its name says; LibreOffice converts it by
// what it holds.
bool is_legacy_office_file(const std::string& path);

// Whether the file at `path` is an Office Open XML package, as Word, Excel
// and PowerPoint save one: a whole ZIP archive (its central directory
// found and consistent) holding the package's content types and
// relationships. A text file renamed .docx, or a download cut short, is not.
bool is_office_package(const std::string& path);

}  // namespace tramonel
