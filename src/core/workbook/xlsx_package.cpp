#include "xlsx_package.h"

#include "safe_write.h"
#include "tramonel_error.h"

#include <pugixml.hpp>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <unistd.h>

namespace tramonel::xlsx {

void Failures::damaged(Detail why, const std::string& name) const
{
    throw Error(Error::Kind::NotWorkbook, path_, why, name);
}

void Failures::too_large(Detail what) const
{
    throw Error(Error::Kind::TooLarge, path_, what);
}

std::string_view local_part(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool declares_dtd(std::string_view xml, size_t pos)
{
    return xml.compare(pos, 2, "<!") == 0 && xml.compare(pos, 4, "<!--") != 0 && xml.compare(pos, 9, "<![CDATA[") != 0;
}

namespace {

struct ZipFileClose {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

std::string_view local_name(const pugi::xml_node& node)
{
    return local_part(node.name());
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

pugi::xml_document parse_part(const std::string& text, const std::string& name, const Failures& fail)
{
    for (size_t pos = text.find("<!"); pos != std::string::npos; pos = text.find("<!", pos + 2))
        if (declares_dtd(text, pos))
            fail.damaged(Detail::PartDtd, name);
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype))
        fail.damaged(Detail::PartXmlWrong, name);
    return doc;
}

// A relationship's target as a part name: relative to the source part's
// folder unless it starts with "/"; "." and ".." resolved.
std::string resolve_target(const std::string& source_folder, const std::string& target)
{
    const std::string path = target.starts_with('/') ? target.substr(1) : source_folder + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

// libzip 1.7 turns an entry's DOS time into a time_t when it reads the
// central directory (mktime) and back when it writes it (localtime_r), both
// in the process's time zone. In a zone with daylight saving, a DOS time in
// the hour the clocks skip has no time_t and comes back an hour later. In
// UTC the round trip is exact, so the package is read and written with the
// clock set to UTC and the zone restored afterwards. The work runs on one
// thread, and nothing else of ours reads the clock meanwhile.
class UtcClock {
public:
    UtcClock()
    {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    ~UtcClock()
    {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    UtcClock(const UtcClock&) = delete;
    UtcClock& operator=(const UtcClock&) = delete;

private:
    std::optional<std::string> saved_;
};

// General purpose flag 11: the entry's name (and comment) is UTF-8.
constexpr zip_uint16_t utf8_name_flag = 0x0800;

// The general purpose flags of entry `index` of `from`.
zip_uint16_t entry_flags(zip_t* to, zip_t* from, zip_uint64_t index)
{
    // Its stored bytes, as copy() takes them: no decompression is set up
    // for the question (an entry libzip cannot read says nothing here; the
    // copy or the rewrite reports it).
    zip_source_t* probe = zip_source_zip(to, from, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!probe)
        return 0;
    zip_file_attributes_t attributes;
    zip_file_attributes_init(&attributes);
    const bool known = zip_source_get_file_attributes(probe, &attributes) == 0 &&
                       (attributes.valid & ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS);
    zip_source_free(probe);
    return known ? attributes.general_purpose_bit_flags : 0;
}

}  // namespace

Package::Package(const std::string& path, const Failures& fail) : fail_(fail)
{
    const UtcClock utc;
    int code = 0;
    archive_.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive_) {
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
            fail.damaged(Detail::NotZip);
        fail.damaged(Detail::ZipDamaged);
    }
}

zip_uint64_t Package::count() const
{
    return static_cast<zip_uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(archive_.get(), 0), 0));
}

std::optional<zip_uint64_t> Package::index_of(const std::string& name) const
{
    // Part names are compared without regard to the case of ASCII letters
    // (a relationship may name "Sheet1.xml" for "sheet1.xml").
    zip_int64_t i = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (i < 0)
        i = zip_name_locate(archive_.get(), name.c_str(), ZIP_FL_NOCASE);
    if (i < 0)
        return std::nullopt;
    return static_cast<zip_uint64_t>(i);
}

std::string Package::read_text(const std::string& name) const
{
    const auto index = index_of(name);
    if (!index)
        fail_.damaged(Detail::MissingPart, name);
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive_.get(), *index, 0));
    if (!file)
        fail_.damaged(Detail::PartUnreadable);
    std::string text;
    char buffer[1 << 16];
    zip_int64_t n = 0;
    while ((n = zip_fread(file.get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > max_small_part)
            fail_.damaged(Detail::PartTooLarge, name);
    }
    if (n < 0)
        fail_.damaged(Detail::PartDamaged);
    return text;
}

std::vector<std::string> Package::worksheet_parts() const
{
    auto relationships = [&](const std::string& name, const std::string& folder) {
        const pugi::xml_document doc = parse_part(read_text(name), name, fail_);
        std::vector<Relationship> rels;
        for (pugi::xml_node rel : doc.document_element().children()) {
            if (local_name(rel) != "Relationship" || std::string_view(rel.attribute("TargetMode").value()) == "External")
                continue;
            rels.push_back({rel.attribute("Id").value(), rel.attribute("Type").value(),
                            resolve_target(folder, rel.attribute("Target").value())});
        }
        return rels;
    };

    std::string workbook;
    for (const auto& rel : relationships("_rels/.rels", ""))
        if (ends_with(rel.type, "/officeDocument"))
            workbook = rel.target;
    if (workbook.empty())
        fail_.damaged(Detail::NoWorkbookPart);
    const auto slash = workbook.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : workbook.substr(0, slash + 1);
    const auto rels = relationships(folder + "_rels/" + workbook.substr(folder.size()) + ".rels", folder);

    const pugi::xml_document doc = parse_part(read_text(workbook), workbook, fail_);
    if (local_name(doc.document_element()) != "workbook")
        fail_.damaged(Detail::PartNotWorkbook, workbook);
    std::vector<std::string> parts;
    for (pugi::xml_node sheets : doc.document_element().children()) {
        if (local_name(sheets) != "sheets")
            continue;
        for (pugi::xml_node sheet : sheets.children()) {
            if (local_name(sheet) != "sheet")
                continue;
            std::string id;
            for (pugi::xml_attribute attr : sheet.attributes())
                if (local_part(attr.name()) == "id" && std::string_view(attr.name()).find(':') != std::string_view::npos)
                    id = attr.value();
            for (const auto& rel : rels)
                if (rel.id == id && ends_with(rel.type, "/worksheet"))
                    parts.push_back(rel.target);
        }
    }
    return parts;
}

// --- writing ---------------------------------------------------------------------

// libzip's output: the open temporary file, written at the positions libzip asks for.
struct PackageWriter::Target {
    int fd;
    uint64_t position = 0;
    uint64_t end = 0;
    int system_error = 0;
    zip_error_t error;

    explicit Target(int fd) : fd(fd) { zip_error_init(&error); }
    ~Target() { zip_error_fini(&error); }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<Target*>(state);
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            // An empty file: the package is made anew.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = 0;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_OPEN:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_READ:
        case ZIP_SOURCE_SEEK:
        case ZIP_SOURCE_TELL:
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE: {
            if (const int err = write_at(self->fd, data, length, self->position)) {
                self->system_error = err;
                zip_error_set(&self->error, ZIP_ER_WRITE, err);
                return -1;
            }
            self->position += length;
            self->end = std::max(self->end, self->position);
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &self->error);
            if (!args)
                return -1;
            const int64_t base = args->whence == SEEK_SET   ? 0
                                 : args->whence == SEEK_CUR ? static_cast<int64_t>(self->position)
                                                            : static_cast<int64_t>(self->end);
            if (base + args->offset < 0) {
                zip_error_set(&self->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            self->position = static_cast<uint64_t>(base + args->offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(self->position);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The Zip64 threshold of a size field, and the largest inflated size libzip
// 1.7 gives a deflated entry of unknown compressed size without Zip64
// (MAX_DEFLATE_SIZE_32 in zip_close.c).
constexpr uint64_t zip64_size = 0xFFFFFFFFu;
constexpr uint64_t largest_plain_deflated = 4293656963u;

uint64_t announced_size(uint64_t source_size)
{
    // The edit adds less than this to a worksheet (a page set-up, margins
    // and fit-to-page of a few hundred bytes): a part that close to 4 GiB
    // may pass it once rewritten, and gets Zip64 headers.
    constexpr uint64_t largest_growth = 4096;
    if (source_size >= zip64_size)
        return source_size;
    if (source_size + largest_growth >= zip64_size)
        return zip64_size;
    return std::min(source_size, largest_plain_deflated);
}

// One rewritten entry: its source part inflated, passed through the
// rewrite, deflated here at level 1 (with its CRC), and handed to libzip as
// stored compressed bytes, as libzip asks for them. Errors of ours stay here
// while libzip unwinds, and are thrown again once it has returned.
struct PackageWriter::Stream {
    zip_t* from;
    zip_uint64_t index;
    PartRewrite& rewrite;
    const Failures& fail;
    time_t mtime;
    std::unique_ptr<zip_file_t, ZipFileClose> input;
    z_stream z{};
    bool z_ready = false;
    std::string plain;       // rewritten bytes not deflated yet
    std::string pending;     // deflated bytes not handed to libzip yet
    size_t served = 0;
    uint64_t inflated = 0;   // of the source part
    uint64_t size = 0;       // of the rewritten part
    uint64_t compressed = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    bool input_done = false;
    bool finished = false;
    std::exception_ptr failure;
    zip_error_t error;

    // What libzip is told of the rewritten size before the data, to choose
    // the entry's headers: past 32 bits when the source part is, and below
    // libzip's Zip64 bound for deflated entries otherwise. The edit changes a
    // few hundred bytes, and level-1 deflate of XML never grows past its
    // input, so the headers chosen fit the data; should they not, libzip
    // refuses the package and the file is left as it was.
    uint64_t announced;

    Stream(zip_t* from, zip_uint64_t index, PartRewrite& rewrite, const Failures& fail, const zip_stat_t& source)
        : from(from), index(index), rewrite(rewrite), fail(fail), mtime(source.mtime),
          announced(announced_size(source.size))
    {
        zip_error_init(&error);
    }
    ~Stream()
    {
        if (z_ready)
            deflateEnd(&z);
        zip_error_fini(&error);
    }

    void deflate_plain(int flush)
    {
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
        size += plain.size();
        z.next_in = reinterpret_cast<Bytef*>(plain.data());
        z.avail_in = static_cast<uInt>(plain.size());
        char out[1 << 16];
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            rc = deflate(&z, flush);
            pending.append(out, sizeof out - z.avail_out);
            compressed += sizeof out - z.avail_out;
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        plain.clear();
    }

    // Makes at least `wanted` deflated bytes ready, or all that remain.
    void fill(size_t wanted)
    {
        std::vector<char> buffer(1 << 16);
        while (pending.size() - served < wanted && !finished) {
            if (input_done) {
                rewrite.finish(plain);
                deflate_plain(Z_FINISH);
                finished = true;
                break;
            }
            const zip_int64_t n = zip_fread(input.get(), buffer.data(), buffer.size());
            if (n < 0)
                fail.damaged(Detail::PartDamaged);
            if (n == 0) {
                input_done = true;
                continue;
            }
            inflated += static_cast<uint64_t>(n);
            if (inflated > max_part_size)
                fail.too_large(Detail::SheetOver16GiB);
            rewrite.feed(std::string_view(buffer.data(), static_cast<size_t>(n)), plain);
            deflate_plain(Z_NO_FLUSH);
        }
    }

    zip_int64_t read(void* data, zip_uint64_t length)
    {
        if (served >= (1u << 20)) {
            pending.erase(0, served);
            served = 0;
        }
        fill(static_cast<size_t>(length));
        const size_t n = std::min(static_cast<size_t>(length), pending.size() - served);
        std::copy_n(pending.data() + served, n, static_cast<char*>(data));
        served += n;
        return static_cast<zip_int64_t>(n);
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<Stream*>(state);
        try {
            switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_OPEN:
                self->input.reset(zip_fopen_index(self->from, self->index, 0));
                if (!self->input)
                    self->fail.damaged(Detail::PartUnreadable);
                if (deflateInit2(&self->z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                    throw std::bad_alloc();
                self->z_ready = true;
                return 0;
            case ZIP_SOURCE_READ:
                return self->read(data, length);
            case ZIP_SOURCE_CLOSE:
                self->input.reset();
                return 0;
            case ZIP_SOURCE_STAT: {
                // Deflated bytes. Their sizes and CRC are known once they are
                // all out, and libzip asks again then; before, the announced
                // size lets it choose the headers. An entry whose size is
                // unknown would get a Zip64 local header whatever its size.
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->mtime = self->mtime;
                st->comp_method = ZIP_CM_DEFLATE;
                st->encryption_method = ZIP_EM_NONE;
                st->size = self->announced;
                st->valid |= ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_SIZE;
                if (self->finished) {
                    st->size = self->size;
                    st->comp_size = self->compressed;
                    st->crc = static_cast<zip_uint32_t>(self->crc);
                    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
                }
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&self->error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            default:
                zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
            }
        } catch (...) {
            self->failure = std::current_exception();
            zip_error_set(&self->error, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }
};

PackageWriter::PackageWriter(const Package& from, AtomicFile& file, const Failures& fail)
    : from_(from), file_(file), fail_(fail), target_(std::make_unique<Target>(file.fd()))
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(Target::callback, target_.get(), &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        throw std::bad_alloc();
    }
    archive_.reset(archive);
    int length = 0;
    if (const char* comment = zip_get_archive_comment(from_.get(), &length, ZIP_FL_ENC_RAW))
        zip_set_archive_comment(archive_.get(), comment, static_cast<zip_uint16_t>(length));
}

PackageWriter::~PackageWriter() = default;

zip_uint64_t PackageWriter::add(zip_uint64_t index, zip_source_t* source)
{
    if (!source)
        throw std::bad_alloc();
    // libzip sets the UTF-8 flag from how a name was given: as UTF-8 when the
    // source entry says so, else as found (a name that is not valid UTF-8 is
    // given as found too).
    const bool utf8 = entry_flags(archive_.get(), from_.get(), index) & utf8_name_flag;
    const char* name = zip_get_name(from_.get(), index, ZIP_FL_ENC_RAW);
    zip_int64_t added = -1;
    if (name && utf8)
        added = zip_file_add(archive_.get(), name, source, ZIP_FL_ENC_UTF_8);
    if (name && added < 0)
        added = zip_file_add(archive_.get(), name, source, ZIP_FL_ENC_GUESS);
    if (added < 0) {
        zip_source_free(source);
        fail_.damaged(Detail::PartNamesWrong);
    }
    const auto to = static_cast<zip_uint64_t>(added);

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(from_.get(), index, 0, &system, &attributes) == 0)
        zip_file_set_external_attributes(archive_.get(), to, 0, system, attributes);
    zip_uint32_t length = 0;
    if (const char* comment = zip_file_get_comment(from_.get(), index, &length, ZIP_FL_ENC_RAW))
        if (!utf8 || zip_file_set_comment(archive_.get(), to, comment, static_cast<zip_uint16_t>(length), ZIP_FL_ENC_UTF_8) != 0)
            zip_file_set_comment(archive_.get(), to, comment, static_cast<zip_uint16_t>(length), 0);
    // Extra fields of both headers; libzip keeps the ones it manages (Zip64,
    // Unicode names) to itself and writes them as needed.
    for (const zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
        const zip_int16_t count = zip_file_extra_fields_count(from_.get(), index, where);
        for (zip_int16_t i = 0; i < count; ++i) {
            zip_uint16_t id = 0;
            zip_uint16_t size = 0;
            const zip_uint8_t* data = zip_file_extra_field_get(from_.get(), index, static_cast<zip_uint16_t>(i), &id, &size, where);
            if (data)
                zip_file_extra_field_set(archive_.get(), to, id, ZIP_EXTRA_FIELD_NEW, data, size, where);
        }
    }
    return to;
}

void PackageWriter::copy(zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(from_.get(), index, 0, &st) != 0)
        fail_.damaged(Detail::ZipDamaged);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw Error(Error::Kind::EncryptedParts, fail_.path());
    const zip_uint64_t to = add(index, zip_source_zip(archive_.get(), from_.get(), index, ZIP_FL_COMPRESSED, 0, -1));
    // Stored entries stay stored; compressed ones keep their bytes as they are.
    if (st.comp_method == ZIP_CM_STORE)
        zip_set_file_compression(archive_.get(), to, ZIP_CM_STORE, 0);
}

void PackageWriter::rewrite(zip_uint64_t index, std::unique_ptr<PartRewrite> rewrite)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(from_.get(), index, 0, &st) != 0)
        fail_.damaged(Detail::ZipDamaged);
    if (!(st.valid & ZIP_STAT_SIZE))
        fail_.damaged(Detail::ZipDamaged);
    rewrites_.push_back(std::move(rewrite));
    streams_.push_back(std::make_unique<Stream>(from_.get(), index, *rewrites_.back(), fail_, st));
    add(index, zip_source_function(archive_.get(), Stream::callback, streams_.back().get()));
}

void PackageWriter::close()
{
    const UtcClock utc;
    if (zip_close(archive_.get()) == 0) {
        archive_.release();  // zip_close freed it
        return;
    }
    fail_write();
}

void PackageWriter::fail_write()
{
    for (const auto& stream : streams_)
        if (stream->failure)
            std::rethrow_exception(stream->failure);
    if (target_->system_error)
        file_.fail(target_->system_error);
    fail_.damaged(Detail::PartDamaged);
}

}  // namespace tramonel::xlsx
