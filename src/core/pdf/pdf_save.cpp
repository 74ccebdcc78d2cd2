#include "pdf_save.h"

#include "pdf_document.h"
#include "safe_write.h"
#include "tramonel_error.h"

#include <vector>

namespace tramonel::mu {

namespace {

// Gives a document without a trailer /ID one (PDF 2.0 and PDF/A require
// it), of random bytes as MuPDF's writer makes one for new encryption. Not
// for an encrypted document: its key was made with the /ID it has (none).
void give_identity(pdf_document* doc, bool encrypted)
{
    fz_context* ctx = context();
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    if (pdf_dict_get(ctx, trailer, PDF_NAME(ID)) || encrypted)
        return;
    unsigned char random[32];
    call(fz_memrnd, random, static_cast<int>(sizeof random));
    Obj id(call(pdf_new_array, doc, 2));
    for (int half = 0; half < 2; ++half) {
        Obj part(call(pdf_new_string, reinterpret_cast<const char*>(random) + 16 * half, size_t{16}));
        call(pdf_array_push, id.get(), part.get());
    }
    call(pdf_dict_put, trailer, PDF_NAME(ID), id.get());
}

// Frees every object that cannot be reached from the trailer, as MuPDF's
// own sweep (do_garbage) does, but without recursion: MuPDF's walks each
// reference with a call of its own, so a chain as long as the file allows
// (100,000 bookmarks linked by /Next) runs it out of stack.
void free_unreachable(pdf_document* doc)
{
    fz_context* ctx = context();
    const int count = call(pdf_xref_len, doc);
    std::vector<char> reached(static_cast<size_t>(count), 0);
    walk_reachable(doc, [&](int num) {
        reached[static_cast<size_t>(num)] = 1;
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        return pdf_resolve_indirect(ctx, ref.get());
    });
    // The object streams that unreached objects lie in stay: the writer
    // reads every object from them before it writes.
    std::vector<char> holds(static_cast<size_t>(count), 0);
    std::vector<int> unreached;
    for (int num = 1; num < count; ++num) {
        const XrefEntry entry = xref_entry(doc, num);
        if (entry.type == 'o' && entry.offset > 0 && entry.offset < count)
            holds[static_cast<size_t>(entry.offset)] = 1;
        if (!reached[static_cast<size_t>(num)] && (entry.type == 'n' || entry.type == 'o'))
            unreached.push_back(num);
    }
    for (int num : unreached)
        if (!holds[static_cast<size_t>(num)])
            call(pdf_delete_object, doc, num);
}

void save_through(pdf_document* doc, const std::string& output, const pdf_write_options& options, std::string_view prefix)
{
    give_identity(doc, is_encrypted(doc) && options.do_encrypt != PDF_ENCRYPT_NONE);
    AtomicFile out(output);
    int err = 0;
    try {
        write_document(doc, out.fd(), options, err, prefix);
    } catch (const Failure& failure) {
        if (err)
            out.fail(err);
        throw Error(Error::Kind::CannotSave, output, Detail::PdfLibraryError).with_library(failure.code(), failure.what());
    }
    out.commit();
}

}  // namespace

void save_document(pdf_document* doc, const std::string& output, Streams streams, Encryption encryption)
{
    pdf_write_options options = pdf_default_write_options;
    if (encryption == Encryption::Dropped)
        options.do_encrypt = PDF_ENCRYPT_NONE;
    const int compress = streams == Streams::Compressed;
    options.do_compress = compress;
    options.do_compress_images = compress;
    options.do_compress_fonts = compress;
    free_unreachable(doc);
    save_through(doc, output, options, {});
}

bool can_save_incrementally(pdf_document* doc)
{
    // MuPDF 1.21's own test also refuses a file with both kinds of
    // cross-reference section (a classic table and a cross-reference
    // stream, as in the hybrid files Word writes, or a later update made
    // with a stream). Its writer appends such a file's update as a
    // cross-reference stream whose /Prev leads to the sections before it,
    // which every reader of PDF 1.5 and later follows: only a table
    // MuPDF rebuilt (no section of the file to follow) or redactions
    // (which rewrite content in place) keep an update from being appended.
    return !table_rebuilt(doc) && !has_redactions(doc);
}

void save_incremental(pdf_document* doc, std::string_view original, const std::string& output)
{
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
    save_through(doc, output, options, original);
}

}  // namespace tramonel::mu
