#include "destination_lookup.h"

#include "pdf_name_trees.h"

namespace tramonel::merge {

using mu::call;
using mu::Obj;

namespace {

// The bytes of a name or a string, the key both kinds of names are compared by.
std::string key_of(pdf_obj* name)
{
    fz_context* ctx = mu::context();
    if (pdf_is_name(ctx, name))
        return pdf_to_name(ctx, name);
    if (pdf_is_string(ctx, name))
        return std::string(pdf_to_str_buf(ctx, name), pdf_to_str_len(ctx, name));
    return {};
}

}  // namespace

DestinationLookup::DestinationLookup(const mu::Document& src, const std::vector<pdf_obj*>& pages) : src_(src), pages_(pages) {}

void DestinationLookup::read()
{
    fz_context* ctx = mu::context();
    if (read_)
        return;
    read_ = true;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, src_.get()), PDF_NAME(Root));
    // The first of a name listed twice is the one readers find.
    for (const auto& [key, value] : tree_entries(pdf_dict_getp(ctx, root, "Names/Dests"), PDF_NAME(Names))) {
        if (tree_.try_emplace(key_of(key), value).second)
            order_.push_back(key_of(key));
    }
    pdf_obj* old = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    for (int i = 0, n = pdf_dict_len(ctx, old); i < n; ++i) {
        const std::string key = key_of(pdf_dict_get_key(ctx, old, i));
        if (dictionary_.try_emplace(key, pdf_dict_get_val(ctx, old, i)).second && !tree_.count(key))
            order_.push_back(key);
    }
}

std::vector<std::string> DestinationLookup::names()
{
    read();
    return order_;
}

pdf_obj* DestinationLookup::named(pdf_obj* name)
{
    fz_context* ctx = mu::context();
    read();
    const std::string key = key_of(name);
    // A name is looked for in the dictionary first, a string in the tree
    // first, and each then in the other place.
    auto& first = pdf_is_name(ctx, name) ? dictionary_ : tree_;
    auto& second = pdf_is_name(ctx, name) ? tree_ : dictionary_;
    auto found = first.find(key);
    if (found == first.end() && (found = second.find(key)) == second.end())
        return nullptr;
    pdf_obj* dest = pdf_resolve_indirect(ctx, found->second);
    return pdf_is_dict(ctx, dest) ? pdf_dict_get(ctx, dest, PDF_NAME(D)) : dest;
}

bool DestinationLookup::copied_as_is(const Copier& copier, pdf_obj* dest)
{
    fz_context* ctx = mu::context();
    // One of its own was copied with it, its page the merged page's copy.
    dest = pdf_resolve_indirect(ctx, dest);
    return pdf_is_array(ctx, dest) && pdf_array_len(ctx, dest) >= 1 && copier.is_page(pdf_array_get(ctx, dest, 0));
}

Obj DestinationLookup::copy(Copier& copier, pdf_obj* dest)
{
    fz_context* ctx = mu::context();
    dest = pdf_resolve_indirect(ctx, dest);
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest))
        dest = pdf_resolve_indirect(ctx, named(dest));
    if (!pdf_is_array(ctx, dest) || pdf_array_len(ctx, dest) < 1)
        return nullptr;
    pdf_obj* page = pdf_array_get(ctx, dest, 0);
    if (pdf_is_int(ctx, page) && pdf_to_int(ctx, page) >= 0 && static_cast<size_t>(pdf_to_int(ctx, page)) < pages_.size())
        page = pages_[static_cast<size_t>(pdf_to_int(ctx, page))];  // a page number, as some writers put it
    if (!copier.is_page(page))
        return nullptr;
    Obj copied(call(pdf_new_array, copier.output(), pdf_array_len(ctx, dest)));
    for (int i = 0, n = pdf_array_len(ctx, dest); i < n; ++i) {
        Obj value = copier.copy(i == 0 ? page : pdf_array_get(ctx, dest, i));
        call(pdf_array_push, copied.get(), value ? value.get() : PDF_NULL);
    }
    return copied;
}

}  // namespace tramonel::merge
