#include "merged_signatures.h"

#include "pdf_signatures.h"

namespace tramonel::merge {

using mu::call;
using mu::Obj;

namespace {

// The appearance a reader draws for `annot`: its normal appearance, or of
// its states the one /AS names.
pdf_obj* shown_appearance(pdf_obj* annot)
{
    fz_context* ctx = mu::context();
    pdf_obj* normal = pdf_dict_getp(ctx, annot, "AP/N");
    if (pdf_is_dict(ctx, normal) && !pdf_dict_get(ctx, normal, PDF_NAME(BBox)))
        normal = pdf_dict_get(ctx, normal, pdf_dict_get(ctx, annot, PDF_NAME(AS)));
    return pdf_is_dict(ctx, normal) && pdf_dict_get(ctx, normal, PDF_NAME(BBox)) ? normal : nullptr;
}

bool has_area(pdf_obj* rect)
{
    fz_context* ctx = mu::context();
    if (!pdf_is_array(ctx, rect) || pdf_array_len(ctx, rect) != 4)
        return false;
    auto at = [&](int i) { return pdf_to_real(ctx, pdf_array_get(ctx, rect, i)); };
    return at(0) != at(2) && at(1) != at(3);
}

}  // namespace

std::optional<Obj> MergedSignatures::take_annotation(InputContext& input, pdf_obj* annot)
{
    fz_context* ctx = mu::context();
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)) || !is_signed_widget(input.fields, annot))
        return std::nullopt;
    if (signed_.empty() || signed_.back() != input.path)
        signed_.push_back(input.path);
    pdf_obj* appearance = shown_appearance(annot);
    pdf_obj* rect = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
    if (!appearance || !has_area(rect))
        return Obj();  // an invisible signature: nothing on the page to keep
    // What points at the widget (its place in the structure, a popup) finds the stamp.
    Obj stamp(call(pdf_add_new_dict, input.copier.output(), 6));
    input.copier.stand_for(annot, pdf_to_num(ctx, stamp.get()));
    pdf_obj* dict = pdf_resolve_indirect(ctx, stamp.get());
    call(pdf_dict_put, dict, PDF_NAME(Type), PDF_NAME(Annot));
    call(pdf_dict_put, dict, PDF_NAME(Subtype), PDF_NAME(Stamp));
    for (pdf_obj* key : {PDF_NAME(Rect), PDF_NAME(F), PDF_NAME(StructParent), PDF_NAME(OC)})
        if (pdf_obj* value = pdf_dict_get(ctx, annot, key))
            if (Obj copied = input.copier.copy_entry(key, value))
                call(pdf_dict_put, dict, key, copied.get());
    Obj looks(call(pdf_new_dict, input.copier.output(), 1));
    Obj copied = input.copier.copy(appearance);
    call(pdf_dict_put, looks.get(), PDF_NAME(N), copied.get());
    call(pdf_dict_put, dict, PDF_NAME(AP), looks.get());
    return stamp;
}

}  // namespace tramonel::merge
