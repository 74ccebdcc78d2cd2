#include "pdf_signatures.h"

#include <string>
#include <vector>

namespace tramonel {

namespace {

constexpr int max_field_depth = 64;

struct Field {
    pdf_obj* obj;
    std::string name;  // fully qualified, the raw bytes of each /T joined by "."
    int parent;        // index in the list, -1 for a top-level field
};

std::string text_of(fz_context* ctx, pdf_obj* string)
{
    return std::string(pdf_to_str_buf(ctx, string), pdf_to_str_len(ctx, string));
}

// Every node of the field tree, parents before their kids; each object once
// (trees in the wild share kids and even loop).
void walk(fz_context* ctx, pdf_obj* field, int parent, int depth, std::vector<Field>& out, std::unordered_set<int>& seen)
{
    const int num = pdf_to_num(ctx, field);
    if (depth > max_field_depth || !pdf_is_dict(ctx, field) || (num && !seen.insert(num).second))
        return;
    std::string name = parent < 0 ? std::string() : out[static_cast<size_t>(parent)].name;
    if (pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T)); pdf_is_string(ctx, t))
        name += (name.empty() ? "" : ".") + text_of(ctx, t);
    out.push_back({field, std::move(name), parent});
    const int self = static_cast<int>(out.size()) - 1;
    pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i)
        walk(ctx, pdf_array_get(ctx, kids, i), self, depth + 1, out, seen);
}

// A field's /FT, inherited from its ancestors.
pdf_obj* field_type(fz_context* ctx, const std::vector<Field>& fields, int i)
{
    for (; i >= 0; i = fields[static_cast<size_t>(i)].parent)
        if (pdf_obj* ft = pdf_dict_get(ctx, fields[static_cast<size_t>(i)].obj, PDF_NAME(FT)))
            return ft;
    return nullptr;
}

// The transform parameters of the signature's reference using `method`.
pdf_obj* transform_params(fz_context* ctx, pdf_obj* signature, pdf_obj* method)
{
    pdf_obj* references = pdf_dict_get(ctx, signature, PDF_NAME(Reference));
    for (int i = 0, n = pdf_array_len(ctx, references); i < n; ++i) {
        pdf_obj* reference = pdf_array_get(ctx, references, i);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, reference, PDF_NAME(TransformMethod)), method))
            return pdf_dict_get(ctx, reference, PDF_NAME(TransformParams));
    }
    return nullptr;
}

// Whether `name` is one of the names `list` holds, or below one of them.
bool named_in(fz_context* ctx, pdf_obj* list, const std::string& name)
{
    for (int i = 0, n = pdf_array_len(ctx, list); i < n; ++i) {
        const std::string listed = text_of(ctx, pdf_array_get(ctx, list, i));
        if (!listed.empty() && (name == listed || name.starts_with(listed + ".")))
            return true;
    }
    return false;
}

}  // namespace

Signatures signatures_of(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    Signatures result;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));

    std::vector<Field> fields;
    std::unordered_set<int> seen;
    pdf_obj* top = pdf_dict_getp(ctx, root, "AcroForm/Fields");
    for (int i = 0, n = pdf_array_len(ctx, top); i < n; ++i)
        walk(ctx, pdf_array_get(ctx, top, i), -1, 0, fields, seen);

    for (size_t i = 0; i < fields.size(); ++i) {
        pdf_obj* value = pdf_dict_get(ctx, fields[i].obj, PDF_NAME(V));
        if (!pdf_name_eq(ctx, field_type(ctx, fields, static_cast<int>(i)), PDF_NAME(Sig)) || !pdf_is_dict(ctx, value))
            continue;
        result.any = true;
        if (pdf_obj* docmdp = transform_params(ctx, value, PDF_NAME(DocMDP))) {
            pdf_obj* p = pdf_dict_get(ctx, docmdp, PDF_NAME(P));
            result.certification = pdf_is_int(ctx, p) ? pdf_to_int(ctx, p) : 2;
        }
        // The fields the signature locks: its field's /Lock, or the same
        // said in the signature's FieldMDP reference.
        pdf_obj* lock = pdf_dict_get(ctx, fields[i].obj, PDF_NAME(Lock));
        if (!pdf_is_dict(ctx, lock))
            lock = transform_params(ctx, value, PDF_NAME(FieldMDP));
        pdf_obj* action = pdf_dict_get(ctx, lock, PDF_NAME(Action));
        pdf_obj* names = pdf_dict_get(ctx, lock, PDF_NAME(Fields));
        for (size_t j = 0; j < fields.size(); ++j) {
            const bool locked = pdf_name_eq(ctx, action, PDF_NAME(All)) ||
                                (pdf_name_eq(ctx, action, PDF_NAME(Include)) && named_in(ctx, names, fields[j].name)) ||
                                (pdf_name_eq(ctx, action, PDF_NAME(Exclude)) && !named_in(ctx, names, fields[j].name));
            if (locked)
                result.locked.insert(pdf_to_num(ctx, fields[j].obj));
        }
    }
    // A certification is also declared in the catalog.
    if (pdf_obj* certified = pdf_dict_getp(ctx, root, "Perms/DocMDP"); pdf_is_dict(ctx, certified) && !result.certification) {
        pdf_obj* p = pdf_dict_get(ctx, transform_params(ctx, certified, PDF_NAME(DocMDP)), PDF_NAME(P));
        result.certification = pdf_is_int(ctx, p) ? pdf_to_int(ctx, p) : 2;
    }
    return result;
}

}  // namespace tramonel
