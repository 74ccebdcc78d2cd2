#pragma once

// The boundary around MuPDF (1.21, as Debian ships it): its context, the
// call wrapper, the handles, and the few operations written by hand around
// fz_try (opening from memory, trying a decryption, writing). MuPDF reports
// errors with setjmp/longjmp, and an error raised outside any fz_try ends the
// process. The rule for the code over this boundary (tests/check_mupdf_boundary.py
// holds every other source to it):
//
// * Every MuPDF call that may raise goes through mu::call (or a wrapper
//   here), which makes the call inside fz_try, builds no C++ object there,
//   and turns a caught error into a C++ exception after the jump.
//
// * Only these read-only accessors may be called bare:
//     pdf_is_dict, pdf_is_array, pdf_is_name, pdf_is_string, pdf_is_int,
//     pdf_is_real, pdf_is_bool, pdf_to_real,
//     pdf_is_indirect, pdf_to_num, pdf_to_gen, pdf_to_int, pdf_to_int64, pdf_to_bool, pdf_to_name,
//     pdf_to_str_buf, pdf_to_str_len,
//     pdf_name_eq, pdf_obj_parent_num, pdf_trailer,
//     pdf_dict_get, pdf_dict_gets, pdf_dict_getp (constant paths only: a
//     path of 256 bytes or more raises), pdf_dict_len, pdf_dict_get_key,
//     pdf_dict_get_val, pdf_array_len, pdf_array_get, pdf_resolve_indirect,
//     pdf_keep_obj, pdf_drop_obj, pdf_first_widget, pdf_next_widget,
//     pdf_annot_obj, fz_buffer_storage, fz_flush_warnings,
//     fz_set_warning_callback.
//   None of them allocates or throws itself (the last two set or flush the
//   context's warning callback). Those that follow a reference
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
// * MuPDF's structs are read only through the named accessors below
//   (xref_entry, is_encrypted, table_rebuilt...): no other source reads
//   one of their fields.
//
// Nothing outside the core sources sees a MuPDF pointer. The modules over
// this boundary, each with one job: content_loss (the loss guard: what the
// writer would not keep whole), pdf_lexer (PDF's tokens), pdf_parser (an
// object read again from its text, by qpdf's parser), pdf_repair (every
// repair of a damaged file), pdf_document (an open PDF, its objects' text,
// the door for stream bytes), pdf_reread (opening: objects read as they are
// written, pages found), pdf_save (saves through the atomic file).

#include "error_detail.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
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
// neither it nor we can read (it would be saved as null), an integer past 32
// bits (the writer wraps it), a name cut while parsing, an empty name (the
// writer fuses it with the token after it). detail() names which
// (the loss guard, content_loss.h, decides what is lost).
class Loss : public std::runtime_error {
public:
    explicit Loss(Detail what, std::string value = {}) : std::runtime_error("content loss"), what_(what), value_(std::move(value)) {}
    Detail detail() const noexcept { return what_; }
    const std::string& value() const noexcept { return value_; }

private:
    Detail what_;
    std::string value_;
};

// Turns the error just caught by fz_catch into a Failure. Call it only from
// inside an fz_catch block.
[[noreturn]] void throw_caught(fz_context* ctx);

// The calling thread's MuPDF context. Warnings and error prints are silenced;
// errors still reach us as exceptions. Asked for around every MuPDF call:
// once made, it is a plain read of the thread's pointer.
namespace detail {
extern constinit thread_local fz_context* thread_context;
fz_context* make_context();
}  // namespace detail
inline fz_context* context()
{
    return detail::thread_context ? detail::thread_context : detail::make_context();
}

struct DocumentDeleter {
    void operator()(pdf_document* doc) const noexcept;
};
using DocumentPtr = std::unique_ptr<pdf_document, DocumentDeleter>;

struct BufferDeleter {
    void operator()(fz_buffer* buf) const noexcept;
};
using Buffer = std::unique_ptr<fz_buffer, BufferDeleter>;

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

// A new array of `doc` holding `values`, or a new dictionary holding each
// of `keys` with the value of the same place, built inside one error
// boundary rather than one for each value. The values are kept, not taken.
Obj new_array_of(pdf_document* doc, std::span<pdf_obj* const> values);
Obj new_dict_of(pdf_document* doc, std::span<pdf_obj* const> keys, std::span<pdf_obj* const> values);

// `data` compressed with zlib (Flate), at its default level.
Buffer deflated(std::string_view data);

int count_pages(pdf_document* doc);

// Opens the PDF held in `size` bytes at `data`, which must outlive it.
// Throws Failure when MuPDF cannot open it.
pdf_document* open_from_memory(const char* data, size_t size);

// Whether `doc` still needs a password after the empty one was tried. An
// AES-256 file whose owner password is empty opens with it, as in qpdf and
// poppler (MuPDF 1.21 does not recognise it).
bool needs_password(pdf_document* doc);

// What the cross-reference table of `doc` holds for object `num`, read
// through these named accessors: no other source reads MuPDF's structs.
struct XrefEntry {
    char type = 0;              // 'n' in the file, 'o' in an object stream, 'f' free; 0 for none
    int64_t offset = 0;         // 'n': where its "N G obj" lies; 'o': the object stream's number
    int gen = 0;                // 'n': its generation; 'o': its place in the object stream
    int64_t data_offset = 0;    // a loaded stream's data in the file; 0 when unknown
    pdf_obj* object = nullptr;  // what MuPDF has loaded, or null
    bool data_replaced = false; // the stream's data was replaced in memory
};
XrefEntry xref_entry(pdf_document* doc, int num);

// Whether `doc` is encrypted; objects read from its text are decrypted by
// decrypt_object (object `num`, generation `gen`) as MuPDF decrypts its own.
bool is_encrypted(pdf_document* doc);
void decrypt_object(pdf_document* doc, pdf_obj* obj, int num, int gen);

// Whether MuPDF rebuilt the cross-reference table of `doc` from its objects
// (the file's own sections could not be followed).
bool table_rebuilt(pdf_document* doc);

// Whether redactions were applied to `doc` (they rewrite content in place).
bool has_redactions(pdf_document* doc);

// The number of each page of a document by its object number: `pages`
// (references, in order); a page listed twice keeps its first number, as
// counting finds it.
class PageNumbers {
public:
    PageNumbers() = default;
    explicit PageNumbers(const std::vector<pdf_obj*>& pages);

private:
    friend class LentPageNumbers;
    std::vector<pdf_rev_page_map> numbers_;  // by object number
};

// While it lives, MuPDF finds the number of a page of `doc` (as it does for
// every link to a page, as a page loads) in `numbers` rather than by
// counting the kids before the page in each node above it, which over one
// node of thousands of pages costs links × pages. `numbers` must outlive
// this. MuPDF's own page map is neither made nor used (see pdf_pages.h);
// where MuPDF has one already, nothing is lent.
class LentPageNumbers {
public:
    LentPageNumbers(pdf_document* doc, const PageNumbers& numbers);
    ~LentPageNumbers();
    LentPageNumbers(const LentPageNumbers&) = delete;
    LentPageNumbers& operator=(const LentPageNumbers&) = delete;

private:
    pdf_document* doc_;
    pdf_rev_page_map* lent_ = nullptr;  // what was lent, if anything
};

// For a document that will only be saved whole: its cross-reference
// sections become one, and every later change is made to the object where
// it is. Otherwise MuPDF copies each object before its first change, and
// keeps the copy until the document is closed, for an incremental save.
// No object is freed or moved: what callers hold stays valid. But after
// it, an object put in place of another (pdf_update_object) frees the old
// one, where MuPDF kept it in an older section before: call it once
// nothing will be put in place of an object callers hold.
void change_in_place(pdf_document* doc);

// Object `num` of an object stream of `doc`, read by MuPDF's parser from
// `text` (its part of the stream's decoded data) as MuPDF reads it from the
// stream itself, becomes what is loaded for it: MuPDF does not decode the
// stream again for it. Nothing changes when the object is loaded already or
// is not kept in an object stream. Throws Failure when MuPDF cannot parse it.
void load_from_object_stream(pdf_document* doc, int num, std::string_view text);

// Lets MuPDF drop objects of `doc` it has loaded, where each is exactly
// what the file holds and nothing but the objects' table holds it: one
// asked for again is read again from the file. An object changed or made
// in memory stays (it lives in a section of its own, or holds data of its
// own), as does one anything else keeps (its count of holders is more than
// one), and every object of a document whose table MuPDF rebuilt. Pointers
// not counted (what pdf_dict_get and the like return) into an object let go
// are left dangling: the caller holds none.
//
// MuPDF reads an object of an object stream again by reading the whole
// stream again. Once that has happened to a stream, none of its objects is
// let go any more: each stream is read again at most once, however the
// objects let go are asked for.
class ObjectUnloader {
public:
    explicit ObjectUnloader(pdf_document* doc) : doc_(doc) {}
    void unload(std::span<const int> nums);

private:
    pdf_document* doc_;
    std::unordered_map<int, int> let_go_;  // by object stream: one of its objects let go
    std::unordered_set<int> read_again_;   // object streams read again since
};

// Makes the decryption of `doc` from the encryption dictionary `dict` and
// tries the empty password with it: kept when it opens the document, else
// the decryption it had is given back. Returns whether it opened it.
bool opens_with(pdf_document* doc, pdf_obj* dict);

// Writes `prefix`, then the document as `options` say, to an open file
// descriptor. Throws Failure; when the system refused a write, `errno_out`
// gets its errno.
void write_document(pdf_document* doc, int fd, const pdf_write_options& options, int& errno_out,
                    std::string_view prefix = {});

}  // namespace tramonel::mu
