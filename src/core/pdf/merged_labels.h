#pragma once

#include "merged_part.h"

#include <string>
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
    // The inputs with a label range whose first number was not one (0 or
    // less, or past 32 bits): it was numbered from 1, or from the largest.
    const std::vector<std::string>& odd_start_inputs() const noexcept { return odd_start_inputs_; }

private:
    bool any_ = false;
    std::vector<int> starts_;
    std::vector<mu::Obj> styles_;
    std::vector<std::string> odd_start_inputs_;
};

}  // namespace tramonel::merge
