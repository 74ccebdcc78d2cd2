#pragma once

#include "merged_part.h"

#include <map>
#include <string>
#include <unordered_map>

namespace tramonel::merge {

// The inputs' named destinations: each name an input gives a place goes
// across, to the same place of the merged document, so that an address
// such as "unido.pdf#nameddest=anexo", or a link from another document,
// still lands there. A name an earlier input already uses is made unique
// ("anexo (2)"). Links and bookmarks inside the merged document go to
// explicit places (DestinationLookup) and need none of them.
class MergedNames : public MergedPart {
public:
    Detail detail() const override { return Detail::Bookmarks; }
    void after_pages(InputContext& input) override;
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    std::map<std::string, mu::Obj> names_;  // by their bytes, as the tree orders them
    std::unordered_map<std::string, int> next_;
};

}  // namespace tramonel::merge
