#include "pdf_repair.h"

#include "nesting.h"

#include "content_loss.h"
#include "pdf_lexer.h"
#include "pdf_parser.h"

#include <cstring>
#include <algorithm>
#include <climits>
#include <optional>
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
    // Cuts a longer array as well as filling a shorter one: for two filters, [A] becomes [A null]
    // and [A B C] becomes [A B].
    for (int i = 0; i < wanted; ++i)
        call(pdf_array_push, shaped.get(), i < pdf_array_len(ctx, params) ? pdf_array_get(ctx, params, i) : PDF_NULL);
    call(pdf_dict_put, stream, PDF_NAME(DecodeParms), shaped.get());
}

std::vector<int64_t> object_offsets(pdf_document* doc)
{
    std::vector<int64_t> offsets;
    const int count = call(pdf_xref_len, doc);
    for (int num = 1; num < count; ++num) {
        const XrefEntry entry = xref_entry(doc, num);
        // An object inside an object stream (type 'o') has no place of its own: its offset field
        // holds the number of that stream.
        if (entry.type == 'n' && entry.offset > 0)
            offsets.push_back(entry.offset);
    }
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

namespace {

// Whether `text` from `at` holds optional end-of-line, then `word`.
bool word_follows(std::string_view text, size_t at, std::string_view word, bool any_space)
{
    // `at` may equal the text's size but not pass it, or compare throws. Without `any_space`, one
    // end of line at most is skipped.
    if (any_space) {
        while (at < text.size() && lexer::is_white(text[at]))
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
    // The pair is tested first, or its "\r" would count as data: in "abc\r\nendstream" the keyword
    // is at 5 and the length is 3.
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
    // A stated length is taken at once only when it lands on the keyword. With
    // "abcd\nendstream\nendobj" and 2 stated, it does not: the search finds the keyword at 5,
    // "endobj" after it, and gives 4.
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
    const XrefEntry entry = xref_entry(doc, num);
    // Only data still read from the file can be measured there: a stream replaced in memory no
    // longer matches these bytes.
    if (!entry.object || entry.data_replaced || entry.data_offset <= 0 || !file ||
        entry.data_offset > static_cast<int64_t>(file->size()))
        return;
    const std::string_view bytes(file->data(), file->size());
    // The data lies between its start and the next object of the table.
    const auto next = std::upper_bound(offsets.begin(), offsets.end(), entry.data_offset);
    // The first offset past the data's start: with objects at 15, 200 and 900 and data at 260, the
    // window runs from 260 to 900. The last object's window runs to the end of the file.
    const int64_t limit = next == offsets.end() ? static_cast<int64_t>(file->size()) : *next;
    const std::string_view data = bytes.substr(static_cast<size_t>(entry.data_offset), static_cast<size_t>(limit - entry.data_offset));

    pdf_obj* length = pdf_dict_get(ctx, entry.object, PDF_NAME(Length));
    pdf_obj* value = pdf_resolve_indirect(ctx, length);
    // A missing or non-integer length goes in as -1, which never fits, so the end is searched for.
    const int64_t found = stream_data_length(data, pdf_is_int(ctx, value) ? pdf_to_int64(ctx, value) : -1);
    if (!word_follows(data, static_cast<size_t>(found), "endstream", false) && !is_encrypted(doc)) {
        // MuPDF's own reads go on past /Length up to the next "endstream"
        // anywhere in the file (or its end): the stream gets its bytes here.
        Obj ref(call(pdf_new_indirect, doc, num, 0));
        Buffer held(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<size_t>(found)));
        // The final 1 says the bytes are still encoded as /Filter states, so the filters stay in
        // the dictionary.
        call(pdf_update_stream, doc, ref.get(), held.get(), 1);
        return;
    }
    if (!pdf_is_int(ctx, length) || pdf_to_int64(ctx, length) != found)
        call(pdf_dict_put_int, entry.object, PDF_NAME(Length), std::min<int64_t>(found, INT_MAX));
}

namespace {

// A reference to `page`, an object of `doc` (a page found in a /Kids array
// may be a reference or, against the rules, a dictionary written in place).
Obj reference_to(pdf_document* doc, pdf_obj* page)
{
    fz_context* ctx = context();
    if (pdf_is_indirect(ctx, page))
        return Obj(pdf_keep_obj(ctx, page));
    // A page given as a resolved object still knows the number it belongs to. If that number
    // resolves to the page itself, it is the page's own; otherwise the page was written inside
    // another object and needs a new number.
    Obj ref(call(pdf_new_indirect, doc, pdf_obj_parent_num(ctx, page), 0));
    if (pdf_resolve_indirect(ctx, ref.get()) == page)
        return ref;
    return Obj(call(pdf_add_object, doc, page));
}

// Whether `node` of a page tree is an inner one, as MuPDF tells them apart:
// /Type /Pages, or no /Type, /Kids and no /MediaBox.
bool is_inner_node(pdf_obj* node)
{
    fz_context* ctx = context();
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    return type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                : pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))) && !pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
}

// pages_found_by_number; the nodes holding more than too_wide kids are
// added to `wide` when it is given.
std::optional<std::vector<pdf_obj*>> leaves_by_count(pdf_document* doc, std::vector<pdf_obj*>* wide)
{
    fz_context* ctx = context();
    struct Open {
        pdf_obj* node;
        int next_kid;
        size_t first_leaf;  // how many leaves came before it
    };
    pdf_obj* root = pdf_resolve_indirect(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"));
    if (!pdf_is_dict(ctx, root))
        return std::nullopt;
    std::vector<pdf_obj*> leaves;
    std::vector<Open> open = {{root, 0, 0}};
    std::unordered_set<pdf_obj*> on_path = {root};
    while (!open.empty()) {
        Open& top = open.back();
        pdf_obj* kids = pdf_dict_get(ctx, top.node, PDF_NAME(Kids));
        if (wide && top.next_kid == 0 && pdf_array_len(ctx, kids) > too_wide)
            wide->push_back(top.node);
        if (top.next_kid >= pdf_array_len(ctx, kids)) {
            // Done with this node: its /Count must be the pages found below it.
            if (pdf_to_int64(ctx, pdf_dict_get(ctx, top.node, PDF_NAME(Count))) != static_cast<int64_t>(leaves.size() - top.first_leaf))
                return std::nullopt;
            on_path.erase(top.node);
            open.pop_back();
            continue;
        }
        pdf_obj* listed = pdf_array_get(ctx, kids, top.next_kid++);
        pdf_obj* kid = pdf_resolve_indirect(ctx, listed);
        if (!pdf_is_dict(ctx, kid))
            return std::nullopt;
        if (is_inner_node(kid)) {
            if (open.size() >= static_cast<size_t>(nesting::max_page_tree) || !on_path.insert(kid).second)
                return std::nullopt;
            open.push_back({kid, 0, leaves.size()});
            continue;
        }
        leaves.push_back(listed);
    }
    return leaves;
}

// Whether looking the pages of `doc` up by number, as readers do, finds
// `pages` in order; the nodes holding more than too_wide kids are added to
// `wide`.
bool lookup_finds(pdf_document* doc, const std::vector<pdf_obj*>& pages, std::vector<pdf_obj*>& wide)
{
    fz_context* ctx = context();
    const std::optional<std::vector<pdf_obj*>> found = leaves_by_count(doc, &wide);
    if (!found || found->size() != pages.size())
        return false;
    for (size_t i = 0; i < pages.size(); ++i)
        if (pdf_resolve_indirect(ctx, (*found)[i]) != pdf_resolve_indirect(ctx, pages[i]))
            return false;
    return true;
}

}  // namespace

std::optional<std::vector<pdf_obj*>> pages_found_by_number(pdf_document* doc)
{
    return leaves_by_count(doc, nullptr);
}

void balance_page_tree(pdf_document* doc, pdf_obj* node)
{
    fz_context* ctx = context();
    pdf_obj* top_kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int count = pdf_array_len(ctx, top_kids);
    if (count <= pages_per_node)
        return;
    // The new nodes name `node` as their /Parent: a node written inside
    // another object (no object of its own) keeps its kids.
    Obj parent = pdf_is_indirect(ctx, node) ? Obj(pdf_keep_obj(ctx, node))
                                            : Obj(call(pdf_new_indirect, doc, pdf_obj_parent_num(ctx, node), 0));
    if (pdf_resolve_indirect(ctx, parent.get()) != pdf_resolve_indirect(ctx, node))
        return;
    // Level by level, bottom up: each node and the pages below it.
    std::vector<std::pair<Obj, int64_t>> level;
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, top_kids, i);
        const int64_t below = is_inner_node(pdf_resolve_indirect(ctx, kid)) ? pdf_to_int64(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Count))) : 1;
        level.emplace_back(Obj(pdf_keep_obj(ctx, kid)), below);
        total += below;
    }
    while (level.size() > static_cast<size_t>(pages_per_node)) {
        std::vector<std::pair<Obj, int64_t>> above;
        for (size_t from = 0; from < level.size(); from += pages_per_node) {
            const size_t to = std::min(level.size(), from + pages_per_node);
            Obj inner(call(pdf_add_new_dict, doc, 4));
            call(pdf_dict_put, inner.get(), PDF_NAME(Type), PDF_NAME(Pages));
            Obj inner_kids(call(pdf_new_array, doc, static_cast<int>(to - from)));
            int64_t below = 0;
            for (size_t i = from; i < to; ++i) {
                call(pdf_array_push, inner_kids.get(), level[i].first.get());
                call(pdf_dict_put, level[i].first.get(), PDF_NAME(Parent), inner.get());
                below += level[i].second;
            }
            call(pdf_dict_put, inner.get(), PDF_NAME(Kids), inner_kids.get());
            call(pdf_dict_put_int, inner.get(), PDF_NAME(Count), below);
            above.emplace_back(std::move(inner), below);
        }
        level = std::move(above);
    }
    Obj top(call(pdf_new_array, doc, static_cast<int>(level.size())));
    for (const auto& [inner, below] : level) {
        call(pdf_array_push, top.get(), inner.get());
        call(pdf_dict_put, inner.get(), PDF_NAME(Parent), parent.get());
    }
    call(pdf_dict_put, node, PDF_NAME(Kids), top.get());
    call(pdf_dict_put_int, node, PDF_NAME(Count), total);
}

bool repair_page_tree(pdf_document* d, const std::vector<pdf_obj*>& pages, bool separate_repeats, bool balance)
{
    fz_context* ctx = context();
    std::unordered_set<pdf_obj*> seen;
    bool repeats = false;
    for (pdf_obj* page : pages)
        repeats |= !seen.insert(pdf_resolve_indirect(ctx, page)).second;
    std::vector<pdf_obj*> wide;
    if (!(repeats && separate_repeats) && lookup_finds(d, pages, wide)) {
        // Sound: a node too wide gets nodes of its own below it, which hold
        // nothing a page inherits, so every page inherits what it did.
        if (!balance || wide.empty())
            return false;
        for (pdf_obj* node : wide)
            balance_page_tree(d, node);
        return true;
    }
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
    balance_page_tree(d, tree.get());
    return true;
}

bool repair_key_length(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!is_encrypted(doc) || !pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(Filter)), PDF_NAME(Standard)) ||
        pdf_to_int(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(V))) != 2 || pdf_is_int(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(Length))))
        return false;
    try {
        // Tries 128, 120 and so on down to 48; 40 is left out because it is the default that
        // already failed. Each length is written into the dictionary first, since opens_with is
        // given that dictionary to test.
        for (int bits = 128; bits > 40; bits -= 8) {
            call(pdf_dict_put_int, encrypt, PDF_NAME(Length), int64_t{bits});
            if (opens_with(doc, encrypt))
                return true;
        }
        // No length opened it, so the last one tried does not stay behind as if it were true.
        call(pdf_dict_del, encrypt, PDF_NAME(Length));
    } catch (const Failure&) {
        // the password stays needed
    }
    return false;
}

void repair_encryption_dictionary(pdf_document* doc, int num, std::string_view text)
{
    if (text.empty())
        return;
    try {
        // No list of lost keys is passed, so one integer out of range, such as /P written as
        // 4294967292, refuses the whole reread.
        const Reread reread = reread_object(doc, text);
        if (reread.readable && pdf_is_dict(context(), reread.value.get()) && !reread.stream)
            call(pdf_update_object, doc, num, reread.value.get());
    } catch (const Loss&) {
        // MuPDF's reading stands
    }
}

std::shared_ptr<const FileBytes> with_table_rebuilt(std::shared_ptr<const FileBytes> bytes)
{
    // The parameter itself counts as one holder: a caller that wants the patch in place has to
    // move its pointer in, since keeping one makes the count 2.
    if (bytes.use_count() > 1) {
        auto copy = std::make_shared<FileBytes>();
        copy->reserve(bytes->size());
        std::memcpy(copy->data(), bytes->data(), bytes->size());
        copy->grow_by(bytes->size());
        bytes = std::move(copy);
    }
    const std::string_view text(bytes->data(), bytes->size());
    // The last one is the one that counts, as each incremental update appends its own.
    const size_t at = text.rfind("startxref");
    if (at == std::string_view::npos)
        return bytes;
    lexer::Lexer lexer(text);
    lexer.seek(at + 9);
    const lexer::Token offset = lexer.next();
    // Overwrites digit for digit, so that nothing in the file shifts: 18345 becomes 00000. Without
    // a number after the keyword, the bytes go back unchanged.
    if (offset.kind == lexer::Tok::Integer)
        std::memset(bytes->data() + (offset.raw.data() - text.data()), '0', offset.raw.size());
    return bytes;
}

void make_catalog_indirect(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
    // pdf_is_dict looks through references, so the second test is what recognises a catalog that
    // already is an object of its own.
    if (!pdf_is_dict(ctx, root) || pdf_is_indirect(ctx, root))
        return;
    Obj ref(call(pdf_add_object, doc, root));
    call(pdf_dict_put, trailer, PDF_NAME(Root), ref.get());
}

}  // namespace tramonel::mu
