#include "file_bytes.h"

#include "preflight.h"
#include "tramonel_error.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel::mu {

FileBytes::~FileBytes()
{
    if (data_)
        ::munmap(data_, capacity_);
}

void FileBytes::reserve(size_t capacity)
{
    if (capacity <= capacity_)
        return;
    // Left uninitialised: the read fills it. Huge pages (2 MiB) cover it from
    // a start aligned to them; a last huge page that would be less than half
    // used stays in small pages, so no input costs 1 MiB more than its size.
    constexpr size_t huge_page = size_t(2) << 20;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t length = (capacity + page - 1) / page * page;
    if (length >= huge_page && length % huge_page >= huge_page / 2)
        length = (length + huge_page - 1) / huge_page * huge_page;
    const size_t span = length >= huge_page ? length + huge_page : length;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    char* block = static_cast<char*>(mapped);
    if (span > length) {
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        block = reinterpret_cast<char*>((start + huge_page - 1) / huge_page * huge_page);
        const size_t head = static_cast<size_t>(block - static_cast<char*>(mapped));
        if (head)
            ::munmap(mapped, head);
        if (span - head > length)
            ::munmap(block + length, span - head - length);
        ::madvise(block, length, MADV_HUGEPAGE);
    }
    if (data_) {
        std::memcpy(block, data_, size_);
        ::munmap(data_, capacity_);
    }
    data_ = block;
    capacity_ = length;
}

namespace {

// "12,3 GB", as the user reads sizes.
std::string gigabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    for (char* c = text; *c; ++c)
        if (*c == '.')
            *c = ',';
    return text;
}

}  // namespace

std::shared_ptr<FileBytes> read_whole_file(const std::string& path, std::string_view signature)
{
    check_chosen_file(path, FileUse::Read);
    // Without blocking: a pipe put in its place since would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw Error(Error::Kind::Missing, path);
        throw Error(Error::Kind::CannotOpen, path, describe_errno(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(Error::Kind::NotAFile, path);

    // Its kind first, from its first kilobyte, where writers put a PDF's
    // header; a file whose header lies further on (garbage written before
    // it) is read whole and looked through, as careful readers do.
    char head[1024];
    ssize_t got = 0;
    do
        got = ::pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw Error(Error::Kind::CannotRead, path, describe_errno(errno));
    const bool header_first = std::string_view(head, static_cast<size_t>(got)).find(signature) != std::string_view::npos;

    const double memory = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    const auto too_large = [&] {
        throw Error(Error::Kind::TooLargeToOpen, path, gigabytes(static_cast<double>(st.st_size))).with_second_value(gigabytes(memory));
    };
    if (memory > 0 && static_cast<double>(st.st_size) > memory)
        too_large();
    auto bytes = std::make_shared<FileBytes>();
    try {
        bytes->reserve(static_cast<size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        too_large();
    }
    for (;;) {
        const ssize_t n = ::read(fd, bytes->data() + bytes->size(), bytes->capacity() - bytes->size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            throw Error(Error::Kind::CannotRead, path, describe_errno(err));
        }
        if (n == 0)
            break;
        bytes->grow_by(static_cast<size_t>(n));
        // The file grew meanwhile: read on into more room.
        if (bytes->size() == bytes->capacity())
            bytes->reserve(bytes->capacity() * 2);
    }
    if (!header_first && std::string_view(bytes->data(), bytes->size()).find(signature) == std::string_view::npos)
        throw Error(Error::Kind::NotPdf, path);
    return bytes;
}

}  // namespace tramonel::mu
