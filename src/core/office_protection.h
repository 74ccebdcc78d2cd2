#pragma once

#include <string>

namespace tramonel {

// Whether the file at `path` is an Office document saved with a password:
// the package, encrypted, sits inside an OLE compound file as the stream
// "EncryptedPackage". Only the file's header and its directory are read (a
// file that is no regular file, or no compound file, is not one).
bool is_password_protected_office_file(const std::string& path);

}  // namespace tramonel
