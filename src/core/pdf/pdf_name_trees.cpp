/*
 * Reads the trees in which PDF keeps sorted keys, and writes new ones. Both walks keep their own
 * stack of pending nodes and a set of visited ones, so neither deep nesting nor a loop through
 * /Kids can run them away. Writing goes the other way: the entries are sorted first, since the
 * builder trusts their order, then cut into leaves, and levels of parents are stacked on top until
 * one root can hold them. Hanging the finished tree in a catalog is a separate last step.
 */
#include "pdf_name_trees.h"

#include <algorithm>
#include <unordered_set>

namespace tramonel::merge {

std::vector<std::pair<pdf_obj*, pdf_obj*>> tree_entries(pdf_obj* root, pdf_obj* leaf_key)
{
    fz_context* ctx = mu::context();
    std::vector<std::pair<pdf_obj*, pdf_obj*>> entries;
    std::unordered_set<pdf_obj*> visited;
    std::vector<pdf_obj*> pending = {root};
    while (!pending.empty()) {
        // Resolved before the visited check, so that two references to one object count as the
        // same node.
        pdf_obj* node = pdf_resolve_indirect(ctx, pending.back());
        pending.pop_back();
        if (!pdf_is_dict(ctx, node) || !visited.insert(node).second)
            continue;
        pdf_obj* leaf = pdf_dict_get(ctx, node, leaf_key);
        // Keys and values alternate; a last key without a value is left out.
        for (int i = 0, n = pdf_array_len(ctx, leaf); i + 1 < n; i += 2)
            entries.emplace_back(pdf_array_get(ctx, leaf, i), pdf_array_get(ctx, leaf, i + 1));
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        // Pushed last to first, because the stack hands back the newest: the first kid is read
        // next, with all below it, which keeps tree order.
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i)
            pending.push_back(pdf_array_get(ctx, kids, i));
    }
    return entries;
}

namespace {

// Entries in a leaf and kids in a node alike; a full leaf's array thus has 2,048 elements, a key
// and a value for each entry.
constexpr size_t per_node = 1024;

// The tree over `entries`, already in order; `leaf_key` is /Names or /Nums.
mu::Obj balanced_tree(pdf_document* out, std::vector<std::pair<mu::Obj, mu::Obj>> entries, pdf_obj* leaf_key)
{
    using mu::call;
    using mu::Obj;
    auto put_pairs = [&](pdf_obj* node, size_t from, size_t to) {
        Obj leaf(call(pdf_new_array, out, static_cast<int>(2 * (to - from))));
        for (size_t i = from; i < to; ++i) {
            call(pdf_array_push, leaf.get(), entries[i].first.get());
            call(pdf_array_push, leaf.get(), entries[i].second.get());
        }
        call(pdf_dict_put, node, leaf_key, leaf.get());
    };
    Obj root(call(pdf_add_new_dict, out, 1));
    // Few entries, or none, make the root itself the leaf, with no /Limits.
    if (entries.size() <= per_node) {
        put_pairs(root.get(), 0, entries.size());
        return root;
    }
    // The end keys are kept beside each node so that a parent's /Limits come from its first and
    // last kid without reading them back. `entries` must stay in place until the tree is done.
    struct Node {
        Obj obj;
        pdf_obj* first;  // borrowed from `entries`
        pdf_obj* last;
    };
    auto limited = [&](pdf_obj* first, pdf_obj* last) {
        Obj node(call(pdf_add_new_dict, out, 2));
        Obj limits(call(pdf_new_array, out, 2));
        call(pdf_array_push, limits.get(), first);
        call(pdf_array_push, limits.get(), last);
        call(pdf_dict_put, node.get(), PDF_NAME(Limits), limits.get());
        return node;
    };
    std::vector<Node> level;
    for (size_t from = 0; from < entries.size(); from += per_node) {
        const size_t to = std::min(entries.size(), from + per_node);
        Node leaf{limited(entries[from].first.get(), entries[to - 1].first.get()), entries[from].first.get(), entries[to - 1].first.get()};
        put_pairs(leaf.obj.get(), from, to);
        level.push_back(std::move(leaf));
    }
    auto put_kids = [&](pdf_obj* node, const std::vector<Node>& kids, size_t from, size_t to) {
        Obj array(call(pdf_new_array, out, static_cast<int>(to - from)));
        for (size_t i = from; i < to; ++i)
            call(pdf_array_push, array.get(), kids[i].obj.get());
        call(pdf_dict_put, node, PDF_NAME(Kids), array.get());
    };
    // 3,000 entries give leaves of 1,024, 1,024 and 952, which go straight under the root.
    // 1,048,577 entries give 1,025 leaves, one too many: a pass here puts them under two nodes,
    // and the root takes those.
    while (level.size() > per_node) {
        std::vector<Node> above;
        for (size_t from = 0; from < level.size(); from += per_node) {
            const size_t to = std::min(level.size(), from + per_node);
            Node node{limited(level[from].first, level[to - 1].last), level[from].first, level[to - 1].last};
            put_kids(node.obj.get(), level, from, to);
            above.push_back(std::move(node));
        }
        level = std::move(above);
    }
    put_kids(root.get(), level, 0, level.size());
    return root;
}

// Takes the length along, as a PDF string may hold zero bytes.
std::string bytes_of(pdf_obj* string)
{
    fz_context* ctx = mu::context();
    return std::string(pdf_to_str_buf(ctx, string), pdf_to_str_len(ctx, string));
}

}  // namespace

mu::Obj name_tree(pdf_document* out, std::vector<std::pair<mu::Obj, mu::Obj>> entries)
{
    // Equal keys are all kept, in the order given.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return bytes_of(a.first.get()) < bytes_of(b.first.get()); });
    return balanced_tree(out, std::move(entries), PDF_NAME(Names));
}

mu::Obj number_tree(pdf_document* out, std::vector<std::pair<int64_t, mu::Obj>> entries)
{
    // Sorted as numbers, before they become objects: 9 comes before 10.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<mu::Obj, mu::Obj>> keyed;
    keyed.reserve(entries.size());
    for (auto& [key, value] : entries)
        keyed.emplace_back(mu::Obj(mu::call(pdf_new_int, key)), std::move(value));
    return balanced_tree(out, std::move(keyed), PDF_NAME(Nums));
}

// Each pending node carries its own depth, so the order of visits is free. Gives 0 when `root` is
// no dictionary.
int tree_depth(pdf_obj* root)
{
    fz_context* ctx = mu::context();
    int deepest = 0;
    std::unordered_set<pdf_obj*> visited;
    std::vector<std::pair<pdf_obj*, int>> pending = {{root, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        node = pdf_resolve_indirect(ctx, node);
        if (!pdf_is_dict(ctx, node) || !visited.insert(node).second)
            continue;
        deepest = std::max(deepest, depth);
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i)
            pending.emplace_back(pdf_array_get(ctx, kids, i), depth + 1);
    }
    return deepest;
}

void put_name_tree(pdf_document* out, pdf_obj* root, pdf_obj* key, pdf_obj* tree)
{
    fz_context* ctx = mu::context();
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    if (!names) {
        mu::Obj made(mu::call(pdf_new_dict, out, 1));
        mu::call(pdf_dict_put, root, PDF_NAME(Names), made.get());
        // Fetched again to borrow the dictionary the catalog now holds, since `made` lets go of
        // its reference at the end of this block.
        names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    }
    mu::call(pdf_dict_put, names, key, tree);
}

}  // namespace tramonel::merge
