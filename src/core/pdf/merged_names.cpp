/*
 * Gathers the inputs' named destinations under names made unique across inputs, each with its
 * place in the output, and at the end writes them as the catalog's Dests name tree.
 */
#include "merged_names.h"

#include "pdf_name_trees.h"

namespace tramonel::merge {

using mu::call;
using mu::Obj;

void MergedNames::after_pages(InputContext& input)
{
    for (const std::string& name : input.destinations.names()) {
        // The length is passed along, so a name with zero bytes in it stays whole.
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
    std::vector<std::pair<Obj, Obj>> entries;
    entries.reserve(names_.size());
    // Moves the places out of the map, so finish can run only once.
    for (auto& [name, place] : names_)
        entries.emplace_back(Obj(call(pdf_new_string, name.c_str(), name.size())), std::move(place));
    Obj tree = name_tree(out, std::move(entries));
    put_name_tree(out, root, PDF_NAME(Dests), tree.get());
}

}  // namespace tramonel::merge
