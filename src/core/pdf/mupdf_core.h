#pragma once

// The boundary around MuPDF (1.21, as Debian ships it): its context, the
// call wrapper, the handles, and the few operations written by hand around
// fz_try (opening from memory, the key-length probe, writing). MuPDF reports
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
//     pdf_is_indirect, pdf_to_num, pdf_to_int, pdf_to_int64, pdf_to_bool, pdf_to_name,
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
// Nothing outside the core sources sees a MuPDF pointer. Over this boundary:
// file_bytes (an input's bytes, no MuPDF), pdf_input (opening a file, the
// stream door, objects read as written), pdf_reread (our reading of an
// object's source text), pdf_repair (stream lengths, filter parameters, the
// page tree), content_loss (the loss guard).

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace tramonel::mu {

// An error raised inside MuPDF: its code and its own (English) text.
class Failure : public std::runtime_error {
public:
    Failure(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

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

// A new, empty document.
pdf_document* new_document();
int count_pages(pdf_document* doc);

// Opens the PDF held in `size` bytes at `data`, which must outlive it.
// Throws Failure when MuPDF cannot open it.
pdf_document* open_from_memory(const char* data, size_t size);

// Whether `doc` still needs a password after the empty one was tried. A file
// encrypted with RC4 (/V 2) whose /Length is missing or misspelt is tried
// with every key length, and the one that opens it is written into its
// encryption dictionary. An AES-256 file whose owner password is empty
// opens with it, as in qpdf and poppler.
bool needs_password(pdf_document* doc);

// Writes `prefix`, then the document as `options` say, to an open file
// descriptor. Throws Failure; when the system refused a write, `errno_out`
// gets its errno.
void write_document(pdf_document* doc, int fd, const pdf_write_options& options, int& errno_out,
                    std::string_view prefix = {});

// Saves the whole document to `output` through a temporary file beside it
// (see AtomicFile). Throws tramonel::Error naming the file.
void save_document(pdf_document* doc, const std::string& output);

// Whether the document's changes can be appended to its file as it was
// read: not after MuPDF rebuilt a damaged cross-reference table. A file
// with both kinds of cross-reference section gets its update as a stream.
bool can_save_incrementally(pdf_document* doc);

// Saves `doc` to `output` (through a temporary file beside it) as an
// incremental update: `original`, the bytes of the file it was read from,
// exactly, then its changed objects and a cross-reference section of their
// own. What a signature covers stays byte for byte. Throws tramonel::Error
// naming the file.
void save_incremental(pdf_document* doc, std::string_view original, const std::string& output);

// Save options for documents we write: compress what is not compressed yet,
// drop unreferenced objects, keep the object numbers (no expensive renumbering).
pdf_write_options compact_write_options();

}  // namespace tramonel::mu
