#include "pdf_merge.h"

#include "content_loss.h"
#include "mupdf_core.h"
#include "pdf_fields.h"
#include "pdf_input.h"
#include "pdf_repair.h"
#include "pdf_signatures.h"
#include "tramonel_error.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramonel {

namespace {

using mu::call;
using mu::Obj;

// Nesting deeper than this is no real document.
constexpr int max_nesting = 512;

// Keys a page carries over besides the ones handled on their own. The parent
// (a new page tree) and the article beads (which do not travel) stay
// behind; annotations are copied one by one; the place in the structure
// tree (/StructParents) moves with its input's structure (Copier::copy_entry).
bool page_key_skipped(pdf_obj* key)
{
    return pdf_name_eq(mu::context(), key, PDF_NAME(Parent)) || pdf_name_eq(mu::context(), key, PDF_NAME(Annots)) ||
           pdf_name_eq(mu::context(), key, PDF_NAME(B)) || pdf_name_eq(mu::context(), key, PDF_NAME(Type));
}

// The object number of a reference, or of the object a resolved dictionary was loaded as.
int object_number(pdf_obj* obj)
{
    fz_context* ctx = mu::context();
    return pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : pdf_obj_parent_num(ctx, obj);
}

std::string text_of(pdf_obj* obj)
{
    return obj ? std::string(call(pdf_to_text_string, obj)) : std::string();
}

// Replaces the font names of a default appearance string ("/Helv 12 Tf 0 g").
std::string renamed_fonts(const std::string& da, const std::unordered_map<std::string, std::string>& renames)
{
    std::string out;
    for (size_t i = 0; i < da.size();) {
        if (da[i] != '/') {
            out += da[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < da.size() && !std::strchr(" \t\r\n/[]()<>{}%", da[end]))
            ++end;
        const std::string name = da.substr(i + 1, end - i - 1);
        const auto it = renames.find(name);
        out += '/' + (it == renames.end() ? name : it->second);
        i = end;
    }
    return out;
}

// Whether two objects, each in its own document, hold the same content all
// the way down (streams' stored bytes included). `budget` bounds the work.
// `a` lies in the document being built, `b` in an input, whose streams are
// read through the repairs of mu::raw_stream.
bool same_content(pdf_document* doc_a, pdf_obj* a, const mu::Document& doc_b, pdf_obj* b, int depth, int& budget)
{
    fz_context* ctx = mu::context();
    if (--budget < 0 || depth > 32)
        return false;
    const int num_a = pdf_is_indirect(ctx, a) ? pdf_to_num(ctx, a) : 0;
    const int num_b = pdf_is_indirect(ctx, b) ? pdf_to_num(ctx, b) : 0;
    a = pdf_resolve_indirect(ctx, a);
    b = pdf_resolve_indirect(ctx, b);
    if (pdf_is_dict(ctx, a) && pdf_is_dict(ctx, b)) {
        const int n = pdf_dict_len(ctx, a);
        if (n != pdf_dict_len(ctx, b))
            return false;
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, a, i);
            if (pdf_name_eq(ctx, key, PDF_NAME(Length)))
                continue;  // rewritten when the copy is saved
            pdf_obj* other = pdf_dict_get(ctx, b, key);
            if (!other || !same_content(doc_a, pdf_dict_get_val(ctx, a, i), doc_b, other, depth + 1, budget))
                return false;
        }
        if (num_a && num_b && call(pdf_obj_num_is_stream, doc_a, num_a) && call(pdf_obj_num_is_stream, doc_b.get(), num_b)) {
            mu::Buffer bytes_a = mu::built_stream(doc_a, num_a);
            mu::Buffer bytes_b = mu::raw_stream(doc_b, num_b);
            unsigned char* data_a = nullptr;
            unsigned char* data_b = nullptr;
            const size_t len_a = fz_buffer_storage(ctx, bytes_a.get(), &data_a);
            const size_t len_b = fz_buffer_storage(ctx, bytes_b.get(), &data_b);
            return len_a == len_b && (len_a == 0 || std::memcmp(data_a, data_b, len_a) == 0);
        }
        return true;
    }
    if (pdf_is_array(ctx, a) && pdf_is_array(ctx, b)) {
        const int n = pdf_array_len(ctx, a);
        if (n != pdf_array_len(ctx, b))
            return false;
        for (int i = 0; i < n; ++i)
            if (!same_content(doc_a, pdf_array_get(ctx, a, i), doc_b, pdf_array_get(ctx, b, i), depth + 1, budget))
                return false;
        return true;
    }
    return call(pdf_objcmp, a, b) == 0;
}

// The document being built, which it owns, with its page tree and the
// inputs' bytes that its copied streams point into (kept as long as it is).
class Output {
public:
    Output()
    {
        mu::run_step({Error::Kind::NoMemory, Error::Kind::NoMemory, {}, 0, "crear el documento combinado"}, [&] {
            document_ = mu::create_document();
            fz_context* ctx = mu::context();
            pages = pdf_dict_getp(ctx, pdf_trailer(ctx, doc()), "Root/Pages");
            kids = pdf_dict_get(ctx, pages, PDF_NAME(Kids));
        });
    }

    pdf_document* doc() const { return document_.get(); }
    // Copied streams may point into an input's bytes.
    void keep(std::shared_ptr<const mu::FileBytes> bytes) { source_bytes_.push_back(std::move(bytes)); }
    void save(const std::string& path) const { mu::save_document(doc(), path); }

    pdf_obj* pages = nullptr;
    pdf_obj* kids = nullptr;

private:
    std::vector<std::shared_ptr<const mu::FileBytes>> source_bytes_;  // declared first: outlive the document
    mu::Document document_;
};

// Copies objects of one input into the output: each object once (the map
// plays the part of a graft map), with the input's pages standing for their
// copies, so that links and /P back-links point into the merged document and
// no stray copy of a source page is ever made.
class Copier {
public:
    Copier(const mu::Document& src, const Output& out)
        : src_doc_(src), src_(src.get()), out_(out.doc()), map_(static_cast<size_t>(call(pdf_xref_len, src_)), 0)
    {
    }

    // `src_obj` stands for the output's object `dst_num` (a page's copy, a layer already there).
    // A page the tree lists twice is copied twice; what points at it finds the first copy.
    void stand_for(pdf_obj* src_obj, int dst_num) { stand_ins_.try_emplace(object_number(src_obj), dst_num); }

    Obj copy(pdf_obj* obj, int depth = 0)
    {
        fz_context* ctx = mu::context();
        if (!obj)
            return nullptr;
        if (depth > max_nesting)
            throw mu::Failure(FZ_ERROR_SYNTAX, "nesting too deep");
        if (!pdf_is_indirect(ctx, obj))
            return copy_direct(obj, depth);

        const int num = pdf_to_num(ctx, obj);
        if (const auto stand_in = stand_ins_.find(num); stand_in != stand_ins_.end())
            return Obj(call(pdf_new_indirect, out_, stand_in->second, 0));
        if (num <= 0 || static_cast<size_t>(num) >= map_.size())
            return Obj(PDF_NULL);
        if (map_[static_cast<size_t>(num)])
            return Obj(call(pdf_new_indirect, out_, map_[static_cast<size_t>(num)], 0));

        // First as it is written, where MuPDF read it otherwise.
        mu::settle_or_refuse(src_doc_, num);
        pdf_obj* resolved = pdf_resolve_indirect(ctx, obj);
        const int dst_num = call(pdf_create_object, out_);
        map_[static_cast<size_t>(num)] = dst_num;
        const bool is_stream = call(pdf_obj_num_is_stream, src_, num);
        // The length first: a /Length that names an object which cannot be
        // read becomes the number of bytes the stream holds.
        if (is_stream)
            mu::settle_stream_length(src_doc_, num);
        Obj copied = copy_direct(resolved, depth);
        if (is_stream)
            mu::settle_filter_params(out_, copied.get());
        call(pdf_update_object, out_, dst_num, copied.get());
        Obj ref(call(pdf_new_indirect, out_, dst_num, 0));
        if (is_stream) {
            // The stream's bytes as stored (decrypted, still compressed).
            mu::Buffer data = mu::raw_stream(src_doc_, num);
            call(pdf_update_stream, out_, ref.get(), data.get(), 1);
        }
        return ref;
    }

    // The keys of the input's structure (tags) found on pages, annotations
    // and XObjects (/StructParents, /StructParent) are moved on by `offset`
    // in the output's parent tree; with none, the input's structure is not
    // carried and the keys are dropped (a key pointing nowhere is worse
    // than none).
    void set_structure_offset(std::optional<int64_t> offset) { structure_offset_ = offset; }

    static bool is_structure_key(pdf_obj* key)
    {
        fz_context* ctx = mu::context();
        return pdf_name_eq(ctx, key, PDF_NAME(StructParent)) || pdf_name_eq(ctx, key, PDF_NAME(StructParents));
    }

    // The copy of the entry `key` `value` of a dictionary: null for a structure key that is dropped.
    Obj copy_entry(pdf_obj* key, pdf_obj* value, int depth = 0)
    {
        fz_context* ctx = mu::context();
        if (!is_structure_key(key))
            return copy(value, depth);
        pdf_obj* number = pdf_resolve_indirect(ctx, value);
        if (!structure_offset_ || !pdf_is_int(ctx, number) || pdf_to_int64(ctx, number) < 0)
            return nullptr;
        return Obj(call(pdf_new_int, pdf_to_int64(ctx, number) + *structure_offset_));
    }

    // Whether `obj` is a page of the input (it stands for a page of the output).
    bool is_page(pdf_obj* obj) const
    {
        return pdf_is_indirect(mu::context(), obj) && stand_ins_.count(object_number(obj));
    }

    // The copy of `obj` when it has been copied, else null.
    Obj copy_of(pdf_obj* obj) const
    {
        const int num = pdf_to_num(mu::context(), obj);
        if (!pdf_is_indirect(mu::context(), obj) || num <= 0 || static_cast<size_t>(num) >= map_.size() ||
            !map_[static_cast<size_t>(num)])
            return nullptr;
        return Obj(call(pdf_new_indirect, out_, map_[static_cast<size_t>(num)], 0));
    }

    pdf_document* source() const { return src_; }
    const mu::Document& source_document() const { return src_doc_; }
    pdf_document* output() const { return out_; }

private:
    Obj copy_direct(pdf_obj* obj, int depth)
    {
        fz_context* ctx = mu::context();
        if (pdf_is_dict(ctx, obj)) {
            const int n = pdf_dict_len(ctx, obj);
            Obj dict(call(pdf_new_dict, out_, n));
            for (int i = 0; i < n; ++i) {
                mu::check_name(pdf_dict_get_key(ctx, obj, i));
                Obj value = copy_entry(pdf_dict_get_key(ctx, obj, i), pdf_dict_get_val(ctx, obj, i), depth + 1);
                if (value || !is_structure_key(pdf_dict_get_key(ctx, obj, i)))
                    call(pdf_dict_put, dict.get(), pdf_dict_get_key(ctx, obj, i), value.get());
            }
            return dict;
        }
        if (pdf_is_array(ctx, obj)) {
            const int n = pdf_array_len(ctx, obj);
            Obj array(call(pdf_new_array, out_, n));
            for (int i = 0; i < n; ++i) {
                Obj value = copy(pdf_array_get(ctx, obj, i), depth + 1);
                call(pdf_array_push, array.get(), value.get());
            }
            return array;
        }
        // Numbers, names, strings and the like belong to no document.
        mu::check_name(obj);
        return Obj(pdf_keep_obj(ctx, obj));
    }

    const mu::Document& src_doc_;
    pdf_document* src_;
    pdf_document* out_;
    std::vector<int> map_;
    std::unordered_map<int, int> stand_ins_;
    std::optional<int64_t> structure_offset_;
};

// Replaces a named destination by the explicit one it stands for, so that the
// link keeps working without the input's name tree.
void make_destination_explicit(Copier& copier, pdf_obj* src_holder, pdf_obj* dst_holder, pdf_obj* key)
{
    fz_context* ctx = mu::context();
    pdf_obj* dest = pdf_dict_get(ctx, src_holder, key);
    if (!pdf_is_name(ctx, dest) && !pdf_is_string(ctx, dest))
        return;
    pdf_obj* target = call(pdf_lookup_dest, copier.source(), dest);
    if (pdf_is_dict(ctx, target))
        target = pdf_dict_get(ctx, target, PDF_NAME(D));
    if (!pdf_is_array(ctx, target))
        return;
    Obj explicit_dest = copier.copy(target);
    call(pdf_dict_put, dst_holder, key, explicit_dest.get());
}

// The merged interactive form: the inputs' fields, renamed where an earlier
// input already has a field of the same name, their default resources
// (renamed where a name is taken) and defaults.
class MergedForm {
public:
    // Adds the fields `top_fields` of the copier's input (found through its
    // widgets) with the defaults of its form.
    void add(Copier& copier, const std::vector<pdf_obj*>& top_fields)
    {
        if (top_fields.empty())
            return;
        fz_context* ctx = mu::context();
        pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/AcroForm");
        if (pdf_to_bool(ctx, pdf_dict_gets(ctx, form, "NeedAppearances")))
            need_appearances_ = true;
        const auto renames = add_resources(copier, pdf_dict_get(ctx, form, PDF_NAME(DR)));

        pdf_obj* da = pdf_dict_get(ctx, form, PDF_NAME(DA));
        pdf_obj* q = pdf_dict_get(ctx, form, PDF_NAME(Q));
        const bool first_form = !fields_;
        if (first_form) {
            fields_.reset(call(pdf_new_array, copier.output(), static_cast<int>(top_fields.size())));
            if (pdf_is_string(ctx, da))
                default_appearance_.reset(pdf_keep_obj(ctx, da));
            if (pdf_is_int(ctx, q))
                quadding_.reset(pdf_keep_obj(ctx, q));
        }
        const std::string own_da = text_of(da);
        const bool da_differs = !first_form && own_da != text_of(default_appearance_.get());
        const bool q_differs = !first_form && pdf_to_int(ctx, q) != pdf_to_int(ctx, quadding_.get());

        // This input's own names are kept from the names given away, so that
        // a renamed field never takes one of them.
        std::unordered_set<std::string> own_names;
        for (pdf_obj* top : top_fields)
            if (pdf_obj* t = pdf_dict_get(ctx, top, PDF_NAME(T)))
                own_names.insert(text_of(t));
        std::vector<std::string> names;
        std::unordered_set<int> renamed;
        for (pdf_obj* top : top_fields) {
            Obj copied = copier.copy(top);
            pdf_obj* field = pdf_resolve_indirect(ctx, copied.get());
            // This input's defaults, where they differ from the merged form's.
            if (da_differs && !pdf_dict_get(ctx, field, PDF_NAME(DA)) && !own_da.empty()) {
                Obj value(call(pdf_new_text_string, own_da.c_str()));
                call(pdf_dict_put, field, PDF_NAME(DA), value.get());
            }
            if (q_differs && !pdf_dict_get(ctx, field, PDF_NAME(Q)))
                call(pdf_dict_put_int, field, PDF_NAME(Q), static_cast<int64_t>(pdf_to_int(ctx, q)));
            if (!renames.empty())
                rename_fonts_below(field, renames, renamed, 0);

            if (pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T))) {
                std::string name = text_of(t);
                if (field_names_.count(name)) {
                    name = unique_name(name, own_names);
                    Obj value(call(pdf_new_text_string, name.c_str()));
                    call(pdf_dict_put, field, PDF_NAME(T), value.get());
                }
                names.push_back(name);
            }
            call(pdf_array_push, fields_.get(), copied.get());
        }
        field_names_.insert(names.begin(), names.end());

        // The calculation order: this input's calculated fields after the
        // earlier inputs', each as copied.
        pdf_obj* order = pdf_dict_gets(ctx, form, "CO");
        for (int i = 0, n = pdf_array_len(ctx, order); i < n; ++i) {
            if (Obj copied = copier.copy_of(pdf_array_get(ctx, order, i))) {
                if (!calculation_order_)
                    calculation_order_.reset(call(pdf_new_array, copier.output(), n));
                call(pdf_array_push, calculation_order_.get(), copied.get());
            }
        }
    }

    // Puts the form, if any input had fields, into the output's catalog.
    void finish(pdf_document* out, pdf_obj* root) const
    {
        if (!fields_)
            return;
        Obj form(call(pdf_new_dict, out, 5));
        call(pdf_dict_put, form.get(), PDF_NAME(Fields), fields_.get());
        if (resources_)
            call(pdf_dict_put, form.get(), PDF_NAME(DR), resources_.get());
        if (default_appearance_)
            call(pdf_dict_put, form.get(), PDF_NAME(DA), default_appearance_.get());
        if (quadding_)
            call(pdf_dict_put, form.get(), PDF_NAME(Q), quadding_.get());
        if (need_appearances_)
            call(pdf_dict_puts, form.get(), "NeedAppearances", PDF_TRUE);
        if (calculation_order_)
            call(pdf_dict_puts, form.get(), "CO", calculation_order_.get());
        Obj ref(call(pdf_add_object, out, form.get()));
        call(pdf_dict_put, root, PDF_NAME(AcroForm), ref.get());
    }

private:
    // "name (k)" for the first k from 2 up that neither an earlier input nor
    // this one (`own_names`) uses, and that no field was given before. Each
    // name's count only goes up, since names once taken stay taken: a
    // thousand copies of one form cost each name a thousand tries in all,
    // not a thousand each.
    std::string unique_name(const std::string& name, const std::unordered_set<std::string>& own_names)
    {
        int& k = next_suffix_.try_emplace(name, 2).first->second;
        std::string unique;
        while (field_names_.count(unique = name + " (" + std::to_string(k) + ")") || own_names.count(unique))
            ++k;
        ++k;
        field_names_.insert(unique);
        return unique;
    }

    // Adds an input's default resources to the merged ones; a name already
    // taken by another resource is renamed. Returns the renamed font names.
    std::unordered_map<std::string, std::string> add_resources(Copier& copier, pdf_obj* dr)
    {
        fz_context* ctx = mu::context();
        std::unordered_map<std::string, std::string> font_renames;
        if (!pdf_is_dict(ctx, dr))
            return font_renames;
        if (!resources_)
            resources_.reset(call(pdf_new_dict, copier.output(), 4));
        for (int i = 0, n = pdf_dict_len(ctx, dr); i < n; ++i) {
            pdf_obj* category = pdf_dict_get_key(ctx, dr, i);
            pdf_obj* entries = pdf_dict_get_val(ctx, dr, i);
            if (!pdf_is_dict(ctx, entries))
                continue;
            pdf_obj* merged = pdf_dict_get(ctx, resources_.get(), category);
            if (!merged) {
                Obj fresh(call(pdf_new_dict, copier.output(), pdf_dict_len(ctx, entries)));
                call(pdf_dict_put, resources_.get(), category, fresh.get());
                merged = fresh.get();
            }
            for (int j = 0, m = pdf_dict_len(ctx, entries); j < m; ++j) {
                pdf_obj* key = pdf_dict_get_key(ctx, entries, j);
                pdf_obj* src_value = pdf_dict_get_val(ctx, entries, j);
                pdf_obj* existing = pdf_dict_get(ctx, merged, key);
                // The same resource under the same name (the same form twice) is shared.
                int budget = 2000;
                if (existing && same_content(copier.output(), existing, copier.source_document(), src_value, 0, budget))
                    continue;
                Obj value = copier.copy(src_value);
                std::string name = pdf_to_name(ctx, key);
                if (existing) {
                    std::string unique;
                    do
                        unique = name + "_" + std::to_string(++renamed_resources_);
                    while (pdf_dict_gets(ctx, merged, unique.c_str()));
                    if (pdf_name_eq(ctx, category, PDF_NAME(Font)))
                        font_renames[name] = unique;
                    name = unique;
                }
                call(pdf_dict_puts, merged, name.c_str(), value.get());
            }
        }
        return font_renames;
    }

    // Renames fonts in the default appearances of `field` and the fields and
    // widgets below it (`done`: the kids already seen).
    static void rename_fonts_below(pdf_obj* field, const std::unordered_map<std::string, std::string>& renames,
                                   std::unordered_set<int>& done, int depth)
    {
        fz_context* ctx = mu::context();
        if (depth > max_nesting || !pdf_is_dict(ctx, field))
            return;
        if (pdf_obj* da = pdf_dict_get(ctx, field, PDF_NAME(DA))) {
            Obj value(call(pdf_new_text_string, renamed_fonts(text_of(da), renames).c_str()));
            call(pdf_dict_put, field, PDF_NAME(DA), value.get());
        }
        pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i)
            if (done.insert(pdf_to_num(ctx, pdf_array_get(ctx, kids, i))).second)
                rename_fonts_below(pdf_array_get(ctx, kids, i), renames, done, depth + 1);
    }

    Obj fields_;     // top-level fields
    Obj resources_;  // default resources (/DR)
    Obj default_appearance_;
    Obj quadding_;
    Obj calculation_order_;  // /CO
    bool need_appearances_ = false;
    std::unordered_set<std::string> field_names_;  // top-level names of earlier inputs, and names given
    std::unordered_map<std::string, int> next_suffix_;
    int renamed_resources_ = 0;
};

// Appends to `key` a text that two objects, each in any document, share
// exactly when they hold the same content (references followed, keys in
// order). False for what this does not compare (streams, deep or large
// objects): such objects are never taken as equal.
bool append_content_key(pdf_obj* obj, std::string& key, int depth, int& budget)
{
    fz_context* ctx = mu::context();
    if (--budget < 0 || depth > 32)
        return false;
    if (pdf_is_indirect(ctx, obj) && call(pdf_is_stream, obj))
        return false;
    obj = pdf_resolve_indirect(ctx, obj);
    if (pdf_is_dict(ctx, obj)) {
        std::vector<std::pair<std::string, pdf_obj*>> entries;
        for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i)
            entries.emplace_back(pdf_to_name(ctx, pdf_dict_get_key(ctx, obj, i)), pdf_dict_get_val(ctx, obj, i));
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        key += "<<";
        for (const auto& [name, value] : entries) {
            key += '/' + std::to_string(name.size()) + ':' + name;
            if (!append_content_key(value, key, depth + 1, budget))
                return false;
        }
        key += ">>";
        return true;
    }
    if (pdf_is_array(ctx, obj)) {
        key += '[';
        for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
            if (!append_content_key(pdf_array_get(ctx, obj, i), key, depth + 1, budget))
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
        key += 'i' + std::to_string(pdf_to_int64(ctx, obj)) + ' ';
    } else if (pdf_is_real(ctx, obj)) {
        char number[32];
        std::snprintf(number, sizeof number, "r%.9g ", pdf_to_real(ctx, obj));
        key += number;
    } else if (pdf_is_bool(ctx, obj)) {
        key += pdf_to_bool(ctx, obj) ? "T" : "F";
    } else {
        key += 'N';  // null, or a reference to nothing
    }
    return true;
}

// The merged outline (bookmarks): each input's outline whole (titles,
// nesting, open or closed, colours and styles), one after another at the
// top level, in input order, each entry going to its page of the merged
// document. An entry whose destination is no page of its input keeps no
// destination rather than a wrong one; actions other than going to a page
// or a web address are dropped. Outline trees that loop are walked once
// and cut where they loop; a broken entry is left out with what is below
// it, never stopping the merge. Nothing of our own is added: no input with
// an outline, no outline.
class MergedOutline {
public:
    void add(Copier& copier, const std::vector<pdf_obj*>& pages)
    {
        fz_context* ctx = mu::context();
        pdf_obj* outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/Outlines");
        std::unordered_set<pdf_obj*> visited;
        for (pdf_obj* item : siblings(pdf_dict_get(ctx, outlines, PDF_NAME(First)), visited))
            if (Item copied = copy_item(copier, pages, item, visited, 0); copied.obj)
                top_.push_back(std::move(copied));
    }

    void finish(pdf_document* out, pdf_obj* root) const
    {
        if (top_.empty())
            return;
        Obj outlines(call(pdf_add_new_dict, out, 4));
        call(pdf_dict_put, outlines.get(), PDF_NAME(Type), PDF_NAME(Outlines));
        call(pdf_dict_put_int, outlines.get(), PDF_NAME(Count), static_cast<int64_t>(link(outlines.get(), top_)));
        call(pdf_dict_put, root, PDF_NAME(Outlines), outlines.get());
    }

private:
    struct Item {
        Obj obj;               // the copy, an object of the output
        bool open = false;     // its descendants shown
        int64_t visible = 0;   // descendants shown when it is open
    };

    // `first` and the entries after it by /Next, each once.
    static std::vector<pdf_obj*> siblings(pdf_obj* first, std::unordered_set<pdf_obj*>& visited)
    {
        fz_context* ctx = mu::context();
        std::vector<pdf_obj*> items;
        for (pdf_obj* item = first; pdf_is_dict(ctx, item) && visited.insert(pdf_resolve_indirect(ctx, item)).second;
             item = pdf_dict_get(ctx, item, PDF_NAME(Next)))
            items.push_back(item);
        return items;
    }

    // Links `items` as the children of `parent`; returns the entries shown below it when it is open.
    static int64_t link(pdf_obj* parent, const std::vector<Item>& items)
    {
        int64_t shown = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            pdf_obj* item = items[i].obj.get();
            call(pdf_dict_put, item, PDF_NAME(Parent), parent);
            if (i > 0)
                call(pdf_dict_put, item, PDF_NAME(Prev), items[i - 1].obj.get());
            if (i + 1 < items.size())
                call(pdf_dict_put, item, PDF_NAME(Next), items[i + 1].obj.get());
            shown += 1 + (items[i].open ? items[i].visible : 0);
        }
        if (!items.empty()) {
            call(pdf_dict_put, parent, PDF_NAME(First), items.front().obj.get());
            call(pdf_dict_put, parent, PDF_NAME(Last), items.back().obj.get());
        }
        return shown;
    }

    // The explicit destination `dest` (an array, or a name the input's
    // name trees give one for) copied to the page of the output it goes
    // to; null when it goes to no page of the input.
    static Obj destination(Copier& copier, const std::vector<pdf_obj*>& pages, pdf_obj* dest)
    {
        fz_context* ctx = mu::context();
        if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) {
            dest = call(pdf_lookup_dest, copier.source(), dest);
            if (pdf_is_dict(ctx, dest))
                dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
        }
        if (!pdf_is_array(ctx, dest) || pdf_array_len(ctx, dest) < 1)
            return nullptr;
        pdf_obj* page = pdf_array_get(ctx, dest, 0);
        Obj copied(call(pdf_new_array, copier.output(), pdf_array_len(ctx, dest)));
        if (pdf_is_int(ctx, page) && pdf_to_int(ctx, page) >= 0 && static_cast<size_t>(pdf_to_int(ctx, page)) < pages.size())
            page = pages[static_cast<size_t>(pdf_to_int(ctx, page))];  // a page number, as some writers put it
        if (!copier.is_page(page))
            return nullptr;
        for (int i = 0, n = pdf_array_len(ctx, dest); i < n; ++i) {
            Obj value = copier.copy(i == 0 ? page : pdf_array_get(ctx, dest, i));
            call(pdf_array_push, copied.get(), value ? value.get() : PDF_NULL);
        }
        return copied;
    }

    Item copy_item(Copier& copier, const std::vector<pdf_obj*>& pages, pdf_obj* item, std::unordered_set<pdf_obj*>& visited, int depth)
    {
        fz_context* ctx = mu::context();
        Item copied;
        try {
            Obj entry(call(pdf_add_new_dict, copier.output(), 8));
            // The title, its colour and its style (bold, italic).
            pdf_obj* title = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
            pdf_obj* colour = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(C)));
            pdf_obj* style = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(F)));
            for (const auto& [key, value, kept] : {std::tuple{PDF_NAME(Title), title, pdf_is_string(ctx, title) != 0},
                                                   std::tuple{PDF_NAME(C), colour, pdf_is_array(ctx, colour) && pdf_array_len(ctx, colour) == 3},
                                                   std::tuple{PDF_NAME(F), style, pdf_is_int(ctx, style) != 0}}) {
                if (!kept)
                    continue;
                Obj copy = copier.copy(value);
                call(pdf_dict_put, entry.get(), key, copy.get());
            }
            if (!pdf_dict_get(ctx, entry.get(), PDF_NAME(Title)))
                call(pdf_dict_put_text_string, entry.get(), PDF_NAME(Title), "");
            pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
            if (pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest))) {
                if (Obj to = destination(copier, pages, dest))
                    call(pdf_dict_put, entry.get(), PDF_NAME(Dest), to.get());
            } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
                if (Obj to = destination(copier, pages, pdf_dict_get(ctx, action, PDF_NAME(D))))
                    call(pdf_dict_put, entry.get(), PDF_NAME(Dest), to.get());
            } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(URI))) {
                Obj uri(call(pdf_new_dict, copier.output(), 2));
                call(pdf_dict_put, uri.get(), PDF_NAME(S), PDF_NAME(URI));
                Obj target = copier.copy(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI))));
                if (pdf_is_string(ctx, target.get())) {
                    call(pdf_dict_put, uri.get(), PDF_NAME(URI), target.get());
                    call(pdf_dict_put, entry.get(), PDF_NAME(A), uri.get());
                }
            }
            copied.obj = std::move(entry);
        } catch (const mu::Failure&) {
            return {};  // a broken entry is left out, with what is below it
        } catch (const mu::Loss&) {
            return {};
        }
        copied.open = pdf_to_int(ctx, pdf_dict_get(ctx, item, PDF_NAME(Count))) > 0;
        if (depth >= max_outline_depth)
            return copied;
        std::vector<Item> kids;
        for (pdf_obj* kid : siblings(pdf_dict_get(ctx, item, PDF_NAME(First)), visited))
            if (Item k = copy_item(copier, pages, kid, visited, depth + 1); k.obj)
                kids.push_back(std::move(k));
        copied.visible = link(copied.obj.get(), kids);
        if (!kids.empty())
            call(pdf_dict_put_int, copied.obj.get(), PDF_NAME(Count), copied.open ? copied.visible : -copied.visible);
        return copied;
    }

    static constexpr int max_outline_depth = 64;
    std::vector<Item> top_;
};

// A name no earlier one took: `name` itself, else `name` with the next
// free number after `separator` ("datos.csv (2)"). Each name keeps its next
// number in `next`, so the thousandth copy of a name costs one try, not a
// thousand.
template <typename Taken>
std::string unique_name(const std::string& name, const std::string& separator, const std::string& closing, const Taken& taken,
                        std::unordered_map<std::string, int>& next)
{
    std::string unique = name;
    int& k = next.try_emplace(name, 2).first->second;
    while (taken.count(unique))
        unique = name + separator + std::to_string(k++) + closing;
    return unique;
}

// The (key, value) pairs of a number tree (/Nums) or a name tree (/Names)
// under `root`, in tree order; each node once, a tree that loops cut.
std::vector<std::pair<pdf_obj*, pdf_obj*>> tree_entries(pdf_obj* root, pdf_obj* leaf_key)
{
    fz_context* ctx = mu::context();
    std::vector<std::pair<pdf_obj*, pdf_obj*>> entries;
    std::unordered_set<pdf_obj*> visited;
    std::vector<pdf_obj*> pending = {root};
    while (!pending.empty()) {
        pdf_obj* node = pdf_resolve_indirect(ctx, pending.back());
        pending.pop_back();
        if (!pdf_is_dict(ctx, node) || !visited.insert(node).second)
            continue;
        pdf_obj* leaf = pdf_dict_get(ctx, node, leaf_key);
        for (int i = 0, n = pdf_array_len(ctx, leaf); i + 1 < n; i += 2)
            entries.emplace_back(pdf_array_get(ctx, leaf, i), pdf_array_get(ctx, leaf, i + 1));
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i)
            pending.push_back(pdf_array_get(ctx, kids, i));
    }
    return entries;
}

// The merged page labels, only when some input has labels: each input's
// labels for its range of pages, an input without labels labelled with its
// plain page numbers (what a viewer showed for it), so that every page
// keeps the label it had.
class MergedLabels {
public:
    void add(Copier& copier, int first_page, int pages)
    {
        fz_context* ctx = mu::context();
        pdf_obj* labels = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/PageLabels");
        std::vector<std::pair<int, Obj>> ranges;
        for (const auto& [key, value] : tree_entries(labels, PDF_NAME(Nums))) {
            pdf_obj* style = pdf_resolve_indirect(ctx, value);
            if (!pdf_is_int(ctx, key) || pdf_to_int(ctx, key) < 0 || pdf_to_int(ctx, key) >= pages || !pdf_is_dict(ctx, style))
                continue;
            Obj copied(call(pdf_new_dict, copier.output(), 3));
            for (const char* entry : {"S", "P", "St"})  // numbering style, prefix, first number
                if (pdf_obj* part = pdf_resolve_indirect(ctx, pdf_dict_gets(ctx, style, entry)); part && !pdf_is_dict(ctx, part) &&
                                                                                                   !pdf_is_array(ctx, part)) {
                    Obj kept = copier.copy(part);
                    call(pdf_dict_puts, copied.get(), entry, kept.get());
                }
            ranges.emplace_back(pdf_to_int(ctx, key), std::move(copied));
        }
        any_ |= !ranges.empty();
        std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (ranges.empty() || ranges.front().first != 0) {
            // Plain page numbers where the input says nothing.
            Obj plain(call(pdf_new_dict, copier.output(), 1));
            call(pdf_dict_put, plain.get(), PDF_NAME(S), PDF_NAME(D));
            ranges.insert(ranges.begin(), {0, std::move(plain)});
        }
        for (auto& [start, style] : ranges)
            if (starts_.empty() || starts_.back() != first_page + start) {
                starts_.push_back(first_page + start);
                styles_.push_back(std::move(style));
            }
    }

    void finish(pdf_document* out, pdf_obj* root) const
    {
        if (!any_)
            return;
        Obj nums(call(pdf_new_array, out, static_cast<int>(2 * starts_.size())));
        for (size_t i = 0; i < starts_.size(); ++i) {
            call(pdf_array_push_int, nums.get(), static_cast<int64_t>(starts_[i]));
            call(pdf_array_push, nums.get(), styles_[i].get());
        }
        Obj labels(call(pdf_new_dict, out, 1));
        call(pdf_dict_put, labels.get(), PDF_NAME(Nums), nums.get());
        call(pdf_dict_puts, root, "PageLabels", labels.get());
    }

private:
    bool any_ = false;
    std::vector<int> starts_;
    std::vector<Obj> styles_;
};

// The merged attached files: every input's embedded files (its
// /EmbeddedFiles name tree), under their names, a name an earlier input
// already uses made unique ("nombre (2)"), and the document's associated
// files (/AF).
class MergedAttachments {
public:
    void add(Copier& copier)
    {
        fz_context* ctx = mu::context();
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
        for (const auto& [key, value] : tree_entries(pdf_dict_getp(ctx, root, "Names/EmbeddedFiles"), PDF_NAME(Names))) {
            if (!pdf_is_string(ctx, key) || !pdf_is_dict(ctx, pdf_resolve_indirect(ctx, value)))
                continue;
            const std::string name(pdf_to_str_buf(ctx, key), pdf_to_str_len(ctx, key));
            names_.emplace(unique_name(name, " (", ")", names_, next_), copier.copy(value));
        }
        pdf_obj* associated = pdf_dict_gets(ctx, root, "AF");
        for (int i = 0, n = pdf_array_len(ctx, associated); i < n; ++i)
            if (pdf_is_dict(ctx, pdf_array_get(ctx, associated, i)))
                associated_.push_back(copier.copy(pdf_array_get(ctx, associated, i)));
    }

    void finish(pdf_document* out, pdf_obj* root) const
    {
        fz_context* ctx = mu::context();
        if (!names_.empty()) {
            // A name tree's keys in order: std::map keeps them so.
            Obj leaf(call(pdf_new_array, out, static_cast<int>(2 * names_.size())));
            for (const auto& [name, spec] : names_) {
                Obj key(call(pdf_new_text_string, name.c_str()));
                if (!pdf_is_string(ctx, key.get()) || std::string(pdf_to_str_buf(ctx, key.get()), pdf_to_str_len(ctx, key.get())) != name)
                    key = Obj(call(pdf_new_string, name.data(), name.size()));
                call(pdf_array_push, leaf.get(), key.get());
                call(pdf_array_push, leaf.get(), spec.get());
            }
            Obj tree(call(pdf_new_dict, out, 1));
            call(pdf_dict_put, tree.get(), PDF_NAME(Names), leaf.get());
            pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
            if (!names) {
                Obj made(call(pdf_new_dict, out, 1));
                call(pdf_dict_put, root, PDF_NAME(Names), made.get());
                names = pdf_dict_get(ctx, root, PDF_NAME(Names));
            }
            call(pdf_dict_put, names, PDF_NAME(EmbeddedFiles), tree.get());
        }
        if (!associated_.empty()) {
            Obj list(call(pdf_new_array, out, static_cast<int>(associated_.size())));
            for (const Obj& spec : associated_)
                call(pdf_array_push, list.get(), spec.get());
            call(pdf_dict_puts, root, "AF", list.get());
        }
    }

private:
    std::map<std::string, Obj> names_;
    std::unordered_map<std::string, int> next_;
    std::vector<Obj> associated_;
};

// The merged logical structure (tags): one structure tree root whose kids
// are each tagged input's top elements, in input order; each input's
// parent tree moved on past the keys of the inputs before it, and the
// /StructParents of its pages and /StructParent of its annotations and
// XObjects moved with it (Copier::set_structure_offset), so that every one
// resolves; role maps, class maps and element IDs merged, a name that means
// something else in an earlier input renamed in this one. The document is
// marked tagged only when every input is. The first input's language is
// the document's; an input in another language gets its own on its top
// elements. An untagged input's structure keys are dropped, never left
// pointing nowhere; a structure that cannot be copied is left out with its
// keys, never stopping the merge.
class MergedStructure {
public:
    // Before the input's pages are copied: how the copier treats their structure keys.
    void begin(Copier& copier, pdf_document* out)
    {
        fz_context* ctx = mu::context();
        pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
        pdf_obj* lang = pdf_dict_get(ctx, catalog, PDF_NAME(Lang));
        lang_ = pdf_is_string(ctx, lang) ? std::string(pdf_to_str_buf(ctx, lang), pdf_to_str_len(ctx, lang)) : std::string();
        if (inputs_++ == 0)
            document_lang_ = lang_;
        pdf_obj* tree = pdf_dict_gets(ctx, catalog, "StructTreeRoot");
        tagged_ = pdf_is_indirect(ctx, tree) && pdf_is_dict(ctx, pdf_resolve_indirect(ctx, tree));
        marked_input_ = tagged_ && pdf_to_bool(ctx, pdf_dict_gets(ctx, pdf_dict_gets(ctx, catalog, "MarkInfo"), "Marked"));
        marked_ += marked_input_;
        if (!tagged_) {
            copier.set_structure_offset(std::nullopt);
            return;
        }
        if (!root_)
            root_ = Obj(call(pdf_add_new_dict, out, 6));
        copier.stand_for(tree, pdf_to_num(ctx, root_.get()));
        // The keys this input uses: its parent tree's, up to its own next key.
        int64_t span = pdf_to_int64(ctx, pdf_dict_gets(ctx, tree, "ParentTreeNextKey"));
        for (const auto& [key, value] : tree_entries(pdf_dict_gets(ctx, tree, "ParentTree"), PDF_NAME(Nums)))
            if (usable_key(key))
                span = std::max(span, pdf_to_int64(ctx, key) + 1);
        offset_ = next_key_;
        next_key_ += std::max<int64_t>(span, 0);
        copier.set_structure_offset(offset_);
    }

    // After the input's pages are copied. Returns false when its structure
    // could not be copied: its pages' structure keys must then be dropped.
    bool add(Copier& copier, const mu::Document& src)
    {
        if (!tagged_)
            return true;
        try {
            copy_structure(copier, src);
            return true;
        } catch (const mu::Failure&) {
        } catch (const mu::Loss&) {
        }
        std::erase_if(parent_tree_, [this](const auto& entry) { return entry.first >= offset_; });
        marked_ -= marked_input_;  // its structure is not in the result
        return false;
    }

    // Whether every input was tagged.
    bool all_tagged() const { return inputs_ > 0 && marked_ == inputs_; }

    void finish(pdf_document* out, pdf_obj* root) const
    {
        if (!document_lang_.empty())
            call(pdf_dict_put_text_string, root, PDF_NAME(Lang), document_lang_.c_str());
        if (!root_ || kids_.empty())
            return;
        Obj type(call(pdf_new_name, "StructTreeRoot"));
        call(pdf_dict_put, root_.get(), PDF_NAME(Type), type.get());
        Obj kids(call(pdf_new_array, out, static_cast<int>(kids_.size())));
        for (const Obj& kid : kids_)
            call(pdf_array_push, kids.get(), kid.get());
        call(pdf_dict_put, root_.get(), PDF_NAME(K), kids.get());
        Obj nums(call(pdf_new_array, out, static_cast<int>(2 * parent_tree_.size())));
        for (const auto& [key, value] : parent_tree_) {
            call(pdf_array_push_int, nums.get(), key);
            call(pdf_array_push, nums.get(), value.get());
        }
        Obj parent_tree(call(pdf_add_new_dict, out, 1));
        call(pdf_dict_put, parent_tree.get(), PDF_NAME(Nums), nums.get());
        call(pdf_dict_puts, root_.get(), "ParentTree", parent_tree.get());
        Obj next_key(call(pdf_new_int, next_key_));
        call(pdf_dict_puts, root_.get(), "ParentTreeNextKey", next_key.get());
        put_map(out, "RoleMap", role_map_);
        put_map(out, "ClassMap", class_map_);
        if (!ids_.empty()) {
            Obj leaf(call(pdf_new_array, out, static_cast<int>(2 * ids_.size())));
            for (const auto& [id, element] : ids_) {
                Obj key(call(pdf_new_string, id.data(), id.size()));
                call(pdf_array_push, leaf.get(), key.get());
                call(pdf_array_push, leaf.get(), element.get());
            }
            Obj tree(call(pdf_new_dict, out, 1));
            call(pdf_dict_put, tree.get(), PDF_NAME(Names), leaf.get());
            call(pdf_dict_puts, root_.get(), "IDTree", tree.get());
        }
        call(pdf_dict_puts, root, "StructTreeRoot", root_.get());
        if (marked_ == inputs_) {
            Obj mark(call(pdf_new_dict, out, 1));
            call(pdf_dict_puts, mark.get(), "Marked", PDF_TRUE);
            call(pdf_dict_puts, root, "MarkInfo", mark.get());
        }
    }

private:
    static bool usable_key(pdf_obj* key)
    {
        fz_context* ctx = mu::context();
        return pdf_is_int(ctx, key) && pdf_to_int64(ctx, key) >= 0 && pdf_to_int64(ctx, key) < (int64_t(1) << 40);
    }

    void put_map(pdf_document* out, const char* key, const std::map<std::string, Obj>& map) const
    {
        if (map.empty())
            return;
        Obj dict(call(pdf_new_dict, out, static_cast<int>(map.size())));
        for (const auto& [name, value] : map)
            call(pdf_dict_puts, dict.get(), name.c_str(), value.get());
        call(pdf_dict_puts, root_.get(), key, dict.get());
    }

    static std::string name_of(pdf_obj* obj)
    {
        const char* name = pdf_to_name(mu::context(), obj);
        return name ? name : "";
    }

    // Merges an input's map (`source`, the input's /RoleMap or /ClassMap)
    // into `merged`; a name an earlier input maps to something else is
    // renamed here, and `renames` says how.
    void merge_map(Copier& copier, const mu::Document& src, pdf_obj* source, std::map<std::string, Obj>& merged,
                   std::unordered_map<std::string, std::string>& renames)
    {
        fz_context* ctx = mu::context();
        for (int i = 0, n = pdf_dict_len(ctx, source); i < n; ++i) {
            const std::string name = name_of(pdf_dict_get_key(ctx, source, i));
            pdf_obj* value = pdf_dict_get_val(ctx, source, i);
            std::string unique = name;
            for (int k = 2;; ++k) {
                const auto it = merged.find(unique);
                if (it == merged.end())
                    break;
                int budget = 10000;
                if (same_content(copier.output(), it->second.get(), src, value, 0, budget)) {
                    value = nullptr;  // already there, meaning the same
                    break;
                }
                unique = name + "_" + std::to_string(k);
            }
            if (unique != name)
                renames[name] = unique;
            if (value)
                merged.emplace(unique, copier.copy(value));
        }
    }

    void copy_structure(Copier& copier, const mu::Document& src)
    {
        fz_context* ctx = mu::context();
        pdf_obj* tree = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, src.get()), PDF_NAME(Root)), "StructTreeRoot");
        std::unordered_map<std::string, std::string> roles, classes, ids;
        merge_map(copier, src, pdf_dict_gets(ctx, tree, "RoleMap"), role_map_, roles);
        merge_map(copier, src, pdf_dict_gets(ctx, tree, "ClassMap"), class_map_, classes);
        // The top elements, then every element below them through /K.
        std::vector<Obj> top;
        pdf_obj* k = pdf_dict_get(ctx, tree, PDF_NAME(K));
        if (pdf_is_array(ctx, k)) {
            for (int i = 0, n = pdf_array_len(ctx, k); i < n; ++i)
                if (pdf_is_dict(ctx, pdf_array_get(ctx, k, i)))
                    top.push_back(copier.copy(pdf_array_get(ctx, k, i)));
        } else if (pdf_is_dict(ctx, k)) {
            top.push_back(copier.copy(k));
        }
        for (const auto& [key, value] : tree_entries(pdf_dict_gets(ctx, tree, "ParentTree"), PDF_NAME(Nums)))
            if (usable_key(key))
                parent_tree_.emplace_back(pdf_to_int64(ctx, key) + offset_, copier.copy(value));
        for (const auto& [id, element] : tree_entries(pdf_dict_gets(ctx, tree, "IDTree"), PDF_NAME(Names)))
            if (pdf_is_string(ctx, id)) {
                const std::string name(pdf_to_str_buf(ctx, id), pdf_to_str_len(ctx, id));
                const std::string unique = unique_name(name, "_", "", ids_, next_id_);
                if (unique != name)
                    ids[name] = unique;
                ids_.emplace(unique, copier.copy(element));
            }
        // Names renamed above, and the language, written into the copied elements.
        const bool other_lang = !lang_.empty() && lang_ != document_lang_;
        std::unordered_set<pdf_obj*> visited;
        std::vector<pdf_obj*> pending;
        for (const Obj& element : top) {
            if (other_lang && !pdf_dict_get(ctx, element.get(), PDF_NAME(Lang)))
                call(pdf_dict_put_text_string, element.get(), PDF_NAME(Lang), lang_.c_str());
            pending.push_back(element.get());
            kids_.push_back(Obj(pdf_keep_obj(ctx, element.get())));
        }
        if (roles.empty() && classes.empty() && ids.empty())
            return;
        while (!pending.empty()) {
            pdf_obj* element = pdf_resolve_indirect(ctx, pending.back());
            pending.pop_back();
            if (!pdf_is_dict(ctx, element) || !visited.insert(element).second)
                continue;
            if (const auto it = roles.find(name_of(pdf_dict_get(ctx, element, PDF_NAME(S)))); it != roles.end())
                call(pdf_dict_put_name, element, PDF_NAME(S), it->second.c_str());
            pdf_obj* c = pdf_dict_get(ctx, element, PDF_NAME(C));
            for (int i = 0, n = pdf_is_array(ctx, c) ? pdf_array_len(ctx, c) : 0; i < n; ++i)
                if (const auto it = classes.find(name_of(pdf_array_get(ctx, c, i))); it != classes.end()) {
                    Obj renamed(call(pdf_new_name, it->second.c_str()));
                    call(pdf_array_put, c, i, renamed.get());
                }
            if (const auto it = classes.find(name_of(c)); pdf_is_name(ctx, c) && it != classes.end())
                call(pdf_dict_put_name, element, PDF_NAME(C), it->second.c_str());
            if (pdf_obj* id = pdf_dict_get(ctx, element, PDF_NAME(ID)); pdf_is_string(ctx, id))
                if (const auto it = ids.find(std::string(pdf_to_str_buf(ctx, id), pdf_to_str_len(ctx, id))); it != ids.end())
                    call(pdf_dict_put_string, element, PDF_NAME(ID), it->second.data(), it->second.size());
            pdf_obj* kids = pdf_dict_get(ctx, element, PDF_NAME(K));
            if (pdf_is_array(ctx, kids)) {
                for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i)
                    pending.push_back(pdf_array_get(ctx, kids, i));
            } else if (kids) {
                pending.push_back(kids);
            }
        }
    }

    Obj root_;
    std::vector<Obj> kids_;
    std::vector<std::pair<int64_t, Obj>> parent_tree_;
    std::map<std::string, Obj> role_map_, class_map_, ids_;
    std::unordered_map<std::string, int> next_id_;
    int64_t next_key_ = 0;
    int inputs_ = 0;
    int marked_ = 0;
    std::string document_lang_;
    // The input being merged.
    bool tagged_ = false;
    bool marked_input_ = false;
    int64_t offset_ = 0;
    std::string lang_;
};

// What a document's XMP metadata claims of PDF/A: its part (1, 2, 3...)
// and conformance level (A, B, U); part 0 when it claims nothing.
struct PdfaClaim {
    int part = 0;
    char conformance = 'B';
};

// The value of the XMP property `name` ("pdfaid:part") in `xmp`, written as
// an attribute (name="1") or an element (<name>1</name>).
std::string xmp_property(std::string_view xmp, std::string_view name)
{
    const size_t at = xmp.find(name);
    if (at == std::string_view::npos)
        return {};
    size_t i = at + name.size();
    while (i < xmp.size() && (xmp[i] == ' ' || xmp[i] == '=' || xmp[i] == '"' || xmp[i] == '\'' || xmp[i] == '>'))
        ++i;
    const size_t end = xmp.find_first_of("\"'<", i);
    return end == std::string_view::npos ? std::string() : std::string(xmp.substr(i, end - i));
}

PdfaClaim pdfa_claim(const mu::Document& doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* metadata = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Metadata");
    if (!pdf_is_indirect(ctx, metadata) || !call(pdf_obj_num_is_stream, doc.get(), pdf_to_num(ctx, metadata)))
        return {};
    std::string xmp;
    try {
        mu::Buffer data = mu::decoded_stream(doc, pdf_to_num(ctx, metadata));
        unsigned char* bytes = nullptr;
        const size_t size = fz_buffer_storage(ctx, data.get(), &bytes);
        xmp.assign(reinterpret_cast<const char*>(bytes), size);
    } catch (const mu::Failure&) {
        return {};  // metadata that cannot be read claims nothing
    }
    PdfaClaim claim;
    const std::string part = xmp_property(xmp, "pdfaid:part");
    if (part.size() != 1 || part[0] < '1' || part[0] > '4')
        return {};
    claim.part = part[0] - '0';
    const std::string conformance = xmp_property(xmp, "pdfaid:conformance");
    claim.conformance = conformance.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(conformance[0]))) : 'B';
    return claim;
}

// The PDF/A claim of the merged document: kept, and made true, only when
// every input claims the same part and their output intents agree (one
// output intent, the inputs' own); the level is the lowest the inputs
// claim, A only when the result is tagged throughout. The claim is written
// in new XMP metadata. Otherwise no claim is made, and the user is told
// which inputs were PDF/A.
class MergedPdfa {
public:
    void add(Copier& copier, const mu::Document& src)
    {
        fz_context* ctx = mu::context();
        const PdfaClaim claim = pdfa_claim(src);
        if (claim.part)
            claimed_ = true;
        if (inputs_++ == 0)
            part_ = claim.part;
        if (claim.part != part_ || !claim.part) {
            keep_ = false;
            return;
        }
        // The lowest level: B below U below A.
        auto rank = [](char level) { return level == 'A' ? 2 : level == 'U' ? 1 : 0; };
        if (inputs_ == 1 || rank(claim.conformance) < rank(level_))
            level_ = claim.conformance;
        pdf_obj* intents = pdf_dict_getp(ctx, pdf_trailer(ctx, src.get()), "Root/OutputIntents");
        for (int i = 0, n = pdf_array_len(ctx, intents); i < n; ++i) {
            pdf_obj* intent = pdf_array_get(ctx, intents, i);
            if (std::string_view(pdf_to_name(ctx, pdf_dict_get(ctx, intent, PDF_NAME(S)))) != "GTS_PDFA1")
                continue;
            if (!intent_) {
                intent_ = copier.copy(intent);
            } else {
                int budget = 100000;
                if (!same_content(copier.output(), pdf_dict_gets(ctx, intent_.get(), "DestOutputProfile"), src,
                                  pdf_dict_gets(ctx, intent, "DestOutputProfile"), 0, budget))
                    keep_ = false;  // two output intents: no one profile for the whole document
            }
        }
    }

    // Whether an input claimed PDF/A that the merged document does not.
    bool lost() const { return claimed_ && !kept(); }

    void finish(pdf_document* out, pdf_obj* root, bool tagged) const
    {
        if (!kept())
            return;
        if (intent_) {
            Obj intents(call(pdf_new_array, out, 1));
            call(pdf_array_push, intents.get(), intent_.get());
            call(pdf_dict_puts, root, "OutputIntents", intents.get());
        }
        const char level = level_ == 'A' && !tagged ? 'B' : level_;
        const std::string xmp =
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
            "   <pdfaid:part>" + std::to_string(part_) + "</pdfaid:part>\n"
            "   <pdfaid:conformance>" + std::string(1, level) + "</pdfaid:conformance>\n"
            "  </rdf:Description>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>";
        Obj metadata(call(pdf_add_new_dict, out, 3));
        Obj type(call(pdf_new_name, "Metadata")), subtype(call(pdf_new_name, "XML"));
        call(pdf_dict_put, metadata.get(), PDF_NAME(Type), type.get());
        call(pdf_dict_put, metadata.get(), PDF_NAME(Subtype), subtype.get());
        mu::Buffer data(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(xmp.data()), xmp.size()));
        call(pdf_update_stream, out, metadata.get(), data.get(), 0);
        call(pdf_dict_put, root, PDF_NAME(Metadata), metadata.get());
    }

private:
    bool kept() const { return claimed_ && keep_ && inputs_ > 0; }

    int inputs_ = 0;
    int part_ = 0;
    char level_ = 'B';
    bool claimed_ = false;
    bool keep_ = true;
    Obj intent_;
};

// The merged optional content: the inputs' layers, each shown or hidden as
// its input's default configuration says, their order and radio groups.
class MergedLayers {
public:
    // Before an input's pages are copied: its layers equal to one already
    // merged, in the same default state, become that layer (the same document
    // merged twice shows one "Notas"; two equal layers side by side would
    // also confuse readers that tell layers apart by their content). Returns
    // the object numbers, in the input, of the layers shared.
    std::unordered_set<int> share_equal(Copier& copier) const
    {
        fz_context* ctx = mu::context();
        std::unordered_set<int> shared;
        const Defaults defaults(copier.source());
        pdf_obj* groups = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/OCProperties/OCGs");
        for (int i = 0, n = pdf_array_len(ctx, groups); i < n; ++i) {
            pdf_obj* group = pdf_array_get(ctx, groups, i);
            const std::string key = layer_key(group, defaults.hidden(group));
            if (key.empty())
                continue;
            if (const auto it = layers_.find(key); it != layers_.end()) {
                copier.stand_for(group, it->second);
                shared.insert(pdf_to_num(ctx, group));
            }
        }
        return shared;
    }

    // After the pages: the input's other layers, its order and radio groups.
    void add(Copier& copier, const std::unordered_set<int>& shared)
    {
        fz_context* ctx = mu::context();
        pdf_obj* props = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/OCProperties");
        pdf_obj* groups = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
        if (!pdf_is_array(ctx, groups))
            return;
        pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
        const Defaults defaults(copier.source());
        auto ensure = [&](Obj& list) {
            if (!list)
                list.reset(call(pdf_new_array, copier.output(), 8));
            return list.get();
        };
        auto append_copies = [&](pdf_obj* from, Obj& to) {
            for (int i = 0, n = pdf_array_len(ctx, from); i < n; ++i) {
                pdf_obj* item = pdf_array_get(ctx, from, i);
                if (shared.count(pdf_to_num(ctx, item)))
                    continue;
                Obj copied = copier.copy(item);
                call(pdf_array_push, ensure(to), copied.get());
            }
        };
        for (int i = 0, n = pdf_array_len(ctx, groups); i < n; ++i) {
            pdf_obj* group = pdf_array_get(ctx, groups, i);
            if (shared.count(pdf_to_num(ctx, group)) || !pdf_is_dict(ctx, group))
                continue;
            Obj copied = copier.copy(group);
            call(pdf_array_push, ensure(groups_), copied.get());
            const bool hidden = defaults.hidden(group);
            if (hidden)
                call(pdf_array_push, ensure(off_), copied.get());
            if (std::string key = layer_key(group, hidden); !key.empty())
                layers_.try_emplace(std::move(key), pdf_to_num(ctx, copied.get()));
        }
        append_copies(pdf_dict_get(ctx, config, PDF_NAME(Order)), order_);
        append_copies(pdf_dict_get(ctx, config, PDF_NAME(RBGroups)), radio_);
    }

    // Puts the layers, if any input had some, into the output's catalog.
    void finish(pdf_document* out, pdf_obj* root) const
    {
        if (!groups_)
            return;
        Obj config(call(pdf_new_dict, out, 4));
        call(pdf_dict_put, config.get(), PDF_NAME(BaseState), PDF_NAME(ON));
        if (order_)
            call(pdf_dict_put, config.get(), PDF_NAME(Order), order_.get());
        if (off_)
            call(pdf_dict_put, config.get(), PDF_NAME(OFF), off_.get());
        if (radio_)
            call(pdf_dict_put, config.get(), PDF_NAME(RBGroups), radio_.get());
        Obj props(call(pdf_new_dict, out, 2));
        call(pdf_dict_put, props.get(), PDF_NAME(OCGs), groups_.get());
        call(pdf_dict_put, props.get(), PDF_NAME(D), config.get());
        call(pdf_dict_put, root, PDF_NAME(OCProperties), props.get());
    }

private:
    // Which layers of an input its default configuration hides.
    class Defaults {
    public:
        explicit Defaults(pdf_document* src)
        {
            fz_context* ctx = mu::context();
            pdf_obj* config = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/OCProperties/D");
            base_off_ = pdf_name_eq(ctx, pdf_dict_get(ctx, config, PDF_NAME(BaseState)), PDF_NAME(OFF));
            pdf_obj* listed = pdf_dict_get(ctx, config, base_off_ ? PDF_NAME(ON) : PDF_NAME(OFF));
            for (int i = 0, n = pdf_array_len(ctx, listed); i < n; ++i)
                if (pdf_is_indirect(ctx, pdf_array_get(ctx, listed, i)))
                    listed_.insert(pdf_to_num(ctx, pdf_array_get(ctx, listed, i)));
        }
        bool hidden(pdf_obj* group) const
        {
            const bool listed = pdf_is_indirect(mu::context(), group) && listed_.count(pdf_to_num(mu::context(), group));
            return base_off_ ? !listed : listed;
        }

    private:
        bool base_off_ = false;
        std::unordered_set<int> listed_;
    };

    // Equal layers in the same default state share a key; empty for a layer never shared.
    static std::string layer_key(pdf_obj* group, bool hidden)
    {
        std::string key = hidden ? "off " : "on ";
        int budget = 2000;
        return append_content_key(group, key, 0, budget) ? key : std::string();
    }

    Obj groups_, order_, off_, radio_;
    std::unordered_map<std::string, int> layers_;  // output layers by key: object number
};

// Appends one input to the output: its pages, then its form fields and layers.
class InputMerger {
public:
    InputMerger(Output& out, MergedForm& form, MergedLayers& layers, MergedOutline& outline, MergedLabels& labels,
                MergedAttachments& attachments, MergedStructure& structure, MergedPdfa& pdfa, const mu::Document& src,
                const std::string& path)
        : out_(out), form_(form), layers_(layers), outline_(outline), labels_(labels), attachments_(attachments),
          structure_(structure), pdfa_(pdfa), src_doc_(src), path_(path), copier_(src, out), fields_(src.get())
    {
    }

    // Errors name the input and, for a page, the page.
    void run()
    {
        fz_context* ctx = mu::context();
        for_file("su catálogo", [&] { settle_read_in_place(); });
        std::unordered_set<int> shared_layers;
        for_file("sus capas", [&] { shared_layers = layers_.share_equal(copier_); });
        for_file("su estructura", [&] { structure_.begin(copier_, out_.doc()); });
        const std::vector<pdf_obj*>& src_pages = src_doc_.pages();
        // First give every page its place, so that anything pointing at a page
        // of this input (links, back-links) finds the copy.
        std::vector<Obj> dst_pages;
        for (size_t i = 0; i < src_pages.size(); ++i)
            for_page(i, [&] {
                Obj dst(call(pdf_add_new_dict, out_.doc(), 8));
                call(pdf_array_push, out_.kids, dst.get());
                copier_.stand_for(src_pages[i], pdf_to_num(ctx, dst.get()));
                dst_pages.push_back(std::move(dst));
            });
        for (size_t i = 0; i < src_pages.size(); ++i)
            for_page(i, [&] {
                settle_page(src_pages[i]);
                copy_page(src_pages[i], dst_pages[i].get());
            });
        for_file("el formulario y las capas", [&] {
            form_.add(copier_, top_fields_);
            layers_.add(copier_, shared_layers);
        });
        for_file("su estructura", [&] {
            if (!structure_.add(copier_, src_doc_))
                drop_structure_keys(dst_pages);
        });
        for_file("sus marcadores", [&] { outline_.add(copier_, src_pages); });
        for_file("sus etiquetas de página", [&] {
            labels_.add(copier_, pdf_array_len(ctx, out_.kids) - static_cast<int>(src_pages.size()), static_cast<int>(src_pages.size()));
        });
        for_file("sus archivos adjuntos", [&] { attachments_.add(copier_); });
        for_file("su perfil PDF/A", [&] { pdfa_.add(copier_, src_doc_); });
    }

private:
    // Takes the structure keys off copied pages and their annotations, whose
    // structure could not be carried: a key pointing nowhere is worse than none.
    static void drop_structure_keys(const std::vector<Obj>& pages)
    {
        fz_context* ctx = mu::context();
        for (const Obj& page : pages) {
            call(pdf_dict_del, page.get(), PDF_NAME(StructParents));
            pdf_obj* annots = pdf_dict_get(ctx, page.get(), PDF_NAME(Annots));
            for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i)
                if (pdf_is_dict(ctx, pdf_array_get(ctx, annots, i)))
                    call(pdf_dict_del, pdf_array_get(ctx, annots, i), PDF_NAME(StructParent));
        }
    }

    // One step of the copy of page `index`.
    template <typename Step>
    void for_page(size_t index, Step step)
    {
        mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path_, static_cast<int>(index + 1)}, step);
    }

    // A step that concerns the whole input (`what` names what it copies).
    template <typename Step>
    void for_file(const char* what, Step step)
    {
        mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path_, 0, what}, step);
    }

    void settle(pdf_obj* obj)
    {
        if (pdf_is_indirect(mu::context(), obj))
            mu::settle_or_refuse(src_doc_, pdf_to_num(mu::context(), obj));
    }

    // The objects read in place rather than copied one by one, first as
    // they are written: the catalog, the form's and the layers' dictionaries.
    void settle_read_in_place()
    {
        fz_context* ctx = mu::context();
        pdf_obj* trailer = pdf_trailer(ctx, src_doc_.get());
        // Of the catalog, only these entries are read: what else it holds is never copied.
        if (pdf_obj* catalog = pdf_dict_get(ctx, trailer, PDF_NAME(Root)); pdf_is_indirect(ctx, catalog)) {
            const int num = pdf_to_num(ctx, catalog);
            if (!mu::settle_entries(src_doc_, num, {"Pages", "AcroForm", "OCProperties"}))
                throw mu::Loss("el objeto " + std::to_string(num) + ", que no se puede leer");
        }
        pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        settle(form);
        settle(pdf_dict_get(ctx, form, PDF_NAME(DR)));
        pdf_obj* props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
        settle(props);
        settle(pdf_dict_get(ctx, props, PDF_NAME(OCGs)));
        settle(pdf_dict_get(ctx, props, PDF_NAME(D)));
        pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
        for (pdf_obj* key : {PDF_NAME(Order), PDF_NAME(ON), PDF_NAME(OFF), PDF_NAME(RBGroups)})
            settle(pdf_dict_get(ctx, config, key));
    }

    // A page and the nodes above it, whose entries it inherits.
    void settle_page(pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        if (const int num = object_number(page))
            mu::settle_or_refuse(src_doc_, num);
        pdf_obj* node = page;
        for (int depth = 0; depth < 64; ++depth) {
            pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
            if (!pdf_is_indirect(ctx, parent) || !parents_settled_.insert(pdf_to_num(ctx, parent)).second)
                break;
            settle(parent);
            node = parent;
        }
    }

    // Fills the output's `page` with a copy of `src_page`, inherited entries included.
    void copy_page(pdf_obj* src_page, pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        call(pdf_dict_put, page, PDF_NAME(Type), PDF_NAME(Page));
        call(pdf_dict_put, page, PDF_NAME(Parent), out_.pages);
        for (pdf_obj* key : mu::inheritable_page_keys()) {
            // MuPDF raises an error here when the chain of parents loops.
            if (pdf_obj* value = call(pdf_dict_get_inheritable, src_page, key)) {
                Obj copied = copier_.copy(value);
                call(pdf_dict_put, page, key, copied.get());
            }
        }
        for (int i = 0, n = pdf_dict_len(ctx, src_page); i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, src_page, i);
            if (page_key_skipped(key) || pdf_dict_get(ctx, page, key))
                continue;
            Obj copied = copier_.copy_entry(key, pdf_dict_get_val(ctx, src_page, i));
            if (copied || !Copier::is_structure_key(key))
                call(pdf_dict_put, page, key, copied.get());
        }
        copy_annotations(src_page, page);
    }

    // Annotations one by one: named destinations made explicit, and the
    // fields of widgets noted for the form.
    void copy_annotations(pdf_obj* src_page, pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        pdf_obj* annots = pdf_dict_get(ctx, src_page, PDF_NAME(Annots));
        if (!pdf_is_array(ctx, annots))
            return;
        Obj copied_annots(call(pdf_new_array, out_.doc(), pdf_array_len(ctx, annots)));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            settle(annot);
            if (!pdf_is_dict(ctx, annot))
                continue;
            Obj copied = copier_.copy(annot);
            pdf_obj* dst_annot = pdf_resolve_indirect(ctx, copied.get());
            make_destination_explicit(copier_, annot, dst_annot, PDF_NAME(Dest));
            pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
                make_destination_explicit(copier_, action, pdf_dict_get(ctx, dst_annot, PDF_NAME(A)), PDF_NAME(D));
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
                note_field_of(annot);
            call(pdf_array_push, copied_annots.get(), copied.get());
        }
        call(pdf_dict_put, page, PDF_NAME(Annots), copied_annots.get());
    }

    void note_field_of(pdf_obj* widget)
    {
        pdf_obj* top = fields_.top_of(widget);
        const int num = object_number(top);
        if (!num || top_seen_.insert(num).second)
            top_fields_.push_back(top);
    }

    Output& out_;
    MergedForm& form_;
    MergedLayers& layers_;
    MergedOutline& outline_;
    MergedLabels& labels_;
    MergedAttachments& attachments_;
    MergedStructure& structure_;
    MergedPdfa& pdfa_;
    const mu::Document& src_doc_;
    const std::string& path_;
    Copier copier_;
    FieldTree fields_;
    std::vector<pdf_obj*> top_fields_;  // in the order their widgets come
    std::unordered_set<int> top_seen_;
    std::unordered_set<int> parents_settled_;
};

}  // namespace

MergeResult merge_pdfs(const std::vector<std::string>& inputs, const std::string& output)
{
    if (inputs.empty())
        throw Error(Error::Kind::NothingToMerge, {});

    Output out;
    MergedForm form;
    MergedLayers layers;
    MergedOutline outline;
    MergedLabels labels;
    MergedAttachments attachments;
    MergedStructure structure;
    MergedPdfa pdfa;
    MergeResult result;
    std::vector<std::string> pdfa_inputs;
    for (const auto& path : inputs) {
        mu::Document src = mu::open_document(path);
        if (signatures_of(src.get(), FieldTree(src.get()), src.pages()).any)
            result.signed_inputs.push_back(path);
        if (pdfa_claim(src).part)
            pdfa_inputs.push_back(path);
        out.keep(src.bytes());
        InputMerger(out, form, layers, outline, labels, attachments, structure, pdfa, src, path).run();
    }
    mu::run_step({Error::Kind::NoMemory, Error::Kind::NoMemory, {}, 0, "completar el documento combinado"}, [&] {
        fz_context* ctx = mu::context();
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, out.doc()), PDF_NAME(Root));
        call(pdf_dict_put_int, out.pages, PDF_NAME(Count), static_cast<int64_t>(pdf_array_len(ctx, out.kids)));
        form.finish(out.doc(), root);
        layers.finish(out.doc(), root);
        outline.finish(out.doc(), root);
        labels.finish(out.doc(), root);
        attachments.finish(out.doc(), root);
        structure.finish(out.doc(), root);
        pdfa.finish(out.doc(), root, structure.all_tagged());
    });
    out.save(output);
    if (pdfa.lost())
        result.pdfa_inputs = std::move(pdfa_inputs);
    return result;
}

}  // namespace tramonel
