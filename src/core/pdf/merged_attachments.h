#pragma once

#include "merged_part.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramonel::merge {

// The merged attached files: every input's embedded files (its
// /EmbeddedFiles name tree), under their names, a name an earlier input
// already uses made unique ("nombre (2)"), and the document's associated
// files (/AF).
class MergedAttachments : public MergedPart {
public:
    Detail detail() const override { return Detail::Attachments; }
    void after_pages(InputContext& input) override;
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    std::map<std::string, mu::Obj> names_;
    std::unordered_map<std::string, int> next_;
    std::vector<mu::Obj> associated_;
};

}  // namespace tramonel::merge
