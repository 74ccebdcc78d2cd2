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
    // An input whose embedded files need a password it was not given (its
    // pages open without one): its file attachment annotations stay behind.
    std::optional<mu::Obj> take_annotation(InputContext& input, pdf_obj* annot) override;
    void after_pages(InputContext& input) override;

    // The inputs whose embedded files were left out: they need a password
    // (MuPDF 1.21 decrypts no embedded file by its own crypt filter, /EFF).
    const std::vector<std::string>& locked_inputs() const { return locked_; }
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    std::map<std::string, mu::Obj> names_;
    std::unordered_map<std::string, int> next_;
    std::vector<mu::Obj> associated_;
    std::vector<std::string> locked_;
};

}  // namespace tramonel::merge
