#pragma once

#include <stdexcept>
#include <string>

namespace tramonel {

// Every failure of a document operation. what() is a finished Spanish
// sentence for the user; the file, the library's code and its own text are
// kept apart for tests and for anyone who needs the detail.
class Error : public std::runtime_error {
public:
    Error(std::string message, std::string file = {}, std::string library_detail = {}, int code = 0);

    const std::string& file() const noexcept { return file_; }
    const std::string& library_detail() const noexcept { return detail_; }
    int code() const noexcept { return code_; }

private:
    std::string file_;
    std::string detail_;
    int code_;
};

// The text after the last "/" of a path (the whole path when it has none).
std::string display_name(const std::string& path);

// The folder part of a path: the text before its last "/", "/" itself when
// that is the only separator, "." when there is none.
std::string folder_of(const std::string& path);

// «name» quoted for messages.
std::string quoted(const std::string& path);

// Inside a catch block: a Spanish description of the exception being handled.
std::string describe_current_exception();

// A Spanish description of a system error number (ENOENT, EACCES, ENOSPC...).
std::string describe_errno(int err);

}  // namespace tramonel
