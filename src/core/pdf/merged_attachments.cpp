#include "merged_attachments.h"

#include "pdf_name_trees.h"
#include "pdf_passwords.h"


namespace tramonel::merge {

using mu::call;
using mu::Obj;

std::optional<Obj> MergedAttachments::take_annotation(InputContext& input, pdf_obj* annot)
{
    fz_context* ctx = mu::context();
    if (!mu::only_attachments_encrypted(input.source.get()) ||
        !pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment)))
        return std::nullopt;
    if (locked_.empty() || locked_.back() != input.path)
        locked_.push_back(input.path);
    return Obj();
}

void MergedAttachments::after_pages(InputContext& input)
{
    Copier& copier = input.copier;
    fz_context* ctx = mu::context();
    if (mu::only_attachments_encrypted(input.source.get())) {
        // Copied, its files would be bytes no reader can decrypt: the merged file is not encrypted.
        if (pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/Names/EmbeddedFiles") &&
            (locked_.empty() || locked_.back() != input.path))
            locked_.push_back(input.path);
        return;
    }
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
    for (const auto& [key, value] : tree_entries(pdf_dict_getp(ctx, root, "Names/EmbeddedFiles"), PDF_NAME(Names))) {
        if (!pdf_is_string(ctx, key) || !pdf_is_dict(ctx, pdf_resolve_indirect(ctx, value)))
            continue;
        // The name as text, whatever its encoding: a clash is a clash of
        // what readers show, and a number added stays part of the text.
        const std::string name = text_of(key);
        names_.emplace(unique_name(name, " (", ")", names_, next_), copier.copy(value));
    }
    pdf_obj* associated = pdf_dict_gets(ctx, root, "AF");
    for (int i = 0, n = pdf_array_len(ctx, associated); i < n; ++i)
        if (pdf_is_dict(ctx, pdf_array_get(ctx, associated, i)))
            associated_.push_back(copier.copy(pdf_array_get(ctx, associated, i)));
}

void MergedAttachments::finish(pdf_document* out, pdf_obj* root)
{
    fz_context* ctx = mu::context();
    if (!names_.empty()) {
        // Each name written in an encoding that holds it (PDFDocEncoding,
        // else UTF-16), and the tree's keys in the order of those bytes.
        std::vector<std::pair<Obj, Obj>> entries;
        for (const auto& [name, spec] : names_)
            entries.emplace_back(Obj(call(pdf_new_text_string, name.c_str())), Obj(pdf_keep_obj(ctx, spec.get())));
        Obj tree = name_tree(out, std::move(entries));
        put_name_tree(out, root, PDF_NAME(EmbeddedFiles), tree.get());
    }
    if (!associated_.empty()) {
        Obj list(call(pdf_new_array, out, static_cast<int>(associated_.size())));
        for (const Obj& spec : associated_)
            call(pdf_array_push, list.get(), spec.get());
        call(pdf_dict_puts, root, "AF", list.get());
    }
}

}  // namespace tramonel::merge
