/*
 * Checks a path with stat, then permissions, then office format, and throws an Error for the first
 * check that fails. stat follows symbolic links, so a link to a regular file passes.
 */
#include "preflight.h"

#include "office_protection.h"
#include "tramonel_error.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel {

namespace {

// What the system says of `path`, which must be an existing regular file.
struct stat regular_file(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        // These bytes are U+FFFD in UTF-8, the substitute for undecodable characters, so a lookup
        // that fails with it present is reported as an unreadable name, not a missing file.
        if ((err == ENOENT || err == ENOTDIR) && path.find("\xEF\xBF\xBD") != std::string::npos)
            throw Error(Error::Kind::NameUnreadable, path);
        if (err == ENOENT || err == ENOTDIR)
            throw Error(Error::Kind::Missing, path);
        throw Error(Error::Kind::CannotOpen, path, describe_errno(err));
    }
    if (!S_ISREG(st.st_mode))
        throw Error(Error::Kind::NotAFile, path);
    return st;
}

}  // namespace

void check_is_file(const std::string& path)
{
    regular_file(path);
}

void check_chosen_file(const std::string& path, FileUse use, bool office)
{
    const struct stat st = regular_file(path);
    if (::access(path.c_str(), R_OK) != 0)
        throw Error(Error::Kind::CannotOpen, path, describe_errno(errno));
    // The mode is tested too because access grants root W_OK even on 0444, where 0444 & 0222 is 0.
    if (use == FileUse::Rewrite && ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
        throw Error(Error::Kind::ReadOnly, path);
    if (office && is_password_protected_office_file(path))
        throw Error(Error::Kind::OfficePassword, path);
    if (office && use == FileUse::Read && !is_office_package(path) && !is_legacy_office_file(path))
        throw Error(Error::Kind::NotOfficePackage, path);
}

}  // namespace tramonel
