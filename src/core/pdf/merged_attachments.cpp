/*
 * Gathers the inputs' embedded files and associated files and writes them once into the output's
 * catalog. Each add reads one input through its copier and keeps output copies in two members, a
 * map ordered by name and a plain list. The finish step reads those members without changing them,
 * so it belongs after the last add.
 */
#include "merged_attachments.h"

#include "pdf_name_trees.h"


namespace tramonel::merge {

using mu::call;
using mu::Obj;

void MergedAttachments::add(Copier& copier)
{
    fz_context* ctx = mu::context();
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
    for (const auto& [key, value] : tree_entries(pdf_dict_getp(ctx, root, "Names/EmbeddedFiles"), PDF_NAME(Names))) {
        // An entry counts when its key is a string and its value resolves to a dictionary; the
        // rest of the tree is still read.
        if (!pdf_is_string(ctx, key) || !pdf_is_dict(ctx, pdf_resolve_indirect(ctx, value)))
            continue;
        const std::string name(pdf_to_str_buf(ctx, key), pdf_to_str_len(ctx, key));
        names_.emplace(unique_name(name, " (", ")", names_, next_), copier.copy(value));
    }
    pdf_obj* associated = pdf_dict_gets(ctx, root, "AF");
    for (int i = 0, n = pdf_array_len(ctx, associated); i < n; ++i)
        if (pdf_is_dict(ctx, pdf_array_get(ctx, associated, i)))
            associated_.push_back(copier.copy(pdf_array_get(ctx, associated, i)));
}

void MergedAttachments::finish(pdf_document* out, pdf_obj* root) const
{
    fz_context* ctx = mu::context();
    if (!names_.empty()) {
        // A name tree's keys in order: std::map keeps them so.
        Obj leaf(call(pdf_new_array, out, static_cast<int>(2 * names_.size())));
        for (const auto& [name, spec] : names_) {
            Obj key(call(pdf_new_text_string, name.c_str()));
            // The text string call may encode the name differently from the bytes gathered. When
            // the bytes differ, the raw ones are written, so that the keys stay in the order the
            // map gave them.
            if (!pdf_is_string(ctx, key.get()) || std::string(pdf_to_str_buf(ctx, key.get()), pdf_to_str_len(ctx, key.get())) != name)
                key = Obj(call(pdf_new_string, name.data(), name.size()));
            call(pdf_array_push, leaf.get(), key.get());
            call(pdf_array_push, leaf.get(), spec.get());
        }
        Obj tree(call(pdf_new_dict, out, 1));
        call(pdf_dict_put, tree.get(), PDF_NAME(Names), leaf.get());
        // A Names dictionary already in the catalog is reused, so that its other trees survive.
        pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
        if (!names) {
            Obj made(call(pdf_new_dict, out, 1));
            call(pdf_dict_put, root, PDF_NAME(Names), made.get());
            // Read back from the root, which keeps the dictionary alive once `made` is released.
            names = pdf_dict_get(ctx, root, PDF_NAME(Names));
        }
        call(pdf_dict_put, names, PDF_NAME(EmbeddedFiles), tree.get());
    }
    if (!associated_.empty()) {
        Obj list(call(pdf_new_array, out, static_cast<int>(associated_.size())));
        for (const Obj& spec : associated_)
            call(pdf_array_push, list.get(), spec.get());
        call(pdf_dict_puts, root, "AF", list.get());
    }
}

}  // namespace tramonel::merge
