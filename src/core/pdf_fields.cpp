#include "pdf_fields.h"

namespace tramonel {

namespace {

constexpr int max_field_depth = 64;

}  // namespace

FieldTree::FieldTree(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    std::unordered_map<int, bool> visited;
    for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i)
        walk(ctx, pdf_array_get(ctx, fields, i), visited, 0);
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

pdf_obj* FieldTree::top_of(pdf_obj* obj) const
{
    for (int depth = 0; depth <= max_field_depth; ++depth) {
        pdf_obj* parent = parent_of(obj);
        if (!parent || !pdf_is_dict(mu::context(), parent))
            return obj;
        obj = parent;
    }
    return obj;
}

void FieldTree::walk(fz_context* ctx, pdf_obj* field, std::unordered_map<int, bool>& visited, int depth)
{
    // Each field once: field trees in the wild share kids and even loop.
    const int num = pdf_to_num(ctx, field);
    if (depth > max_field_depth || !pdf_is_dict(ctx, field) || (num && !visited.emplace(num, true).second))
        return;
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (const int kid_num = pdf_to_num(ctx, kid))
            parents_.emplace(kid_num, field);
        walk(ctx, kid, visited, depth + 1);
    }
}

int inherited_flags(const FieldTree& tree, pdf_obj* obj)
{
    fz_context* ctx = mu::context();
    for (int depth = 0; obj && depth <= max_field_depth; ++depth) {
        if (pdf_obj* ff = pdf_dict_get(ctx, obj, PDF_NAME(Ff)))
            return pdf_to_int(ctx, ff);
        obj = tree.parent_of(obj);
    }
    return 0;
}

}  // namespace tramonel
