#pragma once

#include "merged_part.h"

#include <vector>

namespace tramonel::merge {

// The merged page labels, only when some input has labels: each input's
// labels for its range of pages, an input without labels labelled with its
// plain page numbers (what a viewer showed for it), so that every page
// keeps the label it had.
class MergedLabels : public MergedPart {
public:
    Detail detail() const override { return Detail::PageLabels; }
    void after_pages(InputContext& input) override;
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    bool any_ = false;
    std::vector<int> starts_;
    std::vector<mu::Obj> styles_;
};

}  // namespace tramonel::merge
