/*
 * Builds one form out of the forms of several inputs. For each input that has top fields,
 * after_pages merges the form's resources, copies the fields and renames what clashes; finish then
 * writes what has gathered as the root's /AcroForm, so it has to come after the last input. The
 * members carry the result from one input to the next: the first form sets the defaults and
 * earlier names stay as they are, while later inputs are adapted to them.
 */
#include "merged_form.h"

#include "nesting.h"
#include "pdf_lexer.h"


namespace tramonel::merge {

using mu::call;
using mu::Obj;

namespace {

// Replaces the font names of a default appearance string ("/Helv 12 Tf 0 g").
std::string renamed_fonts(const std::string& da, const std::unordered_map<std::string, std::string>& renames)
{
    std::string out;
    for (size_t i = 0; i < da.size();) {
        if (da[i] != '/') {
            out += da[i++];
            continue;
        }
        // The name runs up to the first character that is not regular. With Helv renamed to
        // Helv_1, "/Helv 12 Tf" becomes "/Helv_1 12 Tf"; a name without a new one is written back
        // as it was.
        size_t end = i + 1;
        while (end < da.size() && lexer::is_regular(da[end]))
            ++end;
        const std::string name = da.substr(i + 1, end - i - 1);
        const auto it = renames.find(name);
        out += '/' + (it == renames.end() ? name : it->second);
        i = end;
    }
    return out;
}

}  // namespace

void MergedForm::after_pages(InputContext& input)
{
    Copier& copier = input.copier;
    const std::vector<pdf_obj*>& top_fields = input.top_fields;
    if (top_fields.empty())
        return;
    fz_context* ctx = mu::context();
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/AcroForm");
    // One input that asks for it is enough: the flag is not cleared by a later input that does
    // not.
    if (pdf_to_bool(ctx, pdf_dict_gets(ctx, form, "NeedAppearances")))
        need_appearances_ = true;
    // Done before the fields are copied, since their default appearances are rewritten with these
    // new names.
    const auto renames = add_resources(copier, pdf_dict_get(ctx, form, PDF_NAME(DR)));

    pdf_obj* da = pdf_dict_get(ctx, form, PDF_NAME(DA));
    pdf_obj* q = pdf_dict_get(ctx, form, PDF_NAME(Q));
    // `fields_` stays null until an input brings fields, so the defaults come from the first such
    // form, not necessarily from the first input.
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
    // A missing /Q reads as 0, which is also the format's default, so it differs only from a
    // merged value other than 0.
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
        // Comes after the input's default appearance was put on the field, so that the fonts named
        // in that string are renamed too.
        if (!renames.empty())
            rename_fonts_below(field, renames, renamed, 0);

        if (pdf_obj* t = pdf_dict_get(ctx, field, PDF_NAME(T))) {
            std::string name = text_of(t);
            // `field_names_` holds the names of earlier inputs and those just given away. If
            // "Total" came with an earlier input, this field becomes "Total (2)".
            if (field_names_.count(name)) {
                name = unique_name(name, own_names);
                Obj value(call(pdf_new_text_string, name.c_str()));
                call(pdf_dict_put, field, PDF_NAME(T), value.get());
            }
            names.push_back(name);
        }
        call(pdf_array_push, fields_.get(), copied.get());
    }
    // Added only once the loop is over, so that fields of one input are not taken for clashes with
    // each other.
    field_names_.insert(names.begin(), names.end());

    // The calculation order: this input's calculated fields after the
    // earlier inputs', each as copied.
    pdf_obj* order = pdf_dict_gets(ctx, form, "CO");
    for (int i = 0, n = pdf_array_len(ctx, order); i < n; ++i) {
        // A field without a copy gives null and is left out. The array is made at the first one
        // that has a copy, so no empty /CO is written.
        if (Obj copied = copier.copy_of(pdf_array_get(ctx, order, i))) {
            if (!calculation_order_)
                calculation_order_.reset(call(pdf_new_array, copier.output(), n));
            call(pdf_array_push, calculation_order_.get(), copied.get());
        }
    }
}

void MergedForm::finish(pdf_document* out, pdf_obj* root)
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

std::string MergedForm::unique_name(const std::string& name, const std::unordered_set<std::string>& own_names)
{
    // The counter is kept for each clashing name, so a later clash goes on from the last number
    // instead of trying again from 2. After "Total (2)" it stands at 3; if "Total (3)" is taken,
    // the next one is "Total (4)".
    int& k = next_suffix_.try_emplace(name, 2).first->second;
    std::string unique;
    while (field_names_.count(unique = name + " (" + std::to_string(k) + ")") || own_names.count(unique))
        ++k;
    ++k;
    // Taken at once, before after_pages adds its own list, so that another clash in the same input
    // cannot be given it.
    field_names_.insert(unique);
    return unique;
}

// Merges the /DR of one input into `resources_` and returns the new names of its fonts by their
// old ones. The result is empty when no font was renamed, and after_pages then leaves the
// appearance strings alone.
std::unordered_map<std::string, std::string> MergedForm::add_resources(Copier& copier, pdf_obj* dr)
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
        // An entry that is no dictionary, such as a /ProcSet array, has no named resources to
        // merge.
        if (!pdf_is_dict(ctx, entries))
            continue;
        pdf_obj* merged = pdf_dict_get(ctx, resources_.get(), category);
        if (!merged) {
            Obj fresh(call(pdf_new_dict, copier.output(), pdf_dict_len(ctx, entries)));
            call(pdf_dict_put, resources_.get(), category, fresh.get());
            // The pointer outlives `fresh`, because the dictionary it was put into holds a
            // reference of its own.
            merged = fresh.get();
        }
        for (int j = 0, m = pdf_dict_len(ctx, entries); j < m; ++j) {
            pdf_obj* key = pdf_dict_get_key(ctx, entries, j);
            pdf_obj* src_value = pdf_dict_get_val(ctx, entries, j);
            pdf_obj* existing = pdf_dict_get(ctx, merged, key);
            // The same resource under the same name (the same form twice) is shared.
            if (existing && same_content(copier.output_document(), existing, copier.source_document(), src_value, 2000))
                continue;
            Obj value = copier.copy(src_value);
            std::string name = pdf_to_name(ctx, key);
            if (existing) {
                std::string unique;
                // The counter runs on through all categories and inputs, and numbers already in
                // use are passed over. With it at 4, a different Helv becomes "Helv_5", or
                // "Helv_6" if that is taken.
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

// Rewrites the default appearances of a copied field and its descendants in place. `done` is
// shared by the top fields of one input and holds the object numbers of the kids visited, which
// stops loops and second passes. With Helv renamed to Helv_1 and Helv_1 to Helv_2, a second pass
// over the same kid would turn its Helv into Helv_2.
void MergedForm::rename_fonts_below(pdf_obj* field, const std::unordered_map<std::string, std::string>& renames,
                                   std::unordered_set<int>& done, int depth)
{
    fz_context* ctx = mu::context();
    if (depth > nesting::max_object || !pdf_is_dict(ctx, field))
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

}  // namespace tramonel::merge
