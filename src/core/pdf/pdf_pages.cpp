#include "pdf_pages.h"

#include "pdf_repair.h"

#include <algorithm>
#include <vector>

namespace tramonel::mu {

namespace {

// A page tree of `pages` (references) in nodes of at most pages_per_node
// kids, made of direct objects: it belongs to no object of the document
// and is never written. Readers that look a page up by number walk it
// down by /Count; a page's own /Parent still names its place in the
// document's tree.
Obj balanced_reading_tree(pdf_document* doc, const std::vector<pdf_obj*>& pages)
{
    std::vector<std::pair<Obj, int>> level;  // each kid and the pages below it
    for (pdf_obj* page : pages)
        level.emplace_back(Obj(pdf_keep_obj(context(), page)), 1);
    while (level.size() > 1) {
        std::vector<std::pair<Obj, int>> above;
        for (size_t from = 0; from < level.size(); from += pages_per_node) {
            const size_t to = std::min(level.size(), from + pages_per_node);
            Obj node(call(pdf_new_dict, doc, 3));
            Obj kids(call(pdf_new_array, doc, static_cast<int>(to - from)));
            int below = 0;
            for (size_t i = from; i < to; ++i) {
                call(pdf_array_push, kids.get(), level[i].first.get());
                below += level[i].second;
            }
            call(pdf_dict_put, node.get(), PDF_NAME(Type), PDF_NAME(Pages));
            call(pdf_dict_put, node.get(), PDF_NAME(Kids), kids.get());
            call(pdf_dict_put_int, node.get(), PDF_NAME(Count), static_cast<int64_t>(below));
            above.emplace_back(std::move(node), below);
        }
        level = std::move(above);
    }
    return std::move(level.front().first);
}

// While a page loads, the trailer names `reading` in place of the catalog.
// The catalog itself is not touched (an update appended to a signed file
// would write it again), and the trailer names it again before anything
// else reads it.
class ReadingCatalog {
public:
    ReadingCatalog(pdf_document* doc, pdf_obj* reading)
        : doc_(doc), trailer_(pdf_trailer(context(), doc)), root_(pdf_keep_obj(context(), pdf_dict_get(context(), trailer_, PDF_NAME(Root))))
    {
        if (!reading)
            return;
        call(pdf_dict_put, trailer_, PDF_NAME(Root), reading);
        aside_ = true;
    }

    ~ReadingCatalog()
    {
        if (!aside_)
            return;
        // Putting a value back under a key a dictionary holds needs no
        // memory: the slot is there. A change while the page loaded may
        // have begun a new section, whose trailer is a copy of this one.
        try {
            call(pdf_dict_put, trailer_, PDF_NAME(Root), root_.get());
            call(pdf_dict_put, pdf_trailer(context(), doc_), PDF_NAME(Root), root_.get());
        } catch (...) {
        }
    }

    ReadingCatalog(const ReadingCatalog&) = delete;
    ReadingCatalog& operator=(const ReadingCatalog&) = delete;

private:
    pdf_document* doc_;
    pdf_obj* trailer_;
    Obj root_;
    bool aside_ = false;
};

}  // namespace

PageReader::PageReader(const Document& doc) : doc_(doc)
{
    // A copy of the catalog, made once (its own entries do not change while
    // the pages are read; what they hold is shared with it): an empty
    // /Dests, in which MuPDF looks a link's name up alone when there is one,
    // and finds nothing; and, over more pages than one node holds, the
    // balanced tree. A tree that lookups would not read right, or one
    // listing a page written inside another object, is walked as it is.
    fz_context* ctx = context();
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Root));
    if (!pdf_is_dict(ctx, pdf_resolve_indirect(ctx, catalog)))
        return;
    reading_ = Obj(call(pdf_copy_dict, pdf_resolve_indirect(ctx, catalog)));
    call(pdf_dict_put_dict, reading_.get(), PDF_NAME(Dests), 1);
    const std::optional<std::vector<pdf_obj*>> pages = pages_found_by_number(doc.get());
    if (!pages || pages->size() <= static_cast<size_t>(pages_per_node))
        return;
    for (pdf_obj* page : *pages)
        if (!pdf_is_indirect(ctx, page))
            return;
    Obj tree = balanced_reading_tree(doc.get(), *pages);
    call(pdf_dict_put, reading_.get(), PDF_NAME(Pages), tree.get());
    numbers_ = PageNumbers(*pages);
}

int PageReader::count() const
{
    return count_pages(doc_.get());
}

Page PageReader::load(int number) const
{
    ReadingCatalog reading(doc_.get(), reading_.get());
    const LentPageNumbers lent(doc_.get(), numbers_);
    return load_page(doc_.get(), number);
}

}  // namespace tramonel::mu
