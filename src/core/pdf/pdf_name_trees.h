#pragma once

// Number and name trees, read in order, and names made unique among the
// ones an earlier input took.

#include "mupdf_core.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tramonel::merge {

// The (key, value) pairs of a number tree (/Nums) or a name tree (/Names)
// under `root`, in tree order; each node once, a tree that loops cut.
std::vector<std::pair<pdf_obj*, pdf_obj*>> tree_entries(pdf_obj* root, pdf_obj* leaf_key);

// A name tree (string keys) or a number tree (integer keys) of `entries`,
// made in `out`: keys in order (strings by their bytes, as readers search
// them), in leaves of at most 1,024 entries under nodes of at most 1,024
// kids, each node below the root with its /Limits. No array in it comes near
// the 8,191 elements PDF/A-1 allows, however many entries it holds.
mu::Obj name_tree(pdf_document* out, std::vector<std::pair<mu::Obj, mu::Obj>> entries);
mu::Obj number_tree(pdf_document* out, std::vector<std::pair<int64_t, mu::Obj>> entries);

// Puts `tree` under `key` of the /Names dictionary of the catalog `root`,
// which is made when there is none yet.
void put_name_tree(pdf_document* out, pdf_obj* root, pdf_obj* key, pdf_obj* tree);

// How many levels of /Kids the tree under `root` has (1: a leaf alone), without recursion.
int tree_depth(pdf_obj* root);

// A name no earlier one took: `name` itself, else `name` with the next
// free number after `separator` ("datos.csv (2)"). Each name keeps its next
// number in `next`, so the thousandth copy of a name costs one try, not a
// thousand.
template <typename Taken>
std::string unique_name(const std::string& name, const std::string& separator, const std::string& closing, const Taken& taken,
                        std::unordered_map<std::string, int>& next)
{
    std::string unique = name;
    int& k = next.try_emplace(name, 2).first->second;
    while (taken.count(unique))
        unique = name + separator + std::to_string(k++) + closing;
    return unique;
}

}  // namespace tramonel::merge
