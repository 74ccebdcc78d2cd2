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
    if (doc.pages_.empty())
        throw Error(Error::Kind::NoPages, path);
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
    settle_length(doc.get(), file, num);
    return Buffer(call(pdf_load_raw_stream_number, doc.get(), num));
}

Buffer built_stream(pdf_document* doc, int num)
{
    return Buffer(call(pdf_load_raw_stream_number, doc, num));
}

Document create_document()
{
    return Document(new_document());
}

}  // namespace tramonel::mu
