#include "pdf_input.h"

#include "pdf_repair.h"
#include "tramonel_error.h"

#include <string_view>

namespace tramonel::mu {

Document::Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc) : bytes_(std::move(bytes)), doc_(doc)
{
}

Document open_document(const std::string& path)
{
    std::shared_ptr<const FileBytes> bytes = read_whole_file(path, "%PDF-");
    pdf_document* raw = nullptr;
    try {
        raw = open_from_memory(bytes->data(), bytes->size());
    } catch (const Failure&) {
        throw Error(Error::Kind::NotPdf, path);
    }
    Document doc(std::move(bytes), raw);

    if (needs_password(doc.get()))
        throw Error(Error::Kind::Password, path);

    try {
        doc.pages_ = page_objects(doc.get());
    } catch (const Failure&) {
        throw Error(Error::Kind::PagesUnreadable, path);
    }
    if (doc.pages_.empty()) {
        // A sound file with no page has a page tree with no kid; one whose
        // tree or cross-reference table had to be rebuilt is damaged.
        fz_context* ctx = context();
        pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Pages");
        const bool sound = !doc.get()->repair_attempted && pdf_is_dict(ctx, tree) &&
                           pdf_is_array(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Kids)));
        throw Error(sound ? Error::Kind::NoPages : Error::Kind::PagesUnreadable, path);
    }
    return doc;
}

void settle_stream_length(const Document& doc, int num)
{
    settle_length(doc.get(), doc.bytes().get(), doc.object_offsets(), num);
}

Buffer raw_stream(const Document& doc, int num)
{
    fz_context* ctx = context();
    const FileBytes* file = doc.bytes().get();
    // First its true length, as a careful reader finds it.
    settle_stream_length(doc, num);
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc.get(), num);
    if (file && !doc.get()->crypt && entry && !entry->stm_buf && entry->stm_ofs > 0) {
        pdf_obj* length = pdf_dict_get(ctx, entry->obj, PDF_NAME(Length));
        const int64_t start = entry->stm_ofs;
        const int64_t size = pdf_is_int(ctx, length) ? pdf_to_int64(ctx, length) : -1;
        // The bytes are shared where they lie whole in the file.
        if (size >= 0 && start <= static_cast<int64_t>(file->size()) && size <= static_cast<int64_t>(file->size()) - start) {
            const auto* data = reinterpret_cast<const unsigned char*>(file->data() + start);
            return Buffer(call(fz_new_buffer_from_shared_data, data, static_cast<size_t>(size)));
        }
    }
    return Buffer(call(pdf_load_raw_stream_number, doc.get(), num));
}

Buffer built_stream(pdf_document* doc, int num)
{
    return Buffer(call(pdf_load_raw_stream_number, doc, num));
}

const std::vector<int64_t>& Document::object_offsets() const
{
    if (!offsets_found_) {
        object_offsets_ = mu::object_offsets(get());
        offsets_found_ = true;
    }
    return object_offsets_;
}

Document create_document()
{
    return Document(new_document());
}

}  // namespace tramonel::mu
