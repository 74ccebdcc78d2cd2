#include "merged_names.h"

#include "pdf_name_trees.h"

namespace tramonel::merge {

using mu::call;
using mu::Obj;

void MergedNames::after_pages(InputContext& input)
{
    for (const std::string& name : input.destinations.names()) {
        Obj key(call(pdf_new_string, name.c_str(), name.size()));
        Obj place = input.destinations.copy(input.copier, key.get());
        if (!place)
            continue;  // a name for no page of the input goes nowhere
        names_.emplace(unique_name(name, " (", ")", names_, next_), std::move(place));
    }
}

void MergedNames::finish(pdf_document* out, pdf_obj* root)
{
    if (names_.empty())
        return;
    fz_context* ctx = mu::context();
    std::vector<std::pair<Obj, Obj>> entries;
    entries.reserve(names_.size());
    for (auto& [name, place] : names_)
        entries.emplace_back(Obj(call(pdf_new_string, name.c_str(), name.size())), std::move(place));
    Obj tree = name_tree(out, std::move(entries));
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (!names) {
        Obj made(call(pdf_new_dict, out, 1));
        call(pdf_dict_put, root, PDF_NAME(Names), made.get());
        names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    }
    call(pdf_dict_put, names, PDF_NAME(Dests), tree.get());
}

}  // namespace tramonel::merge
