#pragma once

#include "merged_part.h"

#include <string>
#include <vector>

namespace tramonel::merge {

// The inputs' digital signatures. A signature covers the bytes of the file
// it was made in: in the merged document none could be valid, and a reader
// would show it as broken, or the document as changed after signing. So no
// signature goes across as a signature: the field and its value stay
// behind, and what the page showed of it stays where it was and as it
// looked, as a stamp annotation with no field behind it (an invisible
// signature leaves nothing). Certified documents alike.
class MergedSignatures : public MergedPart {
public:
    Detail detail() const override { return Detail::Form; }
    std::optional<mu::Obj> take_annotation(InputContext& input, pdf_obj* annot) override;
    void after_pages(InputContext&) override {}
    void finish(pdf_document*, pdf_obj*) override {}

    // The inputs whose signatures were taken out, in order.
    const std::vector<std::string>& signed_inputs() const { return signed_; }

private:
    std::vector<std::string> signed_;
};

}  // namespace tramonel::merge
