#include "pdf_lock.h"

#include "content_loss.h"
#include "mupdf_core.h"
#include "nesting.h"
#include "pdf_fields.h"
#include "pdf_name_trees.h"
#include "pdf_pages.h"
#include "pdf_repair.h"
#include "pdf_reread.h"
#include "pdf_save.h"
#include "pdf_scripts.h"
#include "pdf_signatures.h"
#include "pdf_xfa.h"
#include "safe_write.h"
#include "tramonel_error.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tramonel {

namespace {

constexpr int read_only_bit = 1;

void set_read_only(const FieldTree& tree, pdf_obj* obj)
{
    mu::call(pdf_dict_put_int, obj, PDF_NAME(Ff), static_cast<int64_t>(inherited_flags(tree, obj) | read_only_bit));
}

// Wherever a reader may look for a widget's flags: the field its /Parent
// names (when it is not a field of its own), every field of the /Fields
// tree that lists it among its /Kids, which readers walking the tree down
// find even when the /Parent link leads elsewhere, and the widget itself.
std::vector<pdf_obj*> flag_holders(const FieldTree& tree, pdf_obj* widget)
{
    fz_context* ctx = mu::context();
    std::vector<pdf_obj*> holders;
    const bool is_own_field = pdf_dict_get(ctx, widget, PDF_NAME(T)) != nullptr;
    if (pdf_obj* owner = is_own_field ? nullptr : tree.parent_of(widget))
        holders.push_back(owner);
    for (pdf_obj* holder : tree.holders_of(widget))
        holders.push_back(holder);
    holders.push_back(widget);
    return holders;
}

}  // namespace

std::string locked_output_path(const std::string& input)
{
    // The name's own extension, in its own case, after the mark: scanners
    // and Windows programs write "FORMULARIO.PDF"; "carta.pdf.pdf" keeps
    // its first ".pdf", which is part of its name.
    std::string name = display_name(input);
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        std::string lower = extension;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == ".pdf")
            name.insert(name.size() - 4, "_bloqueado_fijo");
    }
    return input.find('/') == std::string::npos ? name : join_path(folder_of(input), name);
}

namespace {

// How the locked copy is written, decided once from the form's signatures:
// a signed form gets an update appended to its bytes, changing only what its
// signatures allow; any other form is rewritten whole, its damage repaired.
class LockSave {
public:
    LockSave(const mu::Document& doc, const std::string& input)
        : doc_(doc), input_(input), signatures_(signatures_of(doc.get(), FieldTree(doc.get()), doc.pages())),
          appends_(signatures_.any)
    {
    }

    // Before anything changes. Pages the tree hides from a lookup by number
    // still hold widgets: the tree is repaired, which a signed form forbids.
    // A full save rewrites every object: each is made to read as it is
    // written, and what would not survive the save is kept to be reported
    // once there is something to lock. A copy rewritten whole then gets a
    // balanced tree where one node holds thousands of pages: MuPDF finds
    // the page a link points to by counting the kids before it in its node,
    // through the page's /Parent.
    void prepare()
    {
        if (appends_)
            check_update_allowed();
        bool repaired = false;
        mu::run_step({Error::Kind::PagesUnreadable, Error::Kind::PagesUnreadable, input_},
                     [&] { repaired = mu::repair_page_tree(doc_.get(), doc_.pages(), !appends_); });
        if (repaired && appends_)
            refuse(Detail::PageTreeDamaged);
        if (appends_)
            return;
        try {
            mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input_}, [&] { mu::check_whole_document(doc_); });
        } catch (const Error& error) {
            unsaveable_ = error;
        }
        // Nothing is appended to this copy: the widgets, and the pages the
        // balanced tree moves, are changed where they are. Only once every
        // object is settled: settling may put an object in place of one
        // still held, which MuPDF then frees.
        if (!unsaveable_)
            mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input_}, [&] { mu::change_in_place(doc_.get()); });
        mu::run_step({Error::Kind::PagesUnreadable, Error::Kind::PagesUnreadable, input_},
                     [&] { mu::repair_page_tree(doc_.get(), doc_.pages(), true, true); });
    }

    // Whether the widget's field stays as it is: any change to a field a
    // signature locks breaks that signature.
    bool keeps(const FieldTree& tree, pdf_obj* widget) const { return signatures_.locks(tree, widget); }

    // Whether the copy is an update appended to the input's bytes.
    bool appends() const noexcept { return appends_; }

    // Before `holder` changes: an update appended to a signed file writes the
    // objects it changes, and each must be one that can be written back.
    void before_change(pdf_obj* holder) const
    {
        if (!appends_)
            return;
        mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input_}, [&] {
            fz_context* ctx = mu::context();
            mu::settle_or_refuse(doc_, pdf_is_indirect(ctx, holder) ? pdf_to_num(ctx, holder) : pdf_obj_parent_num(ctx, holder));
        });
    }

    void save(const std::string& output, const mu::LossWatch& watch) const
    {
        if (appends_) {
            // Reading the pages may have made MuPDF rebuild a damaged file.
            check_update_allowed();
            mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input_}, [&] { watch.check(); });
            mu::save_incremental(doc_.get(), std::string_view(doc_.bytes()->data(), doc_.bytes()->size()), output);
            return;
        }
        if (unsaveable_)
            throw *unsaveable_;
        mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input_}, [&] { mu::make_catalog_indirect(doc_.get()); });
        // Every stream as the input stores it, as a plain rewrite writes
        // it: compressing the widgets' new appearance streams, a hundred
        // bytes each and each deflated on its own, cost a third of the lock
        // and made the copy larger (zlib's set-up for each costs more than
        // the stream, and its header more than it saves).
        mu::save_document(doc_.get(), output, mu::Streams::AsStored);
    }

private:
    [[noreturn]] void refuse(Detail why) const { throw Error(Error::Kind::Signed, input_, why); }

    void check_update_allowed() const
    {
        if (signatures_.certification > 0)
            refuse(Detail::Certified);
        if (!mu::can_save_incrementally(doc_.get()))
            refuse(Detail::NeedsRewrite);
    }

    const mu::Document& doc_;
    const std::string& input_;
    const Signatures signatures_;
    const bool appends_;
    std::optional<Error> unsaveable_;
};

// Sets the read-only flag wherever readers look for each widget's flags,
// page by page. Returns the widgets locked; `left_editable` counts the
// widgets a signature locks that are not read-only, which stay as they are.
int mark_read_only(const mu::Document& doc, const FieldTree& tree, const LockSave& save, const std::string& input, int& left_editable)
{
    std::optional<mu::PageReader> reader;
    int pages = 0;
    mu::run_step({Error::Kind::LockDamaged, Error::Kind::LockDamaged, input}, [&] {
        reader.emplace(doc);
        pages = reader->count();
    });
    int locked = 0;
    for (int i = 0; i < pages; ++i) {
        mu::run_step({Error::Kind::LockDamaged, Error::Kind::LockDamaged, input, i + 1}, [&] {
            mu::Page page = reader->load(i);
            std::vector<pdf_annot*> widgets;
            for (pdf_annot* w = pdf_first_widget(mu::context(), page.get()); w; w = pdf_next_widget(mu::context(), w)) {
                if (!save.keeps(tree, pdf_annot_obj(mu::context(), w)))
                    widgets.push_back(w);
                else if (!(inherited_flags(tree, pdf_annot_obj(mu::context(), w)) & read_only_bit))
                    ++left_editable;
            }
            // The page's flags first, then each widget's commit: MuPDF rebuilds
            // a whole-document table for a commit after any change, so
            // alternating the two would cost widgets × objects.
            for (pdf_annot* w : widgets) {
                for (pdf_obj* holder : flag_holders(tree, pdf_annot_obj(mu::context(), w))) {
                    save.before_change(holder);
                    set_read_only(tree, holder);
                }
            }
            for (pdf_annot* w : widgets) {
                mu::call(pdf_update_widget, w);
                ++locked;
            }
        });
    }
    return locked;
}

}  // namespace

LockResult lock_form_fields(const std::string& input, const AskPassword& ask)
{
    // 1. Open, with its password where it has one (the copy is encrypted as
    //    the input is, with the same key and permissions); names MuPDF cut
    //    while opening were read again whole: only a cut after that would be
    //    written into an appended update.
    mu::Passwords passwords(ask);
    mu::Document doc = mu::open_document(input, &passwords);
    const mu::LossWatch watch;
    // 2. How it will be saved, decided once, and what that asks first. A
    //    name tree of destinations deeper than any real one is refused: MuPDF
    //    walks it by recursion wherever it looks a name up.
    std::optional<LockSave> how;
    mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input}, [&] {
        fz_context* ctx = mu::context();
        if (merge::tree_depth(pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Names/Dests")) > nesting::max_name_tree)
            throw mu::Loss(Detail::NestedTooDeep);
        how.emplace(doc, input);
    });
    LockSave& save = *how;
    save.prepare();
    // 3. Every widget read-only, and the XFA template where readers draw the form from it.
    LockResult result;
    // The field tree, built once the objects are settled: settling may put
    // new objects in place of old ones.
    std::optional<FieldTree> read;
    mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input}, [&] { read.emplace(doc.get()); });
    const FieldTree& tree = *read;
    result.widgets_locked = mark_read_only(doc, tree, save, input, result.signature_locked_editable);
    const XfaLock xfa = lock_xfa_template(doc, input);
    result.xfa_fields = xfa.fields;
    // 4. No script or action a reader runs can open a field again: every
    //    one that could is taken out of the copy.
    result.scripts_stopped = xfa.scripts_stopped;
    mu::run_step({Error::Kind::SaveLoss, Error::Kind::SaveDamaged, input}, [&] {
        if (result.fields_frozen() == 0)
            return;
        const StoppedScripts scripts = stop_scripts(
            doc.get(), tree, doc.pages(), [&](pdf_obj* holder) { save.before_change(holder); },
            [&](pdf_obj* object) { return save.keeps(tree, object); });
        // A field a signature locks may not change, so its scripts stay:
        // they could open the other fields again, and the lock would be no lock.
        if (scripts.untouched > 0)
            throw Error(Error::Kind::Signed, input, Detail::LockedFieldScripts);
        result.scripts_stopped += scripts.stopped;
    });
    if (result.fields_frozen() == 0)
        return result;
    // 5. The copy beside the input, never over it.
    const std::string output = locked_output_path(input);
    if (output == input)
        throw Error(Error::Kind::OverInput, input);
    if (same_file(output, input))
        throw Error(Error::Kind::OverInputLink, input, display_name(output));
    save.save(output, watch);
    result.output_path = output;
    result.password_kept = !passwords.unlocked().empty();
    return result;
}

}  // namespace tramonel
