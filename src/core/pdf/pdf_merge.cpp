#include "pdf_merge.h"

#include "content_loss.h"
#include "merged_attachments.h"
#include "destination_lookup.h"
#include "merged_form.h"
#include "merged_labels.h"
#include "merged_layers.h"
#include "merged_names.h"
#include "merged_outline.h"
#include "merged_pdfa.h"
#include "merged_signatures.h"
#include "merged_structure.h"
#include "nesting.h"
#include "pdf_copier.h"
#include "pdf_fields.h"
#include "pdf_repair.h"
#include "pdf_reread.h"
#include "pdf_save.h"
#include "tramonel_error.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tramonel {

namespace {

using mu::call;
using mu::Obj;
using namespace merge;

// Keys a page carries over besides the ones handled on their own. The parent
// (a new page tree) and the article beads (which do not travel) stay
// behind; annotations are copied one by one; the place in the structure
// tree (/StructParents) moves with its input's structure (Copier::copy_entry).
bool page_key_skipped(pdf_obj* key)
{
    return pdf_name_eq(mu::context(), key, PDF_NAME(Parent)) || pdf_name_eq(mu::context(), key, PDF_NAME(Annots)) ||
           pdf_name_eq(mu::context(), key, PDF_NAME(B)) || pdf_name_eq(mu::context(), key, PDF_NAME(Type));
}


// Appends one input to the output: the parts' steps before its pages, its
// pages (annotations included), then the parts' steps after them.
class InputMerger {
public:
    InputMerger(Output& out, const std::vector<MergedPart*>& parts, const mu::Document& src, const std::string& path, int index)
        : out_(out), parts_(parts), src_doc_(src), path_(path), copier_(src, out), fields_(src.get()),
          destinations_(src, src.pages()),
          input_{copier_, src, path, index, destinations_, fields_, pdf_array_len(mu::context(), out.kids),
                 static_cast<int>(src.pages().size()), dst_pages_, top_fields_}
    {
    }

    // Errors name the input and, for a page, the page.
    void run()
    {
        for_file(Detail::Catalog, [&] { settle_read_in_place(); });
        for (MergedPart* part : parts_)
            for_file(part->detail(), [&] { part->before_pages(input_); });
        const std::vector<pdf_obj*>& src_pages = src_doc_.pages();
        if (!copier_.in_place())
            for_file(Detail::Catalog, [&] { kept_ = reached_apart_from_pages(); });
        // First give every page its place, so that anything pointing at a page
        // of this input (links, back-links) finds the copy.
        for (size_t i = 0; i < src_pages.size(); ++i)
            for_page(i, [&] {
                Obj dst(call(pdf_add_new_dict, out_.doc(), 8));
                call(pdf_array_push, out_.kids, dst.get());
                copier_.stand_for(src_pages[i], pdf_to_num(mu::context(), dst.get()));
                dst_pages_.push_back(std::move(dst));
            });
        for (size_t i = 0; i < src_pages.size(); ++i)
            for_page(i, [&] {
                settle_page(src_pages[i]);
                copy_page(src_pages[i], dst_pages_[i].get());
                // What only this page brought is held once, in its copy.
                copier_.unload_copied(kept_);
            });
        for (MergedPart* part : parts_)
            for_file(part->detail(), [&] { part->after_pages(input_); });
    }

private:
    // One step of the copy of page `index`.
    template <typename Step>
    void for_page(size_t index, Step step)
    {
        mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path_, static_cast<int>(index + 1)}, step);
    }

    // A step that concerns the whole input (`what` names what it copies).
    template <typename Step>
    void for_file(Detail what, Step step)
    {
        mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path_, 0, what}, step);
    }

    void settle(pdf_obj* obj)
    {
        if (pdf_is_indirect(mu::context(), obj))
            mu::settle_or_refuse(src_doc_, pdf_to_num(mu::context(), obj));
    }

    // The objects read in place rather than copied one by one, first as
    // they are written: the catalog, the form's and the layers' dictionaries.
    void settle_read_in_place()
    {
        fz_context* ctx = mu::context();
        pdf_obj* trailer = pdf_trailer(ctx, src_doc_.get());
        // Of the catalog, only these entries are read whole: what else it
        // holds is never copied, or read only for what it names. A page
        // label's first number is never written as it is: one past 32 bits
        // is read as MuPDF reads it (in 64) and brought within 32 bits.
        if (pdf_obj* catalog = pdf_dict_get(ctx, trailer, PDF_NAME(Root)); pdf_is_indirect(ctx, catalog)) {
            const int num = pdf_to_num(ctx, catalog);
            if (!mu::settle_entries(src_doc_, num, {"Pages", "AcroForm", "OCProperties"}))
                throw mu::Loss(Detail::UnreadableObject, std::to_string(num));
        }
        pdf_obj* root = pdf_dict_get(ctx, trailer, PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        settle(form);
        settle(pdf_dict_get(ctx, form, PDF_NAME(DR)));
        pdf_obj* props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
        settle(props);
        settle(pdf_dict_get(ctx, props, PDF_NAME(OCGs)));
        settle(pdf_dict_get(ctx, props, PDF_NAME(D)));
        pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
        for (pdf_obj* key : {PDF_NAME(Order), PDF_NAME(ON), PDF_NAME(OFF), PDF_NAME(RBGroups)})
            settle(pdf_dict_get(ctx, config, key));
    }

    // The input's objects that its pages do not bring, by object number:
    // what is reachable from the trailer without passing through a page
    // (the pages included). The parts read them once the pages are copied,
    // and the field tree and the destination look-up point into them: they
    // are never let go while the input is open.
    std::vector<char> reached_apart_from_pages() const
    {
        fz_context* ctx = mu::context();
        pdf_document* doc = src_doc_.get();
        std::vector<char> reached(static_cast<size_t>(call(pdf_xref_len, doc)), 0);
        std::vector<char> page(reached.size(), 0);
        for (pdf_obj* p : src_doc_.pages())
            if (const int num = object_number(p); num > 0 && static_cast<size_t>(num) < page.size())
                page[static_cast<size_t>(num)] = 1;
        mu::walk_reachable(
            doc,
            [&](int num) -> pdf_obj* {
                reached[static_cast<size_t>(num)] = 1;
                if (page[static_cast<size_t>(num)])
                    return nullptr;
                Obj ref(call(pdf_new_indirect, doc, num, 0));
                return pdf_resolve_indirect(ctx, ref.get());
            },
            nullptr);
        return reached;
    }

    // A page and the nodes above it, whose entries it inherits.
    void settle_page(pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        if (const int num = object_number(page))
            mu::settle_or_refuse(src_doc_, num);
        pdf_obj* node = page;
        for (int depth = 0; depth < nesting::max_page_tree; ++depth) {
            pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
            if (!pdf_is_indirect(ctx, parent) || !parents_settled_.insert(pdf_to_num(ctx, parent)).second)
                break;
            settle(parent);
            node = parent;
        }
    }

    // Fills the output's `page` with a copy of `src_page`, inherited entries included.
    void copy_page(pdf_obj* src_page, pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        call(pdf_dict_put, page, PDF_NAME(Type), PDF_NAME(Page));
        Obj parent = out_.reference_to(out_.pages);
        call(pdf_dict_put, page, PDF_NAME(Parent), parent.get());
        for (pdf_obj* key : mu::inheritable_page_keys()) {
            // MuPDF raises an error here when the chain of parents loops.
            if (pdf_obj* value = call(pdf_dict_get_inheritable, src_page, key)) {
                Obj copied = copier_.copy(value);
                call(pdf_dict_put, page, key, copied.get());
            }
        }
        for (int i = 0, n = pdf_dict_len(ctx, src_page); i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, src_page, i);
            if (page_key_skipped(key) || pdf_dict_get(ctx, page, key))
                continue;
            Obj copied = copier_.copy_entry(key, pdf_dict_get_val(ctx, src_page, i));
            if (copied || !Copier::is_structure_key(key))
                call(pdf_dict_put, page, key, copied.get());
        }
        copy_annotations(src_page, page);
    }

    // Annotations one by one: named destinations made explicit, and the
    // fields of widgets noted for the form.
    void copy_annotations(pdf_obj* src_page, pdf_obj* page)
    {
        fz_context* ctx = mu::context();
        pdf_obj* annots = pdf_dict_get(ctx, src_page, PDF_NAME(Annots));
        if (!pdf_is_array(ctx, annots))
            return;
        Obj copied_annots(call(pdf_new_array, out_.doc(), pdf_array_len(ctx, annots)));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            settle(annot);
            if (!pdf_is_dict(ctx, annot))
                continue;
            if (std::optional<Obj> instead = taken_over(annot)) {
                if (*instead)
                    call(pdf_array_push, copied_annots.get(), instead->get());
                continue;
            }
            Obj copied = copier_.copy(annot);
            pdf_obj* dst_annot = pdf_resolve_indirect(ctx, copied.get());
            go_to_merged_pages(annot, dst_annot);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
                note_field_of(annot);
            call(pdf_array_push, copied_annots.get(), copied.get());
        }
        call(pdf_dict_put, page, PDF_NAME(Annots), copied_annots.get());
    }

    // What a part gives in place of `annot`, when one takes it over.
    std::optional<Obj> taken_over(pdf_obj* annot)
    {
        for (MergedPart* part : parts_)
            if (std::optional<Obj> instead = part->take_annotation(input_, annot))
                return instead;
        return std::nullopt;
    }

    // A link's destination, and the destination of each action it runs
    // (its action, then the ones after it by /Next), made explicit and
    // sent to the merged page: a name is resolved in this input, a page
    // number is a page of this input. One that goes to no page of the
    // input is left as it was.
    void go_to_merged_pages(pdf_obj* src_annot, pdf_obj* dst_annot)
    {
        fz_context* ctx = mu::context();
        // (A destination the copy already sends to the merged page is left as copied.)
        if (pdf_obj* dest = pdf_dict_get(ctx, src_annot, PDF_NAME(Dest)); dest && !DestinationLookup::copied_as_is(copier_, dest))
            if (Obj to = destinations_.copy(copier_, dest))
                call(pdf_dict_put, dst_annot, PDF_NAME(Dest), to.get());
        std::vector<std::pair<pdf_obj*, pdf_obj*>> pending = {{pdf_dict_get(ctx, src_annot, PDF_NAME(A)), pdf_dict_get(ctx, dst_annot, PDF_NAME(A))}};
        std::unordered_set<pdf_obj*> visited;
        while (!pending.empty()) {
            auto [src, dst] = pending.back();
            pending.pop_back();
            src = pdf_resolve_indirect(ctx, src);
            dst = pdf_resolve_indirect(ctx, dst);
            if (!pdf_is_dict(ctx, src) || !pdf_is_dict(ctx, dst) || !visited.insert(src).second)
                continue;
            if (pdf_obj* to_dest = pdf_dict_get(ctx, src, PDF_NAME(D));
                pdf_name_eq(ctx, pdf_dict_get(ctx, src, PDF_NAME(S)), PDF_NAME(GoTo)) && !DestinationLookup::copied_as_is(copier_, to_dest))
                if (Obj to = destinations_.copy(copier_, to_dest))
                    call(pdf_dict_put, dst, PDF_NAME(D), to.get());
            pdf_obj* src_next = pdf_dict_get(ctx, src, PDF_NAME(Next));
            pdf_obj* dst_next = pdf_dict_get(ctx, dst, PDF_NAME(Next));
            if (pdf_is_array(ctx, src_next)) {
                for (int i = 0, n = pdf_array_len(ctx, src_next); i < n && i < pdf_array_len(ctx, dst_next); ++i)
                    pending.emplace_back(pdf_array_get(ctx, src_next, i), pdf_array_get(ctx, dst_next, i));
            } else if (src_next) {
                pending.emplace_back(src_next, dst_next);
            }
        }
    }

    void note_field_of(pdf_obj* widget)
    {
        pdf_obj* top = fields_.top_of(widget);
        const int num = object_number(top);
        if (!num || top_seen_.insert(num).second)
            top_fields_.push_back(top);
        // The form reads it once the pages are copied (a field outside the tree, too).
        if (num > 0 && static_cast<size_t>(num) < kept_.size())
            kept_[static_cast<size_t>(num)] = 1;
    }

    Output& out_;
    const std::vector<MergedPart*>& parts_;
    const mu::Document& src_doc_;
    const std::string& path_;
    Copier copier_;
    FieldTree fields_;
    DestinationLookup destinations_;
    std::vector<Obj> dst_pages_;        // the copies of its pages
    std::vector<pdf_obj*> top_fields_;  // in the order their widgets come
    std::unordered_set<int> top_seen_;
    std::unordered_set<int> parents_settled_;
    std::vector<char> kept_;  // never let go while it is open (reached_apart_from_pages)
    InputContext input_;  // what the parts are given, of the members above
};

}  // namespace

MergeResult merge_pdfs(const std::vector<std::string>& inputs, const std::string& output, const AskPassword& ask)
{
    if (inputs.empty())
        throw Error(Error::Kind::NothingToMerge, {});

    // The merged document is the first input, its objects kept where they
    // are rather than copied; the other inputs are copied into it.
    std::optional<Output> out;
    // The document-wide parts, in the order they run for each input and finish.
    MergedSignatures signatures;
    MergedForm form;
    MergedLayers layers;
    MergedStructure structure;
    MergedOutline outline;
    MergedNames names;
    MergedLabels labels;
    MergedAttachments attachments;
    MergedPdfa pdfa(structure);
    const std::vector<MergedPart*> parts = {&signatures, &form, &layers, &structure, &outline, &names, &labels, &attachments, &pdfa};

    // 1. Each input in turn: opened (with its password, where it has one),
    //    its pages and parts copied, closed.
    mu::Passwords passwords(ask);
    std::vector<std::pair<std::string, Restrictions>> restricted;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& path = inputs[i];
        mu::Document src = mu::open_document(path, &passwords);
        if (const Restrictions r = mu::restrictions_of(src.get()); r.any())
            restricted.emplace_back(path, r);
        if (i == 0)
            mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path, 0, Detail::Catalog}, [&] { out.emplace(std::move(src)); });
        else
            out->keep(src.bytes());
        const mu::Document& input = i == 0 ? out->document() : src;
        // The field tree is read first, as the merger is made: one nested past any real form is refused.
        mu::run_step({Error::Kind::CopyLoss, Error::Kind::CopyDamaged, path, 0, Detail::Form},
                     [&] { InputMerger(*out, parts, input, path, static_cast<int>(i)).run(); });
    }
    // 2. The page tree balanced, and every part's entries in the catalog.
    mu::run_step({Error::Kind::NoMemory, Error::Kind::NoMemory, {}, 0, Detail::CompletingMerged}, [&] {
        pdf_obj* root = out->root();
        out->finish_page_tree();
        for (MergedPart* part : parts)
            part->finish(out->doc(), root);
        out->install_catalog();
    });
    // 3. Saved whole, beside `output` and moved there once complete, never
    //    encrypted (the first input's encryption does not go on).
    mu::save_document(out->doc(), output, mu::Streams::Compressed, mu::Encryption::Dropped);
    // 4. What the user is told beside the success.
    return {signatures.signed_inputs(), pdfa.lost_inputs(), structure.untagged_inputs(), passwords.unlocked(), std::move(restricted),
            attachments.locked_inputs(), labels.odd_start_inputs(), pdfa.false_claims()};
}

}  // namespace tramonel
