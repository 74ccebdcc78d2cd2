#include "pdf_input.h"

#include "content_loss.h"
#include "pdf_repair.h"
#include "pdf_reread.h"
#include "tramonel_error.h"

#include <algorithm>

#include <cctype>
#include <cstring>
#include <climits>
#include <string_view>

namespace tramonel::mu {

Document::Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc) : bytes_(std::move(bytes)), doc_(doc)
{
}

namespace {

// `bytes` with their last "startxref" pointing at the start of the file,
// where no cross-reference table is: MuPDF then rebuilds the table from the
// objects themselves, as qpdf reconstructs a damaged file. Patched in place
// when nothing else holds them (a large file is never held twice), else in
// a copy.
std::shared_ptr<const FileBytes> pointing_nowhere(std::shared_ptr<const FileBytes> bytes)
{
    if (bytes.use_count() > 1) {
        auto copy = std::make_shared<FileBytes>();
        copy->reserve(bytes->size());
        std::memcpy(copy->data(), bytes->data(), bytes->size());
        copy->grow_by(bytes->size());
        bytes = std::move(copy);
    }
    const std::string_view text(bytes->data(), bytes->size());
    const size_t at = text.rfind("startxref");
    if (at != std::string_view::npos)
        for (size_t i = at + 9; i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || std::isdigit(static_cast<unsigned char>(text[i]))); ++i)
            if (std::isdigit(static_cast<unsigned char>(text[i])))
                bytes->data()[i] = '0';
    return bytes;
}

}  // namespace

Document open_document(const std::string& path)
{
    auto open = [&path](std::shared_ptr<const FileBytes> bytes) {
        pdf_document* raw = nullptr;
        try {
            raw = open_from_memory(bytes->data(), bytes->size());
        } catch (const Failure&) {
            throw Error(Error::Kind::NotPdf, path);
        }
        Document doc(std::move(bytes), raw);
        doc.reread_encryption_dictionary();
        if (needs_password(doc.get()))
            throw Error(Error::Kind::Password, path);
        try {
            doc.reread_changed_objects();
        } catch (const Failure&) {
            throw Error(Error::Kind::NotPdf, path);
        }
        return doc;
    };
    // The pages, or false when the page tree holds one that cannot be read.
    auto find_pages = [](Document& doc) {
        try {
            doc.pages_ = page_objects(doc.get(), [&doc](int num) {
                try {
                    return settle_object(doc, num);
                } catch (const Loss&) {
                    // Read as MuPDF read it, if it could: the operation meets the loss again and names it.
                    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
                    return pdf_resolve_indirect(context(), ref.get()) != nullptr;
                }
            });
            return true;
        } catch (const Failure&) {
            return false;
        }
    };

    Document doc = open(read_whole_file(path, "%PDF-"));
    const bool readable = find_pages(doc);
    if (readable && !doc.pages_.empty())
        return doc;
    // A sound file with no page has a page tree with no kid.
    fz_context* ctx = context();
    pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Pages");
    const bool sound = readable && !doc.get()->repair_attempted && pdf_is_dict(ctx, tree) &&
                       pdf_is_array(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Kids))) &&
                       pdf_array_len(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Kids))) == 0;
    if (sound)
        throw Error(Error::Kind::NoPages, path);
    // Otherwise the file is damaged (a chain of tables that loops, a table
    // that misses the catalog): its pages are looked for again in the table
    // rebuilt from the objects themselves.
    if (!doc.get()->repair_attempted) {
        // The first reading goes first: the file's bytes are held once.
        std::shared_ptr<const FileBytes> bytes = doc.bytes();
        doc = Document();
        Document rebuilt = open(pointing_nowhere(std::move(bytes)));
        if (find_pages(rebuilt) && !rebuilt.pages_.empty())
            return rebuilt;
    }
    throw Error(Error::Kind::PagesUnreadable, path);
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

Buffer decoded_stream(const Document& doc, int num)
{
    settle_stream_length(doc, num);
    return Buffer(call(pdf_load_stream_number, doc.get(), num));
}

void replace_stream(const Document& doc, int num, std::string_view data)
{
    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
    Buffer held(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    call(pdf_update_stream, doc.get(), ref.get(), held.get(), 0);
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
    size_t at = 0;
    auto integer = [&](int64_t& value) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        const size_t start = at;
        value = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && value < INT64_MAX / 10)
            value = value * 10 + (text[at++] - '0');
        return at > start;
    };
    for (int i = 0; i < count && first >= 0; ++i) {
        int64_t object = 0, offset = 0;
        if (!integer(object) || !integer(offset) || object > INT_MAX || offset > static_cast<int64_t>(size) - first)
            break;
        stream.objects.push_back({static_cast<int>(object), static_cast<size_t>(first + offset), size});
        stream.index.try_emplace(static_cast<int>(object), stream.objects.size() - 1);
    }
    // Each object's text ends where the next one in the data begins.
    std::vector<size_t> starts;
    starts.reserve(stream.objects.size());
    for (const auto& object : stream.objects)
        starts.push_back(object.start);
    std::sort(starts.begin(), starts.end());
    for (auto& object : stream.objects)
        if (const auto next = std::upper_bound(starts.begin(), starts.end(), object.start); next != starts.end())
            object.end = *next;
    return object_streams_.emplace(num, std::move(stream)).first->second;
}

std::string_view Document::object_text(int num) const
{
    if (num <= 0 || num >= call(pdf_xref_len, get()))
        return {};
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, get(), num);
    if (!entry)
        return {};
    if (entry->type == 'n') {
        if (!bytes_ || entry->ofs <= 0 || entry->ofs >= static_cast<int64_t>(bytes_->size()))
            return {};
        const auto& offsets = object_offsets();
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry->ofs);
        const int64_t limit = next == offsets.end() ? static_cast<int64_t>(bytes_->size()) : *next;
        const std::string_view text(bytes_->data() + entry->ofs, static_cast<size_t>(limit - entry->ofs));
        // After "num gen obj", when the table points at this object's header.
        size_t at = 0;
        auto integer = [&]() {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            int64_t value = -1;
            for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && value < INT_MAX; ++at)
                value = (value < 0 ? 0 : value * 10) + (text[at] - '0');
            return value;
        };
        if (integer() != num || integer() < 0)
            return {};
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        return text.compare(at, 3, "obj") == 0 ? text.substr(at + 3) : std::string_view();
    }
    if (entry->type == 'o' && entry->ofs > 0 && entry->ofs < call(pdf_xref_len, get())) {
        const ObjectStream& stream = object_stream(static_cast<int>(entry->ofs));
        size_t index = entry->gen;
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

namespace {

// Puts what was read of object `num` in the place of what MuPDF parsed
// (`parsed`, null when it failed). A stream keeps its data, or gets it from
// `text` when MuPDF could not parse it.
void install(const Document& doc, int num, const Reread& reread, std::string_view text, pdf_obj* parsed)
{
    fz_context* ctx = context();
    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
    const bool parsed_stream = parsed && call(pdf_obj_num_is_stream, doc.get(), num);
    if (reread.encrypted_data && !parsed_stream)
        return;  // data we cannot decrypt: MuPDF's reading stands
    if (parsed_stream) {
        if (!pdf_is_dict(ctx, reread.value.get()))
            return;
        // In place, so that the stream keeps its data.
        while (pdf_dict_len(ctx, parsed) > 0)
            call(pdf_dict_del, parsed, pdf_dict_get_key(ctx, parsed, 0));
        for (int i = 0, n = pdf_dict_len(ctx, reread.value.get()); i < n; ++i)
            call(pdf_dict_put, parsed, pdf_dict_get_key(ctx, reread.value.get(), i), pdf_dict_get_val(ctx, reread.value.get(), i));
        return;
    }
    call(pdf_update_object, doc.get(), num, reread.value ? reread.value.get() : PDF_NULL);
    if (reread.stream && pdf_is_dict(ctx, reread.value.get())) {
        // The data, as a careful reader finds its end.
        const std::string_view data = text.substr(reread.data_start);
        pdf_obj* length = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, reread.value.get(), PDF_NAME(Length)));
        const int64_t size = stream_data_length(data, pdf_is_int(ctx, length) ? pdf_to_int64(ctx, length) : -1);
        Buffer held(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<size_t>(size)));
        call(pdf_update_stream, doc.get(), ref.get(), held.get(), 1);
    }
}

// Object `num` read again from its source text `text`. In an encrypted
// file the strings of an object outside object streams are stored
// encrypted (those inside an object stream were decrypted with it): they
// are decrypted as MuPDF decrypts the objects it reads. The data of such a
// stream is encrypted too, and is not ours to read: a stream MuPDF cannot
// parse is then left unread.
Reread read_again(const Document& doc, int num, const pdf_xref_entry* entry, std::string_view text,
                  std::vector<std::string>* lost_keys = nullptr)
{
    Reread reread = reread_object(doc.get(), text, lost_keys);
    if (pdf_crypt* crypt = doc.get()->crypt; crypt && entry->type == 'n') {
        if (reread.value)
            call(pdf_crypt_obj, crypt, reread.value.get(), num, entry->gen);
        reread.encrypted_data = reread.stream;
    }
    return reread;
}

const pdf_xref_entry* entry_in_use(const Document& doc, int num)
{
    if (num <= 0 || num >= call(pdf_xref_len, doc.get()))
        return nullptr;  // a reference to a missing object reads as null anywhere
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc.get(), num);
    return entry && (entry->type == 'n' || entry->type == 'o') && !entry->stm_buf ? entry : nullptr;
}

}  // namespace

void Document::reread_encryption_dictionary()
{
    fz_context* ctx = context();
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, get()), PDF_NAME(Encrypt));
    if (!pdf_is_indirect(ctx, encrypt))
        return;
    const int num = pdf_to_num(ctx, encrypt);
    if (!entry_in_use(*this, num))
        return;
    try {
        const std::string_view text = object_text(num);
        if (text.empty())
            return;
        const Reread reread = reread_object(get(), text);
        if (pdf_is_dict(ctx, reread.value.get()) && !reread.stream)
            call(pdf_update_object, get(), num, reread.value.get());
    } catch (const Loss&) {
        // MuPDF's reading stands
    }
}

void Document::reread_changed_objects()
{
    // Done once, before anything borrows a pointer into the objects replaced.
    // The encryption dictionary stays as MuPDF read it: it is what decrypts
    // the file, and its /P may be written unsigned (4294967292 for -4), the
    // same 32 bits.
    fz_context* ctx = context();
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, get()), PDF_NAME(Encrypt));
    const int encrypt_num = pdf_is_indirect(ctx, encrypt) ? pdf_to_num(ctx, encrypt) : 0;
    for (int num = 1, count = call(pdf_xref_len, get()); num < count; ++num) {
        if (num == encrypt_num)
            continue;
        try {
            reread_at_opening(num);
        } catch (const Failure&) {
            // An object stream that cannot be decoded: its objects stay as
            // MuPDF reads them, and are judged where they are used.
        }
    }
}

void Document::reread_at_opening(int num)
{
    const pdf_xref_entry* entry = entry_in_use(*this, num);
    if (entry && entry->type == 'o') {
        // MuPDF loads every object of an object stream when it saves, and
        // fails on one it cannot parse (even a plain null), referenced or not.
        const int holder = static_cast<int>(entry->ofs);
        Obj ref(call(pdf_new_indirect, get(), num, 0));
        const bool tried = entry->obj || !failing_streams_.contains(holder);
        if (!tried || !pdf_resolve_indirect(context(), ref.get())) {
            if (const pdf_xref_entry* now = entry_in_use(*this, num); tried && now && !now->obj)
                failing_streams_.insert(holder);
            std::string lost;
            try {
                if (!settle_from_text(num))
                    lost = "el objeto " + std::to_string(num) + ", que no se puede leer";
            } catch (const Loss& loss) {
                lost = loss.what();
            }
            if (!lost.empty()) {
                call(pdf_update_object, get(), num, PDF_NULL);
                lost_.emplace(num, lost);
            }
            return;
        }
        entry = entry_in_use(*this, num);
    }
    const std::string_view text = entry ? object_text(num) : std::string_view();
    if (text.empty() || !parser_changes(text))
        return;
    Obj ref(call(pdf_new_indirect, get(), num, 0));
    try {
        const Reread reread = read_again(*this, num, entry, text);
        install(*this, num, reread, text, pdf_resolve_indirect(context(), ref.get()));
    } catch (const Loss& loss) {
        lost_.emplace(num, loss.what());
        // Read whole but for the entries that hold what cannot be carried:
        // an operation that uses none of them goes on (settle_entries).
        std::vector<std::string> keys;
        try {
            const Reread partial = read_again(*this, num, entry, text, &keys);
            if (!keys.empty()) {
                install(*this, num, partial, text, pdf_resolve_indirect(context(), ref.get()));
                lost_entries_.emplace(num, std::move(keys));
            }
        } catch (const Loss&) {
            // lost whole
        }
    }
}

bool settle_entries(const Document& doc, int num, std::initializer_list<std::string_view> used)
{
    if (const auto lost = doc.lost_.find(num); lost != doc.lost_.end()) {
        const auto entries = doc.lost_entries_.find(num);
        if (entries == doc.lost_entries_.end())
            throw Loss(lost->second);
        for (const std::string& key : entries->second)
            if (std::find(used.begin(), used.end(), key) != used.end())
                throw Loss(lost->second);
        return true;
    }
    return settle_object(doc, num);
}

bool settle_object(const Document& doc, int num)
{
    if (const auto lost = doc.lost_.find(num); lost != doc.lost_.end())
        throw Loss(lost->second);
    const pdf_xref_entry* entry = entry_in_use(doc, num);
    if (!entry)
        return true;
    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
    if (pdf_resolve_indirect(context(), ref.get()))
        return true;  // objects MuPDF parsed otherwise were read again at opening
    return doc.settle_from_text(num);
}

bool Document::settle_from_text(int num) const
{
    const pdf_xref_entry* entry = entry_in_use(*this, num);
    if (!entry)
        return true;
    const std::string_view text = object_text(num);
    if (text.empty())
        return false;
    const Reread reread = read_again(*this, num, entry, text);
    if ((!reread.value && reread.stream) || reread.encrypted_data)
        return false;
    install(*this, num, reread, text, nullptr);  // a null object too: MuPDF would try it again when saving
    return true;
}

Document create_document()
{
    return Document(new_document());
}

}  // namespace tramonel::mu
