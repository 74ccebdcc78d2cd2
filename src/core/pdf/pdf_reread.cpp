#include "pdf_reread.h"

#include "content_loss.h"
#include "nesting.h"
#include "pdf_parser.h"
#include "pdf_repair.h"
#include "tramonel_error.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tramonel::mu {

namespace {

// The entry of object `num` when it is in use and read from the file
// (not made or replaced in memory); type 0 otherwise.
XrefEntry entry_in_use(pdf_document* doc, int num)
{
    const XrefEntry entry = xref_entry(doc, num);
    return (entry.type == 'n' || entry.type == 'o') && !entry.data_replaced ? entry : XrefEntry{};
}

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
Reread read_again(const Document& doc, int num, const XrefEntry& entry, std::string_view text,
                  std::vector<std::string>* lost_keys = nullptr)
{
    Reread reread = reread_object(doc.get(), text, lost_keys);
    if (is_encrypted(doc.get()) && entry.type == 'n') {
        if (reread.value)
            decrypt_object(doc.get(), reread.value.get(), num, entry.gen);
        reread.encrypted_data = reread.stream;
    }
    return reread;
}

Loss unreadable(int num)
{
    return Loss(Detail::UnreadableObject, std::to_string(num));
}

}  // namespace

// What the opening pass does to a Document, and the re-reading of an object
// where it is first used: the one friend of Document's reading state.
class Rereader {
public:
    // Reads again, from their source text, the objects MuPDF's parser reads
    // otherwise than they are written (parser_changes), and puts them in
    // place of MuPDF's; notes those that hold what cannot be carried. Done
    // once, before anything borrows a pointer into the objects replaced.
    // The encryption dictionary stays as MuPDF read it: it is what decrypts
    // the file, and its /P may be written unsigned (4294967292 for -4), the
    // same 32 bits.
    static void reread_changed_objects(Document& doc)
    {
        fz_context* ctx = context();
        pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Encrypt));
        const int encrypt_num = pdf_is_indirect(ctx, encrypt) ? pdf_to_num(ctx, encrypt) : 0;
        const int count = call(pdf_xref_len, doc.get());
        // Each object stream decoded for this pass is let go after the last
        // of its objects, rather than all of them held to the end.
        std::vector<int> last_object(static_cast<size_t>(count), 0);  // by object stream
        for (int num = 1; num < count; ++num)
            if (const XrefEntry entry = entry_in_use(doc.get(), num); entry.type == 'o' && entry.offset > 0 && entry.offset < count)
                last_object[static_cast<size_t>(entry.offset)] = num;
        std::vector<int> stream_done(static_cast<size_t>(count), 0);  // by object: the object stream it is the last of
        for (int holder = 1; holder < count; ++holder)
            if (const int num = last_object[static_cast<size_t>(holder)])
                stream_done[static_cast<size_t>(num)] = holder;
        for (int num = 1; num < count; ++num) {
            if (num == encrypt_num)
                continue;
            try {
                reread_at_opening(doc, num);
            } catch (const Failure&) {
                // An object stream that cannot be decoded: its objects stay as
                // MuPDF reads them, and are judged where they are used.
            }
            if (const int holder = stream_done[static_cast<size_t>(num)])
                doc.object_streams_.erase(holder);
        }
        // The object streams decoded for this pass are not held for the
        // document's life: what is read again later (an object MuPDF cannot
        // parse, where it is used) decodes its stream again.
        doc.object_streams_.clear();
    }

    static void repair_encryption_dictionary(Document& doc)
    {
        fz_context* ctx = context();
        pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Encrypt));
        if (pdf_is_indirect(ctx, encrypt) && entry_in_use(doc.get(), pdf_to_num(ctx, encrypt)).type)
            mu::repair_encryption_dictionary(doc.get(), pdf_to_num(ctx, encrypt), doc.object_text(pdf_to_num(ctx, encrypt)));
    }

    static void set_pages(Document& doc, std::vector<pdf_obj*> pages) { doc.pages_ = std::move(pages); }

    static const Loss* lost(const Document& doc, int num)
    {
        const auto it = doc.lost_.find(num);
        return it == doc.lost_.end() ? nullptr : &it->second;
    }

    static const std::vector<std::string>* lost_entries(const Document& doc, int num)
    {
        const auto it = doc.lost_entries_.find(num);
        return it == doc.lost_entries_.end() ? nullptr : &it->second;
    }

    // Reads object `num` from its source text into place (as settle_object
    // does once MuPDF could not parse it); false when it cannot be read.
    static bool settle_from_text(const Document& doc, int num)
    {
        const XrefEntry entry = entry_in_use(doc.get(), num);
        if (!entry.type)
            return true;
        const std::string_view text = doc.object_text(num);
        if (text.empty())
            return false;
        const Reread reread = read_again(doc, num, entry, text);
        if (!reread.readable || (!reread.value && reread.stream) || reread.encrypted_data)
            return false;
        install(doc, num, reread, text, nullptr);  // a null object too: MuPDF would try it again when saving
        return true;
    }

private:
    static void reread_at_opening(Document& doc, int num)
    {
        XrefEntry entry = entry_in_use(doc.get(), num);
        if (entry.type == 'o') {
            // MuPDF loads every object of an object stream when it saves, and
            // fails on one it cannot parse (even a plain null), referenced or not.
            const int holder = static_cast<int>(entry.offset);
            Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
            if (!entry.object && !doc.failing_streams_.contains(holder)) {
                // MuPDF's parser reads the object from the stream's data as
                // decoded here, once, rather than decode the stream again.
                // Where that fails, MuPDF's own reading of the stream is tried.
                try {
                    if (const std::string_view text = doc.object_text(num); !text.empty())
                        load_from_object_stream(doc.get(), num, text);
                } catch (const Failure&) {
                }
                entry = entry_in_use(doc.get(), num);
            }
            const bool tried = entry.object || !doc.failing_streams_.contains(holder);
            if (!tried || !pdf_resolve_indirect(context(), ref.get())) {
                if (const XrefEntry now = entry_in_use(doc.get(), num); tried && now.type && !now.object)
                    doc.failing_streams_.insert(holder);
                std::optional<Loss> lost;
                try {
                    if (!settle_from_text(doc, num))
                        lost = unreadable(num);
                } catch (const Loss& loss) {
                    lost = loss;
                }
                if (lost) {
                    call(pdf_update_object, doc.get(), num, PDF_NULL);
                    doc.lost_.emplace(num, *lost);
                }
                return;
            }
            entry = entry_in_use(doc.get(), num);
        }
        const std::string_view text = entry.type ? doc.object_text(num) : std::string_view();
        if (text.empty() || !parser_changes(text))
            return;
        Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
        try {
            const Reread reread = read_again(doc, num, entry, text);
            if (!reread.readable) {
                doc.lost_.emplace(num, unreadable(num));
                return;
            }
            install(doc, num, reread, text, pdf_resolve_indirect(context(), ref.get()));
        } catch (const Loss& loss) {
            doc.lost_.emplace(num, loss);
            // Read whole but for the entries that hold what cannot be carried:
            // an operation that uses none of them goes on (settle_entries).
            std::vector<std::string> keys;
            try {
                const Reread partial = read_again(doc, num, entry, text, &keys);
                if (partial.readable && !keys.empty()) {
                    install(doc, num, partial, text, pdf_resolve_indirect(context(), ref.get()));
                    doc.lost_entries_.emplace(num, std::move(keys));
                }
            } catch (const Loss&) {
                // lost whole
            }
        }
    }
};

namespace {

// The leaves of the page tree under the catalog, by /Kids alone, as a
// careful reader walks it: a node met again (a tree that repeats or loops),
// a kid that is no dictionary (null, a number, a missing object) and nesting
// past any real document are skipped; a page listed twice is two pages.
// Each node and page is first read as it is written; one in use that cannot
// be read throws Failure rather than drop a page. One that holds what
// cannot be carried is taken as MuPDF read it, if it could: the operation
// meets the loss again and names it.
std::vector<pdf_obj*> walk_page_tree(const Document& document)
{
    fz_context* ctx = context();
    pdf_document* doc = document.get();
    auto settle = [&document, ctx](int num) {
        try {
            return settle_object(document, num);
        } catch (const Loss&) {
            Obj ref(call(pdf_new_indirect, document.get(), num, 0));
            return pdf_resolve_indirect(ctx, ref.get()) != nullptr;
        }
    };
    std::vector<pdf_obj*> pages;
    std::unordered_set<pdf_obj*> visited;
    pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (pdf_is_indirect(ctx, tree))
        settle(pdf_to_num(ctx, tree));
    pdf_obj* root = pdf_resolve_indirect(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"));
    if (!pdf_is_dict(ctx, root))
        return pages;
    visited.insert(root);
    std::vector<std::pair<pdf_obj*, int>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [node, next] = stack.back();
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        if (next >= pdf_array_len(ctx, kids)) {
            stack.pop_back();
            continue;
        }
        stack.back().second = next + 1;
        pdf_obj* kid = pdf_array_get(ctx, kids, next);
        if (pdf_is_indirect(ctx, kid) && !settle(pdf_to_num(ctx, kid)))
            throw Failure(FZ_ERROR_SYNTAX, "a page that cannot be read");
        pdf_obj* dict = pdf_resolve_indirect(ctx, kid);
        if (!pdf_is_dict(ctx, dict))
            continue;
        if (pdf_dict_get(ctx, dict, PDF_NAME(Kids)) || pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), PDF_NAME(Pages))) {
            // A node met again would repeat or loop: walked once. One
            // nested past what is followed is said so, never cut (its pages would be lost).
            if (!visited.insert(dict).second)
                continue;
            if (stack.size() >= static_cast<size_t>(nesting::max_page_tree))
                throw Loss(Detail::PageTreeTooDeep);
            stack.push_back({dict, 0});
        } else {
            // A page listed twice is two pages, as every reader counts it.
            pages.push_back(kid);
        }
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
        const XrefEntry entry = xref_entry(doc, num);
        if (entry.type != 'n' && entry.type != 'o')
            continue;
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        pdf_obj* obj = pdf_resolve_indirect(ctx, ref.get());
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page)))
            continue;
        // An object inside an object stream lies where that stream does, at its index.
        const int64_t place = entry.type == 'o' ? xref_entry(doc, static_cast<int>(entry.offset)).offset : entry.offset;
        found.push_back({{place, entry.type == 'o' ? entry.gen : 0}, num});
    }
    std::sort(found.begin(), found.end());
    std::vector<pdf_obj*> pages;
    for (const auto& [place, num] : found) {
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        pages.push_back(pdf_resolve_indirect(ctx, ref.get()));
    }
    return pages;
}

// The page objects of `doc` in order, as a careful reader finds them: by one
// walk of the page tree's /Kids (its /Count may be wrong); and when the
// catalog's tree reaches no page at all, every page object of the file, in
// file order. False when the tree holds a page that cannot be read.
bool find_pages(Document& doc)
{
    try {
        std::vector<pdf_obj*> pages = walk_page_tree(doc);
        if (pages.empty())
            pages = scan_page_objects(doc.get());
        Rereader::set_pages(doc, std::move(pages));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

Document open_bytes(const std::string& path, std::shared_ptr<const FileBytes> bytes, Passwords* passwords)
{
    pdf_document* raw = nullptr;
    try {
        raw = open_from_memory(bytes->data(), bytes->size());
    } catch (const Failure&) {
        throw Error(Error::Kind::NotPdf, path);
    }
    Document doc(std::move(bytes), raw);
    Rereader::repair_encryption_dictionary(doc);
    // A file whose pages open without a password is never refused for one:
    // where only its embedded files are encrypted, it opens as it is.
    if (needs_password(doc.get()) && !repair_key_length(doc.get()) && !only_attachments_encrypted(doc.get())) {
        if (!passwords)
            throw Error(Error::Kind::Password, path);
        passwords->unlock(doc.get(), path);
    }
    try {
        Rereader::reread_changed_objects(doc);
    } catch (const Failure&) {
        throw Error(Error::Kind::NotPdf, path);
    }
    return doc;
}

}  // namespace

Document open_document(const std::string& path, Passwords* passwords)
{
    load_qpdf_module(path);
    Document doc = open_bytes(path, read_whole_file(path, "%PDF-"), passwords);
    bool readable = false;
    try {
        readable = find_pages(doc);
    } catch (const Loss& loss) {
        throw Error(Error::Kind::PagesUnreadable, path, loss.detail());
    }
    if (readable && !doc.pages().empty())
        return doc;
    // A sound file with no page has a page tree with no kid.
    fz_context* ctx = context();
    pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Pages");
    const bool sound = readable && !table_rebuilt(doc.get()) && pdf_is_dict(ctx, tree) &&
                       pdf_is_array(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Kids))) &&
                       pdf_array_len(ctx, pdf_dict_get(ctx, tree, PDF_NAME(Kids))) == 0;
    if (sound)
        throw Error(Error::Kind::NoPages, path);
    // Otherwise the file is damaged (a chain of tables that loops, a table
    // that misses the catalog): its pages are looked for again in the table
    // rebuilt from the objects themselves.
    if (!table_rebuilt(doc.get())) {
        // The first reading goes first: the file's bytes are held once.
        std::shared_ptr<const FileBytes> bytes = doc.bytes();
        doc = Document();
        Document rebuilt = open_bytes(path, with_table_rebuilt(std::move(bytes)), passwords);
        try {
            if (find_pages(rebuilt) && !rebuilt.pages().empty())
                return rebuilt;
        } catch (const Loss& loss) {
            throw Error(Error::Kind::PagesUnreadable, path, loss.detail());
        }
    }
    throw Error(Error::Kind::PagesUnreadable, path);
}

bool settle_entries(const Document& doc, int num, std::initializer_list<std::string_view> used)
{
    if (const Loss* lost = Rereader::lost(doc, num)) {
        const std::vector<std::string>* entries = Rereader::lost_entries(doc, num);
        if (!entries)
            throw *lost;
        for (const std::string& key : *entries)
            if (std::find(used.begin(), used.end(), key) != used.end())
                throw *lost;
        return true;
    }
    return settle_object(doc, num);
}

bool settle_object(const Document& doc, int num)
{
    if (const Loss* lost = Rereader::lost(doc, num))
        throw *lost;
    const XrefEntry entry = entry_in_use(doc.get(), num);
    if (!entry.type || (entry.object && !pdf_is_indirect(context(), entry.object)))
        return true;  // not in use, or loaded already
    Obj ref(call(pdf_new_indirect, doc.get(), num, 0));
    if (pdf_resolve_indirect(context(), ref.get()))
        return true;  // objects MuPDF parsed otherwise were read again at opening
    return Rereader::settle_from_text(doc, num);
}

void settle_or_refuse(const Document& doc, int num)
{
    if (!settle_object(doc, num))
        throw unreadable(num);
}

void check_whole_document(const Document& document)
{
    fz_context* ctx = context();
    pdf_document* doc = document.get();
    walk_reachable(
        doc,
        [&](int num) -> pdf_obj* {
            settle_or_refuse(document, num);
            Obj ref(call(pdf_new_indirect, doc, num, 0));
            pdf_obj* obj = pdf_resolve_indirect(ctx, ref.get());
            if (obj && call(pdf_obj_num_is_stream, doc, num)) {
                settle_stream_length(document, num);
                settle_filter_params(doc, obj);
            }
            return obj;
        },
        [&](pdf_obj* value) {
            if (pdf_is_dict(ctx, value)) {
                for (int i = 0, n = pdf_dict_len(ctx, value); i < n; ++i)
                    check_name(pdf_dict_get_key(ctx, value, i));
            } else if (!pdf_is_array(ctx, value)) {
                check_name(value);
            }
        });
}

}  // namespace tramonel::mu
