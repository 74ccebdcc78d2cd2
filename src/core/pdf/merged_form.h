#pragma once

#include "merged_part.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramonel::merge {

// The merged interactive form: the inputs' fields, renamed where an earlier
// input already has a field of the same name, their default resources
// (renamed where a name is taken) and defaults.
class MergedForm : public MergedPart {
public:
    Detail detail() const override { return Detail::Form; }

    // Adds the input's top fields (found through its widgets) with the defaults of its form.
    void after_pages(InputContext& input) override;

    // Puts the form, if any input had fields, into the output's catalog.
    void finish(pdf_document* out, pdf_obj* root) override;

private:
    // "name (k)" for the first k from 2 up that neither an earlier input nor
    // this one (`own_names`) uses, and that no field was given before. Each
    // name's count only goes up, since names once taken stay taken: a
    // thousand copies of one form cost each name a thousand tries in all,
    // not a thousand each.
    std::string unique_name(const std::string& name, const std::unordered_set<std::string>& own_names);

    // Adds an input's default resources to the merged ones; a name already
    // taken by another resource is renamed. Returns the renamed font names.
    std::unordered_map<std::string, std::string> add_resources(Copier& copier, pdf_obj* dr);

    // Renames fonts in the default appearances of `field` and the fields and
    // widgets below it (`done`: the kids already seen).
    static void rename_fonts_below(pdf_obj* field, const std::unordered_map<std::string, std::string>& renames,
                                   std::unordered_set<int>& done, int depth);

    mu::Obj fields_;     // top-level fields
    mu::Obj resources_;  // default resources (/DR)
    mu::Obj default_appearance_;
    mu::Obj quadding_;
    mu::Obj calculation_order_;  // /CO
    bool need_appearances_ = false;
    std::unordered_set<std::string> field_names_;  // top-level names of earlier inputs, and names given
    std::unordered_map<std::string, int> next_suffix_;
    int renamed_resources_ = 0;
};

}  // namespace tramonel::merge
