#pragma once

// Thin RAII layer over MuPDF (1.21, as Debian ships it). MuPDF reports errors
// with setjmp/longjmp, and an error raised outside any fz_try ends the
// process. The rule for the code over this layer:
//
// * Every MuPDF call that may raise goes through mu::call (or a wrapper
//   here), which makes the call inside fz_try, builds no C++ object there,
//   and turns a caught error into a C++ exception after the jump.
//
// * Only these read-only accessors may be called bare:
//     pdf_is_dict, pdf_is_array, pdf_is_name, pdf_is_string, pdf_is_int,
//     pdf_is_indirect, pdf_to_num, pdf_to_int, pdf_to_int64, pdf_to_bool, pdf_to_name,
//     pdf_to_str_buf, pdf_to_str_len,
//     pdf_name_eq, pdf_obj_parent_num, pdf_trailer,
//     pdf_dict_get, pdf_dict_gets, pdf_dict_getp (constant paths only: a
//     path of 256 bytes or more raises), pdf_dict_len, pdf_dict_get_key,
//     pdf_dict_get_val, pdf_array_len, pdf_array_get, pdf_resolve_indirect,
//     pdf_keep_obj, pdf_drop_obj, pdf_first_widget, pdf_next_widget,
//     pdf_annot_obj, fz_buffer_storage.
//   None of them allocates or throws itself. Those that follow a reference
//   do it through pdf_resolve_indirect, which catches every error of loading
//   the object (it cannot be parsed, the file is cut short, memory runs out)
//   and returns null with a warning. It lets two codes through: TRYLATER,
//   raised only for files still arriving over a progressive stream (ours are
//   read whole before they are opened), and REPAIRED, raised only between
//   fz_start_throw_on_repair and fz_end_throw_on_repair, which MuPDF uses
//   inside pdf_update_appearance alone (reached through pdf_update_widget,
//   which we call through mu::call). A lazy load that makes MuPDF rebuild
//   the cross-reference table keeps the objects loaded before the repair
//   alive (as saved sections) until the document is dropped, so pointers
//   borrowed from those accessors stay valid; a repair happens at most once
//   per document.
//   Comparisons (pdf_objcmp, pdf_objcmp_resolve, pdf_array_contains) are not
//   on the list: on dictionaries they look up cross-reference entries and
//   may load streams, which raises.
//
// * A document belongs to the thread whose context opened it: context() is
//   per thread, and a document must only ever be used with that context.
//
// Nothing outside the core sources sees a MuPDF pointer.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tramonel::mu {

// An error raised inside MuPDF: its code and its own (English) text.
class Failure : public std::runtime_error {
public:
    Failure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Content the library would not carry into a saved file as it was: an object
// it cannot parse (it would be saved as null), a name longer than 127 bytes
// (the parser cuts it), an empty name (the writer fuses it with the token
// after it). what() is a Spanish phrase naming which.
class Loss : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// While it lives, notes the names MuPDF cuts as it parses this thread's
// documents (its warning "name is too long"). Its other warnings (a rebuilt
// cross-reference table, a reference to a missing object) change nothing
// that is drawn, and pass.
class LossWatch {
public:
    LossWatch();
    ~LossWatch();
    LossWatch(const LossWatch&) = delete;
    LossWatch& operator=(const LossWatch&) = delete;

    // Throws Loss when a name was cut since the watch began.
    void check() const;
};

// Throws Loss when object `num` of `doc` is in use but could not be parsed
// (pdf_resolve_indirect gave null for it).
void check_unparsed(pdf_document* doc, int num);

// Throws Loss when `obj` is an empty name.
void check_name(pdf_obj* obj);

// Gives a stream dictionary of `doc` the /DecodeParms readers take from it:
// beside an array of filters, an array of parameters just as long (a missing
// entry means defaults), or none at all where it was not an array. The writer strips a leading ASCIIHexDecode from both arrays
// together and fails on a shorter parameter array.
void settle_filter_params(pdf_document* doc, pdf_obj* stream);

class Document;

// Walks everything reachable from the trailer, as a full save writes it, and
// throws Loss at the first object that would not survive the save. Makes
// each stream's /Length the number of bytes it holds, and its filter
// parameters the shape of its filters, on the way.
void check_whole_document(const Document& doc);

// Turns the error just caught by fz_catch into a Failure. Call it only from
// inside an fz_catch block.
[[noreturn]] void throw_caught(fz_context* ctx);

// The calling thread's MuPDF context. Warnings and error prints are silenced;
// errors still reach us as exceptions.
fz_context* context();

struct DocumentDeleter {
    void operator()(pdf_document* doc) const noexcept;
};
using DocumentPtr = std::unique_ptr<pdf_document, DocumentDeleter>;

struct BufferDeleter {
    void operator()(fz_buffer* buf) const noexcept;
};
using Buffer = std::unique_ptr<fz_buffer, BufferDeleter>;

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

// An open PDF. A document read from a file keeps the file's bytes in memory
// (one read instead of MuPDF's many small reads and seeks); they are released
// with the document and with the last stream buffer that points into them.
class Document {
public:
    Document() = default;
    explicit Document(pdf_document* doc) : doc_(doc) {}
    Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc);

    pdf_document* get() const noexcept { return doc_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(doc_); }
    const std::shared_ptr<const FileBytes>& bytes() const noexcept { return bytes_; }
    // Its page objects in order, as page_objects() found them when it was opened.
    const std::vector<pdf_obj*>& pages() const noexcept { return pages_; }

private:
    friend Document open_document(const std::string& path);

    std::shared_ptr<const FileBytes> bytes_;  // declared first: outlives doc_
    DocumentPtr doc_;
    std::vector<pdf_obj*> pages_;
};

// The stored (still encoded) bytes of stream object `num` of `doc`. When
// they lie whole and unencrypted in the file as read, as in any sound file,
// the buffer points into doc.bytes(), which must outlive it; otherwise MuPDF
// reads them into a buffer of their own, up to "endstream" where /Length is
// wrong, as readers do.
Buffer raw_stream(const Document& doc, int num);

// The stored bytes of stream object `num` of a document built here (the
// merged one): streams we made ourselves, which need none of the repairs.
Buffer built_stream(pdf_document* doc, int num);

// Opens an existing PDF for reading. Throws tramonel::Error with a Spanish
// sentence naming the file when it is missing, unreadable, not a PDF,
// damaged, protected by a password, or has no pages.
Document open_document(const std::string& path);

// Calls one MuPDF function that may raise an error, with the thread's
// context first, and turns its error into a Failure:
//   mu::call(pdf_dict_put_int, obj, PDF_NAME(Ff), flags);
// The arguments are plain pointers and numbers: nothing with a destructor
// lives between fz_try and the jump back to it.
template <typename R, typename... Params, typename... Args>
R call(R (*fn)(fz_context*, Params...), Args... args)
{
    fz_context* ctx = context();
    if constexpr (std::is_void_v<R>) {
        fz_try(ctx) fn(ctx, args...);
        fz_catch(ctx) throw_caught(ctx);
    } else {
        R result{};
        fz_var(result);
        fz_try(ctx) result = fn(ctx, args...);
        fz_catch(ctx) throw_caught(ctx);
        return result;
    }
}

struct ObjDeleter {
    void operator()(pdf_obj* obj) const noexcept;
};
// An object reference we hold (pdf_drop_obj on release).
using Obj = std::unique_ptr<pdf_obj, ObjDeleter>;

struct PageDeleter {
    void operator()(pdf_page* page) const noexcept;
};
using Page = std::unique_ptr<pdf_page, PageDeleter>;

Page load_page(pdf_document* doc, int number);

Document create_document();
int count_pages(pdf_document* doc);

// The entries a page may inherit from the nodes of its page tree.
inline std::array<pdf_obj*, 4> inheritable_page_keys()
{
    return {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
}

// The page objects of `doc` in order, as a careful reader finds them: by one
// walk of the page tree's /Kids (its /Count may be wrong); through MuPDF's
// lookup when the tree loops or shares a node; and when the catalog's tree
// reaches no page at all, every page object of the file, in file order.
std::vector<pdf_obj*> page_objects(pdf_document* doc);

// When MuPDF's lookup of a page by its number would not find the pages
// found at opening (a /Count that lies, pages the tree does not reach), makes
// the page tree one flat list of those pages, each given first what it
// inherited from the old tree. Returns whether it did.
bool repair_page_tree(const Document& doc);
// Writes `prefix`, then the document as `options` say, to an open file
// descriptor. Throws Failure; when the system refused a write, `errno_out`
// gets its errno.
void write_document(pdf_document* doc, int fd, const pdf_write_options& options, int& errno_out,
                    std::string_view prefix = {});

// Saves the whole document to `output` through a temporary file beside it
// (see AtomicFile). Throws tramonel::Error naming the file.
void save_document(pdf_document* doc, const std::string& output);

// Whether MuPDF can append the document's changes to its file as it was
// read (not after it rebuilt a damaged cross-reference table).
bool can_save_incrementally(pdf_document* doc);

// Saves `doc` to `output` (through a temporary file beside it) as an
// incremental update: the bytes of the file it was read from, exactly, then
// its changed objects and a cross-reference section of their own. What a
// signature covers stays byte for byte. Throws tramonel::Error naming the file.
void save_incremental(const Document& doc, const std::string& output);

// Save options for documents we write: compress what is not compressed yet,
// drop unreferenced objects, keep the object numbers (no expensive renumbering).
pdf_write_options compact_write_options();

}  // namespace tramonel::mu
