#pragma once

#include "pdf_copier.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramonel::merge {

// The merged attached files: every input's embedded files (its
// /EmbeddedFiles name tree), under their names, a name an earlier input
// already uses made unique ("nombre (2)"), and the document's associated
// files (/AF).
class MergedAttachments {
public:
    void add(Copier& copier);

    void finish(pdf_document* out, pdf_obj* root) const;

private:
    std::map<std::string, mu::Obj> names_;
    std::unordered_map<std::string, int> next_;
    std::vector<mu::Obj> associated_;
};

}  // namespace tramonel::merge
