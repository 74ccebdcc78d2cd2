#include "mupdf_core.h"

#include "safe_write.h"  // write_at: the base layer's positioned write

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel::mu {

namespace {

void ignore_message(void*, const char*) {}

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

// The hash of an AES-256 password (ISO 32000-2, algorithm 2.B for /R 6; a
// plain SHA-256 for the deprecated /R 5): `password`, an 8-byte `salt` and,
// for the owner password, the 48 bytes of /U. Only C calls that never throw.
void password_hash(int revision, const unsigned char* password, size_t length, const unsigned char* salt,
                   const unsigned char* udata, unsigned char out[32])
{
    unsigned char k[64];
    fz_sha256 sha256;
    fz_sha256_init(&sha256);
    fz_sha256_update(&sha256, password, length);
    fz_sha256_update(&sha256, salt, 8);
    if (udata)
        fz_sha256_update(&sha256, udata, 48);
    fz_sha256_final(&sha256, k);
    size_t k_length = 32;
    if (revision == 6) {
        // Room for 64 repetitions of the longest sequence (a hash of 64 bytes).
        const size_t longest = length + 64 + (udata ? 48 : 0);
        std::vector<unsigned char> k1(longest * 64), e(longest * 64);
        for (int round = 0;; ++round) {
            const size_t sequence = length + k_length + (udata ? 48 : 0);
            for (size_t i = 0; i < 64; ++i) {
                unsigned char* at = k1.data() + i * sequence;
                std::memcpy(at, password, length);
                std::memcpy(at + length, k, k_length);
                if (udata)
                    std::memcpy(at + length + k_length, udata, 48);
            }
            const size_t total = sequence * 64;
            fz_aes aes;
            unsigned char iv[16];
            std::memcpy(iv, k + 16, 16);
            fz_aes_setkey_enc(&aes, k, 128);
            fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, total, iv, k1.data(), e.data());
            unsigned sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += e[static_cast<size_t>(i)];
            switch (sum % 3) {
            case 0: {
                fz_sha256 h;
                fz_sha256_init(&h);
                fz_sha256_update(&h, e.data(), total);
                fz_sha256_final(&h, k);
                k_length = 32;
                break;
            }
            case 1: {
                fz_sha384 h;
                fz_sha384_init(&h);
                fz_sha384_update(&h, e.data(), total);
                fz_sha384_final(&h, k);
                k_length = 48;
                break;
            }
            default: {
                fz_sha512 h;
                fz_sha512_init(&h);
                fz_sha512_update(&h, e.data(), total);
                fz_sha512_final(&h, k);
                k_length = 64;
            }
            }
            if (round >= 63 && e[total - 1] <= round - 31)
                break;
        }
    }
    std::memcpy(out, k, 32);
}

// The user entries (/U, /UE) under which the empty password opens an
// AES-256 file (/V 5) whose owner password is empty, or nothing when it is
// not. MuPDF 1.21 does not recognise the empty owner password, though qpdf
// and poppler do: the file key is taken from /OE with it, and /U and /UE are
// made for it with the file's own salts. Only bare accessors and C calls
// that never throw: called outside any fz_try.
std::optional<std::pair<std::string, std::string>> empty_owner_user_entries(fz_context* ctx, pdf_obj* encrypt)
{
    const int revision = pdf_dict_get_int(ctx, encrypt, PDF_NAME(R));
    pdf_obj* o = pdf_dict_get(ctx, encrypt, PDF_NAME(O));
    pdf_obj* u = pdf_dict_get(ctx, encrypt, PDF_NAME(U));
    pdf_obj* oe = pdf_dict_get(ctx, encrypt, PDF_NAME(OE));
    if (pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) != 5 || (revision != 5 && revision != 6) || pdf_to_str_len(ctx, o) < 48 ||
        pdf_to_str_len(ctx, u) < 48 || pdf_to_str_len(ctx, oe) < 32)
        return std::nullopt;
    const auto* owner = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, o));
    const auto* user = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, u));
    const unsigned char empty[1] = {0};
    unsigned char hash[32];
    password_hash(revision, empty, 0, owner + 32, user, hash);
    if (std::memcmp(hash, owner, 32) != 0)
        return std::nullopt;
    // The file key: /OE decrypted with the hash under the owner key salt.
    unsigned char key[32], iv[16] = {}, file_key[32];
    password_hash(revision, empty, 0, owner + 40, user, key);
    fz_aes aes;
    fz_aes_setkey_dec(&aes, key, 256);
    fz_aes_crypt_cbc(&aes, FZ_AES_DECRYPT, 32, iv, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, oe)), file_key);
    // The user entries for the empty password, with the file's own salts.
    unsigned char new_u[48], new_ue[32];
    password_hash(revision, empty, 0, user + 32, nullptr, new_u);
    std::memcpy(new_u + 32, user + 32, 16);
    password_hash(revision, empty, 0, user + 40, nullptr, key);
    std::memset(iv, 0, sizeof iv);
    fz_aes_setkey_enc(&aes, key, 256);
    fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, 32, iv, file_key, new_ue);
    return std::make_pair(std::string(reinterpret_cast<const char*>(new_u), 48), std::string(reinterpret_cast<const char*>(new_ue), 32));
}

// Makes the decryption of `doc` from the encryption dictionary `dict` and
// tries the empty password with it: kept when it opens the document, else
// the decryption it had is given back. Returns whether the document still
// needs a password.
int try_decryption(fz_context* ctx, pdf_document* doc, pdf_obj* dict)
{
    int locked = 1;
    pdf_crypt* original = doc->crypt;
    pdf_crypt* tried = nullptr;
    fz_var(locked);
    fz_var(tried);
    fz_try(ctx)
    {
        tried = pdf_new_crypt(ctx, dict, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)));
        doc->crypt = tried;
        locked = !pdf_authenticate_password(ctx, doc, "");
    }
    fz_catch(ctx)
    {
        locked = 1;
    }
    doc->crypt = locked ? original : tried;
    if (pdf_crypt* unused = locked ? tried : original)
        pdf_drop_crypt(ctx, unused);
    return locked;
}

// Opens `doc` with the empty password under the user entries `u` and `ue`,
// put in a copy of its encryption dictionary (the file's own dictionary,
// which a save writes, is not changed). Returns whether the document still
// needs a password.
int open_with_user_entries(fz_context* ctx, pdf_document* doc, const char* u, const char* ue)
{
    int locked = 1;
    pdf_obj* copy = nullptr;
    fz_var(locked);
    fz_var(copy);
    fz_try(ctx)
    {
        copy = pdf_copy_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)));
        pdf_dict_put_string(ctx, copy, PDF_NAME(U), u, 48);
        pdf_dict_put_string(ctx, copy, PDF_NAME(UE), ue, 32);
        locked = try_decryption(ctx, doc, copy);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, copy);
    }
    fz_catch(ctx)
    {
        locked = 1;
    }
    return locked;
}

}  // namespace

void throw_caught(fz_context* ctx)
{
    throw Failure(fz_caught(ctx), fz_caught_message(ctx));
}

constinit thread_local fz_context* detail::thread_context = nullptr;

fz_context* detail::make_context()
{
    // Owned here, dropped when the thread ends.
    thread_local std::unique_ptr<fz_context, ContextDeleter> owned = [] {
        // MuPDF's writer allocates and frees zlib's state (about 256 KiB) for
        // every stream it compresses. With glibc's default, each free gave
        // the top of the heap back to the system and the next stream took it
        // again: 20,000 brk calls and a page fault per page for a 5,000-field
        // form, ten times its lock's time. Keep up to 32 MiB of freed heap.
        ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
        // Small blocks freed go back to the heap at once, rather than wait
        // in glibc's fast bins: freeing a document of tens of thousands of
        // objects otherwise went through them all a second time, each time
        // a large block was freed (a tenth of a dense file's merge).
        ::mallopt(M_MXFAST, 0);
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c)
            throw std::bad_alloc();
        fz_set_warning_callback(c, ignore_message, nullptr);
        fz_set_error_callback(c, ignore_message, nullptr);
        return std::unique_ptr<fz_context, ContextDeleter>(c);
    }();
    thread_context = owned.get();
    return thread_context;
}

void DocumentDeleter::operator()(pdf_document* doc) const noexcept
{
    pdf_drop_document(context(), doc);  // never throws
}

void ObjDeleter::operator()(pdf_obj* obj) const noexcept
{
    pdf_drop_obj(context(), obj);
}

void BufferDeleter::operator()(fz_buffer* buf) const noexcept
{
    fz_drop_buffer(context(), buf);
}

void PageDeleter::operator()(pdf_page* page) const noexcept
{
    if (page)
        fz_drop_page(context(), &page->super);
}

Page load_page(pdf_document* doc, int number)
{
    return Page(call(pdf_load_page, doc, number));
}

Obj new_array_of(pdf_document* doc, std::span<pdf_obj* const> values)
{
    fz_context* ctx = context();
    pdf_obj* array = nullptr;
    fz_var(array);
    fz_try(ctx)
    {
        array = pdf_new_array(ctx, doc, static_cast<int>(values.size()));
        for (pdf_obj* value : values)
            pdf_array_push(ctx, array, value);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, array);
        throw_caught(ctx);
    }
    return Obj(array);
}

Obj new_dict_of(pdf_document* doc, std::span<pdf_obj* const> keys, std::span<pdf_obj* const> values)
{
    fz_context* ctx = context();
    pdf_obj* dict = nullptr;
    fz_var(dict);
    fz_try(ctx)
    {
        dict = pdf_new_dict(ctx, doc, static_cast<int>(keys.size()));
        for (size_t i = 0; i < keys.size(); ++i)
            pdf_dict_put(ctx, dict, keys[i], values[i]);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, dict);
        throw_caught(ctx);
    }
    return Obj(dict);
}

Buffer deflated(std::string_view data)
{
    fz_context* ctx = context();
    size_t size = 0;
    unsigned char* bytes = call(fz_new_deflated_data, &size, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                FZ_DEFLATE_DEFAULT);
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_try(ctx) buffer = fz_new_buffer_from_data(ctx, bytes, size);  // takes the bytes
    fz_catch(ctx)
    {
        fz_free(ctx, bytes);
        throw_caught(ctx);
    }
    return Buffer(buffer);
}

int count_pages(pdf_document* doc)
{
    fz_context* ctx = context();
    int n = 0;
    fz_var(n);
    fz_try(ctx) n = pdf_count_pages(ctx, doc);
    fz_catch(ctx) throw_caught(ctx);
    return n;
}

pdf_document* open_from_memory(const char* data, size_t size)
{
    fz_context* ctx = context();
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(data), size);
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) throw_caught(ctx);
    return doc;
}

bool needs_password(pdf_document* doc)
{
    fz_context* ctx = context();
    if (!call(pdf_needs_password, doc))
        return false;
    const auto entries = empty_owner_user_entries(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)));
    return !entries || open_with_user_entries(ctx, doc, entries->first.data(), entries->second.data()) != 0;
}

namespace {

// fz_output over a file descriptor we own, remembering why a write failed.
struct FdSink {
    int fd;
    int error;
    int64_t position;  // where the next byte goes: writes do not move the descriptor's offset
};

void sink_write(fz_context* ctx, void* opaque, const void* data, size_t n)
{
    auto* sink = static_cast<FdSink*>(opaque);
    if (const int err = write_at(sink->fd, data, n, static_cast<uint64_t>(sink->position))) {
        sink->error = err;
        fz_throw(ctx, FZ_ERROR_GENERIC, "write failed");
    }
    sink->position += static_cast<int64_t>(n);
}

int64_t sink_tell(fz_context*, void* opaque)
{
    return static_cast<FdSink*>(opaque)->position;
}

void sink_seek(fz_context* ctx, void* opaque, int64_t off, int whence)
{
    auto* sink = static_cast<FdSink*>(opaque);
    struct stat st {};
    if (whence == SEEK_END && ::fstat(sink->fd, &st) != 0) {
        sink->error = errno;
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek failed");
    }
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? sink->position : static_cast<int64_t>(st.st_size);
    if (base + off < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek failed");
    sink->position = base + off;
}

void sink_truncate(fz_context* ctx, void* opaque)
{
    auto* sink = static_cast<FdSink*>(opaque);
    if (::ftruncate(sink->fd, static_cast<off_t>(sink->position)) != 0) {
        sink->error = errno;
        fz_throw(ctx, FZ_ERROR_GENERIC, "truncate failed");
    }
}

// What has been written, read back (an incremental save reads the file it
// appends to), with reads at positions of their own.
struct SinkReader {
    int fd;
    int64_t position;
    unsigned char buffer[1 << 14];
};

int reader_next(fz_context* ctx, fz_stream* stm, size_t)
{
    auto* reader = static_cast<SinkReader*>(stm->state);
    ssize_t n = 0;
    do
        n = ::pread(reader->fd, reader->buffer, sizeof reader->buffer, static_cast<off_t>(reader->position));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the output back");
    stm->rp = reader->buffer;
    stm->wp = reader->buffer + n;
    reader->position += n;
    stm->pos = reader->position;
    return n > 0 ? *stm->rp++ : EOF;
}

void reader_seek(fz_context*, fz_stream* stm, int64_t offset, int whence)
{
    auto* reader = static_cast<SinkReader*>(stm->state);
    struct stat st {};
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? stm->pos - (stm->wp - stm->rp)
                                              : (::fstat(reader->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0);
    reader->position = std::max<int64_t>(0, base + offset);
    stm->pos = reader->position;
    stm->rp = stm->wp = reader->buffer;
}

void reader_drop(fz_context* ctx, void* state)
{
    fz_free(ctx, state);
}

fz_stream* sink_as_stream(fz_context* ctx, void* opaque)
{
    auto* reader = static_cast<SinkReader*>(fz_malloc(ctx, sizeof(SinkReader)));
    reader->fd = static_cast<FdSink*>(opaque)->fd;
    reader->position = 0;
    fz_stream* stm = fz_new_stream(ctx, reader, reader_next, reader_drop);
    stm->seek = reader_seek;
    return stm;
}

}  // namespace

void write_document(pdf_document* doc, int fd, const pdf_write_options& options, int& errno_out, std::string_view prefix)
{
    fz_context* ctx = context();
    FdSink sink{fd, 0, 0};
    fz_output* out = nullptr;
    fz_var(out);
    int failed = 0;
    fz_try(ctx)
    {
        out = fz_new_output(ctx, 1 << 16, &sink, sink_write, nullptr, nullptr);
        out->seek = sink_seek;
        out->tell = sink_tell;
        out->as_stream = sink_as_stream;
        out->truncate = sink_truncate;
        fz_write_data(ctx, out, prefix.data(), prefix.size());
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) failed = 1;
    errno_out = sink.error;
    if (failed)
        throw_caught(ctx);
}

XrefEntry xref_entry(pdf_document* doc, int num)
{
    // One error boundary for both calls: the objects' table is read several
    // times for every object copied.
    fz_context* ctx = context();
    const pdf_xref_entry* entry = nullptr;
    fz_var(entry);
    fz_try(ctx)
    {
        if (num > 0 && num < pdf_xref_len(ctx, doc))
            entry = pdf_get_xref_entry(ctx, doc, num);
    }
    fz_catch(ctx) throw_caught(ctx);
    if (!entry)
        return {};
    return {entry->type, entry->ofs, entry->gen, entry->stm_ofs, entry->obj, entry->stm_buf != nullptr};
}

bool is_encrypted(pdf_document* doc)
{
    return doc->crypt != nullptr;
}

void decrypt_object(pdf_document* doc, pdf_obj* obj, int num, int gen)
{
    if (doc->crypt)
        call(pdf_crypt_obj, doc->crypt, obj, num, gen);
}

bool table_rebuilt(pdf_document* doc)
{
    return doc->repair_attempted;
}

bool has_redactions(pdf_document* doc)
{
    return doc->redacted;
}

PageNumbers::PageNumbers(const std::vector<pdf_obj*>& pages)
{
    fz_context* ctx = context();
    numbers_.reserve(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        numbers_.push_back({static_cast<int>(i), pdf_to_num(ctx, pages[i])});
    std::stable_sort(numbers_.begin(), numbers_.end(), [](const auto& a, const auto& b) { return a.object < b.object; });
    numbers_.erase(std::unique(numbers_.begin(), numbers_.end(), [](const auto& a, const auto& b) { return a.object == b.object; }),
                   numbers_.end());
}

LentPageNumbers::LentPageNumbers(pdf_document* doc, const PageNumbers& numbers) : doc_(doc)
{
    if (numbers.numbers_.empty() || doc->rev_page_map || doc->fwd_page_map || doc->page_map_nesting)
        return;
    // Read only by MuPDF's look-up of a page's number, never freed by it:
    // it frees its maps when the last of its own page maps is dropped, and
    // none is made while this lives.
    lent_ = const_cast<pdf_rev_page_map*>(numbers.numbers_.data());
    doc->rev_page_map = lent_;
    doc->map_page_count = static_cast<int>(numbers.numbers_.size());
}

LentPageNumbers::~LentPageNumbers()
{
    // Taken back only while MuPDF holds it: a map MuPDF made meanwhile is its own.
    if (!lent_ || doc_->rev_page_map != lent_)
        return;
    doc_->rev_page_map = nullptr;
    doc_->map_page_count = 0;
}

void change_in_place(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_xref_entry* entries = nullptr;
    int count = 0;
    fz_var(entries);
    fz_var(count);
    fz_try(ctx)
    {
        // The newest entry of each object, holding what it holds: the
        // sections dropped below give theirs back.
        const int len = pdf_xref_len(ctx, doc);
        entries = static_cast<pdf_xref_entry*>(fz_calloc(ctx, static_cast<size_t>(len), sizeof(pdf_xref_entry)));
        for (; count < len; ++count) {
            pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, count);
            if (!entry)
                continue;
            entries[count] = *entry;
            entries[count].obj = pdf_keep_obj(ctx, entry->obj);
            entries[count].stm_buf = fz_keep_buffer(ctx, entry->stm_buf);
        }
        pdf_replace_xref(ctx, doc, entries, len);
        entries = nullptr;
        doc->disallow_new_increments = 1;
    }
    fz_catch(ctx)
    {
        for (int i = 0; entries && i < count; ++i) {
            pdf_drop_obj(ctx, entries[i].obj);
            fz_drop_buffer(ctx, entries[i].stm_buf);
        }
        fz_free(ctx, entries);
        throw_caught(ctx);
    }
}

void load_from_object_stream(pdf_document* doc, int num, std::string_view text)
{
    fz_context* ctx = context();
    fz_stream* stream = nullptr;
    pdf_obj* obj = nullptr;
    fz_var(stream);
    fz_var(obj);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        obj = pdf_parse_stm_obj(ctx, doc, stream, &doc->lexbuf.base);
        // The entry is looked up once the object is parsed, as MuPDF does: parsing may move it.
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (entry->type == 'o' && !entry->obj) {
            pdf_set_obj_parent(ctx, obj, num);
            entry->obj = obj;
            obj = nullptr;
            fz_drop_buffer(ctx, entry->stm_buf);
            entry->stm_buf = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) throw_caught(ctx);
}

namespace {

// The newest entry of object `num` in `doc`'s table, as pdf_get_xref_entry
// finds it (null for none), and whether it was read from the file (not in
// a section of changes made in memory).
struct NewestEntry {
    pdf_xref_entry* entry = nullptr;
    bool from_file = false;
};

NewestEntry newest_entry(pdf_document* doc, int num)
{
    for (int section = 0; section < doc->num_xref_sections; ++section) {
        const pdf_xref& xref = doc->xref_sections[section];
        if (num <= 0 || num >= xref.num_objects)
            continue;
        for (pdf_xref_subsec* sub = xref.subsec; sub; sub = sub->next)
            if (num >= sub->start && num < sub->start + sub->len && sub->table[num - sub->start].type)
                return {&sub->table[num - sub->start], section >= doc->num_incremental_sections};
    }
    return {};
}

}  // namespace

void ObjectUnloader::unload(std::span<const int> nums)
{
    // Only a table read from the file, looked up as pdf_get_xref_entry does.
    if (doc_->repair_attempted || doc_->xref_base != 0 || doc_->local_xref || doc_->journal)
        return;
    fz_context* ctx = context();
    for (const int num : nums) {
        const auto [entry, from_file] = newest_entry(doc_, num);
        if (!entry || !from_file || (entry->type != 'n' && entry->type != 'o') || !entry->obj || entry->stm_buf ||
            pdf_obj_refs(ctx, entry->obj) != 1)
            continue;
        if (entry->type == 'o') {
            const int stream = static_cast<int>(entry->ofs);
            if (read_again_.contains(stream))
                continue;
            // An object of this stream let go earlier and loaded again: the stream was read again.
            if (const auto earlier = let_go_.find(stream); earlier != let_go_.end()) {
                const pdf_xref_entry* other = newest_entry(doc_, earlier->second).entry;
                if (other && other->obj) {
                    read_again_.insert(stream);
                    continue;
                }
            }
            let_go_[stream] = num;
        }
        pdf_drop_obj(ctx, entry->obj);
        entry->obj = nullptr;
    }
}

bool opens_with(pdf_document* doc, pdf_obj* dict)
{
    return try_decryption(context(), doc, dict) == 0;
}

}  // namespace tramonel::mu
