/*
 * Finds the actions in a PDF that run scripts, reset or import form data, and deletes them from
 * the document in memory, counting what went and what had to stay. stop_scripts visits the
 * catalog, the pages with their annotations, the form fields and the bookmarks, and hands each
 * holder of actions to one Stopper. The Stopper asks runs_script about each action, calls
 * before_change ahead of each deletion and keeps the counts that are returned at the end. Its set
 * of visited holders is shared by the whole pass, so the order of the visits matters.
 */
#include "pdf_scripts.h"

#include "nesting.h"
#include "pdf_name_trees.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace tramonel {

using mu::call;

// Searches the action and all that follows it by /Next with a list of its own instead of
// recursion, so a long chain cannot exhaust the stack. A null action gives false.
bool runs_script(pdf_obj* action)
{
    fz_context* ctx = mu::context();
    std::vector<pdf_obj*> pending = {action};
    std::unordered_set<pdf_obj*> visited;
    while (!pending.empty()) {
        pdf_obj* each = pdf_resolve_indirect(ctx, pending.back());
        pending.pop_back();
        // A /Next that leads back to an earlier action would otherwise loop for ever.
        if (!pdf_is_dict(ctx, each) || !visited.insert(each).second)
            continue;
        pdf_obj* kind = pdf_dict_get(ctx, each, PDF_NAME(S));
        // An action without an /S name matches none of these, but its /Next is still followed.
        if (pdf_name_eq(ctx, kind, PDF_NAME(JavaScript)) || pdf_name_eq(ctx, kind, PDF_NAME(ResetForm)) ||
            std::string_view(pdf_to_name(ctx, kind)) == "ImportData" ||
            (std::string_view(pdf_to_name(ctx, kind)) == "Rendition" && pdf_dict_get(ctx, each, PDF_NAME(JS))))
            return true;
        pdf_obj* next = pdf_dict_get(ctx, each, PDF_NAME(Next));
        if (pdf_is_array(ctx, next)) {
            for (int i = 0, n = pdf_array_len(ctx, next); i < n; ++i)
                pending.push_back(pdf_array_get(ctx, next, i));
        } else if (next) {
            pending.push_back(next);
        }
    }
    return false;
}

namespace {

// Handles each holder once, by its resolved dictionary, whichever reference led to it. Both
// functions are held by reference and must outlive the object.
class Stopper {
public:
    Stopper(const std::function<void(pdf_obj*)>& before_change, const std::function<bool(pdf_obj*)>& untouchable)
        : before_change_(before_change), untouchable_(untouchable)
    {
    }

    // The action `key` of `holder`, and every trigger of its /AA.
    void actions_of(pdf_obj* holder, const char* key)
    {
        fz_context* ctx = mu::context();
        pdf_obj* object = holder;
        holder = pdf_resolve_indirect(ctx, holder);
        if (!pdf_is_dict(ctx, holder) || !seen_.insert(holder).second)
            return;
        // The holder is tested both as it was passed, perhaps a reference, and resolved, since the
        // caller's test may know it by either.
        if (untouchable_(object) || untouchable_(holder)) {
            pdf_obj* triggers = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, holder, PDF_NAME(AA)));
            // Each entry that runs a script adds one: an action and two triggers left in place add
            // 3.
            untouched_ += runs_script(pdf_dict_gets(ctx, holder, key));
            for (int i = 0, n = pdf_dict_len(ctx, triggers); i < n; ++i)
                untouched_ += runs_script(pdf_dict_get_val(ctx, triggers, i));
            return;
        }
        // The entry goes with its whole /Next chain and counts as one: a GoTo followed by two
        // JavaScript actions adds 1, and the GoTo is lost too.
        if (runs_script(pdf_dict_gets(ctx, holder, key))) {
            before_change_(holder);
            call(pdf_dict_dels, holder, key);
            ++stopped_;
        }
        pdf_obj* triggers = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, holder, PDF_NAME(AA)));
        // Keys are gathered first because deleting during the loop would shift the indexes still
        // to be read.
        std::vector<pdf_obj*> dropped;
        for (int i = 0, n = pdf_dict_len(ctx, triggers); i < n; ++i)
            if (runs_script(pdf_dict_get_val(ctx, triggers, i)))
                dropped.push_back(pdf_dict_get_key(ctx, triggers, i));
        for (pdf_obj* trigger : dropped)
            drop(triggers, trigger);
    }

    void drop_entry(pdf_obj* holder, const char* key)
    {
        before_change_(holder);
        call(pdf_dict_dels, holder, key);
        ++stopped_;
    }

    void drop(pdf_obj* holder, pdf_obj* key, int count = 1)
    {
        before_change_(holder);
        call(pdf_dict_del, holder, key);
        stopped_ += count;
    }

    // `widget` and every node above it by /Parent, where pdf.js collects
    // triggers (a field node that /Fields does not list included), each once.
    void parent_chain_of(pdf_obj* widget)
    {
        fz_context* ctx = mu::context();
        // Each node as its holder names it (a reference: what a signature's lock is known by).
        pdf_obj* node = widget;
        // A seen node ends the climb, so a /Parent loop stops, and widgets sharing a parent do not
        // climb its ancestors again.
        for (int depth = 0; depth < nesting::max_field_tree; ++depth) {
            pdf_obj* dict = pdf_resolve_indirect(ctx, node);
            if (!pdf_is_dict(ctx, dict) || seen_.count(dict))
                break;
            actions_of(node, "A");
            node = pdf_dict_get(ctx, dict, PDF_NAME(Parent));
        }
    }

    StoppedScripts stopped() const { return {stopped_, untouched_}; }

private:
    const std::function<void(pdf_obj*)>& before_change_;
    const std::function<bool(pdf_obj*)>& untouchable_;
    int untouched_ = 0;
    std::unordered_set<pdf_obj*> seen_;
    int stopped_ = 0;
};

}  // namespace

StoppedScripts stop_scripts(pdf_document* doc, const FieldTree& tree, const std::vector<pdf_obj*>& pages,
                            const std::function<void(pdf_obj*)>& before_change, const std::function<bool(pdf_obj*)>& untouchable)
{
    fz_context* ctx = mu::context();
    Stopper stopper(before_change, untouchable);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    stopper.actions_of(root, "OpenAction");
    if (pdf_obj* names = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, root, PDF_NAME(Names)))) {
        pdf_obj* scripts = pdf_dict_get(ctx, names, PDF_NAME(JavaScript));
        if (scripts) {
            // Document scripts are counted by name tree entry: three entries count 3, while a tree
            // that yields none still counts 1, as something was removed.
            const int count = static_cast<int>(merge::tree_entries(scripts, PDF_NAME(Names)).size());
            stopper.drop(names, PDF_NAME(JavaScript), count > 0 ? count : 1);
        }
    }
    for (pdf_obj* page : pages) {
        stopper.actions_of(page, "A");  // a page has no /A: its /AA alone
        pdf_obj* annots = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            // A link's former URI action (/PA) is an action a reader may run too.
            if (pdf_obj* link = pdf_resolve_indirect(ctx, annot); pdf_is_dict(ctx, link) && runs_script(pdf_dict_gets(ctx, link, "PA")))
                stopper.drop_entry(link, "PA");
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_resolve_indirect(ctx, annot), PDF_NAME(Subtype)), PDF_NAME(Widget)))
                stopper.parent_chain_of(annot);
            else
                stopper.actions_of(annot, "A");
        }
    }
    // Comes after the pages: a field already marked as seen would stop a widget's climb before it
    // reached parents that the tree does not list. Fields already met through a widget are skipped
    // here.
    for (pdf_obj* field : tree.fields())
        stopper.actions_of(field, "A");
    // The bookmarks: each runs its action (and the ones after it by /Next) when clicked.
    pdf_obj* outlines = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, root, PDF_NAME(Outlines)));
    std::vector<pdf_obj*> pending = {pdf_dict_get(ctx, outlines, PDF_NAME(First))};
    // Kept apart from the Stopper's own set; it ends the walk when /Next or /First leads back to
    // an earlier bookmark.
    std::unordered_set<pdf_obj*> visited;
    while (!pending.empty()) {
        pdf_obj* item = pdf_resolve_indirect(ctx, pending.back());
        pending.pop_back();
        if (!pdf_is_dict(ctx, item) || !visited.insert(item).second)
            continue;
        stopper.actions_of(item, "A");
        pending.push_back(pdf_dict_get(ctx, item, PDF_NAME(Next)));
        pending.push_back(pdf_dict_get(ctx, item, PDF_NAME(First)));
    }
    return stopper.stopped();
}

}  // namespace tramonel
