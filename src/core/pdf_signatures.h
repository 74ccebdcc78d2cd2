#pragma once

// What a document's digital signatures allow a later change to touch.

#include "mupdf_core.h"

#include <unordered_set>

namespace tramonel {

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
};

// Reads the signatures of `doc` from its form's field tree and its catalog's
// /Perms. Uses only the accessors mupdf_core.h lists as safe to call bare.
Signatures signatures_of(pdf_document* doc);

}  // namespace tramonel
