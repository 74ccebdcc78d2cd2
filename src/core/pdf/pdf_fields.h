#pragma once

// The interactive form's field tree, as readers walk it.

#include "mupdf_core.h"

#include <unordered_map>
#include <vector>

namespace tramonel {

// Only the accessors that mupdf_core.h lists as safe to call bare are used
// here: a broken reference reads as null.

// The fields of a form: the tree under /AcroForm /Fields, walked to any
// depth (each object once: trees in the wild share kids and even loop), and
// the field dictionaries listed in a field's /Kids, by the object number of
// the kid, so that a widget whose /Parent back-link is missing is still found.
//
// A tree nested deeper than any real form (nesting::max_field_tree) throws
// mu::Loss, from the constructor or from ancestry(): walking it, as every
// reader does field by field, would cost its depth for each field.
class FieldTree {
public:
    explicit FieldTree(pdf_document* doc);

    // Every node of the tree under /Fields, parents before their kids.
    const std::vector<pdf_obj*>& fields() const { return fields_; }

    // The field above `obj`: its /Parent, or the field listing it among its /Kids.
    pdf_obj* parent_of(pdf_obj* obj) const;

    // `obj` and the fields above it, nearest first, by parent_of; a chain
    // that loops ends before it meets an object again.
    std::vector<pdf_obj*> ancestry(pdf_obj* obj) const;

    // The top-level field that `obj` (a field or a widget) belongs to.
    pdf_obj* top_of(pdf_obj* obj) const;

    // Every field of the tree that lists `obj` among its /Kids: a reader
    // walking /Fields down finds `obj` below each of them, whatever its own
    // /Parent says.
    std::vector<pdf_obj*> holders_of(pdf_obj* obj) const;

private:
    std::vector<pdf_obj*> fields_;
    std::unordered_multimap<int, pdf_obj*> parents_;
};

// The field flags in force for `obj`: its own /Ff or the nearest ancestor's.
int inherited_flags(const FieldTree& tree, pdf_obj* obj);

// The entry `key` of `obj` or, failing that, of the nearest field above it.
pdf_obj* inherited_entry(const FieldTree& tree, pdf_obj* obj, pdf_obj* key);

}  // namespace tramonel
