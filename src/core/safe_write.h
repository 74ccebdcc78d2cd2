#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tramonel {

// A file written beside its target and moved over it only once complete.
//
//   AtomicFile out(target);          // a file in the same folder that has no name yet
//   write everything to out.fd();
//   out.commit();                    // sync, set permissions, name it, rename it over the target
//
// The file is made with O_TMPFILE: until commit() it has no name, so a
// process killed while writing leaves nothing behind. Where the filesystem
// refuses that, it is a hidden temporary beside the target instead. When the
// object is destroyed without a successful commit() the temporary is gone,
// so the target is either the complete new file or exactly as before.
// A target that is a symbolic link is resolved: the link stays and its file is
// replaced. A replaced file keeps its permissions; a new one gets the usual
// permissions for new files.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const noexcept { return fd_; }
    // The path that will be replaced (the target with links resolved).
    const std::string& final_path() const noexcept { return final_; }

    void commit();

    // Throws the Spanish "could not write «name»" error for errno `err`.
    [[noreturn]] void fail(int err) const;

private:
    std::string target_;
    std::string final_;
    std::string temp_;   // the temporary's name, once it has one
    int fd_ = -1;
    bool unnamed_ = false;  // made with O_TMPFILE
    bool committed_ = false;
};

// Writes all `size` bytes at `offset` of the open file `fd` (an AtomicFile's),
// retrying short and interrupted writes; the descriptor's own offset does
// not move. Returns 0, or the errno of the write that failed.
int write_at(int fd, const void* data, size_t size, uint64_t offset) noexcept;

// The real file behind `path` when it exists (links resolved), else `path`.
std::string resolved_path(const std::string& path);

// True when both paths name the same existing file (also through links).
bool same_file(const std::string& a, const std::string& b);

}  // namespace tramonel
