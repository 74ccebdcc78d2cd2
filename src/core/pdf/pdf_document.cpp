/*
 * Reads a PDF's stored streams and the source text of its objects, and walks its object graph.
 * Stream reads go through one step first: the /Length is settled, and only then are the bytes
 * shared from the file or loaded by MuPDF. Object text is found through the xref entry, either in
 * the file's bytes or in a decoded object stream. Object offsets and decoded object streams are
 * worked out on first use and cached in the Document, so the views handed out depend on it staying
 * alive.
 */
#include "pdf_document.h"

#include "pdf_lexer.h"
#include "pdf_repair.h"

#include <algorithm>
#include <climits>

namespace tramonel::mu {

Document::Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc) : bytes_(std::move(bytes)), doc_(doc)
{
}

void settle_stream_length(const Document& doc, int num)
{
    if (doc.bytes())  // a document built here holds its streams as they are
        settle_length(doc.get(), doc.bytes().get(), doc.object_offsets(), num);
}

Buffer raw_stream(const Document& doc, int num)
{
    fz_context* ctx = context();
    const FileBytes* file = doc.bytes().get();
    // First its true length, as a careful reader finds it.
    settle_stream_length(doc, num);
    // Looked up after the settling, so that the /Length read from this entry is the settled one.
    const XrefEntry entry = xref_entry(doc.get(), num);
    // The file's bytes can stand for the stream only if they are not encrypted and the data has
    // not been replaced since; otherwise MuPDF loads it below.
    if (file && !is_encrypted(doc.get()) && !entry.data_replaced && entry.data_offset > 0) {
        pdf_obj* length = pdf_dict_get(ctx, entry.object, PDF_NAME(Length));
        const int64_t start = entry.data_offset;
        const int64_t size = pdf_is_int(ctx, length) ? pdf_to_int64(ctx, length) : -1;
        // The bytes are shared where they lie whole in the file.
        if (size >= 0 && start <= static_cast<int64_t>(file->size()) && size <= static_cast<int64_t>(file->size()) - start) {
            const auto* data = reinterpret_cast<const unsigned char*>(file->data() + start);
            return Buffer(call(fz_new_buffer_from_shared_data, data, static_cast<size_t>(size)));
        }
    }
    return Buffer(call(pdf_load_raw_stream_number, doc.get(), num));
}

Buffer decoded_stream(const Document& doc, int num)
{
    settle_stream_length(doc, num);
    return Buffer(call(pdf_load_stream_number, doc.get(), num));
}

void replace_stream(const Document& doc, int num, std::string_view data)
{
    fz_context* ctx = context();
    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
    Buffer held = deflated(data);
    pdf_obj* dict = pdf_resolve_indirect(ctx, ref.get());
    call(pdf_dict_del, dict, PDF_NAME(DecodeParms));
    call(pdf_dict_put, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
    // The 1 tells MuPDF that the data is already encoded, so the dictionary must name the matching
    // filter itself; old /DecodeParms would describe the filter that is gone.
    call(pdf_update_stream, doc.get(), ref.get(), held.get(), 1);
}

const std::vector<int64_t>& Document::object_offsets() const
{
    // A flag of its own, since an empty list is also a valid result and would otherwise be looked
    // for again.
    if (!offsets_found_) {
        object_offsets_ = mu::object_offsets(get());
        offsets_found_ = true;
    }
    return object_offsets_;
}

const Document::ObjectStream& Document::object_stream(int num) const
{
    if (const auto it = object_streams_.find(num); it != object_streams_.end())
        return it->second;
    fz_context* ctx = context();
    ObjectStream stream;
    settle_stream_length(*this, num);
    stream.data.reset(call(pdf_load_stream_number, get(), num));
    Obj ref(call(pdf_new_indirect, get(), num, 0));
    pdf_obj* dict = pdf_resolve_indirect(ctx, ref.get());
    const int64_t first = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(First)));
    const int count = pdf_to_int(ctx, pdf_dict_get(ctx, dict, PDF_NAME(N)));
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, stream.data.get(), &data);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The header: pairs of an object number and an offset from /First.
    lexer::Lexer header(text);
    for (int i = 0; i < count && first >= 0; ++i) {
        int64_t object = 0, offset = 0;
        if (!lexer::next_number(header, object) || !lexer::next_number(header, offset) || offset > static_cast<int64_t>(size) - first)
            break;
        // With /First 20, the pair "7 15" puts object 7 at byte 35. Its end is the end of the data
        // until the next start is known.
        stream.objects.push_back({static_cast<int>(object), static_cast<size_t>(first + offset), size});
        // When a number is listed twice, the first place is kept.
        stream.index.try_emplace(static_cast<int>(object), stream.objects.size() - 1);
    }
    // Each object's text ends where the next one in the data begins.
    std::vector<size_t> starts;
    starts.reserve(stream.objects.size());
    for (const auto& object : stream.objects)
        starts.push_back(object.start);
    // The header need not follow the order of the data, so the starts are sorted apart: starts 20,
    // 60, 35 in data of 90 bytes give ends 35, 90, 60. Objects sharing a start get the same text,
    // as upper_bound passes over equal values.
    std::sort(starts.begin(), starts.end());
    for (auto& object : stream.objects)
        if (const auto next = std::upper_bound(starts.begin(), starts.end(), object.start); next != starts.end())
            object.end = *next;
    return object_streams_.emplace(num, std::move(stream)).first->second;
}

std::string_view Document::object_text(int num) const
{
    const XrefEntry entry = xref_entry(get(), num);
    if (entry.type == 'n') {
        if (!bytes_ || entry.offset <= 0 || entry.offset >= static_cast<int64_t>(bytes_->size()))
            return {};
        const auto& offsets = object_offsets();
        // The first offset past this object's own bounds its text; the last object runs to the end
        // of the file.
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.offset);
        const int64_t limit = next == offsets.end() ? static_cast<int64_t>(bytes_->size()) : *next;
        const std::string_view text(bytes_->data() + entry.offset, static_cast<size_t>(limit - entry.offset));
        // After "num gen obj", when the table points at this object's header.
        lexer::Lexer header(text);
        int64_t number = 0, generation = 0;
        if (!lexer::next_number(header, number) || number != num || !lexer::next_number(header, generation))
            return {};
        const lexer::Token keyword = header.next();
        if (keyword.kind != lexer::Tok::Word || keyword.raw.substr(0, 3) != "obj")
            return {};
        // The keyword lies inside text, so the pointer difference is its position. Only its first
        // three letters were compared, and whatever follows them belongs to the object.
        return text.substr(static_cast<size_t>(keyword.raw.data() - text.data()) + 3);
    }
    // For type 'o' the entry's offset is the number of the object stream that holds the object,
    // and gen its index there.
    if (entry.type == 'o' && entry.offset > 0 && entry.offset < call(pdf_xref_len, get())) {
        const ObjectStream& stream = object_stream(static_cast<int>(entry.offset));
        size_t index = static_cast<size_t>(entry.gen);
        // The index is used only if the object there has the right number; otherwise the object is
        // looked up by number.
        if (index >= stream.objects.size() || stream.objects[index].num != num) {
            const auto it = stream.index.find(num);
            if (it == stream.index.end())
                return {};
            index = it->second;
        }
        unsigned char* data = nullptr;
        fz_buffer_storage(context(), stream.data.get(), &data);
        const auto& object = stream.objects[index];
        return std::string_view(reinterpret_cast<const char*>(data) + object.start, object.end - object.start);
    }
    return {};
}

void walk_reachable(pdf_document* doc, const std::function<pdf_obj*(int num)>& reach,
                    const std::function<void(pdf_obj* value)>& visit)
{
    fz_context* ctx = context();
    std::vector<char> reached(static_cast<size_t>(call(pdf_xref_len, doc)), 0);
    std::vector<pdf_obj*> pending = {pdf_trailer(ctx, doc)};
    while (!pending.empty()) {
        pdf_obj* obj = pending.back();
        pending.pop_back();
        if (pdf_is_indirect(ctx, obj)) {
            const int num = pdf_to_num(ctx, obj);
            if (num <= 0 || static_cast<size_t>(num) >= reached.size() || reached[static_cast<size_t>(num)])
                continue;
            // Marked before its content is walked, so that a cycle such as /Parent and /Kids ends
            // here.
            reached[static_cast<size_t>(num)] = 1;
            if (!(obj = reach(num)))
                continue;
        }
        if (visit)
            visit(obj);
        // Measured after visit(), so entries it adds to or removes from obj are taken into
        // account. The pending pointers are borrowed: callbacks must keep values already queued
        // alive.
        if (pdf_is_dict(ctx, obj)) {
            for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i)
                pending.push_back(pdf_dict_get_val(ctx, obj, i));
        } else if (pdf_is_array(ctx, obj)) {
            for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
                pending.push_back(pdf_array_get(ctx, obj, i));
        }
    }
}

}  // namespace tramonel::mu
