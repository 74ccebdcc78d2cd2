#pragma once

// Reading a document's pages one by one through MuPDF, each page found at
// once. MuPDF 1.21 finds page i by going through every kid before it from
// the top of the tree: over a flat tree of thousands of pages, reading
// them all costs the pages' square. And it resolves each link's named
// destination as it loads the page, by a search of the catalog's name
// tree: over a tree without /Limits that costs links × names. (MuPDF's own
// page map would find the pages at once, but in 1.21 each page it finds,
// there and inside MuPDF's own appearance code, keeps one reference too
// many, and the objects outlive the document.)

#include "pdf_document.h"

namespace tramonel::mu {

// The pages of `doc` by number. While a page loads, the trailer names a
// copy of the catalog whose page tree holds the same pages in nodes of
// pages_per_node (objects of no number, which nothing writes) and whose
// /Dests is empty, so that no link's name is looked up, and the page a link
// goes to is found by its object number at once: a page read here is for
// its annotations, not its links. The document itself does not change,
// so a signed form's appended update writes nothing more. The page tree may
// not change while a PageReader lives.
class PageReader {
public:
    explicit PageReader(const Document& doc);

    int count() const;
    Page load(int number) const;

private:
    const Document& doc_;
    Obj reading_;                             // the copy of the catalog the trailer names while a page loads
    PageNumbers numbers_;                     // lent to MuPDF while a page loads
};

}  // namespace tramonel::mu
