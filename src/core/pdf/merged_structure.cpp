/*
 * Builds one structure tree out of the inputs' trees in three stages. before_pages reads an
 * input's tree and renumbers its parent tree keys ahead of the page copy, because the copier is
 * handed the new numbers; after_pages then brings the tree itself across through add and
 * copy_structure; finish writes what was gathered into the catalog. Members such as kids_,
 * parent_tree_ and the maps grow from input to input, while tagged_, lang_, keys_ and first_key_
 * describe the current one, so both calls for an input must run before the next input starts.
 * marked_ is weighed against inputs_ to decide whether the result is marked tagged.
 */
#include "merged_structure.h"

#include "pdf_name_trees.h"

#include <algorithm>

namespace tramonel::merge {

using mu::call;
using mu::Obj;

// Sets the per-input state that add and copy_structure read later. For an untagged input keys_ and
// first_key_ still hold an earlier input's values, which does no harm because add returns before
// it uses them.
void MergedStructure::before_pages(InputContext& input)
{
    fz_context* ctx = mu::context();
    Copier& copier = input.copier;
    pdf_document* out = copier.output();
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
    // The language as text, whatever its encoding (UTF-16 in many files).
    lang_ = text_of(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, catalog, PDF_NAME(Lang))));
    // Taken from the first input even when that one is untagged or names no language; the later
    // inputs are compared with it.
    if (inputs_++ == 0)
        document_lang_ = lang_;
    pdf_obj* tree = pdf_dict_gets(ctx, catalog, "StructTreeRoot");
    // The root must be an indirect object: a direct one has no object number by which elements
    // could refer to it as their parent. An input with a direct root is treated as untagged.
    tagged_ = pdf_is_indirect(ctx, tree) && pdf_is_dict(ctx, pdf_resolve_indirect(ctx, tree));
    marked_input_ = tagged_ && pdf_to_bool(ctx, pdf_dict_gets(ctx, pdf_dict_gets(ctx, catalog, "MarkInfo"), "Marked"));
    // Counted in advance; add takes it back when the structure does not make it across.
    marked_ += marked_input_;
    if (!tagged_) {
        copier.set_structure_keys(std::nullopt);
        return;
    }
    // Made at the first tagged input and shared by the later ones, so a merge without tagged
    // inputs creates no root.
    if (!root_)
        root_ = Obj(call(pdf_add_new_dict, out, 6));
    // The top elements name their input's root in /P. With the merged root standing in for it,
    // their copies point there instead of dragging the old root along.
    copier.stand_for(tree, pdf_to_num(ctx, root_.get()));
    // The keys this input's parent tree holds, numbered anew after the
    // inputs before it, in their order: the keys are ours to choose, so
    // none wraps past 32 bits, however large the input's own.
    std::vector<int64_t> used;
    for (const auto& [key, value] : tree_entries(pdf_dict_gets(ctx, tree, "ParentTree"), PDF_NAME(Nums)))
        if (usable_key(key))
            used.push_back(pdf_to_int64(ctx, key));
    // Sorting keeps the input's own key order. Removing duplicates makes the size of the list
    // equal to the count of numbers handed out, which first_key_ depends on.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    keys_.clear();
    for (int64_t key : used)
        keys_.emplace(key, next_key_++);
    // The lowest number given to this input. If the first input's keys 0, 1 and 5 became 0, 1 and
    // 2, a second input's 0 and 7 become 3 and 4, next_key_ is 5, and this is 5 - 2 = 3.
    first_key_ = next_key_ - static_cast<int64_t>(used.size());
    copier.set_structure_keys(keys_);
}

// True leaves the page keys as they are, also for an untagged input; false tells after_pages to
// take them off. Both exception types are swallowed here, so that a failed structure does not end
// the merge.
bool MergedStructure::add(Copier& copier, const mu::Document& src, bool pages_keyed)
{
    counted_ = false;
    if (!tagged_)
        return true;
    try {
        const size_t before = kids_.size();
        copy_structure(copier, src);
        // Marked as tagged, but no element to show for it, or no page whose
        // content its elements hold: not tagged.
        counted_ = kids_.size() != before && pages_keyed;
        // Only the count is taken back: elements that were copied stay in kids_. For an input not
        // marked as tagged this subtracts 0.
        if (!counted_)
            marked_ -= marked_input_;
        return true;
    } catch (const mu::Failure&) {
    } catch (const mu::Loss&) {
    }
    // Earlier inputs' numbers are all below first_key_, so this removes just what the failed input
    // had added. next_key_ is not wound back; the numbers given out stay unused, and a gap in a
    // number tree is harmless.
    std::erase_if(parent_tree_, [this](const auto& entry) { return entry.first >= first_key_; });
    marked_ -= marked_input_;  // its structure is not in the result
    return false;
}

void MergedStructure::after_pages(InputContext& input)
{
    fz_context* ctx = mu::context();
    const bool keyed = std::any_of(input.pages.begin(), input.pages.end(), [&](const Obj& page) {
        return pdf_dict_get(ctx, page.get(), PDF_NAME(StructParents)) != nullptr;
    });
    if (!add(input.copier, input.source, keyed))
        drop_structure_keys(input.pages);
    // A tree without /Marked true is copied as well, yet its input is listed as untagged.
    const bool counted = tagged_ && marked_input_ && counted_;
    (counted ? tagged_inputs_ : untagged_inputs_).push_back(input.path);
}

void MergedStructure::drop_structure_keys(const std::vector<Obj>& pages)
{
    // Non-dictionary entries in /Annots are passed over, since deleting a key from one would
    // throw. A page without /Annots gives a length of 0.
    fz_context* ctx = mu::context();
    for (const Obj& page : pages) {
        call(pdf_dict_del, page.get(), PDF_NAME(StructParents));
        pdf_obj* annots = pdf_dict_get(ctx, page.get(), PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i)
            if (pdf_is_dict(ctx, pdf_array_get(ctx, annots, i)))
                call(pdf_dict_del, pdf_array_get(ctx, annots, i), PDF_NAME(StructParent));
    }
}

std::vector<std::string> MergedStructure::untagged_inputs() const
{
    return tagged_inputs_.empty() ? std::vector<std::string>{} : untagged_inputs_;
}

// marked_ has already been lowered for structures that failed or had no keyed page, so the
// comparison is about what went across, not what the inputs declared. Without the first test a
// merge of no inputs would compare 0 with 0.
bool MergedStructure::all_tagged() const
{ return inputs_ > 0 && marked_ == inputs_ && !kids_.empty(); }

void MergedStructure::finish(pdf_document* out, pdf_obj* root)
{
    // Written ahead of the early return, so a result without any structure still gets its
    // language.
    if (!document_lang_.empty())
        call(pdf_dict_put_text_string, root, PDF_NAME(Lang), document_lang_.c_str());
    if (!root_ || kids_.empty())
        return;
    Obj type(call(pdf_new_name, "StructTreeRoot"));
    call(pdf_dict_put, root_.get(), PDF_NAME(Type), type.get());
    // Past PDF/A-1's 8,191 elements, the top elements go in groups of
    // 4,096 under NonStruct elements, which group without meaning anything.
    constexpr size_t group = 4096;
    Obj kids(call(pdf_new_array, out, static_cast<int>(std::min(kids_.size(), group))));
    if (kids_.size() <= 8191) {
        for (const Obj& kid : kids_)
            call(pdf_array_push, kids.get(), kid.get());
    } else {
        // With 10,000 top elements this makes three groups, of 4,096, 4,096 and 1,808; 8,191
        // elements still go directly under the root.
        for (size_t from = 0; from < kids_.size(); from += group) {
            Obj holder(call(pdf_add_new_dict, out, 4));
            Obj type(call(pdf_new_name, "StructElem")), role(call(pdf_new_name, "NonStruct"));
            call(pdf_dict_put, holder.get(), PDF_NAME(Type), type.get());
            call(pdf_dict_put, holder.get(), PDF_NAME(S), role.get());
            call(pdf_dict_put, holder.get(), PDF_NAME(P), root_.get());
            Obj held(call(pdf_new_array, out, static_cast<int>(group)));
            for (size_t i = from; i < std::min(kids_.size(), from + group); ++i) {
                call(pdf_array_push, held.get(), kids_[i].get());
                // An element's /P has to name its real parent, which is now the group and no
                // longer the merged root.
                if (pdf_is_dict(mu::context(), kids_[i].get()))
                    call(pdf_dict_put, kids_[i].get(), PDF_NAME(P), holder.get());
            }
            call(pdf_dict_put, holder.get(), PDF_NAME(K), held.get());
            call(pdf_array_push, kids.get(), holder.get());
        }
    }
    call(pdf_dict_put, root_.get(), PDF_NAME(K), kids.get());
    std::vector<std::pair<int64_t, Obj>> parents;
    for (const auto& [key, value] : parent_tree_)
        parents.emplace_back(key, Obj(pdf_keep_obj(mu::context(), value.get())));
    Obj parent_tree = number_tree(out, std::move(parents));
    call(pdf_dict_puts, root_.get(), "ParentTree", parent_tree.get());
    // One past the highest number handed out, so it is above every key in the tree even where a
    // failed input left a gap.
    Obj next_key(call(pdf_new_int, next_key_));
    call(pdf_dict_puts, root_.get(), "ParentTreeNextKey", next_key.get());
    put_map(out, "RoleMap", role_map_);
    put_map(out, "ClassMap", class_map_);
    if (!ids_.empty()) {
        std::vector<std::pair<Obj, Obj>> ids;
        // IDs are byte strings that may contain zero bytes, so the length is passed along.
        for (const auto& [id, element] : ids_)
            ids.emplace_back(Obj(call(pdf_new_string, id.data(), id.size())), Obj(pdf_keep_obj(mu::context(), element.get())));
        Obj tree = name_tree(out, std::move(ids));
        call(pdf_dict_puts, root_.get(), "IDTree", tree.get());
    }
    call(pdf_dict_puts, root, "StructTreeRoot", root_.get());
    // With three inputs of which one does not count, marked_ is 2 and inputs_ is 3: the tree is
    // written but the document is not marked.
    if (marked_ == inputs_) {
        Obj mark(call(pdf_new_dict, out, 1));
        call(pdf_dict_puts, mark.get(), "Marked", PDF_TRUE);
        call(pdf_dict_puts, root, "MarkInfo", mark.get());
    }
}

// Shared by before_pages and copy_structure, so that the keys that get numbers are the same ones
// whose entries are copied.
bool MergedStructure::usable_key(pdf_obj* key)
{
    fz_context* ctx = mu::context();
    return pdf_is_int(ctx, key) && pdf_to_int64(ctx, key) >= 0;
}

void MergedStructure::put_map(pdf_document* out, const char* key, const std::map<std::string, Obj>& map) const
{
    if (map.empty())
        return;
    Obj dict(call(pdf_new_dict, out, static_cast<int>(map.size())));
    for (const auto& [name, value] : map)
        call(pdf_dict_puts, dict.get(), name.c_str(), value.get());
    call(pdf_dict_puts, root_.get(), key, dict.get());
}

// Anything that is not a name gives an empty string, so a caller that must tell the two apart also
// tests pdf_is_name.
std::string MergedStructure::name_of(pdf_obj* obj)
{
    const char* name = pdf_to_name(mu::context(), obj);
    return name ? name : "";
}

// Say earlier inputs left /A -> /B and /B -> /H1, and this one has /A -> /B and /B -> /P. The
// first pass accepts /A and renames /B to B_2; the second sees that /A now means B_2, not the
// earlier /B, and renames it to A_2; the third changes nothing. A missing map has length 0 and
// adds nothing.
void MergedStructure::merge_map(Copier& copier, const mu::Document& src, pdf_obj* source, std::map<std::string, Obj>& merged,
                   std::unordered_map<std::string, std::string>& renames)
{
    fz_context* ctx = mu::context();
    // A role maps to another name, which this input's own map may rename
    // in turn (/A -> /B -> /P beside an earlier /B -> /H1): an entry means
    // what an earlier one means only when what it maps to, renamed, is the
    // same. Renamed until nothing more is.
    const int n = pdf_dict_len(ctx, source);
    auto renamed_value = [&](pdf_obj* value) -> std::string {
        const auto it = renames.find(name_of(value));
        return pdf_is_name(ctx, value) && it != renames.end() ? it->second : std::string();
    };
    auto same = [&](const Obj& earlier, pdf_obj* value) {
        if (const std::string to = renamed_value(value); !to.empty())
            return pdf_is_name(ctx, earlier.get()) && name_of(earlier.get()) == to;
        return same_content(copier.output_document(), earlier.get(), src, value, 10000);
    };
    std::vector<std::string> unique(static_cast<size_t>(n));
    // Each pass settles one more link of a chain; a map whose names loop
    // settles within as many passes as it has entries.
    bool changed = true;
    for (int passes = 0; changed && passes <= n; ++passes) {
        changed = false;
        for (int i = 0; i < n; ++i) {
            const std::string name = name_of(pdf_dict_get_key(ctx, source, i));
            pdf_obj* value = pdf_dict_get_val(ctx, source, i);
            std::string chosen = name;
            // Tries name, name_2, name_3 and so on until one is free or already means the same, so
            // equal entries from several inputs share one name.
            for (int k = 2;; ++k) {
                const auto it = merged.find(chosen);
                if (it == merged.end() || same(it->second, value))
                    break;
                chosen = name + "_" + std::to_string(k);
            }
            if (chosen != unique[static_cast<size_t>(i)]) {
                unique[static_cast<size_t>(i)] = chosen;
                if (chosen != name)
                    renames[name] = chosen;
                else
                    renames.erase(name);
                changed = true;
            }
        }
    }
    // merged is filled only after the names have settled, so the passes above compare with earlier
    // inputs and never with this input's own entries.
    for (int i = 0; i < n; ++i) {
        const std::string& chosen = unique[static_cast<size_t>(i)];
        pdf_obj* value = pdf_dict_get_val(ctx, source, i);
        if (const auto it = merged.find(chosen); it != merged.end())
            continue;  // already there, meaning the same
        if (const std::string to = renamed_value(value); !to.empty())
            merged.emplace(chosen, Obj(call(pdf_new_name, to.c_str())));
        else
            merged.emplace(chosen, copier.copy(value));
    }
}

// The maps are merged first, as the final walk needs their renames. kids_ grows only after the
// trees have been copied, so a failure while copying adds no top elements.
void MergedStructure::copy_structure(Copier& copier, const mu::Document& src)
{
    fz_context* ctx = mu::context();
    pdf_obj* tree = pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, src.get()), PDF_NAME(Root)), "StructTreeRoot");
    std::unordered_map<std::string, std::string> roles, classes, ids;
    merge_map(copier, src, pdf_dict_gets(ctx, tree, "RoleMap"), role_map_, roles);
    merge_map(copier, src, pdf_dict_gets(ctx, tree, "ClassMap"), class_map_, classes);
    // The top elements, then every element below them through /K.
    std::vector<Obj> top;
    // /K may hold a single element instead of an array.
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
            if (const auto renumbered = keys_.find(pdf_to_int64(ctx, key)); renumbered != keys_.end())
                parent_tree_.emplace_back(renumbered->second, copier.copy(value));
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
    // An explicit stack, so deep nesting does not use up the call stack. Integers in /K, which are
    // marked-content numbers, are dropped by the dictionary test.
    while (!pending.empty()) {
        pdf_obj* element = pdf_resolve_indirect(ctx, pending.back());
        pending.pop_back();
        // Visiting each dictionary once ends loops in /K, and also keeps a name from being renamed
        // twice when its new name is itself a key in the renames.
        if (!pdf_is_dict(ctx, element) || !visited.insert(element).second)
            continue;
        // Without this an element of type /B would take on the meaning an earlier input gave /B.
        if (const auto it = roles.find(name_of(pdf_dict_get(ctx, element, PDF_NAME(S)))); it != roles.end())
            call(pdf_dict_put_name, element, PDF_NAME(S), it->second.c_str());
        pdf_obj* c = pdf_dict_get(ctx, element, PDF_NAME(C));
        // /C is either one class name or an array, which may also hold revision numbers; those
        // match no class and stay as they are.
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

}  // namespace tramonel::merge
