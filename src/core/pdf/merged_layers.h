#pragma once

#include "pdf_copier.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tramonel::merge {

// The merged optional content: the inputs' layers, each shown or hidden as
// its input's default configuration says, their order and radio groups.
class MergedLayers {
public:
    // Before an input's pages are copied: its layers equal to one already
    // merged, in the same default state, become that layer (the same document
    // merged twice shows one "Notas"; two equal layers side by side would
    // also confuse readers that tell layers apart by their content). Returns
    // the object numbers, in the input, of the layers shared.
    std::unordered_set<int> share_equal(Copier& copier) const;

    // After the pages: the input's other layers, its order and radio groups.
    void add(Copier& copier, const std::unordered_set<int>& shared);

    // Puts the layers, if any input had some, into the output's catalog.
    void finish(pdf_document* out, pdf_obj* root) const;

private:
    // Equal layers in the same default state share a key; empty for a layer never shared.
    static std::string layer_key(pdf_obj* group, bool hidden);

    mu::Obj groups_, order_, off_, radio_;
    std::string name_;  // the default configuration's
    std::unordered_map<std::string, int> layers_;  // output layers by key: object number
};

}  // namespace tramonel::merge
