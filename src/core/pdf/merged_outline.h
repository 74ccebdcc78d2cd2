#pragma once

#include "merged_part.h"

#include <unordered_set>
#include <vector>

namespace tramonel::merge {

// The merged outline (bookmarks): each input's outline whole (titles,
// nesting, open or closed, colours and styles), one after another at the
// top level, in input order, each entry going to its page of the merged
// document. An entry whose destination is no page of its input keeps no
// destination rather than a wrong one; actions other than going to a page,
// to another file's (GoToR) or to a web address are dropped. Outline trees that loop are walked once
// and cut where they loop; a broken entry is left out with what is below
// it, never stopping the merge. Nothing of our own is added: no input with
// an outline, no outline.
class MergedOutline : public MergedPart {
public:
    Detail detail() const override { return Detail::Bookmarks; }
    void after_pages(InputContext& input) override;
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    struct Item {
        mu::Obj obj;               // the copy, an object of the output
        bool open = false;     // its descendants shown
        int64_t visible = 0;   // descendants shown when it is open
    };

    // `first` and the entries after it by /Next, each once.
    static std::vector<pdf_obj*> siblings(pdf_obj* first, std::unordered_set<pdf_obj*>& visited);

    // Links `items` as the children of `parent` (an object of `doc`);
    // returns the entries shown below it when it is open.
    static int64_t link(pdf_document* doc, pdf_obj* parent, const std::vector<Item>& items);

    Item copy_item(Copier& copier, DestinationLookup& destinations, pdf_obj* item, std::unordered_set<pdf_obj*>& visited, int depth);

    std::vector<Item> top_;
};

}  // namespace tramonel::merge
