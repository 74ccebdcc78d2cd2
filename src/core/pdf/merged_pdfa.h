#pragma once

#include "merged_structure.h"
#include "pdf_claims.h"

namespace tramonel::merge {

// What a document's XMP metadata claims of PDF/A: its part (1, 2, 3...)
// and conformance level (A, B, U); part 0 when it claims nothing. Also
// what it claims of PDF/UA (ISO 14289: its part, 0 for none), and its
// title (the XMP's dc:title, else the document information's /Title),
// which PDF/UA asks for.
struct PdfaClaim {
    int part = 0;
    char conformance = 'B';
    int ua_part = 0;
    std::string title;
};

// What `doc` claims of PDF/A and PDF/UA.
PdfaClaim pdfa_claim(const mu::Document& doc);

// The PDF/A claim of the merged document: kept, and made true, only when
// every input claims the same part (1, 2 or 3: part 4 asks for PDF 2.0) and
// their output intents agree (one output intent, the inputs' own), and the
// merged document keeps within the part's limits; the level is the lowest
// the inputs claim, A only when the result is tagged throughout. The claim is written
// in new XMP metadata. Otherwise no claim is made, and the user is told
// which inputs were PDF/A. An input whose own claim is false, as far as
// can be checked cheaply (pdfa_flaw, pdfua_flaw), keeps the merged document
// from claiming it. The same for PDF/UA-1: kept when every input
// claims it, the structure went across whole and the first input has a
// title, which becomes the document's (shown as its title, as PDF/UA
// asks); PDF/UA-2 (PDF 2.0) never.
class MergedPdfa : public MergedPart {
public:
    // `structure`: the merged structure, whose tags level A and PDF/UA ask for.
    explicit MergedPdfa(const MergedStructure& structure) : structure_(structure) {}

    Detail detail() const override { return Detail::PdfaProfile; }
    // The input's claim is checked before its pages are copied: the check
    // reads the pages' resources, which are let go as they are copied.
    void before_pages(InputContext& input) override;
    void after_pages(InputContext& input) override;

    // Also drops the claim where the merged document breaks a limit of its part.
    void finish(pdf_document* out, pdf_obj* root) override;

    // The inputs that claim PDF/A, when the merged document does not keep
    // the claim; empty when it keeps it, or no input claims it.
    std::vector<std::string> lost_inputs() const;
    // The inputs whose own claim (PDF/A or PDF/UA) did not hold, and why:
    // the merged document does not make it.
    const std::vector<FalseClaim>& false_claims() const noexcept { return false_claims_; }

private:
    bool kept() const;

    const MergedStructure& structure_;
    std::vector<std::string> claiming_;  // the inputs that claim PDF/A, and truly as far as checked
    std::vector<FalseClaim> false_claims_;

    int inputs_ = 0;
    int part_ = 0;
    char level_ = 'B';
    bool keep_ = true;
    mu::Obj intent_;
    bool ua_ = false;
    std::string title_;
    // The input's claim, and whether it holds (PDF/A, PDF/UA), from before_pages.
    PdfaClaim claim_;
    bool claim_holds_ = true;
    bool ua_holds_ = false;
};

}  // namespace tramonel::merge
