#include "pdf_fields.h"

#include "nesting.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tramonel {

FieldTree::FieldTree(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* top = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    std::unordered_set<pdf_obj*> visited;
    // Depth first, parents before kids, without recursion: a tree may be
    // nested as deep as its file is long.
    std::vector<std::pair<pdf_obj*, int>> stack;  // a field, and its next kid to visit
    auto enter = [&](pdf_obj* field) {
        pdf_obj* dict = pdf_resolve_indirect(ctx, field);
        if (!pdf_is_dict(ctx, dict) || !visited.insert(dict).second)
            return;
        if (stack.size() >= nesting::max_field_tree)
            throw mu::Loss(Detail::NestedTooDeep);
        fields_.push_back(field);
        stack.push_back({field, 0});
    };
    for (int i = 0, n = pdf_array_len(ctx, top); i < n; ++i) {
        enter(pdf_array_get(ctx, top, i));
        while (!stack.empty()) {
            auto& [field, next] = stack.back();
            pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
            if (next >= pdf_array_len(ctx, kids)) {
                stack.pop_back();
                continue;
            }
            pdf_obj* holder = field;
            pdf_obj* kid = pdf_array_get(ctx, kids, next++);
            if (const int kid_num = pdf_to_num(ctx, kid))
                parents_.emplace(kid_num, holder);
            enter(kid);
        }
    }
}

namespace {

// Whether `obj` may be a field: a dictionary with a field's name, type or
// kids. A /Parent that names anything else (a missing object, a number, a
// font) is junk, and the widget is a field of its own.
bool may_be_field(pdf_obj* obj)
{
    fz_context* ctx = mu::context();
    return pdf_is_dict(ctx, obj) && (pdf_dict_get(ctx, obj, PDF_NAME(Kids)) || pdf_dict_get(ctx, obj, PDF_NAME(T)) ||
                                     pdf_dict_get(ctx, obj, PDF_NAME(FT)));
}

}  // namespace

pdf_obj* FieldTree::parent_of(pdf_obj* obj) const
{
    fz_context* ctx = mu::context();
    if (pdf_obj* parent = pdf_dict_get(ctx, obj, PDF_NAME(Parent)); may_be_field(parent))
        return parent;
    const auto it = parents_.find(pdf_to_num(ctx, obj));
    return it == parents_.end() ? nullptr : it->second;
}

std::vector<pdf_obj*> FieldTree::holders_of(pdf_obj* obj) const
{
    std::vector<pdf_obj*> holders;
    const auto [first, last] = parents_.equal_range(pdf_to_num(mu::context(), obj));
    for (auto it = first; it != last; ++it)
        holders.push_back(it->second);
    return holders;
}

namespace {

// The nodes met on a walk up the tree, resolved. A short walk, as every
// real one is, is searched where it lies; only a long one needs a set:
// ancestry() runs for every widget, several times.
class Met {
public:
    bool insert(pdf_obj* node)
    {
        if (std::find(near_.begin(), near_.begin() + count_, node) != near_.begin() + count_)
            return false;
        if (count_ < near_.size()) {
            near_[count_++] = node;
            return true;
        }
        return far_.insert(node).second;
    }

private:
    std::array<pdf_obj*, 16> near_;
    size_t count_ = 0;
    std::unordered_set<pdf_obj*> far_;
};

}  // namespace

std::vector<pdf_obj*> FieldTree::ancestry(pdf_obj* obj) const
{
    fz_context* ctx = mu::context();
    std::vector<pdf_obj*> chain;
    Met met;
    for (; pdf_is_dict(ctx, obj) && met.insert(pdf_resolve_indirect(ctx, obj)); obj = parent_of(obj)) {
        if (chain.size() > nesting::max_field_tree)
            throw mu::Loss(Detail::NestedTooDeep);
        chain.push_back(obj);
    }
    return chain;
}

pdf_obj* FieldTree::top_of(pdf_obj* obj) const
{
    const std::vector<pdf_obj*> chain = ancestry(obj);
    return chain.empty() ? obj : chain.back();
}

pdf_obj* inherited_entry(const FieldTree& tree, pdf_obj* obj, pdf_obj* key)
{
    fz_context* ctx = mu::context();
    for (pdf_obj* node : tree.ancestry(obj))
        if (pdf_obj* value = pdf_dict_get(ctx, node, key))
            return value;
    return nullptr;
}

int inherited_flags(const FieldTree& tree, pdf_obj* obj)
{
    return pdf_to_int(mu::context(), inherited_entry(tree, obj, PDF_NAME(Ff)));
}

}  // namespace tramonel
