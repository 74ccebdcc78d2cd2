#include "office_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace tramonel {

namespace {

// A part of a font table or theme is small; one that inflates past this is not read.
constexpr zip_uint64_t max_part_bytes = 16u << 20;

// A family name as fonts are compared: letters and digits, in lower case
// ("DejaVu Sans" and "DejaVuSans-Bold" share "dejavusans").
std::string folded(std::string_view name)
{
    std::string out;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string xml_text(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};

// The parts of `zip` whose names start with `prefix` and end in ".xml", parsed.
std::vector<pugi::xml_document> parts(zip_t* zip, std::string_view prefix)
{
    std::vector<pugi::xml_document> docs;
    for (zip_int64_t i = 0, n = zip_get_num_entries(zip, 0); i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE) || st.size > max_part_bytes)
            continue;
        const std::string_view name = st.name;
        if (!name.starts_with(prefix) || !name.ends_with(".xml"))
            continue;
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!file)
            continue;
        std::string bytes(static_cast<size_t>(st.size), '\0');
        const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        if (got != static_cast<zip_int64_t>(bytes.size()))
            continue;
        pugi::xml_document doc;
        if (doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default & ~pugi::parse_doctype))
            docs.push_back(std::move(doc));
    }
    return docs;
}

// Every value of attribute `attribute` on elements named `element` (local names).
void collect(const pugi::xml_document& doc, std::string_view element, const char* attribute, std::vector<std::string>& out)
{
    struct Walker : pugi::xml_tree_walker {
        std::string_view element;
        const char* attribute;
        std::vector<std::string>* out;
        bool for_each(pugi::xml_node& node) override
        {
            std::string_view name = node.name();
            if (const auto colon = name.find(':'); colon != std::string_view::npos)
                name.remove_prefix(colon + 1);
            if (name == element)
                for (const pugi::xml_attribute& a : node.attributes()) {
                    std::string_view local = a.name();
                    if (const auto colon = local.find(':'); colon != std::string_view::npos)
                        local.remove_prefix(colon + 1);
                    if (local == attribute && *a.value())
                        out->push_back(a.value());
                }
            return true;
        }
    } walker;
    walker.element = element;
    walker.attribute = attribute;
    walker.out = &out;
    const_cast<pugi::xml_document&>(doc).traverse(walker);
}

// Fonts of symbols (bullets, arrows, checkboxes) that a font table lists
// beside the text's: no line breaks by them.
bool symbol_font(const std::string& family)
{
    static const char* const symbols[] = {"symbol", "wingdings", "wingdings2", "wingdings3", "webdings", "marlett", "mtextra",
                                          "segoeuisymbol", "segoeuiemoji", "opensymbol"};
    const std::string key = folded(family);
    return std::any_of(std::begin(symbols), std::end(symbols), [&](const char* s) { return key == s; });
}

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

}  // namespace

const std::vector<FontTwin>& font_twins()
{
    // Each twin was drawn to its family's widths: Carlito and Caladea to
    // Calibri's and Cambria's, Liberation to Arial's, Times New Roman's and
    // Courier New's, and the URW fonts (the free PostScript fonts) to the
    // fonts Monotype's clones for Office were drawn to match: Book Antiqua
    // and Palatino Linotype Palatino's (P052), Century Gothic ITC Avant
    // Garde's (URW Gothic), Bookman Old Style ITC Bookman's (URW Bookman),
    // Century Schoolbook New Century Schoolbook's (C059), Arial Narrow
    // Helvetica Narrow's (Nimbus Sans Narrow).
    static const std::vector<FontTwin> twins = {
        {"Calibri", "Carlito"},
        {"Cambria", "Caladea"},
        {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Arial Narrow", "Nimbus Sans Narrow"},
        {"Book Antiqua", "P052"},
        {"Palatino Linotype", "P052"},
        {"Century Gothic", "URW Gothic"},
        {"Bookman Old Style", "URW Bookman"},
        {"Century Schoolbook", "C059"},
        {"Helvetica", "Nimbus Sans"},
        {"Times", "Nimbus Roman"},
        {"Courier", "Nimbus Mono PS"},
    };
    return twins;
}

std::string system_font_config()
{
    FcChar8* file = FcConfigFilename(nullptr);
    std::string path = file ? reinterpret_cast<const char*>(file) : "/etc/fonts/fonts.conf";
    FcStrFree(file);
    return path;
}

std::string twin_font_config(const std::string& system_config)
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
                       "  <include ignore_missing=\"yes\">" + xml_text(system_config) + "</include>\n";
    for (const FontTwin& twin : font_twins())
        text += std::string("  <alias binding=\"same\"><family>") + twin.family + "</family><accept><family>" + twin.twin +
                "</family></accept></alias>\n";
    return text + "</fontconfig>\n";
}

std::vector<std::string> document_fonts(const std::string& office_file)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(office_file.c_str(), ZIP_RDONLY, &error));
    if (!zip)
        return {};
    std::vector<std::string> names;
    for (const auto& doc : parts(zip.get(), "word/fontTable"))
        collect(doc, "font", "name", names);
    for (const auto& doc : parts(zip.get(), "xl/styles"))
        for (pugi::xml_node font : doc.child("styleSheet").child("fonts").children("font"))
            if (const char* name = font.child("name").attribute("val").value(); *name)
                names.push_back(name);
    for (const char* theme : {"word/theme/", "xl/theme/", "ppt/theme/"})
        for (const auto& doc : parts(zip.get(), theme))
            collect(doc, "latin", "typeface", names);
    // Theme references (+mj-lt), empty names and symbol fonts are no text's family; each family once.
    std::vector<std::string> unique;
    for (const std::string& name : names) {
        if (name.starts_with('+') || folded(name).empty() || symbol_font(name))
            continue;
        if (std::none_of(unique.begin(), unique.end(), [&](const std::string& kept) { return folded(kept) == folded(name); }))
            unique.push_back(name);
    }
    return unique;
}

std::vector<OtherWidthFont> fonts_drawn_otherwise(const std::vector<std::string>& families, const std::string& config,
                                                  const std::vector<std::string>& embedded)
{
    std::vector<OtherWidthFont> found;
    if (families.empty())
        return found;
    std::unique_ptr<FcConfig, ConfigDeleter> fc(FcConfigCreate());
    if (!fc || !FcConfigParseAndLoad(fc.get(), reinterpret_cast<const FcChar8*>(config.c_str()), FcTrue) ||
        !FcConfigBuildFonts(fc.get()))
        return found;
    std::vector<std::string> shown;
    for (const std::string& name : embedded) {
        std::string_view base = name;
        if (const auto plus = base.find('+'); plus == 6)
            base.remove_prefix(7);  // a subset's tag
        shown.push_back(folded(base));
    }
    for (const std::string& family : families) {
        const bool twinned = std::any_of(font_twins().begin(), font_twins().end(),
                                         [&](const FontTwin& twin) { return folded(twin.family) == folded(family); });
        if (twinned)
            continue;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcConfigSubstitute(fc.get(), pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(fc.get(), pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* drawn = nullptr;
        std::string drawn_with;
        if (match && FcPatternGetString(match, FC_FAMILY, 0, &drawn) == FcResultMatch)
            drawn_with = reinterpret_cast<const char*>(drawn);
        if (match)
            FcPatternDestroy(match);
        const std::string key = folded(drawn_with);
        if (key.empty() || key == folded(family))
            continue;  // installed: drawn with itself
        if (std::any_of(shown.begin(), shown.end(), [&](const std::string& font) { return font.starts_with(key); }))
            found.push_back({family, drawn_with});
    }
    return found;
}

}  // namespace tramonel
