#pragma once

// The interactive form's field tree, as readers walk it.

#include "mupdf_core.h"

#include <unordered_map>
#include <vector>

namespace tramonel {

// Only the accessors that mupdf_core.h lists as safe to call bare are used
// here: a broken reference reads as null.

// Field dictionaries listed in a field's /Kids, by the object number of the
// kid: a widget whose /Parent back-link is missing is still found this way.
class FieldTree {
public:
    explicit FieldTree(pdf_document* doc);

    // The field above `obj`: its /Parent, or the field listing it among its /Kids.
    pdf_obj* parent_of(pdf_obj* obj) const;

    // The top-level field that `obj` (a field or a widget) belongs to.
    pdf_obj* top_of(pdf_obj* obj) const;

    // Every field of the tree that lists `obj` among its /Kids: a reader
    // walking /Fields down finds `obj` below each of them, whatever its own
    // /Parent says.
    std::vector<pdf_obj*> holders_of(pdf_obj* obj) const;

private:
    void walk(fz_context* ctx, pdf_obj* field, std::unordered_map<int, bool>& visited, int depth);

    std::unordered_multimap<int, pdf_obj*> parents_;
};

// The field flags in force for `obj`: its own /Ff or the nearest ancestor's.
int inherited_flags(const FieldTree& tree, pdf_obj* obj);

}  // namespace tramonel
