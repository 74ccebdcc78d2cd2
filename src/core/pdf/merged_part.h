#pragma once

// The one interface of the merge's document-level parts (form, layers,
// bookmarks, page labels, attachments, tags, PDF/A claim, signatures). The
// driver runs each input through the list of parts, in the list's order:
// every part's before_pages, then the input's pages are copied, then every
// part's after_pages; once every input is in, every part's finish.
//
// Adding a part is a class that implements MergedPart and one line in the
// list of merge_pdfs.
//
// The first input is the merged document: its objects are changed in
// place rather than copied (Copier), and the same steps run for it as for
// every other input.
//
// The input's objects that only its pages bring are let go as each page is
// copied (Copier::unload_copied): a part keeps no uncounted pointer into
// them from one step to another. What is reachable from the trailer without
// passing through a page stays while the input is open; what the pages
// bring is read before them (before_pages) or through references, which
// MuPDF reads again.

#include "destination_lookup.h"
#include "error_detail.h"
#include "pdf_copier.h"
#include "pdf_fields.h"

#include <optional>
#include <string>
#include <vector>

namespace tramonel::merge {

// What a part is given of the input being merged.
struct InputContext {
    Copier& copier;                   // carries the input's objects into the merged document
    const mu::Document& source;
    const std::string& path;          // the input's file
    int index;                        // its place among the inputs, from 0
    DestinationLookup& destinations;  // where its links and bookmarks go
    const FieldTree& fields;          // its form's field tree
    int first_page;                   // where its first page is among the merged document's pages, from 0
    int page_count;
    // Filled once its pages are copied (for after_pages):
    const std::vector<mu::Obj>& pages;         // its pages' copies, in order
    const std::vector<pdf_obj*>& top_fields;   // the top-level fields of its widgets, in the order they come
};

class MergedPart {
public:
    virtual ~MergedPart() = default;

    // What the part carries, as a failure in it names it ("sus marcadores").
    virtual Detail detail() const = 0;

    // Before the input's pages are copied: how the copier must treat what
    // its pages point at (a layer already merged, the structure's keys).
    virtual void before_pages(InputContext&) {}

    // While the input's pages are copied, before each annotation `annot`
    // of them is: a part may take it over and give what the merged page
    // holds in its place (null: nothing); none leaves it to be copied as
    // it is. The first part that takes it over is the only one asked.
    virtual std::optional<mu::Obj> take_annotation(InputContext&, pdf_obj* /*annot*/) { return std::nullopt; }

    // Once the input's pages are copied.
    virtual void after_pages(InputContext& input) = 0;

    // Once every input is in: the part's entries in the merged document's catalog `root`.
    virtual void finish(pdf_document* out, pdf_obj* root) = 0;
};

}  // namespace tramonel::merge
