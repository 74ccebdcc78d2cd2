/*
 * Rebuilds the inputs' bookmarks as new objects of the output. after_pages walks an input's tree
 * from the top, copy_item copies an entry and then its kids, and link ties each finished row to
 * its parent, so counts are worked out from the bottom up. The top rows of all inputs gather in
 * top_, which finish links under a single outline root.
 */
#include "merged_outline.h"

#include "nesting.h"

#include <algorithm>
#include <tuple>

namespace tramonel::merge {

using mu::call;
using mu::Obj;

void MergedOutline::after_pages(InputContext& input)
{
    Copier& copier = input.copier;
    fz_context* ctx = mu::context();
    pdf_obj* outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/Outlines");
    // One set serves the input's whole tree, so an entry reached again at any level is not taken a
    // second time and a loop ends.
    std::unordered_set<pdf_obj*> visited;
    // The row is collected and marked before any of its entries is descended into: an entry that
    // also turns up further down stays in this row.
    for (pdf_obj* item : siblings(pdf_dict_get(ctx, outlines, PDF_NAME(First)), visited))
        if (Item copied = copy_item(copier, input.destinations, item, visited, 0); copied.obj)
            top_.push_back(std::move(copied));
}

void MergedOutline::finish(pdf_document* out, pdf_obj* root)
{
    if (top_.empty())
        return;
    // Added as a numbered object, since link makes the Parent references from its number.
    Obj outlines(call(pdf_add_new_dict, out, 4));
    call(pdf_dict_put, outlines.get(), PDF_NAME(Type), PDF_NAME(Outlines));
    call(pdf_dict_put_int, outlines.get(), PDF_NAME(Count), static_cast<int64_t>(link(out, outlines.get(), top_)));
    call(pdf_dict_put, root, PDF_NAME(Outlines), outlines.get());
}

std::vector<pdf_obj*> MergedOutline::siblings(pdf_obj* first, std::unordered_set<pdf_obj*>& visited)
{
    fz_context* ctx = mu::context();
    std::vector<pdf_obj*> items;
    // Entries are told apart by the object they resolve to, so two references to the same entry
    // count as one. The row ends at the first entry already seen.
    for (pdf_obj* item = first; pdf_is_dict(ctx, item) && visited.insert(pdf_resolve_indirect(ctx, item)).second;
         item = pdf_dict_get(ctx, item, PDF_NAME(Next)))
        items.push_back(item);
    return items;
}

int64_t MergedOutline::link(pdf_document* doc, pdf_obj* parent, const std::vector<Item>& items)
{
    int64_t shown = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        pdf_obj* item = items[i].obj.get();
        // A reference of its own for each: one shared by tens of thousands
        // of entries overflows MuPDF's 16-bit count of its holders.
        call(pdf_dict_put_drop, item, PDF_NAME(Parent), call(pdf_new_indirect, doc, pdf_to_num(mu::context(), parent), 0));
        if (i > 0)
            call(pdf_dict_put, item, PDF_NAME(Prev), items[i - 1].obj.get());
        if (i + 1 < items.size())
            call(pdf_dict_put, item, PDF_NAME(Next), items[i + 1].obj.get());
        // An entry counts itself, and what is below it only when open. An open entry with 3 shown
        // below and a closed one with 2 give 1 + 3 + 1 = 5.
        shown += 1 + (items[i].open ? items[i].visible : 0);
    }
    if (!items.empty()) {
        call(pdf_dict_put, parent, PDF_NAME(First), items.front().obj.get());
        call(pdf_dict_put, parent, PDF_NAME(Last), items.back().obj.get());
    }
    return shown;
}

MergedOutline::Item MergedOutline::copy_item(Copier& copier, DestinationLookup& destinations, pdf_obj* item, std::unordered_set<pdf_obj*>& visited, int depth)
{
    fz_context* ctx = mu::context();
    Item copied;
    try {
        Obj entry(call(pdf_add_new_dict, copier.output(), 8));
        // The title, its colour and its style (bold, italic).
        pdf_obj* title = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
        pdf_obj* colour = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(C)));
        pdf_obj* style = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, item, PDF_NAME(F)));
        // Each value goes across only with the type the format gives it; a colour needs an array
        // of exactly three elements. One of the wrong type is skipped and the entry kept.
        for (const auto& [key, value, kept] : {std::tuple{PDF_NAME(Title), title, pdf_is_string(ctx, title) != 0},
                                               std::tuple{PDF_NAME(C), colour, pdf_is_array(ctx, colour) && pdf_array_len(ctx, colour) == 3},
                                               std::tuple{PDF_NAME(F), style, pdf_is_int(ctx, style) != 0}}) {
            if (!kept)
                continue;
            Obj copy = copier.copy(value);
            call(pdf_dict_put, entry.get(), key, copy.get());
        }
        // The format requires a title, so an entry without a usable one still gets the key.
        if (!pdf_dict_get(ctx, entry.get(), PDF_NAME(Title)))
            call(pdf_dict_put_text_string, entry.get(), PDF_NAME(Title), "");
        pdf_obj* action = pdf_dict_get(ctx, item, PDF_NAME(A));
        // A Dest goes before an action: when there is one, the action is not looked at, even if
        // the destination leads to no page. A GoTo action becomes a plain Dest, so both forms end
        // up alike.
        if (pdf_obj* dest = pdf_dict_get(ctx, item, PDF_NAME(Dest))) {
            if (Obj to = destinations.copy(copier, dest))
                call(pdf_dict_put, entry.get(), PDF_NAME(Dest), to.get());
        } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo))) {
            if (Obj to = destinations.copy(copier, pdf_dict_get(ctx, action, PDF_NAME(D))))
                call(pdf_dict_put, entry.get(), PDF_NAME(Dest), to.get());
        } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoToR))) {
            // Another file's place: its file and destination are that file's, and go across as they are.
            Obj remote(call(pdf_new_dict, copier.output(), 4));
            call(pdf_dict_put, remote.get(), PDF_NAME(S), PDF_NAME(GoToR));
            for (pdf_obj* key : {PDF_NAME(F), PDF_NAME(D), PDF_NAME(NewWindow)})
                if (pdf_obj* value = pdf_dict_get(ctx, action, key)) {
                    Obj kept = copier.copy(value);
                    call(pdf_dict_put, remote.get(), key, kept.get());
                }
            // Without a file the action would lead nowhere, so the entry is left with none.
            if (pdf_dict_get(ctx, remote.get(), PDF_NAME(F)))
                call(pdf_dict_put, entry.get(), PDF_NAME(A), remote.get());
        } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(URI))) {
            Obj uri(call(pdf_new_dict, copier.output(), 2));
            call(pdf_dict_put, uri.get(), PDF_NAME(S), PDF_NAME(URI));
            Obj target = copier.copy(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI))));
            if (pdf_is_string(ctx, target.get())) {
                call(pdf_dict_put, uri.get(), PDF_NAME(URI), target.get());
                call(pdf_dict_put, entry.get(), PDF_NAME(A), uri.get());
            }
        }
        copied.obj = std::move(entry);
    } catch (const mu::Failure&) {
        return {};  // a broken entry is left out, with what is below it
    } catch (const mu::Loss&) {
        return {};
    }
    // Only the sign of the input's Count is used: positive is open, while zero, negative or
    // missing is closed. The number is worked out again below, since entries may have been left
    // out.
    copied.open = pdf_to_int(ctx, pdf_dict_get(ctx, item, PDF_NAME(Count))) > 0;
    // Bounds the recursion: an entry at the limit is kept, but without its kids and so without a
    // Count.
    if (depth >= nesting::max_outline)
        return copied;
    std::vector<Item> kids;
    for (pdf_obj* kid : siblings(pdf_dict_get(ctx, item, PDF_NAME(First)), visited))
        if (Item k = copy_item(copier, destinations, kid, visited, depth + 1); k.obj)
            kids.push_back(std::move(k));
    copied.visible = link(copier.output(), copied.obj.get(), kids);
    // The sign carries the state and the size what opening the entry shows: three kids without
    // kids of their own give 3 when open and -3 when closed.
    if (!kids.empty())
        call(pdf_dict_put_int, copied.obj.get(), PDF_NAME(Count), copied.open ? copied.visible : -copied.visible);
    return copied;
}

}  // namespace tramonel::merge
