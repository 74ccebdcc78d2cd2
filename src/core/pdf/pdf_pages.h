#pragma once

// Reading a document's pages one by one through MuPDF, each page found at
// once. MuPDF 1.21 finds page i by going through every kid before it from
// the top of the tree, and the number of a link's target page by counting
// the kids before it in its node: over a flat tree of thousands of pages
// both cost the pages' square, unless its page map is built (one walk of
// the tree). And it resolves each link's named destination as it loads the
// page, by a search of the catalog's name tree: over a tree without
// /Limits that costs links × names.

#include "pdf_document.h"

#include <vector>

namespace tramonel::mu {

// The pages of `doc` by number, through MuPDF's page map. The page tree may
// not change while a PageReader lives. Its links' named destinations are
// not looked up: a page read here is for its annotations, not its links.
class PageReader {
public:
    explicit PageReader(const Document& doc);

    int count() const;
    Page load(int number) const;

private:
    const Document& doc_;
    PageMap map_;
    std::vector<pdf_obj*> pages_;  // what the map finds, in order, by our own walk of the tree
};

}  // namespace tramonel::mu
