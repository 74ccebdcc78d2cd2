/*
 * Decides whether the merged document may claim PDF/A and PDF/UA, and writes the metadata that
 * says so. For each input, before_pages reads the claim and tests it, leaving the outcome in
 * claim_, claim_holds_ and ua_holds_; after_pages folds that into the running part, level, output
 * intent and flags. The two must therefore run in pairs, input by input. finish makes the last
 * checks, on the output's size and its tags, and builds a new XMP packet when a claim is left.
 */
#include "merged_pdfa.h"

#include "pdf_claims.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>
#include <string_view>

namespace tramonel::merge {

using mu::call;
using mu::Obj;

namespace {

// `text` as XML character data.
std::string xml_escaped(std::string_view text)
{
    std::string out;
    // Quotes are not escaped, so the result fits between tags but not inside an attribute. Going
    // character by character keeps the ampersands written here from being escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The first entry of the XMP's dc:title, as text; empty when the packet is
// no well-formed XML. pugixml neither parses nor searches by recursion.
std::string xmp_title(const std::string& xmp)
{
    pugi::xml_document packet;
    if (!packet.load_buffer(xmp.data(), xmp.size()))
        return {};
    auto named = [](const char* local) {
        return [local](pugi::xml_node node) {
            const char* name = node.name();
            // Compares what follows the colon, so the prefix an input chose for the namespace does
            // not matter: "dc:title" and "title" both match.
            const char* colon = std::strrchr(name, ':');
            return std::strcmp(colon ? colon + 1 : name, local) == 0;
        };
    };
    const pugi::xml_node title = packet.find_node(named("title"));
    // A title without a list item gives an empty string, since pugixml answers on a null node with
    // empty text.
    return title ? title.find_node(named("li")).child_value() : std::string();
}

// The most elements of any array and the most entries of any dictionary
// that `doc` holds, everything reachable from its trailer and everything
// nested in it.
std::pair<int, int> largest_containers(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    int array = 0, dictionary = 0;
    mu::walk_reachable(
        doc,
        [&](int num) {
            // The object returned belongs to the document, not to this reference, so it outlives
            // the reference dropped here.
            Obj ref(call(pdf_new_indirect, doc, num, 0));
            return pdf_resolve_indirect(ctx, ref.get());
        },
        [&](pdf_obj* value) {
            if (pdf_is_dict(ctx, value))
                dictionary = std::max(dictionary, pdf_dict_len(ctx, value));
            else if (pdf_is_array(ctx, value))
                array = std::max(array, pdf_array_len(ctx, value));
        });
    return {array, dictionary};
}

}  // namespace

// Fills the claim in stages and returns early with what it has. Without a readable metadata stream
// that is the default claim, with not even the title from Info. The PDF/UA part and the title are
// read before the PDF/A part, because a file may claim PDF/UA alone and a missing PDF/A part ends
// the function.
PdfaClaim pdfa_claim(const mu::Document& doc)
{
    fz_context* ctx = mu::context();
    PdfaClaim claim;
    pdf_obj* metadata = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Metadata");
    const std::string info_title = text_of(pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Info/Title"));
    if (!pdf_is_indirect(ctx, metadata) || !call(pdf_obj_num_is_stream, doc.get(), pdf_to_num(ctx, metadata)))
        return claim;
    std::string xmp;
    try {
        mu::Buffer data = mu::decoded_stream(doc, pdf_to_num(ctx, metadata));
        unsigned char* bytes = nullptr;
        const size_t size = fz_buffer_storage(ctx, data.get(), &bytes);
        xmp.assign(reinterpret_cast<const char*>(bytes), size);
    } catch (const mu::Failure&) {
        return claim;  // metadata that cannot be read claims nothing
    }
    const std::string ua_part = xmp_property(xmp, "pdfuaid:part");
    if (ua_part.size() == 1 && ua_part[0] >= '1' && ua_part[0] <= '2')
        claim.ua_part = ua_part[0] - '0';
    claim.title = xmp_title(xmp);
    if (claim.title.empty())
        claim.title = info_title;
    const std::string part = xmp_property(xmp, "pdfaid:part");
    // Just one digit from 1 to 4 is a claim: "2" gives part 2, while "12", "5" or nothing gives
    // none.
    if (part.size() != 1 || part[0] < '1' || part[0] > '4')
        return claim;
    claim.part = part[0] - '0';
    const std::string conformance = xmp_property(xmp, "pdfaid:conformance");
    // One letter is taken in upper case, so "u" becomes U. A missing or longer value counts as B,
    // the lowest level. The cast is needed because toupper is undefined for negative characters.
    claim.conformance = conformance.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(conformance[0]))) : 'B';
    return claim;
}

void MergedPdfa::before_pages(InputContext& input)
{
    // The input is judged before its pages are copied: the first one is changed in place by the
    // merge, and would no longer be tested as it came.
    const mu::Document& src = input.source;
    const PdfaClaim claim = pdfa_claim(src);
    // A claim the input itself breaks (in what can be checked cheaply) is
    // false: the merged document does not repeat it, and the user is told.
    auto flaw_of = [](auto&& check) {
        // A check that fails midway counts as a flaw: Unchecked is not None, so the claim is
        // dropped and reported instead of being taken on trust.
        try {
            return check();
        } catch (const mu::Failure&) {
            return ClaimFlaw::Unchecked;
        } catch (const mu::Loss&) {
            return ClaimFlaw::Unchecked;
        }
    };
    bool claim_holds = true;
    // Part 4 is not tested, as after_pages gives it up in any case. Its input still goes into
    // claiming_, and so is named among those that lost their claim.
    if (claim.part >= 1 && claim.part <= 3)
        if (const ClaimFlaw why = flaw_of([&] { return pdfa_flaw(src, claim.part); }); why != ClaimFlaw::None) {
            false_claims_.push_back({input.path, false, claim.part, claim.conformance, why});
            claim_holds = false;
        }
    // An input with a false claim is left out here, so that it is not reported a second time as
    // having lost its claim.
    if (claim.part && claim_holds)
        claiming_.push_back(input.path);
    // PDF/UA-2 asks for PDF 2.0, which the merged document is not.
    bool ua_holds = claim.ua_part == 1;
    // Tested only while the answer can matter: once an earlier input has ended the merged PDF/UA
    // claim, later inputs are neither tested nor reported.
    if (ua_holds && (inputs_ == 0 || ua_))
        if (const ClaimFlaw why = flaw_of([&] { return pdfua_flaw(src); }); why != ClaimFlaw::None) {
            false_claims_.push_back({input.path, true, 1, 'B', why});
            ua_holds = false;
        }
    claim_ = claim;
    claim_holds_ = claim_holds;
    ua_holds_ = ua_holds;
}

void MergedPdfa::after_pages(InputContext& input)
{
    fz_context* ctx = mu::context();
    Copier& copier = input.copier;
    const mu::Document& src = input.source;
    const PdfaClaim& claim = claim_;
    const bool claim_holds = claim_holds_;
    const bool ua_holds = ua_holds_;
    // The first input sets the PDF/UA flag and the title; later ones can only clear the flag, so
    // one input without a valid claim ends it for all.
    if (inputs_ == 0) {
        ua_ = ua_holds;
        title_ = claim.title;
    } else if (!ua_holds) {
        ua_ = false;
    }
    // The count includes this input from here on, which is why the level below tests for 1 to
    // recognise the first.
    if (inputs_++ == 0)
        part_ = claim.part;
    // Part 4 asks for a PDF 2.0 file with its revision named, which the
    // merged document (PDF 1.7) is not: that claim is never kept.
    if (claim.part != part_ || !claim.part || claim.part == 4 || !claim_holds) {
        keep_ = false;
        return;
    }
    // The lowest level: B below U below A.
    auto rank = [](char level) { return level == 'A' ? 2 : level == 'U' ? 1 : 0; };
    // The first input sets the level whatever level_ held before. Levels A, U and A give U: the
    // second lowers it and the third cannot raise it.
    if (inputs_ == 1 || rank(claim.conformance) < rank(level_))
        level_ = claim.conformance;
    pdf_obj* intents = pdf_dict_getp(ctx, pdf_trailer(ctx, src.get()), "Root/OutputIntents");
    for (int i = 0, n = pdf_array_len(ctx, intents); i < n; ++i) {
        pdf_obj* intent = pdf_array_get(ctx, intents, i);
        if (std::string_view(pdf_to_name(ctx, pdf_dict_get(ctx, intent, PDF_NAME(S)))) != "GTS_PDFA1")
            continue;
        // The first PDF/A intent found is the one kept, and any later one, even in the same input,
        // must carry the same colour profile. An input without an intent changes nothing.
        if (!intent_) {
            intent_ = copier.copy(intent);
        } else {
            if (!same_content(copier.output_document(), pdf_dict_gets(ctx, intent_.get(), "DestOutputProfile"), src,
                              pdf_dict_gets(ctx, intent, "DestOutputProfile"), 100000))
                keep_ = false;  // two output intents: no one profile for the whole document
        }
    }
}

std::vector<std::string> MergedPdfa::lost_inputs() const
{
    // finish can still withdraw the claim, so the answer is final only after it has run.
    return kept() ? std::vector<std::string>{} : claiming_;
}

void MergedPdfa::finish(pdf_document* out, pdf_obj* root)
{
    const bool tagged = structure_.all_tagged();
    fz_context* ctx = mu::context();
    // PDF/A-1 caps arrays at 8,191 elements and dictionaries at 4,095
    // entries: a merge whose own arrays grow past them (the form's fields
    // of thousands of inputs) cannot claim it.
    if (kept() && part_ == 1) {
        // Walks the whole output, so it is done for part 1 alone, where the limits apply. It
        // counts what the output holds by now: entries added to the catalog later are not seen, so
        // parts that add large arrays should finish first.
        const auto [array, dictionary] = largest_containers(out);
        if (array > 8191 || dictionary > 4095)
            keep_ = false;
    }
    const bool pdfa = kept();
    // PDF/UA needs tags throughout and a title to show, and does not depend on the PDF/A claim:
    // either can be written without the other.
    const bool ua = ua_ && tagged && !title_.empty();
    // With no claim left the catalog is not touched here.
    if (!pdfa && !ua)
        return;
    if (pdfa && intent_) {
        Obj intents(call(pdf_new_array, out, 1));
        call(pdf_array_push, intents.get(), intent_.get());
        call(pdf_dict_puts, root, "OutputIntents", intents.get());
    }
    std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (pdfa) {
        // Level A stands for tagged structure, so without it the claim falls straight to B, not to
        // U.
        const char level = level_ == 'A' && !tagged ? 'B' : level_;
        xmp += "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
               "   <pdfaid:part>" + std::to_string(part_) + "</pdfaid:part>\n"
               "   <pdfaid:conformance>" + std::string(1, level) + "</pdfaid:conformance>\n"
               "  </rdf:Description>\n";
    }
    if (ua) {
        xmp += "  <rdf:Description rdf:about=\"\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">\n"
               "   <pdfuaid:part>1</pdfuaid:part>\n"
               "  </rdf:Description>\n"
               "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
               "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escaped(title_) + "</rdf:li></rdf:Alt></dc:title>\n"
               "  </rdf:Description>\n";
        // PDF/A knows no PDF/UA namespace of its own: the file describes it.
        if (pdfa)
            xmp += "  <rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                   "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
                   "   <pdfaExtension:schemas>\n"
                   "    <rdf:Bag>\n"
                   "     <rdf:li rdf:parseType=\"Resource\">\n"
                   "      <pdfaSchema:schema>PDF/UA Universal Accessibility Schema</pdfaSchema:schema>\n"
                   "      <pdfaSchema:namespaceURI>http://www.aiim.org/pdfua/ns/id/</pdfaSchema:namespaceURI>\n"
                   "      <pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>\n"
                   "      <pdfaSchema:property>\n"
                   "       <rdf:Seq>\n"
                   "        <rdf:li rdf:parseType=\"Resource\">\n"
                   "         <pdfaProperty:name>part</pdfaProperty:name>\n"
                   "         <pdfaProperty:valueType>Integer</pdfaProperty:valueType>\n"
                   "         <pdfaProperty:category>internal</pdfaProperty:category>\n"
                   "         <pdfaProperty:description>Indicates, which part of ISO 14289 standard is followed</pdfaProperty:description>\n"
                   "        </rdf:li>\n"
                   "       </rdf:Seq>\n"
                   "      </pdfaSchema:property>\n"
                   "     </rdf:li>\n"
                   "    </rdf:Bag>\n"
                   "   </pdfaExtension:schemas>\n"
                   "  </rdf:Description>\n";
        // The title, not the file name, heads the reader's window.
        pdf_obj* preferences = pdf_dict_gets(ctx, root, "ViewerPreferences");
        // A dictionary already there is extended, so its other preferences stay. A new one remains
        // valid after `made` is gone, because the catalog holds a reference of its own.
        if (!pdf_is_dict(ctx, preferences)) {
            Obj made(call(pdf_new_dict, out, 1));
            call(pdf_dict_puts, root, "ViewerPreferences", made.get());
            preferences = made.get();
        }
        call(pdf_dict_puts, preferences, "DisplayDocTitle", PDF_TRUE);
    }
    xmp += " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
    Obj metadata(call(pdf_add_new_dict, out, 3));
    Obj type(call(pdf_new_name, "Metadata")), subtype(call(pdf_new_name, "XML"));
    call(pdf_dict_put, metadata.get(), PDF_NAME(Type), type.get());
    call(pdf_dict_put, metadata.get(), PDF_NAME(Subtype), subtype.get());
    mu::Buffer data(call(fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(xmp.data()), xmp.size()));
    // The last argument marks the data as not compressed. The packet stays plain text in the file,
    // as PDF/A-1 demands by allowing no filter on metadata.
    call(pdf_update_stream, out, metadata.get(), data.get(), 0);
    // Replaces any metadata the catalog had, so an earlier packet's claims do not remain beside
    // the new ones.
    call(pdf_dict_put, root, PDF_NAME(Metadata), metadata.get());
}

// keep_ only says that nothing has spoken against the claim, so at least one input must have made
// it as well.
bool MergedPdfa::kept() const
{ return !claiming_.empty() && keep_ && inputs_ > 0; }

}  // namespace tramonel::merge
