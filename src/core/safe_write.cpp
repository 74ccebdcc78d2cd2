/*
 * Replaces a file in one step. An AtomicFile opens its descriptor in the target's own folder, the
 * caller fills it through fd(), often with write_at(), and commit() sets owner and mode, syncs,
 * names and renames, in that order. The rename is what changes the target, so a failure before it
 * leaves the old file whole. The destructor cleans up whatever commit() did not finish.
 */
#include "safe_write.h"

#include "tramonel_error.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel {

int write_at(int fd, const void* data, size_t size, uint64_t offset) noexcept
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

namespace {

mode_t default_file_mode()
{
    // The mask can be read only by setting it, hence the second call that puts it back. A mask of
    // 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string resolved_path(const std::string& path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    return path;
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // Inode numbers repeat across filesystems, so the device must match too.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The hidden name a temporary beside `final` takes: ".name.tramonel-XXXXXX".
std::string temporary_pattern(const std::string& final)
{
    const std::string name = display_name(final);
    // The cut keeps the temporary's name to 117 bytes at most: a dot, 100 of the name and a suffix
    // of 16.
    return folder_of(final) + "/." + (name.size() > 100 ? name.substr(0, 100) : name) + ".tramonel-XXXXXX";
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target), final_(resolved_path(target))
{
    // An unnamed file needs /proc to be given a name at the end.
    if (::access("/proc/self/fd", X_OK) == 0) {
        // The same folder means the same filesystem, without which linkat() and rename() would
        // fail. Mode 0600 keeps other users out until commit() sets the final one.
        fd_ = ::open(folder_of(final_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        unnamed_ = fd_ >= 0;
    }
    if (unnamed_)
        return;
    temp_ = temporary_pattern(final_);
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        fail(err);
    }
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

void AtomicFile::commit()
{
    struct stat old {};
    const bool replacing = ::stat(final_.c_str(), &old) == 0;
    if (replacing && ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
        // Only a privileged user may give a file away; the owner stays ours then.
    }
    // The mode follows fchown(), which can clear the set-user-ID and set-group-ID bits.
    const mode_t mode = replacing ? (old.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
        fail(errno);
    if (unnamed_) {
        // A name of its own first (a link cannot replace the target), then the rename.
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        int err = EEXIST;
        // A name already taken is tried again with a new counter value; another error ends the
        // loop at once.
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            std::string name = temporary_pattern(final_);
            static unsigned counter = 0;
            const unsigned long salt = (static_cast<unsigned long>(::getpid()) << 16) ^ ++counter ^
                                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&name) >> 4);
            const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
            // Fills the six X's from the salt, five bits further on for each: a salt of 1000 gives
            // indexes 28, 31, 0, 0, 0, 0, so "25aaaa".
            for (size_t i = name.size() - 6, k = 0; i < name.size(); ++i, ++k)
                name[i] = digits[(salt >> (5 * k)) % 36];
            err = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
            if (err == 0)
                temp_ = name;
        }
        if (err != 0)
            fail(err);
    }
    const int fd = fd_;
    // Cleared before close(), so that a failing close is not repeated by the destructor.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(temp_.c_str(), final_.c_str()) != 0)
        fail(errno);
    committed_ = true;
    // Make the rename itself durable; a failure here no longer risks any data.
    const int dir = ::open(folder_of(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void AtomicFile::fail(int err) const
{
    throw Error(Error::Kind::CannotSave, target_, describe_errno(err));
}

}  // namespace tramonel
