/*
 * Tests a document's PDF/A or PDF/UA claim and stops at the first thing that contradicts it. The
 * PDF/A check goes from cheap to costly: encryption, output intent, embedded files, then a walk
 * through what the pages and their annotations draw with. That walk keeps one set of visited
 * objects and one list of waiting resource dictionaries for the whole document. The PDF/UA check
 * reads the language, then runs the lexer over each page's content, counting open marked content.
 */
#include "pdf_claims.h"

#include "pdf_document.h"
#include "pdf_lexer.h"
#include "pdf_name_trees.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace tramonel {

using mu::call;

// Takes the first place where the name occurs, skips the separators after it and reads up to a
// quote or "<". Both `pdfaid:part="1"` and `<pdfaid:part>1</pdfaid:part>` give "1". A missing name
// or an unterminated value gives an empty string.
std::string xmp_property(std::string_view xmp, std::string_view name)
{
    const size_t at = xmp.find(name);
    if (at == std::string_view::npos)
        return {};
    size_t i = at + name.size();
    while (i < xmp.size() && (xmp[i] == ' ' || xmp[i] == '=' || xmp[i] == '"' || xmp[i] == '\'' || xmp[i] == '>'))
        ++i;
    const size_t end = xmp.find_first_of("\"'<", i);
    return end == std::string_view::npos ? std::string() : std::string(xmp.substr(i, end - i));
}

namespace {

// False for a missing entry or another type of object, so callers can pass a lookup's result
// untested.
bool named(pdf_obj* obj, const char* name)
{
    fz_context* ctx = mu::context();
    return pdf_is_name(ctx, obj) && std::string_view(pdf_to_name(ctx, obj)) == name;
}

// The view borrows the buffer's storage: the buffer must outlive it and stay unchanged meanwhile.
std::string_view bytes_of(const mu::Buffer& buffer)
{
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(mu::context(), buffer.get(), &data);
    return {reinterpret_cast<const char*>(data), size};
}

// Whether the embedded file of file specification `spec` is a PDF that
// claims PDF/A-1 or PDF/A-2, the only attachments PDF/A-2 allows. Its XMP
// metadata is never compressed (PDF/A forbids it), so its claim is read in
// its bytes as they are.
bool embeds_pdfa(const mu::Document& doc, pdf_obj* spec)
{
    fz_context* ctx = mu::context();
    pdf_obj* files = pdf_dict_get(ctx, pdf_resolve_indirect(ctx, spec), PDF_NAME(EF));
    pdf_obj* file = pdf_dict_get(ctx, files, PDF_NAME(F));
    if (!file)
        file = pdf_dict_get(ctx, files, PDF_NAME(UF));
    // The stream is decoded by its object number, which a direct object does not have.
    if (!pdf_is_indirect(ctx, file))
        return false;
    try {
        const mu::Buffer data = mu::decoded_stream(doc, pdf_to_num(ctx, file));
        const std::string_view bytes = bytes_of(data);
        const std::string part = xmp_property(bytes, "pdfaid:part");
        // The header may follow other bytes, so it is sought in the first 1024 instead of at the
        // start.
        return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos && (part == "1" || part == "2");
    } catch (const mu::Failure&) {
        // An attachment that cannot be decoded counts as one that is not PDF/A.
        return false;
    }
}

// Every resource dictionary, font, form, image, graphics state and pattern
// reached from the pages and their annotations' appearances, each once,
// until a flaw is found.
class ResourceCheck {
public:
    ResourceCheck(const mu::Document& doc, int part) : doc_(doc), part_(part) {}

    // Queues each page's resources and those its appearances lead to, then drains the queue before
    // the next page, so a flaw on an early page spares reading the later ones.
    ClaimFlaw run()
    {
        fz_context* ctx = mu::context();
        for (pdf_obj* ref : doc_.pages()) {
            pdf_obj* page = pdf_resolve_indirect(ctx, ref);
            if (part_ == 1 && named(pdf_dict_getp(ctx, page, "Group/S"), "Transparency"))
                return ClaimFlaw::Transparency;
            // A page without resources of its own takes them from a node above it in the page
            // tree.
            resources(pdf_resolve_indirect(ctx, call(pdf_dict_get_inheritable, page, PDF_NAME(Resources))));
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            for (int i = 0, n = pdf_array_len(ctx, annots); i < n && flaw_ == ClaimFlaw::None; ++i) {
                pdf_obj* annot = pdf_resolve_indirect(ctx, pdf_array_get(ctx, annots, i));
                // The attachment is decoded for part 2 alone: part 1 refuses it whatever it holds,
                // and part 3 accepts it.
                if (named(pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), "FileAttachment") &&
                    (part_ == 1 || (part_ == 2 && !embeds_pdfa(doc_, pdf_dict_get(ctx, annot, PDF_NAME(FS))))))
                    return ClaimFlaw::Attachments;
                pdf_obj* looks = pdf_dict_get(ctx, annot, PDF_NAME(AP));
                for (pdf_obj* kind : {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)}) {
                    pdf_obj* entry = pdf_dict_get(ctx, looks, kind);  // a stream is an indirect object
                    pdf_obj* look = pdf_resolve_indirect(ctx, entry);
                    // The test needs the reference itself, not the resolved dictionary, since
                    // MuPDF finds a stream by its object number.
                    if (call(pdf_is_stream, entry))
                        xobject(look);
                    else
                        for (int j = 0, m = pdf_dict_len(ctx, look); j < m; ++j)  // one appearance per state
                            xobject(pdf_resolve_indirect(ctx, pdf_dict_get_val(ctx, look, j)));
                }
            }
            read_pending();
            if (flaw_ != ClaimFlaw::None)
                return flaw_;
        }
        return flaw_;
    }

private:
    // The gate before any object is read: it turns away what is not a dictionary, what was met
    // before, and everything once a flaw is known. Objects are told apart by address, so callers
    // resolve references first; two references to one font then count as one. This also ends
    // cycles, such as a form that names itself in its resources.
    bool first(pdf_obj* obj) { return pdf_is_dict(mu::context(), obj) && flaw_ == ClaimFlaw::None && seen_.insert(obj).second; }

    template <typename Each>
    void each_value(pdf_obj* dict, Each&& each)
    {
        fz_context* ctx = mu::context();
        for (int i = 0, n = pdf_dict_len(ctx, dict); i < n; ++i)
            each(pdf_resolve_indirect(ctx, pdf_dict_get_val(ctx, dict, i)));
    }

    // A resource dictionary to read, once: forms hold resources that hold
    // forms, as deep as a file may nest them, so they wait on a list of
    // their own instead of a call each.
    void resources(pdf_obj* res)
    {
        if (first(res))
            pending_.push_back(res);
    }

    // Reading one dictionary may queue more, through forms, patterns and Type 3 fonts. The loop
    // ends when none is left or a flaw is found, and what still waits is then left unread.
    void read_pending()
    {
        fz_context* ctx = mu::context();
        while (!pending_.empty() && flaw_ == ClaimFlaw::None) {
            pdf_obj* res = pending_.back();
            pending_.pop_back();
            each_value(pdf_dict_get(ctx, res, PDF_NAME(Font)), [&](pdf_obj* f) { font(f); });
            each_value(pdf_dict_get(ctx, res, PDF_NAME(XObject)), [&](pdf_obj* x) { xobject(x); });
            each_value(pdf_dict_get(ctx, res, PDF_NAME(ExtGState)), [&](pdf_obj* g) { state(g); });
            // A pattern may carry resources (tiling) or a graphics state (shading); whichever is
            // absent is null, which the gate turns away.
            each_value(pdf_dict_get(ctx, res, PDF_NAME(Pattern)), [&](pdf_obj* p) {
                if (first(p)) {
                    resources(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, p, PDF_NAME(Resources))));
                    state(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, p, PDF_NAME(ExtGState))));
                }
            });
        }
    }

    void font(pdf_obj* f)
    {
        if (!first(f))
            return;
        fz_context* ctx = mu::context();
        pdf_obj* subtype = pdf_dict_get(ctx, f, PDF_NAME(Subtype));
        if (named(subtype, "Type3")) {  // glyphs drawn by content of its own
            resources(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, f, PDF_NAME(Resources))));
            return;
        }
        // A composite font has no descriptor of its own: it is in its one descendant font.
        pdf_obj* described = named(subtype, "Type0") ? pdf_array_get(ctx, pdf_dict_get(ctx, f, PDF_NAME(DescendantFonts)), 0) : f;
        pdf_obj* descriptor = pdf_dict_get(ctx, described, PDF_NAME(FontDescriptor));
        // The font program is under one of three keys, depending on its format. A font without a
        // descriptor, such as a standard one named but not embedded, has none of them and fails
        // here too.
        if (!pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)) && !pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2)) &&
            !pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3)))
            flaw_ = ClaimFlaw::FontNotEmbedded;
    }

    void xobject(pdf_obj* x)
    {
        if (!first(x))
            return;
        fz_context* ctx = mu::context();
        pdf_obj* subtype = pdf_dict_get(ctx, x, PDF_NAME(Subtype));
        if (named(subtype, "Image")) {
            // A soft mask is an image stream, whose dictionary is what is tested here. SMaskInData
            // above 0 means that the JPEG 2000 data carries the opacity itself.
            if (part_ == 1 && (pdf_is_dict(ctx, pdf_dict_get(ctx, x, PDF_NAME(SMask))) || pdf_to_int(ctx, pdf_dict_gets(ctx, x, "SMaskInData")) > 0))
                flaw_ = ClaimFlaw::Transparency;
            return;
        }
        if (part_ == 1 && named(pdf_dict_getp(ctx, x, "Group/S"), "Transparency"))
            flaw_ = ClaimFlaw::Transparency;
        // After a flaw just above, this queues nothing, as the gate is closed by then.
        resources(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, x, PDF_NAME(Resources))));
    }

    void state(pdf_obj* g)
    {
        if (!first(g))
            return;
        fz_context* ctx = mu::context();
        // A graphics state can set a font, as an array of font and size. It is checked before the
        // return below because embedding is asked of all parts, transparency of part 1 alone.
        if (pdf_obj* used = pdf_dict_get(ctx, g, PDF_NAME(Font)); pdf_is_array(ctx, used))
            font(pdf_resolve_indirect(ctx, pdf_array_get(ctx, used, 0)));
        if (part_ != 1 || flaw_ != ClaimFlaw::None)
            return;
        pdf_obj* mask = pdf_dict_get(ctx, g, PDF_NAME(SMask));
        pdf_obj* blend = pdf_dict_get(ctx, g, PDF_NAME(BM));
        // Of a list of blend modes, the first entry is the one judged.
        if (pdf_is_array(ctx, blend))
            blend = pdf_array_get(ctx, blend, 0);
        // A missing alpha leaves the state opaque, so it is no flaw.
        auto below_one = [&](const char* key) {
            pdf_obj* alpha = pdf_dict_gets(ctx, g, key);
            return alpha && pdf_to_real(ctx, alpha) < 1;
        };
        if ((mask && !named(mask, "None")) || below_one("CA") || below_one("ca") ||
            (blend && !named(blend, "Normal") && !named(blend, "Compatible")))
            flaw_ = ClaimFlaw::Transparency;
    }

    const mu::Document& doc_;
    const int part_;
    // Once set it is not replaced: whatever sets it has passed the gate, which closes with the
    // first flaw.
    ClaimFlaw flaw_ = ClaimFlaw::None;
    std::unordered_set<pdf_obj*> seen_;
    std::vector<pdf_obj*> pending_;  // resource dictionaries met, not read yet
};

// The painting operators: text, paths, images and forms, shadings.
bool paints(std::string_view op)
{
    static const std::unordered_set<std::string_view> painting = {"Tj", "TJ", "'", "\"", "S", "s", "f", "F", "f*", "B",
                                                                  "B*", "b", "b*", "Do", "sh", "BI"};
    return painting.contains(op);
}

}  // namespace

// A failure to decode an output intent's profile is not caught here and goes to the caller, unlike
// one in an attachment, which counts as a flaw.
ClaimFlaw pdfa_flaw(const mu::Document& doc, int part)
{
    fz_context* ctx = mu::context();
    if (mu::is_encrypted(doc.get()))
        return ClaimFlaw::Encrypted;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Root));
    // An output intent whose profile is an ICC profile (its signature, "acsp",
    // where the format puts it).
    bool intent = false;
    pdf_obj* intents = pdf_dict_get(ctx, root, PDF_NAME(OutputIntents));
    for (int i = 0, n = pdf_array_len(ctx, intents); i < n && !intent; ++i) {
        pdf_obj* one = pdf_array_get(ctx, intents, i);
        pdf_obj* profile = pdf_dict_gets(ctx, one, "DestOutputProfile");
        if (!named(pdf_dict_get(ctx, one, PDF_NAME(S)), "GTS_PDFA1") || !pdf_is_indirect(ctx, profile) || !call(pdf_is_stream, profile))
            continue;
        const mu::Buffer data = mu::decoded_stream(doc, pdf_to_num(ctx, profile));
        const std::string_view bytes = bytes_of(data);
        // An ICC header is 128 bytes long. The size is tested first because substr throws when its
        // start lies past the end.
        intent = bytes.size() >= 128 && bytes.substr(36, 4) == "acsp";
    }
    if (!intent)
        return ClaimFlaw::NoOutputIntent;
    // Part 3 allows attachments of any kind, so the name tree is not read for it.
    if (part <= 2)
        for (const auto& [name, spec] : merge::tree_entries(pdf_dict_getp(ctx, root, "Names/EmbeddedFiles"), PDF_NAME(Names)))
            if (part == 1 || !embeds_pdfa(doc, spec))
                return ClaimFlaw::Attachments;
    return ResourceCheck(doc, part).run();
}

ClaimFlaw pdfua_flaw(const mu::Document& doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* language = pdf_dict_getp(ctx, pdf_trailer(ctx, doc.get()), "Root/Lang");
    if (!pdf_is_string(ctx, language) || pdf_to_str_len(ctx, language) == 0)
        return ClaimFlaw::NoLanguage;
    for (pdf_obj* ref : doc.pages()) {
        pdf_obj* contents = pdf_dict_get(ctx, pdf_resolve_indirect(ctx, ref), PDF_NAME(Contents));
        const bool many = pdf_is_array(ctx, contents);
        int depth = 0;  // marked content spans the page's streams
        for (int i = 0, n = many ? pdf_array_len(ctx, contents) : 1; i < n; ++i) {
            pdf_obj* stream = many ? pdf_array_get(ctx, contents, i) : contents;
            // Contents missing or written in place have no object number to decode by, and are
            // passed over.
            if (!pdf_is_indirect(ctx, stream))
                continue;
            // Declared outside the try block because the text and the lexer below read from its
            // storage.
            mu::Buffer data;
            try {
                data = mu::decoded_stream(doc, pdf_to_num(ctx, stream));
            } catch (const mu::Failure&) {
                continue;  // content no reader can draw shows nothing
            }
            const std::string_view text = bytes_of(data);
            lexer::Lexer lexer(text);
            for (lexer::Token token = lexer.next(); token.kind != lexer::Tok::End; token = lexer.next()) {
                if (token.kind != lexer::Tok::Word)
                    continue;
                // The depth stops at 0, so a stray EMC cannot cancel a later opening: "EMC BMC Tj"
                // goes 0, 1 and the text counts as marked. Below zero, the same Tj would be seen
                // at depth 0 and reported.
                if (token.raw == "BMC" || token.raw == "BDC")
                    ++depth;
                else if (token.raw == "EMC")
                    depth = depth > 0 ? depth - 1 : 0;
                else if (depth == 0 && paints(token.raw))
                    return ClaimFlaw::UnmarkedContent;
                // Image bytes are not operators: lexed as such, they could look like painting or
                // marking. The search starts past the one white-space character after "ID", so the
                // byte before a match can be read.
                if (token.raw == "ID") {
                    // An inline image's bytes, up to "EI" between white space.
                    size_t at = lexer.position() + 1;
                    while ((at = text.find("EI", at)) != std::string_view::npos &&
                           !(lexer::is_white(text[at - 1]) && (at + 2 == text.size() || lexer::is_white(text[at + 2]))))
                        ++at;
                    // Without an end mark the rest of the stream is taken as image data, and the
                    // next token is the end.
                    lexer.seek(at == std::string_view::npos ? text.size() : at + 2);
                }
            }
        }
    }
    return ClaimFlaw::None;
}

}  // namespace tramonel
