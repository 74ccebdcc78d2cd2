#pragma once

// What a document's digital signatures allow a later change to touch.

#include "mupdf_core.h"

#include <unordered_set>
#include <vector>

namespace tramonel {

class FieldTree;

struct Signatures {
    // A signature field holds a signature (/FT /Sig with a /V dictionary).
    bool any = false;
    // The /P of a certification signature (DocMDP): 1 no change at all,
    // 2 filling in forms and signing, 3 also annotations; 0 when the
    // document is not certified.
    int certification = 0;
    // Object numbers of the fields a signed field's /Lock (FieldMDP) names,
    // and of every field and widget below them.
    std::unordered_set<int> locked;

    // Whether `widget` is one of the locked fields or lies below one, by
    // the same notion of field the lock writes through (`tree`).
    bool locks(const FieldTree& tree, pdf_obj* widget) const;
};

// Reads the signatures of `doc` wherever a reader finds them: in the form's
// field tree (to any depth), on every page's widgets (a signed field that
// /Fields does not list is still signed), and in its catalog's /Perms.
// `pages` are the document's page objects. Uses only the accessors
// mupdf_core.h lists as safe to call bare.
Signatures signatures_of(pdf_document* doc, const FieldTree& tree, const std::vector<pdf_obj*>& pages);

// Whether `widget` shows a signature: its field (the widget itself, or the
// field above it) is a signature field (/FT Sig, inherited) holding a
// signature (/V). An empty signature field, waiting to be signed, is not.
bool is_signed_widget(const FieldTree& tree, pdf_obj* widget);

}  // namespace tramonel
