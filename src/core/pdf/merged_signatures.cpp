#include "merged_signatures.h"

#include "pdf_signatures.h"

namespace tramonel::merge {

void MergedSignatures::before_pages(InputContext& input)
{
    if (signatures_of(input.source.get(), input.fields, input.source.pages()).any)
        signed_.push_back(input.path);
}

}  // namespace tramonel::merge
