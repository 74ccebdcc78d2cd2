#pragma once

// What a document's PDF/A or PDF/UA claim asks that can be checked cheaply,
// without a validator: a claim that fails one of these is false, and a
// document made from it must not repeat it.

#include <string>
#include <string_view>

namespace tramonel {

namespace mu {
class Document;
}

// Why a claim does not hold (the first reason found).
enum class ClaimFlaw {
    None,
    Encrypted,           // PDF/A: no encryption
    FontNotEmbedded,     // PDF/A: every font drawn with is embedded
    NoOutputIntent,      // PDF/A: an output intent, its colour profile an ICC one
    Transparency,        // PDF/A-1: no transparency (groups, soft masks, alpha, blend modes)
    Attachments,         // PDF/A-1: no embedded file; PDF/A-2: only PDF/A ones
    UnmarkedContent,     // PDF/UA: every page's content tagged or marked as an artifact
    NoLanguage,          // PDF/UA: the document's language (the catalog's /Lang)
    Unchecked,           // what the checks read could not be read
};

// An input whose claim was false: its path, what it claimed (PDF/A's part
// and level, or PDF/UA-1), and why it does not hold.
struct FalseClaim {
    std::string path;
    bool ua = false;   // PDF/UA-1; otherwise PDF/A
    int part = 0;      // PDF/A's part (1, 2, 3)
    char level = 'B';  // PDF/A's conformance level
    ClaimFlaw why = ClaimFlaw::None;
};

// The value of the XMP property `name` ("pdfaid:part") in `xmp`, written as
// an attribute (name="1") or an element (<name>1</name>).
std::string xmp_property(std::string_view xmp, std::string_view name);

// The first reason found why `doc`'s claim of PDF/A part `part` does not
// hold; None when none of the checks finds one. Every resource, font and
// appearance is looked at once.
ClaimFlaw pdfa_flaw(const mu::Document& doc, int part);

// The same for a claim of PDF/UA-1: a language, and no page content outside
// marked content (each page's content streams read once).
ClaimFlaw pdfua_flaw(const mu::Document& doc);

}  // namespace tramonel
