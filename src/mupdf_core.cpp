#include "mupdf_core.h"

#include "safe_write.h"
#include "tramonel_error.h"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel::mu {

namespace {

void ignore_message(void*, const char*) {}

thread_local bool name_was_cut = false;

void note_cut_names(void*, const char* message)
{
    if (std::strncmp(message, "name is too long", 16) == 0)
        name_was_cut = true;
}

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

}  // namespace

void throw_caught(fz_context* ctx)
{
    throw Failure(fz_caught(ctx), fz_caught_message(ctx));
}

fz_context* context()
{
    thread_local std::unique_ptr<fz_context, ContextDeleter> ctx = [] {
        // MuPDF's writer allocates and frees zlib's state (about 256 KiB) for
        // every stream it compresses. With glibc's default, each free gave
        // the top of the heap back to the system and the next stream took it
        // again: 20,000 brk calls and a page fault per page for a 5,000-field
        // form, ten times its lock's time. Keep up to 32 MiB of freed heap.
        ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c)
            throw Error("No hay memoria suficiente para iniciar la biblioteca de PDF.");
        fz_set_warning_callback(c, ignore_message, nullptr);
        fz_set_error_callback(c, ignore_message, nullptr);
        return std::unique_ptr<fz_context, ContextDeleter>(c);
    }();
    return ctx.get();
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

LossWatch::LossWatch()
{
    fz_context* ctx = context();
    fz_flush_warnings(ctx);  // MuPDF skips a warning equal to the last one it passed on
    name_was_cut = false;
    fz_set_warning_callback(ctx, note_cut_names, nullptr);
}

LossWatch::~LossWatch()
{
    fz_context* ctx = context();
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, ignore_message, nullptr);
}

void LossWatch::check() const
{
    if (name_was_cut)
        throw Loss("un nombre de más de 127 bytes");
}

void check_unparsed(pdf_document* doc, int num)
{
    if (num <= 0 || num >= call(pdf_xref_len, doc))
        return;  // a reference to a missing object reads as null anywhere
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc, num);
    if (entry && (entry->type == 'n' || entry->type == 'o'))
        throw Loss("el objeto " + std::to_string(num) + ", que no se puede leer");
}

void check_name(pdf_obj* obj)
{
    fz_context* ctx = context();
    if (pdf_is_name(ctx, obj) && pdf_to_name(ctx, obj)[0] == '\0')
        throw Loss("un nombre vacío");
}

void settle_filter_params(pdf_document* doc, pdf_obj* stream)
{
    fz_context* ctx = context();
    pdf_obj* filters = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
    pdf_obj* params = pdf_dict_get(ctx, stream, PDF_NAME(DecodeParms));
    if (!pdf_is_array(ctx, filters) || !params)
        return;
    if (!pdf_is_array(ctx, params)) {
        call(pdf_dict_del, stream, PDF_NAME(DecodeParms));
        return;
    }
    const int wanted = pdf_array_len(ctx, filters);
    if (pdf_array_len(ctx, params) == wanted)
        return;
    Obj shaped(call(pdf_new_array, doc, wanted));
    for (int i = 0; i < wanted; ++i)
        call(pdf_array_push, shaped.get(), i < pdf_array_len(ctx, params) ? pdf_array_get(ctx, params, i) : PDF_NULL);
    call(pdf_dict_put, stream, PDF_NAME(DecodeParms), shaped.get());
}

namespace {

// A stream's /Length becomes the number of bytes it holds. A reference
// becomes the number it names: the writer does the same, but for a length
// that refers to its own stream it nests the stream in itself and recurses
// without end. A length that is no number of bytes the file holds (not a
// number, negative, past its end) becomes the one MuPDF finds by looking for
// "endstream", as readers do: its own reads of the stream size their first
// buffer by /Length and fail on it.
void settle_length(const Document& doc, int num)
{
    fz_context* ctx = context();
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc.get(), num);
    if (!entry || !entry->obj || entry->stm_buf || entry->stm_ofs <= 0 || !doc.bytes())
        return;
    pdf_obj* length = pdf_dict_get(ctx, entry->obj, PDF_NAME(Length));
    pdf_obj* value = pdf_resolve_indirect(ctx, length);
    const int64_t room = static_cast<int64_t>(doc.bytes()->size()) - entry->stm_ofs;
    if (pdf_is_int(ctx, value) && pdf_to_int64(ctx, value) >= 0 && pdf_to_int64(ctx, value) <= room &&
        pdf_to_int64(ctx, value) <= INT_MAX) {
        if (pdf_is_indirect(ctx, length))
            call(pdf_dict_put_int, entry->obj, PDF_NAME(Length), pdf_to_int64(ctx, value));
        return;
    }
    // From a length of 0, MuPDF reads up to "endstream".
    call(pdf_dict_put_int, entry->obj, PDF_NAME(Length), int64_t(0));
    Buffer bytes(call(pdf_load_raw_stream_number, doc.get(), num));
    call(pdf_dict_put_int, entry->obj, PDF_NAME(Length), static_cast<int64_t>(fz_buffer_storage(ctx, bytes.get(), nullptr)));
}

}  // namespace

void check_whole_document(const Document& document)
{
    fz_context* ctx = context();
    pdf_document* doc = document.get();
    std::vector<bool> visited(static_cast<size_t>(call(pdf_xref_len, doc)), false);
    std::vector<pdf_obj*> pending = {pdf_trailer(ctx, doc)};
    while (!pending.empty()) {
        pdf_obj* obj = pending.back();
        pending.pop_back();
        if (pdf_is_indirect(ctx, obj)) {
            const int num = pdf_to_num(ctx, obj);
            if (num <= 0 || static_cast<size_t>(num) >= visited.size() || visited[static_cast<size_t>(num)])
                continue;
            visited[static_cast<size_t>(num)] = true;
            obj = pdf_resolve_indirect(ctx, obj);
            if (!obj) {
                check_unparsed(doc, num);
                continue;
            }
            if (call(pdf_obj_num_is_stream, doc, num)) {
                settle_length(document, num);
                settle_filter_params(doc, obj);
            }
        }
        if (pdf_is_dict(ctx, obj)) {
            for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
                check_name(pdf_dict_get_key(ctx, obj, i));
                pending.push_back(pdf_dict_get_val(ctx, obj, i));
            }
        } else if (pdf_is_array(ctx, obj)) {
            for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
                pending.push_back(pdf_array_get(ctx, obj, i));
        } else {
            check_name(obj);
        }
    }
}

Page load_page(pdf_document* doc, int number)
{
    return Page(call(pdf_load_page, doc, number));
}

Document::Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc) : bytes_(std::move(bytes)), doc_(doc)
{
}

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

// Reads the whole file, naming it in the error when that fails.
std::shared_ptr<FileBytes> read_whole_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw Error(quoted(path) + " no existe.");
        throw Error("No se pudo abrir " + quoted(path) + ": " + describe_errno(err) + ".");
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Error(quoted(path) + " no es un archivo.");
    auto bytes = std::make_shared<FileBytes>();
    bytes->reserve(static_cast<size_t>(st.st_size) + 1);
    for (;;) {
        const ssize_t n = ::read(fd, bytes->data() + bytes->size(), bytes->capacity() - bytes->size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            throw Error("No se pudo leer " + quoted(path) + ": " + describe_errno(err) + ".");
        }
        if (n == 0)
            break;
        bytes->grow_by(static_cast<size_t>(n));
        // The file grew meanwhile: read on into more room.
        if (bytes->size() == bytes->capacity())
            bytes->reserve(bytes->capacity() * 2);
    }
    return bytes;
}

pdf_document* open_from_memory(const FileBytes& bytes)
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
        buffer = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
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

// A file encrypted with RC4 (/V 2) whose /Length is missing or misspelt gets
// MuPDF's 40-bit key, the standard's default, but its writer may have used a
// longer one (most often 128 bits), as some readers assume. When the empty
// user password does not open it, the other lengths are tried; the one that
// opens it is written into the encryption dictionary, so that a saved copy
// says it. Returns whether the document still needs a password.
int needs_password_after_length_guess(fz_context* ctx, pdf_document* doc)
{
    int locked = 1;
    pdf_obj* encrypt = nullptr;
    pdf_crypt* original = nullptr;
    fz_var(locked);
    fz_var(encrypt);
    fz_var(original);
    fz_try(ctx)
    {
        locked = pdf_needs_password(ctx, doc);
        encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
        if (locked && doc->crypt && pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(Filter)), PDF_NAME(Standard)) &&
            pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) == 2 && !pdf_is_int(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(Length)))) {
            original = doc->crypt;
            doc->crypt = nullptr;
            for (int bits = 128; bits > 40 && locked; bits -= 8) {
                pdf_dict_put_int(ctx, encrypt, PDF_NAME(Length), bits);
                pdf_drop_crypt(ctx, doc->crypt);
                doc->crypt = nullptr;
                doc->crypt = pdf_new_crypt(ctx, encrypt, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID)));
                locked = !pdf_authenticate_password(ctx, doc, "");
            }
            if (locked) {
                pdf_dict_del(ctx, encrypt, PDF_NAME(Length));
                pdf_drop_crypt(ctx, doc->crypt);
                doc->crypt = original;
            } else {
                pdf_drop_crypt(ctx, original);
            }
            original = nullptr;
        }
    }
    fz_catch(ctx)
    {
        if (original) {
            pdf_drop_crypt(ctx, doc->crypt);
            doc->crypt = original;
        }
        locked = 1;
    }
    return locked;
}

}  // namespace

Document open_document(const std::string& path)
{
    std::shared_ptr<const FileBytes> bytes = read_whole_file(path);
    pdf_document* raw = nullptr;
    try {
        raw = open_from_memory(*bytes);
    } catch (const Failure&) {
        throw Error(quoted(path) + " no es un PDF válido o está dañado.");
    }
    Document doc(std::move(bytes), raw);

    if (needs_password_after_length_guess(context(), doc.get()))
        throw Error(quoted(path) + " está protegido con contraseña.");

    try {
        doc.pages_ = page_objects(doc.get());
    } catch (const Failure&) {
        throw Error(quoted(path) + " está dañado: no se pueden leer sus páginas.");
    }
    if (doc.pages_.empty())
        throw Error(quoted(path) + " no contiene ninguna página.");
    return doc;
}

Buffer raw_stream(const Document& doc, int num)
{
    fz_context* ctx = context();
    const FileBytes* file = doc.bytes().get();
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc.get(), num);
    if (file && !doc.get()->crypt && entry && !entry->stm_buf && entry->stm_ofs > 0) {
        pdf_obj* length = pdf_dict_get(ctx, entry->obj, PDF_NAME(Length));
        const int64_t start = entry->stm_ofs;
        const int64_t size = pdf_is_int(ctx, length) ? pdf_to_int64(ctx, length) : -1;
        // MuPDF reads /Length bytes, then goes on up to "endstream" when the
        // length was wrong: the bytes are shared only where it is right.
        if (size >= 0 && start <= static_cast<int64_t>(file->size()) && size <= static_cast<int64_t>(file->size()) - start) {
            std::string_view rest(file->data() + start + size, file->size() - static_cast<size_t>(start + size));
            if (rest.starts_with("\r\n"))
                rest.remove_prefix(2);
            else if (rest.starts_with("\n") || rest.starts_with("\r"))
                rest.remove_prefix(1);
            if (rest.starts_with("endstream")) {
                const auto* data = reinterpret_cast<const unsigned char*>(file->data() + start);
                return Buffer(call(fz_new_buffer_from_shared_data, data, static_cast<size_t>(size)));
            }
        }
    }
    settle_length(doc, num);
    return Buffer(call(pdf_load_raw_stream_number, doc.get(), num));
}

Buffer built_stream(pdf_document* doc, int num)
{
    return Buffer(call(pdf_load_raw_stream_number, doc, num));
}

Document create_document()
{
    fz_context* ctx = context();
    pdf_document* raw = nullptr;
    fz_var(raw);
    fz_try(ctx) raw = pdf_create_document(ctx);
    fz_catch(ctx) throw_caught(ctx);
    return Document(raw);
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

namespace {

// The leaves of the page tree under the catalog, by /Kids alone. `odd` is
// set when the tree loops, shares a node or nests past any real document.
std::vector<pdf_obj*> walk_page_tree(pdf_document* doc, bool& odd)
{
    fz_context* ctx = context();
    std::vector<pdf_obj*> pages;
    std::unordered_set<int> visited;
    std::vector<std::pair<pdf_obj*, int>> stack = {{pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"), 0}};
    odd = false;
    while (!stack.empty() && !odd) {
        auto [node, next] = stack.back();
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        if (next >= pdf_array_len(ctx, kids)) {
            stack.pop_back();
            continue;
        }
        stack.back().second = next + 1;
        pdf_obj* kid = pdf_array_get(ctx, kids, next);
        const int num = pdf_to_num(ctx, kid);
        if (!num || !visited.insert(num).second || stack.size() > 64)
            odd = true;
        else if (pdf_dict_get(ctx, kid, PDF_NAME(Kids)))
            stack.push_back({kid, 0});
        else if (pdf_is_dict(ctx, kid))
            pages.push_back(kid);
    }
    return pages;
}

// Every object of the file whose /Type is /Page, in the order they lie in the file.
std::vector<pdf_obj*> scan_page_objects(pdf_document* doc)
{
    fz_context* ctx = context();
    std::vector<std::pair<std::pair<int64_t, int>, int>> found;  // (place in the file, number)
    const int count = call(pdf_xref_len, doc);
    for (int num = 1; num < count; ++num) {
        const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc, num);
        if (!entry || (entry->type != 'n' && entry->type != 'o'))
            continue;
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        pdf_obj* obj = pdf_resolve_indirect(ctx, ref.get());
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page)))
            continue;
        // An object inside an object stream lies where that stream does, at its index.
        int64_t place = entry->ofs;
        if (entry->type == 'o') {
            const pdf_xref_entry* holder = call(pdf_get_xref_entry, doc, static_cast<int>(entry->ofs));
            place = holder ? holder->ofs : 0;
        }
        found.push_back({{place, entry->type == 'o' ? entry->gen : 0}, num});
    }
    std::sort(found.begin(), found.end());
    std::vector<pdf_obj*> pages;
    for (const auto& [place, num] : found) {
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        pages.push_back(pdf_resolve_indirect(ctx, ref.get()));
    }
    return pages;
}

}  // namespace

std::vector<pdf_obj*> page_objects(pdf_document* doc)
{
    bool odd = false;
    std::vector<pdf_obj*> pages = walk_page_tree(doc, odd);
    if (odd) {
        pages.clear();
        for (int i = 0, n = count_pages(doc); i < n; ++i)
            pages.push_back(call(pdf_lookup_page_obj, doc, i));
    }
    if (pages.empty())
        pages = scan_page_objects(doc);
    return pages;
}

namespace {

// A reference to `page`, an object of `doc` (a page found in a /Kids array
// may be a reference or, against the rules, a dictionary written in place).
Obj reference_to(pdf_document* doc, pdf_obj* page)
{
    fz_context* ctx = context();
    if (pdf_is_indirect(ctx, page))
        return Obj(pdf_keep_obj(ctx, page));
    Obj ref(call(pdf_new_indirect, doc, pdf_obj_parent_num(ctx, page), 0));
    if (pdf_resolve_indirect(ctx, ref.get()) == page)
        return ref;
    return Obj(call(pdf_add_object, doc, page));
}

bool lookup_finds(const Document& doc)
{
    fz_context* ctx = context();
    const std::vector<pdf_obj*>& pages = doc.pages();
    try {
        if (count_pages(doc.get()) != static_cast<int>(pages.size()))
            return false;
        for (size_t i = 0; i < pages.size(); ++i)
            // The lookup gives the tree's reference to the page, not the page itself.
            if (pdf_resolve_indirect(ctx, call(pdf_lookup_page_obj, doc.get(), static_cast<int>(i))) !=
                pdf_resolve_indirect(ctx, pages[i]))
                return false;
    } catch (const Failure&) {
        return false;
    }
    return true;
}

}  // namespace

bool repair_page_tree(const Document& doc)
{
    if (lookup_finds(doc))
        return false;
    fz_context* ctx = context();
    pdf_document* d = doc.get();
    std::vector<Obj> refs;
    for (pdf_obj* page : doc.pages()) {
        pdf_obj* dict = pdf_resolve_indirect(ctx, page);
        for (pdf_obj* key : inheritable_page_keys())
            if (!pdf_dict_get(ctx, dict, key))
                if (pdf_obj* inherited = call(pdf_dict_get_inheritable, dict, key))
                    call(pdf_dict_put, dict, key, inherited);
        refs.push_back(reference_to(d, page));
    }
    Obj tree(call(pdf_add_new_dict, d, 3));
    Obj kids(call(pdf_new_array, d, static_cast<int>(refs.size())));
    for (const Obj& ref : refs) {
        call(pdf_dict_put, pdf_resolve_indirect(ctx, ref.get()), PDF_NAME(Parent), tree.get());
        call(pdf_array_push, kids.get(), ref.get());
    }
    call(pdf_dict_put, tree.get(), PDF_NAME(Type), PDF_NAME(Pages));
    call(pdf_dict_put, tree.get(), PDF_NAME(Kids), kids.get());
    call(pdf_dict_put_int, tree.get(), PDF_NAME(Count), static_cast<int64_t>(refs.size()));
    call(pdf_dict_put, pdf_dict_get(ctx, pdf_trailer(ctx, d), PDF_NAME(Root)), PDF_NAME(Pages), tree.get());
    return true;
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
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(sink->fd, p, n, static_cast<off_t>(sink->position));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            sink->error = errno;
            fz_throw(ctx, FZ_ERROR_GENERIC, "write failed");
        }
        p += w;
        n -= static_cast<size_t>(w);
        sink->position += w;
    }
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

namespace {

void save_through(pdf_document* doc, const std::string& output, const pdf_write_options& options, std::string_view prefix)
{
    AtomicFile out(output);
    int err = 0;
    try {
        write_document(doc, out.fd(), options, err, prefix);
    } catch (const Failure&) {
        if (err)
            out.fail(err);
        throw Error("No se pudo guardar " + quoted(output) + ": error de la biblioteca de PDF.");
    }
    out.commit();
}

}  // namespace

void save_document(pdf_document* doc, const std::string& output)
{
    save_through(doc, output, compact_write_options(), {});
}

bool can_save_incrementally(pdf_document* doc)
{
    return call(pdf_can_be_saved_incrementally, doc) != 0;
}

void save_incremental(const Document& doc, const std::string& output)
{
    if (!doc.bytes())
        throw std::logic_error("save_incremental: a document read from a file");
    std::string_view original(doc.bytes()->data(), doc.bytes()->size());
    // The update starts on a line of its own.
    const bool ends_line = !original.empty() && (original.back() == '\n' || original.back() == '\r');
    std::string prefix;
    if (!ends_line) {
        prefix.reserve(original.size() + 1);
        prefix.append(original).push_back('\n');
        original = prefix;
    }
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = 1;
    save_through(doc.get(), output, options, original);
}

pdf_write_options compact_write_options()
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    opts.do_compress_images = 1;
    opts.do_compress_fonts = 1;
    opts.do_garbage = 1;
    return opts;
}

}  // namespace tramonel::mu
