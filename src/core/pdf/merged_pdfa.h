#pragma once

#include "pdf_copier.h"


namespace tramonel::merge {

// What a document's XMP metadata claims of PDF/A: its part (1, 2, 3...)
// and conformance level (A, B, U); part 0 when it claims nothing.
struct PdfaClaim {
    int part = 0;
    char conformance = 'B';
};

// What `doc` claims of PDF/A.
PdfaClaim pdfa_claim(const mu::Document& doc);

// The PDF/A claim of the merged document: kept, and made true, only when
// every input claims the same part (1, 2 or 3: part 4 asks for PDF 2.0) and
// their output intents agree (one output intent, the inputs' own), and the
// merged document keeps within the part's limits; the level is the lowest
// the inputs claim, A only when the result is tagged throughout. The claim is written
// in new XMP metadata. Otherwise no claim is made, and the user is told
// which inputs were PDF/A.
class MergedPdfa {
public:
    void add(Copier& copier, const mu::Document& src);

    // Whether an input claimed PDF/A that the merged document does not.
    bool lost() const;

    // Also drops the claim where the merged document breaks a limit of its part.
    void finish(pdf_document* out, pdf_obj* root, bool tagged);

private:
    bool kept() const;

    int inputs_ = 0;
    int part_ = 0;
    char level_ = 'B';
    bool claimed_ = false;
    bool keep_ = true;
    mu::Obj intent_;
};

}  // namespace tramonel::merge
