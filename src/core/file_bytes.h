#pragma once

// An input file's bytes, read whole into memory of their own.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tramonel::mu {

// A file's bytes, read whole, in memory of their own (mapped, so that large
// files get huge pages: faulting in a 10 MiB file page by page cost more than
// reading it).
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // Room for `capacity` bytes, keeping the first size() (throws bad_alloc).
    void reserve(size_t capacity);
    char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    void grow_by(size_t n) noexcept { size_ += n; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Reads the whole regular file at `path`, which must hold `signature` (a
// PDF's "%PDF-") wherever it lies: a file of another kind is refused (before
// it is read when its first kilobyte shows no header), and so is one larger
// than the machine's memory, before it is read. Throws
// tramonel::Error naming the file when it is missing, is no regular file
// (a pipe is never waited on), is of another kind, too large, or unreadable.
std::shared_ptr<FileBytes> read_whole_file(const std::string& path, std::string_view signature);

}  // namespace tramonel::mu
