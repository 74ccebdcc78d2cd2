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

// The stream objects that hold the template: the stream named "template" in
// an array of named packets, or the single stream that holds the whole XDP.
std::vector<int> template_streams(pdf_document* doc)
{
    fz_context* ctx = mu::context();
    pdf_obj* xfa = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/XFA");
    std::vector<int> streams;
    if (pdf_is_array(ctx, xfa)) {
        for (int i = 0, n = pdf_array_len(ctx, xfa); i + 1 < n; i += 2) {
            pdf_obj* name = pdf_array_get(ctx, xfa, i);
            pdf_obj* packet = pdf_array_get(ctx, xfa, i + 1);
            if (pdf_is_string(ctx, name) && std::string_view(pdf_to_str_buf(ctx, name), pdf_to_str_len(ctx, name)) == "template" &&
                pdf_is_indirect(ctx, packet) && std::find(streams.begin(), streams.end(), pdf_to_num(ctx, packet)) == streams.end())
                streams.push_back(pdf_to_num(ctx, packet));  // a packet listed twice is one template
        }
    } else if (pdf_is_indirect(ctx, xfa)) {
        streams.push_back(pdf_to_num(ctx, xfa));
    }
    return streams;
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

// Sets attribute `name` of the start tag at `start` (its '<') of `xml` to
// `value`: its value replaced where the tag has the attribute, else the
// attribute added after the others. Nothing else of the tag changes.
TextEdit set_attribute(std::string_view xml, size_t start, std::string_view name, std::string_view value)
{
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
            return {value_start, value_end - value_start, std::string(value)};
        i = value_end + 1;
    }
    return {i, 0, " " + std::string(name) + "=\"" + std::string(value) + "\""};
}

struct Edit {
    int fields = 0;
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
                const std::string_view access = node.attribute("access").value();
                if (access != "readOnly" && access != "protected" && access != "nonInteractive")
                    edit.changes.push_back(set_attribute(text, tag_of(node), "access", "readOnly"));
            } else if (name == "script" && script_text(node).find("access") != std::string::npos &&
                       std::string_view(node.attribute("runAt").value()) != "server") {
                // A script that may open a field again runs on a server only, never in the reader.
                edit.changes.push_back(set_attribute(text, tag_of(node), "runAt", "server"));
            }
            return true;
        }
    } walker(text);
    pugi::xml_node root = xml.document_element();
    if (local_name(root) == "template") {
        root.traverse(walker);
    } else {
        for (pugi::xml_node child : root.children())
            if (local_name(child) == "template")
                child.traverse(walker);
    }
    return walker.edit;
}

}  // namespace

int lock_xfa_template(const mu::Document& doc, const std::string& input)
{
    int fields = 0;
    for (const int num : template_streams(doc.get())) {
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
        pugi::xml_document xml;
        constexpr unsigned options = pugi::parse_declaration | pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                                     pugi::parse_ws_pcdata | pugi::parse_escapes;
        if (!xml.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8) || !xml.document_element())
            throw Error(Error::Kind::XfaDamaged, input, Detail::XfaTemplateNotXml);
        const Edit edit = lock_template_xml(xml, text);
        fields += edit.fields;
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
    return fields;
}

}  // namespace tramonel
