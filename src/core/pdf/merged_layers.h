#pragma once

#include "merged_part.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tramonel::merge {

// The merged optional content: the inputs' layers, each shown or hidden as
// its input's default configuration says, their order and radio groups.
class MergedLayers : public MergedPart {
public:
    // Before an input's pages are copied: its layers equal to one already
    // merged, in the same default state, become that layer (the same document
    // merged twice shows one "Notas"; two equal layers side by side would
    // also confuse readers that tell layers apart by their content).
    void before_pages(InputContext& input) override;

    Detail detail() const override { return Detail::Layers; }

    // After the pages: the input's other layers, its order and radio groups.
    void after_pages(InputContext& input) override;

    // Puts the layers, if any input had some, into the output's catalog.
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    // Equal layers in the same default state share a key; empty for a layer never shared.
    static std::string layer_key(pdf_obj* group, bool hidden);

    mu::Obj groups_, order_, off_, radio_, automatic_, list_mode_;
    std::unordered_set<int> shared_;  // the input's layers that became one already merged (object numbers)
    std::string name_;  // the default configuration's
    std::unordered_map<std::string, int> layers_;  // output layers by key: object number
};

}  // namespace tramonel::merge
