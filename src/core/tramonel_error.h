#pragma once

#include <stdexcept>
#include <string>

#include "paths.h"

namespace tramonel {

// Every failure of a document operation. what() is a finished Spanish
// sentence for the user, naming the file it concerns.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Inside a catch block: a Spanish description of the exception being handled.
std::string describe_current_exception();

// A Spanish description of a system error number (ENOENT, EACCES, ENOSPC...).
std::string describe_errno(int err);

}  // namespace tramonel
