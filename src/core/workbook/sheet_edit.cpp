#include "sheet_edit.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace tramonel {

namespace {

// A worksheet's parts around its cell data are kept in memory, within this bound.
constexpr size_t max_sheet_edges = 256u << 20;

// SpreadsheetML's order of a worksheet's children.
constexpr std::array<std::string_view, 40> worksheet_order = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",
    "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
    "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst", ""};

int order_of(std::string_view local_name)
{
    const auto it = std::find(worksheet_order.begin(), worksheet_order.end(), local_name);
    return it == worksheet_order.end() ? -1 : static_cast<int>(it - worksheet_order.begin());
}

using xlsx::local_part;

// --- a tiny XML scanner for the parts around the cell data ------------------------

// Index just past the '>' that closes the tag starting at `start` ('<'),
// honouring quoted attribute values; npos when the text ends first.
size_t tag_end(std::string_view xml, size_t start)
{
    char quote = 0;
    for (size_t i = start + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string_view tag_name(std::string_view xml, size_t start)
{
    size_t end = start + 1;
    while (end < xml.size() && !std::strchr(" \t\r\n/>", xml[end]))
        ++end;
    return xml.substr(start + 1, end - start - 1);
}

// Where the markup at `pos` ('<') ends when it is not an element (a comment,
// a processing instruction, CDATA): the index after it. `pos` itself when an
// element or end tag starts there; npos when the text ends before the markup
// does. A document type or entity declaration is refused, never expanded.
size_t markup_end(std::string_view xml, size_t pos, const xlsx::Failures& fail)
{
    if (xlsx::declares_dtd(xml, pos))
        fail.damaged(Detail::SheetDtd);
    std::string_view end;
    if (xml.compare(pos, 4, "<!--") == 0)
        end = "-->";
    else if (xml.compare(pos, 2, "<?") == 0)
        end = "?>";
    else if (xml.compare(pos, 9, "<![CDATA[") == 0)
        end = "]]>";
    else
        return pos;
    const size_t at = xml.find(end, pos);
    return at == std::string_view::npos ? std::string_view::npos : at + end.size();
}

// markup_end() over a complete text: the text ending early is damage.
size_t skip_markup(std::string_view xml, size_t pos, const xlsx::Failures& fail)
{
    const size_t end = markup_end(xml, pos, fail);
    if (end == std::string_view::npos)
        fail.damaged(Detail::SheetXmlIncomplete);
    return end;
}

struct Element {
    size_t begin;
    size_t end;
    std::string_view local_name;
};

// The elements directly inside the current one, from `pos` up to the end tag
// that closes it (or the end of the text). `stop` is set to where that end
// tag starts.
std::vector<Element> child_elements(std::string_view xml, size_t pos, size_t& stop, const xlsx::Failures& fail)
{
    std::vector<Element> children;
    while (true) {
        pos = xml.find('<', pos);
        if (pos == std::string_view::npos) {
            stop = xml.size();
            return children;
        }
        const size_t after = skip_markup(xml, pos, fail);
        if (after != pos) {
            pos = after;
            continue;
        }
        if (xml.compare(pos, 2, "</") == 0) {
            stop = pos;
            return children;
        }
        // An element: find its end by counting nesting depth.
        const size_t begin = pos;
        const std::string_view name = tag_name(xml, begin);
        int depth = 0;
        while (true) {
            const size_t close = tag_end(xml, pos);
            if (close == std::string_view::npos)
                fail.damaged(Detail::SheetXmlIncomplete);
            const bool end_tag = xml[pos + 1] == '/';
            const bool self_closing = xml[close - 2] == '/';
            depth += end_tag ? -1 : (self_closing ? 0 : 1);
            pos = close;
            if (depth == 0)
                break;
            do {
                pos = xml.find('<', pos);
                if (pos == std::string_view::npos)
                    fail.damaged(Detail::SheetXmlIncomplete);
                const size_t skipped = skip_markup(xml, pos, fail);
                if (skipped == pos)
                    break;
                pos = skipped;
            } while (true);
        }
        children.push_back({begin, pos, local_part(name)});
    }
}

// Parses one element's text, lets `edit` change it, and prints it back.
template <typename Edit>
std::string edited_element(std::string_view text, const xlsx::Failures& fail, Edit edit)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype))
        fail.damaged(Detail::SheetXmlWrong);
    edit(doc.document_element());
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } sink;
    doc.document_element().print(sink, "", pugi::format_raw | pugi::format_no_declaration);
    return sink.out;
}

void set(pugi::xml_node node, const char* name, const char* value)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr)
        attr = node.append_attribute(name);
    attr.set_value(value);
}

void set_margins(pugi::xml_node margins)
{
    set(margins, "left", "0.25");
    set(margins, "right", "0.25");
    set(margins, "top", "0.5");
    set(margins, "bottom", "0.5");
    for (const char* edge : {"header", "footer"})
        if (!margins.attribute(edge))
            set(margins, edge, "0.3");
}

void set_page_setup(pugi::xml_node setup)
{
    set(setup, "orientation", "landscape");
    set(setup, "fitToWidth", "1");
    set(setup, "fitToHeight", "0");
}

// --- one worksheet part, streamed -----------------------------------------------

// Rewrites a worksheet part as it streams through: the text before the cell
// data (sheetData) and after it is held and edited; the cell data itself goes
// straight through, byte for byte.
class SheetRewriter : public xlsx::PartRewrite {
public:
    SheetRewriter(const xlsx::Failures& fail, int new_paper) : fail_(fail), new_paper_(new_paper) {}

    void feed(std::string_view data, std::string& out) override
    {
        out_ = &out;
        if (state_ == State::Head) {
            held_.append(data);
            if (held_.size() > max_sheet_edges)
                fail_.damaged(Detail::SheetTooLargeOrDamaged);
            try_leave_head();
        } else if (state_ == State::Cells) {
            pass_cells(data);
        } else {
            held_.append(data);
            if (held_.size() > max_sheet_edges)
                fail_.damaged(Detail::SheetTooLargeOrDamaged);
        }
    }

    void finish(std::string& out) override
    {
        out_ = &out;
        if (state_ != State::Tail)
            fail_.damaged(Detail::SheetWithoutCells);
        emit(edit_tail(held_));
    }

private:
    enum class State { Head, Cells, Tail };

    void emit(std::string_view text) { out_->append(text); }

    void try_leave_head()
    {
        std::string_view xml = held_;
        if (root_end_ == 0 && !find_root(xml))
            return;
        const std::string open = "<" + prefix_ + "sheetData";
        // Comments, processing instructions and CDATA are passed over: what
        // they hold is no element.
        for (size_t pos = xml.find('<', search_from_); pos != std::string_view::npos; pos = xml.find('<', pos + 1)) {
            const size_t after = markup_end(xml, pos, fail_);
            if (after == std::string_view::npos) {
                search_from_ = pos;  // wait for the markup's end
                return;
            }
            if (after != pos) {
                pos = after - 1;
                continue;
            }
            if (pos + open.size() >= xml.size()) {
                search_from_ = pos;  // wait for the next character
                return;
            }
            if (xml.compare(pos, open.size(), open) != 0 || !std::strchr(" \t\r\n/>", xml[pos + open.size()])) {
                if (local_part(tag_name(xml, pos)) == "sheetData" && declares_root_namespace(xml, tag_name(xml, pos)))
                    fail_.damaged(Detail::SheetSecondPrefix);
                continue;
            }
            const size_t open_end = tag_end(xml, pos);
            if (open_end == std::string_view::npos) {
                search_from_ = pos;
                return;
            }
            emit(edit_head(xml.substr(0, pos)));
            if (xml[open_end - 2] == '/') {  // <sheetData/>
                emit(xml.substr(pos, open_end - pos));
                held_.erase(0, open_end);
                state_ = State::Tail;
            } else {
                emit(xml.substr(pos, open_end - pos));
                std::string rest = held_.substr(open_end);
                held_.clear();
                state_ = State::Cells;
                close_ = "</" + prefix_ + "sheetData";
                pass_cells(rest);
            }
            return;
        }
        search_from_ = xml.size();
    }

    // Whether the prefix of `qname` is declared on the worksheet's start tag
    // for the namespace the worksheet itself is in.
    bool declares_root_namespace(std::string_view xml, std::string_view qname) const
    {
        const std::string_view root = xml.substr(0, root_end_);
        auto uri_of = [&root](std::string_view prefix) {
            const std::string attribute = prefix.empty() ? "xmlns=" : "xmlns:" + std::string(prefix) + "=";
            for (size_t at = root.find(attribute); at != std::string_view::npos; at = root.find(attribute, at + 1)) {
                if (at == 0 || !std::strchr(" \t\r\n", root[at - 1]) || at + attribute.size() >= root.size())
                    continue;
                const char quote = root[at + attribute.size()];
                const size_t start = at + attribute.size() + 1;
                const size_t end = root.find(quote, start);
                return end == std::string_view::npos ? std::string_view() : root.substr(start, end - start);
            }
            return std::string_view();
        };
        const std::string_view prefix = qname.substr(0, qname.size() - local_part(qname).size());
        const std::string_view own = uri_of(prefix_.empty() ? std::string_view() : std::string_view(prefix_).substr(0, prefix_.size() - 1));
        return !own.empty() && !prefix.empty() && uri_of(prefix.substr(0, prefix.size() - 1)) == own;
    }

    // Finds the worksheet's start tag and its namespace prefix.
    bool find_root(std::string_view xml)
    {
        // Excel writes UTF-8; a part in UTF-16 (a byte-order mark, or a
        // zero byte in its first characters) is none we can edit as text.
        if (xml.starts_with("\xFF\xFE") || xml.starts_with("\xFE\xFF") || xml.substr(0, 4).find('\0') != std::string_view::npos)
            fail_.damaged(Detail::SheetUtf16);
        size_t pos = 0;
        while ((pos = xml.find('<', pos)) != std::string_view::npos) {
            const size_t after = markup_end(xml, pos, fail_);
            if (after == std::string_view::npos)
                return false;
            if (after != pos) {
                pos = after;
                continue;
            }
            const size_t end = tag_end(xml, pos);
            if (end == std::string_view::npos)
                return false;
            const std::string_view name = tag_name(xml, pos);
            if (local_part(name) != "worksheet")
                fail_.damaged(Detail::SheetNotWorksheet);
            prefix_ = std::string(name.substr(0, name.size() - local_part(name).size()));
            root_end_ = end;
            search_from_ = end;
            return true;
        }
        return false;
    }

    // Passes the cell data through up to its end tag. Comments, processing
    // instructions and CDATA inside it are passed over whole: an end tag
    // written inside them ends nothing. Bytes that may begin the end tag or
    // a marker are kept back until the next chunk tells.
    void pass_cells(std::string_view data)
    {
        carry_.append(data);
        const std::string_view text = carry_;
        size_t at = 0;
        size_t keep = text.size();  // bytes from here on are held for the next chunk
        while (true) {
            if (!markup_close_.empty()) {
                const size_t found = text.find(markup_close_, at);
                if (found == std::string_view::npos) {
                    keep = std::max(at, text.size() - std::min(text.size(), markup_close_.size() - 1));
                    break;
                }
                at = found + markup_close_.size();
                markup_close_ = {};
                continue;
            }
            const size_t lt = text.find('<', at);
            if (lt == std::string_view::npos)
                break;
            const std::string_view rest = text.substr(lt);
            auto may_begin = [&rest](std::string_view marker) { return rest.size() < marker.size() && marker.starts_with(rest); };
            if (may_begin("<!--") || may_begin("<![CDATA[") || may_begin("<?")) {
                keep = lt;  // too little yet to tell
                break;
            }
            if (rest.starts_with("<!--")) {
                markup_close_ = "-->";
                at = lt + 4;
            } else if (rest.starts_with("<![CDATA[")) {
                markup_close_ = "]]>";
                at = lt + 9;
            } else if (rest.starts_with("<?")) {
                markup_close_ = "?>";
                at = lt + 2;
            } else if (const size_t end = end_tag_length(rest); end == std::string_view::npos) {
                keep = lt;  // too little yet to tell
                break;
            } else if (end > 0) {
                emit(text.substr(0, lt + end));
                held_ = std::string(text.substr(lt + end));
                carry_.clear();
                state_ = State::Tail;
                return;
            } else {
                at = lt + 1;
            }
        }
        emit(text.substr(0, keep));
        carry_.erase(0, keep);
    }

    // The length of the cell data's end tag ("</sheetData", optional white
    // space, ">") at the start of `text`; 0 when something else starts
    // there; npos when `text` ends before that can be told.
    size_t end_tag_length(std::string_view text) const
    {
        if (text.size() <= close_.size())
            return std::string_view(close_).starts_with(text) ? std::string_view::npos : 0;
        if (!text.starts_with(close_))
            return 0;
        size_t i = close_.size();
        while (i < text.size() && std::strchr(" \t\r\n", text[i]))
            ++i;
        if (i == text.size())
            return std::string_view::npos;
        return text[i] == '>' ? i + 1 : 0;
    }

    std::string edit_head(std::string_view head) const
    {
        size_t stop = 0;
        const auto children = child_elements(head, root_end_, stop, fail_);
        std::string out(head);
        for (const auto& child : children) {
            if (child.local_name != "sheetPr")
                continue;
            const std::string page_setup_pr = prefix_ + "pageSetUpPr";
            const std::string replacement =
                edited_element(head.substr(child.begin, child.end - child.begin), fail_, [&](pugi::xml_node pr) {
                    pugi::xml_node node = pr.child(page_setup_pr.c_str());
                    if (!node)
                        node = pr.append_child(page_setup_pr.c_str());  // the last of sheetPr's children
                    set(node, "fitToPage", "1");
                });
            out.replace(child.begin, child.end - child.begin, replacement);
            return out;
        }
        // No sheetPr: it is the worksheet's first child.
        out.insert(root_end_, "<" + prefix_ + "sheetPr><" + prefix_ + "pageSetUpPr fitToPage=\"1\"/></" + prefix_ + "sheetPr>");
        return out;
    }

    std::string edit_tail(std::string_view tail) const
    {
        size_t stop = 0;
        const auto children = child_elements(tail, 0, stop, fail_);
        if (stop == tail.size())
            fail_.damaged(Detail::SheetXmlIncomplete);
        const int margins_order = order_of("pageMargins");
        const int setup_order = order_of("pageSetup");

        std::string out;
        size_t copied = 0;
        bool margins_done = false;
        bool setup_done = false;
        auto copy_to = [&](size_t pos) {
            out.append(tail.substr(copied, pos - copied));
            copied = pos;
        };
        auto insert_missing = [&](int before_order) {
            if (!margins_done && margins_order < before_order) {
                out += edited_element("<" + prefix_ + "pageMargins/>", fail_, set_margins);
                margins_done = true;
            }
            if (!setup_done && setup_order < before_order) {
                out += edited_element("<" + prefix_ + "pageSetup/>", fail_, [&](pugi::xml_node setup) {
                    // A page set-up the sheet did not have keeps the paper it printed on.
                    if (new_paper_ > 0)
                        set(setup, "paperSize", std::to_string(new_paper_).c_str());
                    set_page_setup(setup);
                });
                setup_done = true;
            }
        };
        for (const auto& child : children) {
            const int order = order_of(child.local_name);
            copy_to(child.begin);
            if (order >= 0)
                insert_missing(order);
            const std::string_view text = tail.substr(child.begin, child.end - child.begin);
            if (child.local_name == "pageMargins" && !margins_done) {
                out += edited_element(text, fail_, set_margins);
                margins_done = true;
                copied = child.end;
            } else if (child.local_name == "pageSetup" && !setup_done) {
                out += edited_element(text, fail_, set_page_setup);
                setup_done = true;
                copied = child.end;
            }
        }
        copy_to(stop);
        insert_missing(static_cast<int>(worksheet_order.size()));
        out.append(tail.substr(stop));
        return out;
    }

    const xlsx::Failures& fail_;
    int new_paper_;
    std::string* out_ = nullptr;
    State state_ = State::Head;
    std::string held_;
    std::string carry_;
    std::string prefix_;
    std::string close_;             // the cell data's end tag, without its '>'
    std::string_view markup_close_;  // inside a comment, PI or CDATA: what ends it
    size_t root_end_ = 0;
    size_t search_from_ = 0;
};

}  // namespace

std::unique_ptr<xlsx::PartRewrite> landscape_one_page_wide(const xlsx::Failures& fail, int new_paper)
{
    return std::make_unique<SheetRewriter>(fail, new_paper);
}

}  // namespace tramonel
