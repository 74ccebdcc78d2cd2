#include "pdf_signatures.h"

#include "pdf_fields.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tramonel {

namespace {

// Takes the length from the string object, so a zero byte inside the text does not cut it short.
std::string text_of(fz_context* ctx, pdf_obj* string)
{
    return std::string(pdf_to_str_buf(ctx, string), pdf_to_str_len(ctx, string));
}

// A field's fully qualified name: the raw bytes of each /T above it and its own, joined by ".".
std::string qualified_name(fz_context* ctx, const FieldTree& tree, pdf_obj* field)
{
    std::string name;
    // The walk goes from the field upwards, so each name is put in front: "b" and then its parent
    // "a" give "a.b". A node without a string /T, such as a bare widget, adds nothing.
    for (pdf_obj* node : tree.ancestry(field))
        if (pdf_obj* t = pdf_dict_get(ctx, node, PDF_NAME(T)); pdf_is_string(ctx, t))
            name = text_of(ctx, t) + (name.empty() ? "" : "." + name);
    return name;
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
        // The added dot keeps the match to whole name parts: "a" covers "a.b" but not "ab". An
        // empty entry is skipped, as it would otherwise match fields without a name.
        if (!listed.empty() && (name == listed || name.starts_with(listed + ".")))
            return true;
    }
    return false;
}

// Every field a reader may meet, each once: the tree under /Fields, then
// each page's widgets and the fields above them.
std::vector<pdf_obj*> every_field(fz_context* ctx, const FieldTree& tree, const std::vector<pdf_obj*>& pages)
{
    std::vector<pdf_obj*> fields;
    std::unordered_set<pdf_obj*> seen;
    auto add = [&](pdf_obj* field) {
        // Two references to one object are distinct pointers, so the resolved object is the key.
        // The reference itself is what gets stored, because the object number is later read from
        // it.
        if (seen.insert(pdf_resolve_indirect(ctx, field)).second)
            fields.push_back(field);
    };
    for (pdf_obj* field : tree.fields())
        add(field);
    for (pdf_obj* page : pages) {
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
                for (pdf_obj* node : tree.ancestry(annot))
                    add(node);
        }
    }
    return fields;
}

}  // namespace

bool Signatures::locks(const FieldTree& tree, pdf_obj* widget) const
{
    if (locked.empty())
        return false;
    fz_context* ctx = mu::context();
    // A node by its object number, whether named by a reference or met as the dictionary itself.
    auto number = [ctx](pdf_obj* node) { return pdf_is_indirect(ctx, node) ? pdf_to_num(ctx, node) : pdf_obj_parent_num(ctx, node); };
    for (pdf_obj* node : tree.ancestry(widget))
        if (locked.contains(number(node)))
            return true;
    for (pdf_obj* holder : tree.holders_of(widget))
        if (locked.contains(number(holder)))
            return true;
    return false;
}

Signatures signatures_of(pdf_document* doc, const FieldTree& tree, const std::vector<pdf_obj*>& pages)
{
    fz_context* ctx = mu::context();
    Signatures result;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));

    const std::vector<pdf_obj*> fields = every_field(ctx, tree, pages);
    std::vector<std::string> names;  // made only when a signature locks fields by name
    for (pdf_obj* field : fields) {
        pdf_obj* value = pdf_dict_get(ctx, field, PDF_NAME(V));
        // The type may come from a parent, but the value must be the field's own, so a child that
        // merely inherits /FT is not counted as signed.
        if (!pdf_name_eq(ctx, inherited_entry(tree, field, PDF_NAME(FT)), PDF_NAME(Sig)) || !pdf_is_dict(ctx, value))
            continue;
        result.any = true;
        if (pdf_obj* docmdp = transform_params(ctx, value, PDF_NAME(DocMDP))) {
            pdf_obj* p = pdf_dict_get(ctx, docmdp, PDF_NAME(P));
            // Without an integer /P the level is 2, the default for DocMDP.
            result.certification = pdf_is_int(ctx, p) ? pdf_to_int(ctx, p) : 2;
        }
        // The fields the signature locks: its field's /Lock, or the same
        // said in the signature's FieldMDP reference.
        pdf_obj* lock = pdf_dict_get(ctx, field, PDF_NAME(Lock));
        if (!pdf_is_dict(ctx, lock))
            lock = transform_params(ctx, value, PDF_NAME(FieldMDP));
        pdf_obj* action = pdf_dict_get(ctx, lock, PDF_NAME(Action));
        pdf_obj* listed = pdf_dict_get(ctx, lock, PDF_NAME(Fields));
        // A signature with no lock has a null action and leaves here, after its presence and
        // certification were recorded.
        if (!pdf_name_eq(ctx, action, PDF_NAME(All)) && !pdf_name_eq(ctx, action, PDF_NAME(Include)) &&
            !pdf_name_eq(ctx, action, PDF_NAME(Exclude)))
            continue;
        // Built once and kept for later signatures; names[j] must stay the name of fields[j].
        if (names.empty())
            for (pdf_obj* each : fields)
                names.push_back(qualified_name(ctx, tree, each));
        for (size_t j = 0; j < fields.size(); ++j) {
            // With "a" listed and fields "a", "a.b" and "ab", Include locks the first two and
            // Exclude only "ab".
            const bool locked = pdf_name_eq(ctx, action, PDF_NAME(All)) ||
                                (pdf_name_eq(ctx, action, PDF_NAME(Include)) && named_in(ctx, listed, names[j])) ||
                                (pdf_name_eq(ctx, action, PDF_NAME(Exclude)) && !named_in(ctx, listed, names[j]));
            if (locked)
                result.locked.insert(pdf_to_num(ctx, fields[j]));
        }
    }
    // A certification is also declared in the catalog.
    if (pdf_obj* certified = pdf_dict_getp(ctx, root, "Perms/DocMDP"); pdf_is_dict(ctx, certified) && !result.certification) {
        pdf_obj* p = pdf_dict_get(ctx, transform_params(ctx, certified, PDF_NAME(DocMDP)), PDF_NAME(P));
        result.certification = pdf_is_int(ctx, p) ? pdf_to_int(ctx, p) : 2;
    }
    return result;
}

bool is_signed_widget(const FieldTree& tree, pdf_obj* widget)
{
    fz_context* ctx = mu::context();
    for (pdf_obj* field : {widget, tree.parent_of(widget)})
        if (field && pdf_is_dict(ctx, pdf_dict_get(ctx, field, PDF_NAME(V))) &&
            pdf_name_eq(ctx, inherited_entry(tree, field, PDF_NAME(FT)), PDF_NAME(Sig)))
            return true;
    return false;
}

}  // namespace tramonel
