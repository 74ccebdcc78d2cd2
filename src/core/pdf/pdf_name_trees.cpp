/*
 * Flattens a PDF number or name tree into one list of key and value pairs, using its own stack of
 * pending nodes so that depth costs no recursion.
 */
#include "pdf_name_trees.h"

#include <unordered_set>

namespace tramonel::merge {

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
        // A last key with no value is left out: five items give two pairs.
        for (int i = 0, n = pdf_array_len(ctx, leaf); i + 1 < n; i += 2)
            entries.emplace_back(pdf_array_get(ctx, leaf, i), pdf_array_get(ctx, leaf, i + 1));
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        // Pushed last to first, so that the first kid is popped next.
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i)
            pending.push_back(pdf_array_get(ctx, kids, i));
    }
    return entries;
}

}  // namespace tramonel::merge
