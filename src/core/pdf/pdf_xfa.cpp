#include "pdf_xfa.h"

#include "content_loss.h"
#include "pdf_reread.h"
#include "tramonel_error.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

namespace tramonel {

namespace {

std::string_view local_name(const pugi::xml_node& node)
{
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The stream objects of the XFA packets: the packet named "template" in an
// array of named packets, or the single stream that holds the whole XDP
// (`named`: the template's by its name), and every other packet, where a
// template may stand too (readers join the packets and read the XDP whole).
struct Packet {
    int num;
    bool named;
};
std::vector<Packet> xfa_packets(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* xfa = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/XFA");
    std::vector<Packet> packets;
    auto listed = [&](int num) {
        return std::any_of(packets.begin(), packets.end(), [num](const Packet& p) { return p.num == num; });
    };
    if (pdf_is_array(ctx, xfa)) {
        for (int i = 0, n = pdf_array_len(ctx, xfa); i + 1 < n; i += 2) {
            pdf_obj* name = pdf_array_get(ctx, xfa, i);
            pdf_obj* packet = pdf_array_get(ctx, xfa, i + 1);
            if (!pdf_is_indirect(ctx, packet) || listed(pdf_to_num(ctx, packet)))
                continue;  // a packet listed twice is one packet
            const bool named = pdf_is_string(ctx, name) &&
                               std::string_view(pdf_to_str_buf(ctx, name), pdf_to_str_len(ctx, name)) == "template";
            packets.push_back({pdf_to_num(ctx, packet), named});
        }
    } else if (pdf_is_indirect(ctx, xfa)) {
        packets.push_back({pdf_to_num(ctx, xfa), true});
    }
    return packets;
}

// Whether `text` holds a start tag whose local name is "template".
bool has_template_tag(std::string_view text)
{
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && text[end] != ' ' && text[end] != '>' && text[end] != '/' && text[end] != '\n' &&
               text[end] != '\r' && text[end] != '\t')
            ++end;
        std::string_view name = text.substr(at + 1, end - at - 1);
        if (const size_t colon = name.find(':'); colon != std::string_view::npos)
            name.remove_prefix(colon + 1);
        if (name == "template")
            return true;
    }
    return false;
}

bool inside(const pugi::xml_node& node, std::string_view ancestor)
{
    for (pugi::xml_node up = node.parent(); up; up = up.parent())
        if (local_name(up) == ancestor)
            return true;
    return false;
}

// All the text of a script element (its character data and CDATA).
std::string script_text(const pugi::xml_node& script)
{
    std::string text;
    for (pugi::xml_node child = script.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

// A change to the packet's text: `length` bytes at `at` become `text`.
struct TextEdit {
    size_t at;
    size_t length;
    std::string text;
};

bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The places of the values of attribute `name` in the start tag at `start`
// (its '<') of `xml`, each (offset, length), and where a new attribute
// would go (after the others).
struct AttributeValues {
    std::vector<std::pair<size_t, size_t>> values;
    size_t end = 0;
};

AttributeValues attribute_values(std::string_view xml, size_t start, std::string_view name)
{
    AttributeValues found;
    size_t i = start + 1;
    while (i < xml.size() && !is_xml_space(xml[i]) && xml[i] != '/' && xml[i] != '>')
        ++i;
    while (i < xml.size()) {
        while (i < xml.size() && is_xml_space(xml[i]))
            ++i;
        if (i >= xml.size() || xml[i] == '/' || xml[i] == '>')
            break;
        const size_t name_start = i;
        while (i < xml.size() && !is_xml_space(xml[i]) && xml[i] != '=')
            ++i;
        const std::string_view attribute = xml.substr(name_start, i - name_start);
        while (i < xml.size() && (is_xml_space(xml[i]) || xml[i] == '='))
            ++i;
        if (i >= xml.size())
            break;
        const char quote = xml[i];
        const size_t value_start = i + 1;
        const size_t value_end = xml.find(quote, value_start);
        if (value_end == std::string_view::npos)
            break;
        if (attribute == name)
            found.values.emplace_back(value_start, value_end - value_start);
        i = value_end + 1;
    }
    found.end = i;
    return found;
}

// Sets attribute `name` of the start tag at `start` to `value` wherever the
// tag writes it (an attribute written twice is read by some readers from
// its first place, by others from its last), else adds it after the
// others, unless every value it has is one of `kept`. Nothing else of the
// tag changes.
void set_attribute(std::vector<TextEdit>& edits, std::string_view xml, size_t start, std::string_view name, std::string_view value,
                   std::initializer_list<std::string_view> kept)
{
    const AttributeValues found = attribute_values(xml, start, name);
    const bool all_kept = !found.values.empty() && std::all_of(found.values.begin(), found.values.end(), [&](const auto& place) {
        return std::find(kept.begin(), kept.end(), xml.substr(place.first, place.second)) != kept.end();
    });
    if (all_kept)
        return;
    for (const auto& [at, length] : found.values)
        edits.push_back({at, length, std::string(value)});
    if (found.values.empty())
        edits.push_back({found.end, 0, " " + std::string(name) + "=\"" + std::string(value) + "\""});
}

// Turns `text` from UTF-16 (either byte order, told by its byte order mark)
// into UTF-8; false, and `text` untouched, when it does not start with one.
bool utf16_to_utf8(std::string& text)
{
    if (text.size() < 2)
        return false;
    const auto b0 = static_cast<unsigned char>(text[0]), b1 = static_cast<unsigned char>(text[1]);
    const bool big = b0 == 0xFE && b1 == 0xFF, little = b0 == 0xFF && b1 == 0xFE;
    if (!big && !little)
        return false;
    auto unit = [&](size_t i) {
        const auto hi = static_cast<unsigned char>(text[i + (big ? 0 : 1)]), lo = static_cast<unsigned char>(text[i + (big ? 1 : 0)]);
        return static_cast<uint32_t>(hi << 8 | lo);
    };
    std::string utf8;
    utf8.reserve(text.size() / 2);
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // half a pair
        }
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | c >> 12);
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | c >> 18);
            utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    text = std::move(utf8);
    return true;
}

// The XML declaration of `text`, if it names an encoding, made to name UTF-8.
void declare_utf8(std::vector<TextEdit>& edits, std::string_view text)
{
    if (text.substr(0, 5) != "<?xml")
        return;
    const size_t close = text.find("?>");
    for (const auto& [at, length] : attribute_values(text.substr(0, close), 0, "encoding").values)
        edits.push_back({at, length, "UTF-8"});
}

struct Edit {
    int fields = 0;
    int scripts = 0;
    std::vector<TextEdit> changes;
};

// What locking the template(s) of `xml` (parsed from `text`: an XFA
// template packet, or a whole XDP document) changes in the text.
Edit lock_template_xml(const pugi::xml_document& xml, std::string_view text)
{
    struct Walker : pugi::xml_tree_walker {
        Edit edit;
        std::string_view text;
        explicit Walker(std::string_view t) : text(t) {}
        // The start tag of `node` in the text: its name begins one byte after the '<'.
        size_t tag_of(const pugi::xml_node& node) const { return static_cast<size_t>(node.offset_debug()) - 1; }
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() != pugi::node_element || node.offset_debug() <= 0)
                return true;
            const std::string_view name = local_name(node);
            if (name == "field" || name == "exclGroup") {
                // Prototypes are not fields of the form, only what fields are made from.
                if (name == "field" && !inside(node, "proto"))
                    ++edit.fields;
                set_attribute(edit.changes, text, tag_of(node), "access", "readOnly", {"readOnly", "protected", "nonInteractive"});
            } else if (name == "script") {
                // No script runs in the reader: one may open a field again
                // however its code spells it.
                const size_t before = edit.changes.size();
                set_attribute(edit.changes, text, tag_of(node), "runAt", "server", {"server"});
                edit.scripts += edit.changes.size() > before && !script_text(node).empty();
            }
            return true;
        }
    } walker(text);
    // The template as the packet's element, or among the children of its
    // elements (the whole XDP); a packet may hold several elements.
    for (pugi::xml_node top : xml.children()) {
        if (top.type() != pugi::node_element)
            continue;
        if (local_name(top) == "template") {
            top.traverse(walker);
            continue;
        }
        for (pugi::xml_node child : top.children())
            if (local_name(child) == "template")
                child.traverse(walker);
    }
    return walker.edit;
}

}  // namespace

XfaLock lock_xfa_template(const mu::Document& doc, const std::string& input)
{
    XfaLock locked_template;
    for (const auto& [num, named] : xfa_packets(doc.get())) {
        // The template is written again: it must be one MuPDF can write back.
        mu::settle_or_refuse(doc, num);
        std::string text;
        try {
            mu::Buffer data = mu::decoded_stream(doc, num);
            unsigned char* bytes = nullptr;
            const size_t size = fz_buffer_storage(mu::context(), data.get(), &bytes);
            text.assign(reinterpret_cast<const char*>(bytes), size);
        } catch (const mu::Failure&) {
            throw Error(Error::Kind::XfaDamaged, input, Detail::XfaTemplateCompressed);
        }
        // A template in UTF-16 (with its byte order mark) is read as UTF-8,
        // and written back so, its declaration saying so.
        const bool wide = utf16_to_utf8(text);
        // Another packet matters only where a template stands in it; then it
        // must hold the template whole, for its fields to be found.
        if (!named && !has_template_tag(text))
            continue;
        pugi::xml_document xml;
        constexpr unsigned options = pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                                     pugi::parse_ws_pcdata | pugi::parse_escapes;
        if (!xml.load_buffer(text.data(), text.size(), options | (named ? 0u : pugi::parse_fragment), pugi::encoding_utf8) ||
            !xml.document_element())
            throw Error(Error::Kind::XfaDamaged, input, named ? Detail::XfaTemplateNotXml : Detail::XfaTemplateSplit);
        Edit edit = lock_template_xml(xml, text);
        locked_template.fields += edit.fields;
        locked_template.scripts_stopped += edit.scripts;
        if (wide)
            declare_utf8(edit.changes, text);
        if (edit.changes.empty())
            continue;
        // The text copied once with the changes in place: every other byte stays as it was.
        std::vector<TextEdit> changes = edit.changes;
        std::sort(changes.begin(), changes.end(), [](const TextEdit& a, const TextEdit& b) { return a.at < b.at; });
        std::string locked;
        locked.reserve(text.size() + 32 * changes.size());
        size_t copied = 0;
        for (const TextEdit& change : changes) {
            locked.append(text, copied, change.at - copied);
            locked += change.text;
            copied = change.at + change.length;
        }
        locked.append(text, copied);
        mu::replace_stream(doc, num, locked);
    }
    return locked_template;
}

}  // namespace tramonel
