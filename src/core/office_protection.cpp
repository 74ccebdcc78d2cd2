#include "office_protection.h"

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel {

namespace {

// A compound file (MS-CFB): a 512-byte header, then sectors of 2^shift
// bytes; the file allocation table (FAT) chains them; the directory is a
// chain of sectors of 128-byte entries, each starting with its UTF-16 name.
class CompoundFile {
public:
    explicit CompoundFile(int fd) : fd_(fd) {}

    bool read_header()
    {
        unsigned char header[512];
        if (!read_at(0, header, sizeof header) ||
            std::memcmp(header, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return false;
        shift_ = u16(header + 0x1E);
        if (shift_ != 9 && shift_ != 12)
            return false;
        first_directory_ = u32(header + 0x30);
        for (int i = 0; i < 109; ++i)
            fat_sectors_.push_back(u32(header + 0x4C + 4 * i));
        return true;
    }

    // Whether a directory entry is named `name`, walking the directory's
    // chain (bounded, and each sector once).
    bool has_entry(std::u16string_view name) const
    {
        const size_t size = size_t(1) << shift_;
        std::vector<unsigned char> sector(size);
        std::unordered_set<uint32_t> seen;
        for (uint32_t s = first_directory_; s < 0xFFFFFFFA && seen.insert(s).second && seen.size() < 65536; s = next(s)) {
            if (!read_at((uint64_t(s) + 1) << shift_, sector.data(), size))
                return false;
            for (size_t entry = 0; entry + 128 <= size; entry += 128) {
                const unsigned length = u16(sector.data() + entry + 0x40);  // bytes, with the final zero
                if (length != (name.size() + 1) * 2)
                    continue;
                bool same = true;
                for (size_t i = 0; i < name.size() && same; ++i)
                    same = u16(sector.data() + entry + 2 * i) == name[i];
                if (same)
                    return true;
            }
        }
        return false;
    }

private:
    static unsigned u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
    static uint32_t u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

    bool read_at(uint64_t offset, unsigned char* into, size_t size) const
    {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, into + done, size - done, static_cast<off_t>(offset + done));
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The sector after `s` in its chain, from the FAT (only the part the
    // header lists: 109 FAT sectors, enough for a directory near the start
    // of any file and anywhere in one of some megabytes).
    uint32_t next(uint32_t s) const
    {
        const uint32_t per_sector = (uint32_t(1) << shift_) / 4;
        const uint32_t index = s / per_sector;
        if (index >= fat_sectors_.size() || fat_sectors_[index] >= 0xFFFFFFFA)
            return 0xFFFFFFFE;
        unsigned char entry[4];
        if (!read_at(((uint64_t(fat_sectors_[index]) + 1) << shift_) + 4 * (s % per_sector), entry, 4))
            return 0xFFFFFFFE;
        return u32(entry);
    }

    int fd_;
    unsigned shift_ = 9;
    uint32_t first_directory_ = 0xFFFFFFFE;
    std::vector<uint32_t> fat_sectors_;
};


// What `check` says of the compound file at `path`; false for a file that is
// no regular file or no compound file.
template <typename Check>
bool compound_file_where(const std::string& path, Check check)
{
    // Without blocking: a pipe named like a document must not hang the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        CompoundFile file(fd);
        found = file.read_header() && check(file);
    }
    ::close(fd);
    return found;
}

}  // namespace

bool is_password_protected_office_file(const std::string& path)
{
    return compound_file_where(path, [](const CompoundFile& file) { return file.has_entry(u"EncryptedPackage"); });
}

bool is_legacy_office_file(const std::string& path)
{
    return compound_file_where(path, [](const CompoundFile& file) { return !file.has_entry(u"EncryptedPackage"); });
}

bool is_office_package(const std::string& path)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return false;
    const bool package = zip_name_locate(archive, "[Content_Types].xml", 0) >= 0 && zip_name_locate(archive, "_rels/.rels", 0) >= 0;
    zip_discard(archive);
    return package;
}

}  // namespace tramonel
