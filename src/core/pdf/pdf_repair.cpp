#include "pdf_repair.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tramonel::mu {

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

std::vector<int64_t> object_offsets(pdf_document* doc)
{
    std::vector<int64_t> offsets;
    const int count = call(pdf_xref_len, doc);
    for (int num = 1; num < count; ++num) {
        const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc, num);
        if (entry && entry->type == 'n' && entry->ofs > 0)
            offsets.push_back(entry->ofs);
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// Whether `text` from `at` holds optional end-of-line, then `word`.
bool word_follows(std::string_view text, size_t at, std::string_view word, bool any_space)
{
    if (any_space) {
        while (at < text.size() && is_space(text[at]))
            ++at;
    } else if (text.compare(at, 2, "\r\n") == 0) {
        at += 2;
    } else if (at < text.size() && (text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return text.compare(at, word.size(), word) == 0;
}

// The data's length when it ends before "endstream" at `at`: the end of
// line before the keyword is not data.
int64_t data_before(std::string_view data, size_t at)
{
    if (at >= 2 && data.compare(at - 2, 2, "\r\n") == 0)
        return static_cast<int64_t>(at - 2);
    if (at >= 1 && (data[at - 1] == '\n' || data[at - 1] == '\r'))
        return static_cast<int64_t>(at - 1);
    return static_cast<int64_t>(at);
}

}  // namespace

int64_t stream_data_length(std::string_view data, int64_t stated)
{
    const bool fits = stated >= 0 && stated <= static_cast<int64_t>(data.size()) && stated <= INT_MAX;
    if (fits && word_follows(data, static_cast<size_t>(stated), "endstream", false))
        return stated;
    // The first "endstream" that "endobj" follows, as qpdf takes it; a lone
    // "endstream" inside the data (image bytes may spell it) is not the end.
    int64_t lone = -1;
    for (size_t at = data.find("endstream"); at != std::string_view::npos; at = data.find("endstream", at + 1)) {
        if (lone < 0)
            lone = data_before(data, at);
        if (word_follows(data, at + 9, "endobj", true))
            return data_before(data, at);
    }
    if (fits)
        return stated;
    if (lone >= 0)
        return lone;
    // No "endstream" at all: up to the object's end.
    const size_t end = data.find("endobj");
    return end == std::string_view::npos ? static_cast<int64_t>(data.size()) : data_before(data, end);
}

void settle_length(pdf_document* doc, const FileBytes* file, const std::vector<int64_t>& offsets, int num)
{
    fz_context* ctx = context();
    const pdf_xref_entry* entry = call(pdf_get_xref_entry, doc, num);
    if (!entry || !entry->obj || entry->stm_buf || entry->stm_ofs <= 0 || !file ||
        entry->stm_ofs > static_cast<int64_t>(file->size()))
        return;
    const std::string_view bytes(file->data(), file->size());
    // The data lies between its start and the next object of the table.
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry->stm_ofs);
    const int64_t limit = next == offsets.end() ? static_cast<int64_t>(file->size()) : *next;
    const std::string_view data = bytes.substr(static_cast<size_t>(entry->stm_ofs), static_cast<size_t>(limit - entry->stm_ofs));

    pdf_obj* length = pdf_dict_get(ctx, entry->obj, PDF_NAME(Length));
    pdf_obj* value = pdf_resolve_indirect(ctx, length);
    const int64_t found = stream_data_length(data, pdf_is_int(ctx, value) ? pdf_to_int64(ctx, value) : -1);
    if (!word_follows(data, static_cast<size_t>(found), "endstream", false) && !doc->crypt) {
        // MuPDF's own reads go on past /Length up to the next "endstream"
        // anywhere in the file (or its end): the stream gets its bytes here.
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        Buffer held(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<size_t>(found)));
        call(pdf_update_stream, doc, ref.get(), held.get(), 1);
        return;
    }
    if (!pdf_is_int(ctx, length) || pdf_to_int64(ctx, length) != found)
        call(pdf_dict_put_int, entry->obj, PDF_NAME(Length), std::min<int64_t>(found, INT_MAX));
}

namespace {

// The leaves of the page tree under the catalog, by /Kids alone, as a
// careful reader walks it: a node met again (a tree that repeats or loops),
// a kid that is no dictionary (null, a number, a missing object) and nesting
// past any real document are skipped; a page listed twice is two pages.
std::vector<pdf_obj*> walk_page_tree(pdf_document* doc, const std::function<bool(int)>& settle)
{
    fz_context* ctx = context();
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
            // A node met again would repeat or loop: walked once.
            if (visited.insert(dict).second && stack.size() < 64)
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

std::vector<pdf_obj*> page_objects(pdf_document* doc, const std::function<bool(int)>& settle)
{
    std::vector<pdf_obj*> pages = walk_page_tree(doc, settle);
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

bool lookup_finds(pdf_document* doc, const std::vector<pdf_obj*>& pages)
{
    fz_context* ctx = context();
    try {
        if (count_pages(doc) != static_cast<int>(pages.size()))
            return false;
        for (size_t i = 0; i < pages.size(); ++i)
            // The lookup gives the tree's reference to the page, not the page itself.
            if (pdf_resolve_indirect(ctx, call(pdf_lookup_page_obj, doc, static_cast<int>(i))) !=
                pdf_resolve_indirect(ctx, pages[i]))
                return false;
    } catch (const Failure&) {
        return false;
    }
    return true;
}

}  // namespace

bool repair_page_tree(pdf_document* d, const std::vector<pdf_obj*>& pages, bool separate_repeats)
{
    fz_context* ctx = context();
    std::unordered_set<pdf_obj*> seen;
    bool repeats = false;
    for (pdf_obj* page : pages)
        repeats |= !seen.insert(pdf_resolve_indirect(ctx, page)).second;
    if (!(repeats && separate_repeats) && lookup_finds(d, pages))
        return false;
    seen.clear();
    std::vector<Obj> refs;
    for (pdf_obj* page : pages) {
        pdf_obj* dict = pdf_resolve_indirect(ctx, page);
        for (pdf_obj* key : inheritable_page_keys())
            if (!pdf_dict_get(ctx, dict, key))
                if (pdf_obj* inherited = call(pdf_dict_get_inheritable, dict, key))
                    call(pdf_dict_put, dict, key, inherited);
        if (separate_repeats && !seen.insert(dict).second) {
            // A page listed again becomes a page of its own with the same entries.
            Obj copy(call(pdf_copy_dict, dict));
            refs.push_back(Obj(call(pdf_add_object, d, copy.get())));
            continue;
        }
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

void make_catalog_indirect(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    if (!pdf_is_dict(ctx, root) || pdf_is_indirect(ctx, root))
        return;
    Obj ref(call(pdf_add_object, doc, root));
    call(pdf_dict_put, trailer, PDF_NAME(Root), ref.get());
}

}  // namespace tramonel::mu
