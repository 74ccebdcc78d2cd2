#pragma once

#include "merged_part.h"

#include <string>
#include <vector>

namespace tramonel::merge {

// The inputs' digital signatures. A signature covers the bytes of the file
// it was made in: the merged document carries the signature fields with
// their values, but none of their signatures is valid there, and the user
// is told which inputs were signed.
class MergedSignatures : public MergedPart {
public:
    Detail detail() const override { return Detail::Form; }
    void before_pages(InputContext& input) override;
    void after_pages(InputContext&) override {}
    void finish(pdf_document*, pdf_obj*) override {}

    // The inputs that hold a digital signature, in order.
    const std::vector<std::string>& signed_inputs() const { return signed_; }

private:
    std::vector<std::string> signed_;
};

}  // namespace tramonel::merge
