#pragma once

// An Office Open XML package (a zip) over libzip: the parts of the workbook
// being read, and the new package written in its place.

#include "error_detail.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramonel {

class AtomicFile;

namespace xlsx {

// Bounds against hostile packages: small XML parts are read whole, and no
// part may inflate past what any real workbook needs.
constexpr uint64_t max_small_part = 64ull << 20;
constexpr uint64_t max_part_size = 16ull << 30;

// The failures of one workbook, as Spanish sentences naming it.
class Failures {
public:
    explicit Failures(std::string path) : path_(std::move(path)) {}

    // Throws NotWorkbook with `why` (and the part or sheet it names).
    [[noreturn]] void damaged(Detail why, const std::string& name = {}) const;
    // Throws TooLarge with `what`.
    [[noreturn]] void too_large(Detail what) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The name after a namespace prefix ("x:sheetData" -> "sheetData").
std::string_view local_part(std::string_view qname);

// Whether the markup at `pos` ('<') declares a document type or entities,
// which no part of a workbook needs and which are never expanded.
bool declares_dtd(std::string_view xml, size_t pos);

struct ZipDiscard {
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

// The package being read.
class Package {
public:
    Package(const std::string& path, const Failures& fail);

    zip_t* get() const { return archive_.get(); }
    zip_uint64_t count() const;
    std::optional<zip_uint64_t> index_of(const std::string& name) const;

    // A small part's inflated text (bounded by max_small_part).
    std::string read_text(const std::string& name) const;

    // The worksheet parts, in the workbook's order. Chart sheets, dialog
    // sheets and macro sheets are not worksheets.
    std::vector<std::string> worksheet_parts() const;

private:
    const Failures& fail_;
    Archive archive_;
};

// Turns a part's bytes into new ones as they stream through.
class PartRewrite {
public:
    virtual ~PartRewrite() = default;
    // The next chunk of the part; what is ready is appended to `out`.
    virtual void feed(std::string_view chunk, std::string& out) = 0;
    // After the last chunk.
    virtual void finish(std::string& out) = 0;
};

// The new package, written by libzip into `file` (the caller commits it),
// entry by entry in the order they are added.
class PackageWriter {
public:
    PackageWriter(const Package& from, AtomicFile& file, const Failures& fail);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // Entry `index` of the source as it was: its compressed bytes, CRC,
    // method, time, attributes, extra fields and comment.
    void copy(zip_uint64_t index);

    // Entry `index` of the source, its inflated bytes streamed through
    // `rewrite` (kept until the package is written), deflated at level 1.
    void rewrite(zip_uint64_t index, std::unique_ptr<PartRewrite> rewrite);

    // Writes the whole package; the file then holds it, ready to commit.
    void close();

private:
    struct Target;
    struct Stream;

    zip_uint64_t add(zip_uint64_t index, zip_source_t* source);
    [[noreturn]] void fail_write();

    const Package& from_;
    AtomicFile& file_;
    const Failures& fail_;
    std::unique_ptr<Target> target_;
    std::vector<std::unique_ptr<PartRewrite>> rewrites_;
    std::vector<std::unique_ptr<Stream>> streams_;
    Archive archive_;
};

// The size a rewritten worksheet is announced to libzip with before its
// data, from which libzip chooses its headers: the source part's size past
// 32 bits, Zip64's threshold for a part close enough to 4 GiB that the
// rewrite may pass it, else at most libzip's bound for deflated entries
// without Zip64.
uint64_t announced_size(uint64_t source_size);

}  // namespace xlsx
}  // namespace tramonel
