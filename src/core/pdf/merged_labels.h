#pragma once

#include "pdf_copier.h"

#include <vector>

namespace tramonel::merge {

// The merged page labels, only when some input has labels: each input's
// labels for its range of pages, an input without labels labelled with its
// plain page numbers (what a viewer showed for it), so that every page
// keeps the label it had.
class MergedLabels {
public:
    void add(Copier& copier, int first_page, int pages);

    void finish(pdf_document* out, pdf_obj* root) const;

private:
    bool any_ = false;
    std::vector<int> starts_;
    std::vector<mu::Obj> styles_;
};

}  // namespace tramonel::merge
