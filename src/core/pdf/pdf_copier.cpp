#include "pdf_copier.h"

#include "nesting.h"
#include "pdf_repair.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <utility>

namespace tramonel::merge {

using mu::call;
using mu::Obj;

// A direct array or dictionary answers with the number of the object that contains it: a
// dictionary written inside object 12 also gives 12.
int object_number(pdf_obj* obj)
{
    fz_context* ctx = mu::context();
    return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : pdf_obj_parent_num(ctx, obj);
}

std::string text_of(pdf_obj* obj)
{
    return obj ? std::string(call(pdf_to_text_string, obj)) : std::string();
}

namespace {

// Appends the text of one object to `key` and recurses into what it holds. `budget` is a single
// count shared by the whole walk, one spent per object visited. On false the key is left half
// written, and content_key discards it.
bool append_content_key(pdf_obj* obj, std::string& key, std::vector<int>* streams, int depth, int& budget)
{
    fz_context* ctx = mu::context();
    // This is also what ends a cycle, such as a child naming its parent, because the walk does not
    // remember where it has been. Depth 32 is still read, 33 is refused.
    if (--budget < 0 || depth > nesting::max_compared)
        return false;
    // Taken while `obj` is still the reference: once it is resolved below, nothing here would tell
    // a stream from a plain dictionary.
    const int num = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
    const bool stream = num && call(pdf_is_stream, obj);
    if (stream && !streams)
        return false;
    obj = pdf_resolve_indirect(ctx, obj);
    if (pdf_is_dict(ctx, obj)) {
        std::vector<std::pair<std::string, pdf_obj*>> entries;
        for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
            std::string name = pdf_to_name(ctx, pdf_dict_get_key(ctx, obj, i));
            if (!(streams && name == "Length"))
                entries.emplace_back(std::move(name), pdf_dict_get_val(ctx, obj, i));
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        key += "<<";
        for (const auto& [name, value] : entries) {
            // The size in front keeps the text unambiguous whatever bytes the name holds: /AB
            // gives "/2:AB".
            key += '/' + std::to_string(name.size()) + ':' + name;
            if (!append_content_key(value, key, streams, depth + 1, budget))
                return false;
        }
        key += ">>";
        if (stream) {
            key += "stream";
            // Listed after its dictionary's entries, so streams reached through those come first.
            // Equal keys come from equal walks, which lets same_content pair the two lists by
            // position.
            streams->push_back(num);
        }
        return true;
    }
    if (pdf_is_array(ctx, obj)) {
        key += '[';
        for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
            if (!append_content_key(pdf_array_get(ctx, obj, i), key, streams, depth + 1, budget))
                return false;
        key += ']';
        return true;
    }
    if (pdf_is_name(ctx, obj)) {
        const std::string name = pdf_to_name(ctx, obj);
        key += '/' + std::to_string(name.size()) + ':' + name;
    } else if (pdf_is_string(ctx, obj)) {
        key += '(' + std::to_string(pdf_to_str_len(ctx, obj)) + ':';
        key.append(pdf_to_str_buf(ctx, obj), pdf_to_str_len(ctx, obj));
    } else if (pdf_is_int(ctx, obj)) {
        // The closing space keeps neighbours apart: [1 23] gives "[i1 i23 ]", [12 3] gives "[i12
        // i3 ]". The letter keeps the integer 1 from matching the real 1.0, written "r1 ".
        key += 'i' + std::to_string(pdf_to_int64(ctx, obj)) + ' ';
    } else if (pdf_is_real(ctx, obj)) {
        char number[32];
        const auto written = std::to_chars(number, number + sizeof number, pdf_to_real(ctx, obj));
        key += 'r' + std::string(number, written.ptr) + ' ';
    } else if (pdf_is_bool(ctx, obj)) {
        key += pdf_to_bool(ctx, obj) ? "T" : "F";
    } else {
        key += 'N';  // null, or a reference to nothing
    }
    return true;
}

}  // namespace

// Every object that is accepted adds at least one character (null adds N), so an empty result can
// only mean a refusal.
std::string content_key(pdf_obj* obj, int budget, std::vector<int>* streams)
{
    std::string key;
    return append_content_key(obj, key, streams, 0, budget) ? key : std::string();
}

bool same_content(const mu::Document& doc_a, pdf_obj* a, const mu::Document& doc_b, pdf_obj* b, int budget)
{
    std::vector<int> streams_a, streams_b;
    const std::string key_a = content_key(a, budget, &streams_a);
    // Two refused objects both have an empty key, so emptiness is tested before equality.
    if (key_a.empty() || key_a != content_key(b, budget, &streams_b) || streams_a.size() != streams_b.size())
        return false;
    fz_context* ctx = mu::context();
    for (size_t i = 0; i < streams_a.size(); ++i) {
        mu::Buffer bytes_a = mu::raw_stream(doc_a, streams_a[i]);
        mu::Buffer bytes_b = mu::raw_stream(doc_b, streams_b[i]);
        unsigned char* data_a = nullptr;
        unsigned char* data_b = nullptr;
        const size_t size_a = fz_buffer_storage(ctx, bytes_a.get(), &data_a);
        const size_t size_b = fz_buffer_storage(ctx, bytes_b.get(), &data_b);
        if (size_a != size_b || (size_a && std::memcmp(data_a, data_b, size_a) != 0))
            return false;
    }
    return true;
}

Output::Output(mu::Document first) : document_(std::move(first))
{
    fz_context* ctx = mu::context();
    pdf_document* doc = document_.get();
    // Changes are made to each object where it is, not to a copy MuPDF
    // would keep of it for an update appended to the file.
    mu::change_in_place(doc);
    first_input_objects_ = call(pdf_xref_len, doc);
    root_ = Obj(call(pdf_add_new_dict, doc, 4));
    call(pdf_dict_put, root_.get(), PDF_NAME(Type), PDF_NAME(Catalog));
    Obj tree(call(pdf_add_new_dict, doc, 3));
    call(pdf_dict_put, tree.get(), PDF_NAME(Type), PDF_NAME(Pages));
    Obj no_kids(call(pdf_new_array, doc, 8));
    call(pdf_dict_put, tree.get(), PDF_NAME(Kids), no_kids.get());
    call(pdf_dict_put_int, tree.get(), PDF_NAME(Count), int64_t{0});
    call(pdf_dict_put, root_.get(), PDF_NAME(Pages), tree.get());
    pages = pdf_resolve_indirect(ctx, tree.get());
    kids = pdf_dict_get(ctx, pages, PDF_NAME(Kids));
}

pdf_obj* Output::root() const
{
    return pdf_resolve_indirect(mu::context(), root_.get());
}

void Output::install_catalog()
{
    fz_context* ctx = mu::context();
    pdf_obj* trailer = pdf_trailer(ctx, doc());
    while (pdf_dict_len(ctx, trailer) > 0)
        call(pdf_dict_del, trailer, pdf_dict_get_key(ctx, trailer, 0));
    call(pdf_dict_put, trailer, PDF_NAME(Root), root_.get());
}

Obj Output::reference_to(pdf_obj* obj) const
{
    return Obj(call(pdf_new_indirect, doc(), object_number(obj), 0));
}

void Output::finish_page_tree()
{
    fz_context* ctx = mu::context();
    call(pdf_dict_put_int, pages, PDF_NAME(Count), static_cast<int64_t>(pdf_array_len(ctx, kids)));
    mu::balance_page_tree(doc(), pages);
    kids = pdf_dict_get(ctx, pages, PDF_NAME(Kids));
}

Copier::Copier(const mu::Document& src, const Output& out)
    : src_doc_(src), out_(out),
      map_(static_cast<size_t>(src.get() == out.doc() ? out.first_input_objects() : call(pdf_xref_len, src.get())), 0),
      unloader_(src.get()), in_place_(src.get() == out.doc())
{
    if (in_place_) {
        fz_context* ctx = mu::context();
        pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, src.get()), PDF_NAME(Root));
        catalog_ = pdf_is_indirect(ctx, catalog) ? pdf_to_num(ctx, catalog) : 0;
    }
}

Copier::~Copier()
{
    for (pdf_obj* obj : fixed_)
        pdf_drop_obj(mu::context(), obj);
    for (pdf_obj* obj : replaced_)
        pdf_drop_obj(mu::context(), obj);
}

Obj Copier::copy(pdf_obj* obj, int depth)
{
    if (in_place_) {
        // As below: what the first object reaches is changed one object
        // after another, never by recursion.
        if (copying_) {
            Obj made;
            pdf_obj* value = reach(obj, depth, made);
            return made ? std::move(made) : Obj(pdf_keep_obj(mu::context(), value));
        }
        copying_ = true;
        try {
            Obj made;
            pdf_obj* value = reach(obj, depth, made);
            while (!pending_.empty()) {
                const int num = pending_.back().first;
                pending_.pop_back();
                fz_context* ctx = mu::context();
                Obj ref(call(pdf_new_indirect, output(), num, 0));
                pdf_obj* resolved = pdf_resolve_indirect(ctx, ref.get());
                const bool is_stream = call(pdf_obj_num_is_stream, output(), num);
                if (is_stream)
                    mu::settle_stream_length(src_doc_, num);
                fixing_ = num;
                fix_direct(resolved, 0);
                fixing_ = 0;
                if (is_stream)
                    mu::settle_filter_params(output(), resolved);
            }
            copying_ = false;
            if (made)
                return made;
            // A reference of its own, as a copy is: MuPDF counts an object's holders in 16 bits.
            fz_context* ctx = mu::context();
            if (pdf_is_indirect(ctx, value))
                return Obj(call(pdf_new_indirect, output(), pdf_to_num(ctx, value), pdf_to_gen(ctx, value)));
            return Obj(pdf_keep_obj(ctx, value));
        } catch (...) {
            // What was not changed whole is changed when it is reached again
            // (and refused again, where it was refused).
            for (const auto& [num, unused] : pending_)
                map_[static_cast<size_t>(num)] = 0;
            if (fixing_)
                map_[static_cast<size_t>(fixing_)] = 0;
            pending_.clear();
            copying_ = false;
            fixing_ = 0;
            throw;
        }
    }
    if (copying_)
        return copy_reference(obj, depth);
    // The outermost call copies every object the first one reaches, one
    // after another: a chain of references (bookmarks, structure elements,
    // actions) is as long as its file, and is never followed by recursion.
    copying_ = true;
    try {
        Obj copied = copy_reference(obj, depth);
        while (!pending_.empty()) {
            const auto [num, dst_num] = pending_.back();
            pending_.pop_back();
            fill(num, dst_num);
        }
        copying_ = false;
        return copied;
    } catch (...) {
        pending_.clear();
        copying_ = false;
        throw;
    }
}

Obj Copier::copy_reference(pdf_obj* obj, int depth)
{
    fz_context* ctx = mu::context();
    if (!obj)
        return nullptr;
    if (depth > nesting::max_object)
        throw mu::Failure(FZ_ERROR_SYNTAX, "nesting too deep");
    if (!pdf_is_indirect(ctx, obj))
        return copy_direct(obj, depth);

    pdf_document* out = output();
    const int num = pdf_to_num(ctx, obj);
    if (const auto stand_in = stand_ins_.find(num); stand_in != stand_ins_.end())
        return Obj(call(pdf_new_indirect, out, stand_in->second, 0));
    if (num <= 0 || static_cast<size_t>(num) >= map_.size())
        return Obj(PDF_NULL);
    if (map_[static_cast<size_t>(num)])
        return Obj(call(pdf_new_indirect, out, map_[static_cast<size_t>(num)], 0));

    // First as it is written, where MuPDF read it otherwise.
    mu::settle_or_refuse(src_doc_, num);
    // A page outside the input's page tree (named by a structure element's
    // /Pg, say) is not a page of the merged document, and neither is a node
    // of the tree: copying one would bring in an orphan page, or a second
    // page tree.
    pdf_obj* type = pdf_dict_get(ctx, pdf_resolve_indirect(ctx, obj), PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)))
        return Obj(PDF_NULL);
    const int dst_num = call(pdf_create_object, out);
    map_[static_cast<size_t>(num)] = dst_num;
    pending_.emplace_back(num, dst_num);
    return Obj(call(pdf_new_indirect, out, dst_num, 0));
}

void Copier::fill(int num, int dst_num)
{
    fz_context* ctx = mu::context();
    pdf_document* out = output();
    Obj source_ref(call(pdf_new_indirect, source(), num, 0));
    pdf_obj* resolved = pdf_resolve_indirect(ctx, source_ref.get());
    const bool is_stream = call(pdf_obj_num_is_stream, source(), num);
    // The length first: a /Length that names an object which cannot be
    // read becomes the number of bytes the stream holds.
    if (is_stream)
        mu::settle_stream_length(src_doc_, num);
    // A stream's /Length is put by pdf_update_stream below: one that names
    // an object is not copied, or that object would be copied for nothing.
    Obj copied = copy_direct(resolved, 0, is_stream);
    if (is_stream)
        mu::settle_filter_params(out, copied.get());
    call(pdf_update_object, out, dst_num, copied.get());
    filled_.push_back(num);
    if (is_stream) {
        // The stream's bytes as stored (decrypted, still compressed).
        Obj ref(call(pdf_new_indirect, out, dst_num, 0));
        mu::Buffer data = mu::raw_stream(src_doc_, num);
        call(pdf_update_stream, out, ref.get(), data.get(), 1);
    }
}

void Copier::unload_copied(const std::vector<char>& kept)
{
    if (in_place_)
        return;  // nothing copied
    std::erase_if(filled_, [&](int num) { return static_cast<size_t>(num) < kept.size() && kept[static_cast<size_t>(num)]; });
    unloader_.unload(filled_);
    filled_.clear();
}

bool Copier::is_structure_key(pdf_obj* key)
{
    fz_context* ctx = mu::context();
    return pdf_name_eq(ctx, key, PDF_NAME(StructParent)) || pdf_name_eq(ctx, key, PDF_NAME(StructParents));
}

Obj Copier::copy_entry(pdf_obj* key, pdf_obj* value, int depth)
{
    fz_context* ctx = mu::context();
    if (!is_structure_key(key))
        return copy(value, depth);
    pdf_obj* number = pdf_resolve_indirect(ctx, value);
    if (!structure_keys_ || !pdf_is_int(ctx, number))
        return nullptr;
    const auto renumbered = structure_keys_->find(pdf_to_int64(ctx, number));
    if (renumbered == structure_keys_->end())
        return nullptr;
    return Obj(call(pdf_new_int, renumbered->second));
}

bool Copier::is_page(pdf_obj* obj) const
{
    fz_context* ctx = mu::context();
    if (!pdf_is_indirect(ctx, obj))
        return false;
    const int num = pdf_to_num(ctx, obj);
    return stand_ins_.count(num) ||
           (is_ours(num) && pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_resolve_indirect(ctx, obj), PDF_NAME(Type)), PDF_NAME(Page)));
}

Obj Copier::copy_of(pdf_obj* obj) const
{
    const int num = pdf_to_num(mu::context(), obj);
    if (in_place_ && pdf_is_indirect(mu::context(), obj) && num > 0 && static_cast<size_t>(num) < map_.size() &&
        map_[static_cast<size_t>(num)])
        return Obj(call(pdf_new_indirect, output(), num, map_[static_cast<size_t>(num)] - 1));
    if (!pdf_is_indirect(mu::context(), obj) || num <= 0 || static_cast<size_t>(num) >= map_.size() ||
        !map_[static_cast<size_t>(num)])
        return nullptr;
    return Obj(call(pdf_new_indirect, output(), map_[static_cast<size_t>(num)], 0));
}

namespace {

// A value held where it is (numbers, names, strings and the like belong to
// no document), not copied as references, arrays and dictionaries are.
bool is_leaf(fz_context* ctx, pdf_obj* obj)
{
    return !pdf_is_indirect(ctx, obj) && !pdf_is_dict(ctx, obj) && !pdf_is_array(ctx, obj);
}

}  // namespace

// The keys and values pushed since it was made, given back however its scope ends.
class Copier::Built {
public:
    explicit Built(Copier& copier) : copier_(copier), keys_(copier.keys_.size()), values_(copier.values_.size()) {}
    ~Built()
    {
        for (size_t i = values_; i < copier_.values_.size(); ++i)
            pdf_drop_obj(mu::context(), copier_.values_[i]);
        copier_.keys_.resize(keys_);
        copier_.values_.resize(values_);
    }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    std::span<pdf_obj* const> keys() const { return std::span(copier_.keys_).subspan(keys_); }
    std::span<pdf_obj* const> values() const { return std::span(copier_.values_).subspan(values_); }

private:
    Copier& copier_;
    const size_t keys_;
    const size_t values_;
};

void Copier::push_value(Obj value)
{
    values_.emplace_back();
    values_.back() = value.release();
}

Obj Copier::copy_direct(pdf_obj* obj, int depth, bool stream)
{
    // An array or dictionary gets its values copied first, then is built
    // inside one error boundary, not one for each value.
    fz_context* ctx = mu::context();
    // A value inside counts one level deeper, as a reference to it would.
    const auto leaf = [&](pdf_obj* value) {
        if (depth + 1 > nesting::max_object)
            throw mu::Failure(FZ_ERROR_SYNTAX, "nesting too deep");
        mu::check_name(value);
        return Obj(pdf_keep_obj(ctx, value));
    };
    if (pdf_is_dict(ctx, obj)) {
        const Built built(*this);
        for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
            pdf_obj* value = pdf_dict_get_val(ctx, obj, i);
            mu::check_name(key);
            if (stream && pdf_name_eq(ctx, key, PDF_NAME(Length)))
                continue;
            const bool structure = is_structure_key(key);
            Obj copied = is_leaf(ctx, value) && !structure ? leaf(value) : copy_entry(key, value, depth + 1);
            if (copied || !structure) {
                keys_.push_back(key);
                push_value(std::move(copied));
            }
        }
        return mu::new_dict_of(output(), built.keys(), built.values());
    }
    if (pdf_is_array(ctx, obj)) {
        const Built built(*this);
        for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i) {
            pdf_obj* value = pdf_array_get(ctx, obj, i);
            push_value(is_leaf(ctx, value) ? leaf(value) : copy(value, depth + 1));
        }
        return mu::new_array_of(output(), built.values());
    }
    // Numbers, names, strings and the like belong to no document.
    mu::check_name(obj);
    return Obj(pdf_keep_obj(ctx, obj));
}

pdf_obj* Copier::reach(pdf_obj* value, int depth, Obj& made)
{
    fz_context* ctx = mu::context();
    if (!value)
        return nullptr;
    if (depth > nesting::max_object)
        throw mu::Failure(FZ_ERROR_SYNTAX, "nesting too deep");
    if (!pdf_is_indirect(ctx, value)) {
        fix_direct(value, depth);
        return value;
    }
    const int num = pdf_to_num(ctx, value);
    if (const auto stand_in = stand_ins_.find(num); stand_in != stand_ins_.end()) {
        made = Obj(call(pdf_new_indirect, output(), stand_in->second, 0));
        return made.get();
    }
    if (is_ours(num))
        return value;  // made for the merged document
    // Nor is the input's catalog, which the parts read as it is, and a
    // reference to it is no part of any page.
    if (num <= 0 || static_cast<size_t>(num) >= map_.size() || num == catalog_)
        return PDF_NULL;
    int& mark = map_[static_cast<size_t>(num)];  // its generation as it is written, plus one, once reached
    if (!mark) {
        mu::settle_or_refuse(src_doc_, num);
        // As the copy: a page outside the page tree, or a node of the tree, is none of the merged document's.
        pdf_obj* type = pdf_dict_get(ctx, pdf_resolve_indirect(ctx, value), PDF_NAME(Type));
        if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || pdf_name_eq(ctx, type, PDF_NAME(Pages)))
            return PDF_NULL;
        // MuPDF writes an object of the file with its generation, one of an object stream with 0.
        const mu::XrefEntry entry = mu::xref_entry(output(), num);
        mark = (entry.type == 'n' ? entry.gen : 0) + 1;
        pending_.emplace_back(num, num);
    }
    // A reference whose generation is not the object's (MuPDF follows it all the same) is written with the object's.
    if (pdf_to_gen(ctx, value) != mark - 1) {
        made = Obj(call(pdf_new_indirect, output(), num, mark - 1));
        return made.get();
    }
    return value;
}

void Copier::fix_direct(pdf_obj* obj, int depth)
{
    fz_context* ctx = mu::context();
    const bool container = pdf_is_dict(ctx, obj) || pdf_is_array(ctx, obj);
    if (!container) {
        mu::check_name(obj);
        return;
    }
    // Inside the object being changed, it is changed with it; inside one
    // changed before, it was. Otherwise (a value copied on its own, such as
    // one that many pages inherit), it is changed the first time only.
    const int holder = pdf_obj_parent_num(ctx, obj);
    if (holder != fixing_ && holder > 0 && static_cast<size_t>(holder) < map_.size() && map_[static_cast<size_t>(holder)])
        return;
    if (!fixed_.empty() && fixed_.count(obj))
        return;
    fix_values(obj, depth);
    if (holder != fixing_)
        fixed_.insert(pdf_keep_obj(ctx, obj));  // once changed whole
}

void Copier::fix_values(pdf_obj* obj, int depth)
{
    fz_context* ctx = mu::context();
    // Whether `value` is to be replaced, and by what (`put`: null, PDF_NULL,
    // is a value too). What it replaces is held until the input is done.
    const auto replaced = [&](pdf_obj* value, Obj& made, pdf_obj*& put) {
        if (is_leaf(ctx, value)) {
            if (depth + 1 > nesting::max_object)
                throw mu::Failure(FZ_ERROR_SYNTAX, "nesting too deep");
            mu::check_name(value);
            return false;
        }
        put = reach(value, depth + 1, made);
        if (put == value)
            return false;
        replaced_.push_back(pdf_keep_obj(ctx, value));
        return true;
    };
    if (pdf_is_dict(ctx, obj)) {
        std::vector<pdf_obj*> dropped;
        for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
            pdf_obj* value = pdf_dict_get_val(ctx, obj, i);
            mu::check_name(key);
            if (is_structure_key(key)) {
                replaced_.push_back(pdf_keep_obj(ctx, value));
                if (Obj renumbered = copy_entry(key, value, depth + 1))
                    call(pdf_dict_put, obj, key, renumbered.get());
                else
                    dropped.push_back(key);
                continue;
            }
            Obj made;
            if (pdf_obj* put = nullptr; replaced(value, made, put))
                call(pdf_dict_put, obj, key, put);
        }
        for (pdf_obj* key : dropped)
            call(pdf_dict_del, obj, key);
        return;
    }
    for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i) {
        Obj made;
        if (pdf_obj* put = nullptr; replaced(pdf_array_get(ctx, obj, i), made, put))
            call(pdf_array_put, obj, i, put);
    }
}

}  // namespace tramonel::merge
