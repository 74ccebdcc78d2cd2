/*
 * Rewrites an .xlsx so that its worksheets print in landscape, one page wide and as many pages
 * tall as needed. The workbook's relationships tell which zip entries are worksheets. Other
 * entries are copied still compressed, while a worksheet is inflated, passed through
 * SheetRewriter, deflated again and written by ZipWriter, chunk by chunk. ZipWriter and the chain
 * share one AtomicFile, whose commit is the last step, so an exception on the way skips it.
 * Problems surface as Error, mostly through one Failures object that must outlive the objects
 * holding a reference to it.
 */
#include "sheet_layout.h"

#include "safe_write.h"
#include "tramonel_error.h"

#include <pugixml.hpp>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tramonel {

namespace {

// Bounds against hostile packages: small XML parts are read whole, a
// worksheet's parts around its cell data are kept in memory, and no part may
// inflate past what any real workbook needs.
constexpr uint64_t max_small_part = 64ull << 20;
// Applies separately to the text before the cell data and to the text after it, the parts
// SheetRewriter holds in memory. The cells between them are not counted.
constexpr uint64_t max_sheet_edges = 256ull << 20;
// Counts bytes as they are read, so a false size in the zip directory does not get round it.
// ZipWriter adds its own 32-bit check when it ends a worksheet.
constexpr uint64_t max_part_size = 4ull << 30;
// The fastest zlib level: worksheets can be large, and the other entries are not recompressed at
// all.
constexpr int deflate_level = 1;

// SpreadsheetML's order of a worksheet's children.
constexpr std::array<std::string_view, 40> worksheet_order = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks",
    "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties",
    "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
    "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst", ""};

// Position in the schema order, or -1 for a name outside it. pageMargins gives 20, pageSetup 21
// and drawing 29, so a smaller number must come earlier in the sheet.
int order_of(std::string_view local_name)
{
    const auto it = std::find(worksheet_order.begin(), worksheet_order.end(), local_name);
    return it == worksheet_order.end() ? -1 : static_cast<int>(it - worksheet_order.begin());
}

// Drops a namespace prefix: "x:sheetPr" gives "sheetPr", and a name without a colon comes back
// whole. The result is a view into the argument's text.
std::string_view local_part(std::string_view qname)
{
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// --- failures -----------------------------------------------------------------

class Failures {
public:
    explicit Failures(const std::string& path) : path_(path) {}

    // Being noreturn, it lets callers use a value straight after a failed check, such as an
    // optional that was just tested for being empty.
    [[noreturn]] void damaged(const std::string& why) const
    {
        throw Error(quoted(path_) + " no es un libro de Excel válido: " + why + ".");
    }
    [[noreturn]] void io(const std::string& what, int err) const
    {
        throw Error("No se pudo " + what + " " + quoted(path_) + ": " + describe_errno(err) + ".");
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// --- a tiny XML scanner for the parts around the cell data ------------------------

// Index just past the '>' that closes the tag starting at `start` ('<'),
// honouring quoted attribute values; npos when the text ends first.
size_t tag_end(std::string_view xml, size_t start)
{
    // Holds the quote character that opened the current value, or 0 outside one. Only the same
    // character closes it, so an apostrophe inside double quotes is plain text.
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

// For an end tag the result is empty, since the slash right after '<' already stops the scan.
std::string_view tag_name(std::string_view xml, size_t start)
{
    size_t end = start + 1;
    while (end < xml.size() && !std::strchr(" \t\r\n/>", xml[end]))
        ++end;
    return xml.substr(start + 1, end - start - 1);
}

// Skips what is not an element (comments, processing instructions, CDATA).
// Returns the index after it, or `pos` when `pos` starts an element or end tag.
size_t skip_markup(std::string_view xml, size_t pos, const Failures& fail)
{
    auto skip_to = [&](std::string_view end) {
        const size_t at = xml.find(end, pos);
        if (at == std::string_view::npos)
            fail.damaged("una hoja tiene XML incompleto");
        return at + end.size();
    };
    // The comment and CDATA tests must come before the bare "<!" test, which would otherwise
    // reject both as a DTD. Near the end of the text compare sees fewer characters and simply does
    // not match.
    if (xml.compare(pos, 4, "<!--") == 0)
        return skip_to("-->");
    if (xml.compare(pos, 2, "<?") == 0)
        return skip_to("?>");
    if (xml.compare(pos, 9, "<![CDATA[") == 0)
        return skip_to("]]>");
    if (xml.compare(pos, 2, "<!") == 0)
        fail.damaged("una hoja contiene una declaración DTD, que no se admite");
    return pos;
}

// A half-open range of offsets into the scanned text, from the '<' of the start tag to just past
// the end tag. local_name is a view into that same text and must not outlive it.
struct Element {
    size_t begin;
    size_t end;
    std::string_view local_name;
};

// The elements directly inside the current one, from `pos` up to the end tag
// that closes it (or the end of the text). `stop` is set to where that end
// tag starts.
std::vector<Element> child_elements(std::string_view xml, size_t pos, size_t& stop, const Failures& fail)
{
    std::vector<Element> children;
    while (true) {
        pos = xml.find('<', pos);
        if (pos == std::string_view::npos) {
            // The normal ending for the head of a sheet, where the worksheet element is still
            // open. edit_tail treats the same result as damage.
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
        // A start tag adds 1, an end tag takes 1 away and a self-closing tag leaves it alone. For
        // <a><b/></a> it goes 1, 1, 0 and the element ends there. A lone <a/> stays at 0 and ends
        // at once.
        int depth = 0;
        while (true) {
            const size_t close = tag_end(xml, pos);
            if (close == std::string_view::npos)
                fail.damaged("una hoja tiene XML incompleto");
            const bool end_tag = xml[pos + 1] == '/';
            // close is one past '>', so close - 2 is the character before it.
            const bool self_closing = xml[close - 2] == '/';
            depth += end_tag ? -1 : (self_closing ? 0 : 1);
            pos = close;
            if (depth == 0)
                break;
            // Moves on to the next real tag. Comments and CDATA are jumped whole, because a '<'
            // inside them must not change the depth.
            do {
                pos = xml.find('<', pos);
                if (pos == std::string_view::npos)
                    fail.damaged("una hoja tiene XML incompleto");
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
std::string edited_element(std::string_view text, const Failures& fail, Edit edit)
{
    pugi::xml_document doc;
    // The fragment has no namespace declarations of its own. That is fine here because pugixml
    // does not resolve prefixes and takes "x:pageSetup" as a plain name.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype))
        fail.damaged("una hoja tiene XML incorrecto");
    edit(doc.document_element());
    struct Sink : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } sink;
    // Raw format adds no indentation or line breaks, and only the element is printed, since the
    // result is spliced into the middle of an existing part.
    doc.document_element().print(sink, "", pugi::format_raw | pugi::format_no_declaration);
    return sink.out;
}

// Overwrites the attribute or appends it. The node's other attributes, such as a paper size, stay
// as they were.
void set(pugi::xml_node node, const char* name, const char* value)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr)
        attr = node.append_attribute(name);
    attr.set_value(value);
}

// Values are in inches. The four sides are always replaced, while header and footer distances
// already in the sheet are kept.
void set_margins(pugi::xml_node margins)
{
    set(margins, "left", "0.25");
    set(margins, "right", "0.25");
    set(margins, "top", "0.5");
    set(margins, "bottom", "0.5");
    // The schema requires all six attributes, so a pageMargins element created from nothing needs
    // these two as well.
    for (const char* edge : {"header", "footer"})
        if (!margins.attribute(edge))
            set(margins, edge, "0.3");
}

// A height of 0 means as many pages as the rows need. The two fit values take effect only with the
// fitToPage flag, which edit_head sets at the other end of the sheet.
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
class SheetRewriter {
public:
    using Emit = std::function<void(std::string_view)>;

    // Keeps a reference to fail, which must outlive the rewriter. emit receives views that are
    // good only during the call, so it has to use or copy the bytes at once.
    SheetRewriter(const Failures& fail, Emit emit) : fail_(fail), emit_(std::move(emit)) {}

    // Takes chunks cut at any byte. What happens to a chunk depends on the state at its start; one
    // chunk may carry the rewriter through several states, as when a small sheet arrives whole.
    void feed(std::string_view data)
    {
        if (state_ == State::Head) {
            held_.append(data);
            if (held_.size() > max_sheet_edges)
                fail_.damaged("una hoja es demasiado grande o está dañada");
            try_leave_head();
        } else if (state_ == State::Cells) {
            pass_cells(data);
        } else {
            held_.append(data);
            if (held_.size() > max_sheet_edges)
                fail_.damaged("una hoja es demasiado grande o está dañada");
        }
    }

    // Call once after the last chunk. Only here is the tail edited and emitted, because its
    // missing elements can be placed only once all of it is known. Any state but Tail means that
    // sheetData never opened or never closed.
    void finish()
    {
        if (state_ != State::Tail)
            fail_.damaged("una hoja no tiene datos de celdas (sheetData)");
        emit_(edit_tail(held_));
    }

private:
    // Moves forward only: Head to Cells to Tail, or straight from Head to Tail when sheetData is
    // self-closing.
    enum class State { Head, Cells, Tail };

    // Looks for the sheetData start tag in the held text. Until the tag is complete it returns
    // without emitting anything, and the next chunk tries again.
    void try_leave_head()
    {
        std::string_view xml = held_;
        // 0 stands for not found yet. A real value is never 0, as it is the index after a '>'.
        if (root_end_ == 0 && !find_root(xml))
            return;
        const std::string open = "<" + prefix_ + "sheetData";
        for (size_t pos = xml.find(open, search_from_); pos != std::string_view::npos; pos = xml.find(open, pos + 1)) {
            if (pos + open.size() >= xml.size())
                return;  // wait for the next character
            // The name must end here, otherwise a longer name that merely begins with sheetData
            // would match.
            if (!std::strchr(" \t\r\n/>", xml[pos + open.size()]))
                continue;
            const size_t open_end = tag_end(xml, pos);
            if (open_end == std::string_view::npos)
                return;
            // xml is a view of held_, so both emits must happen before held_ is cut or cleared
            // below.
            emit_(edit_head(xml.substr(0, pos)));
            if (xml[open_end - 2] == '/') {  // <sheetData/>
                emit_(xml.substr(pos, open_end - pos));
                held_.erase(0, open_end);
                state_ = State::Tail;
            } else {
                emit_(xml.substr(pos, open_end - pos));
                // Bytes of this chunk past the start tag are already cell data. They are copied
                // out before the clear and passed on once close_ is set, which pass_cells needs
                // for its search.
                std::string rest = held_.substr(open_end);
                held_.clear();
                state_ = State::Cells;
                close_ = "</" + prefix_ + "sheetData>";
                pass_cells(rest);
            }
            return;
        }
        // Steps back by the length of the searched text, so a name split between chunks is still
        // found without scanning the whole head again. With "<sheetData" that is 10 bytes.
        search_from_ = xml.size() > open.size() ? xml.size() - open.size() : 0;
    }

    // Finds the worksheet's start tag and its namespace prefix.
    bool find_root(std::string_view xml)
    {
        size_t pos = 0;
        while ((pos = xml.find('<', pos)) != std::string_view::npos) {
            if (xml.compare(pos, 2, "<!") == 0 && xml.compare(pos, 4, "<!--") != 0 && xml.compare(pos, 9, "<![CDATA[") != 0)
                fail_.damaged("una hoja contiene una declaración DTD, que no se admite");
            if (xml.compare(pos, 4, "<!--") == 0 || xml.compare(pos, 2, "<?") == 0) {
                const std::string_view end = xml[pos + 1] == '!' ? "-->" : "?>";
                const size_t at = xml.find(end, pos);
                // The comment or instruction is not complete yet. Returning false leaves root_end_
                // at 0, so the search starts over with more text.
                if (at == std::string_view::npos)
                    return false;
                pos = at + end.size();
                continue;
            }
            const size_t end = tag_end(xml, pos);
            if (end == std::string_view::npos)
                return false;
            const std::string_view name = tag_name(xml, pos);
            if (local_part(name) != "worksheet")
                fail_.damaged("una hoja no empieza por el elemento worksheet");
            // Keeps the colon: "x:worksheet" gives "x:" and "worksheet" gives an empty prefix.
            // Later code can then put it in front of any element name without a special case.
            prefix_ = std::string(name.substr(0, name.size() - local_part(name).size()));
            root_end_ = end;
            search_from_ = end;
            return true;
        }
        return false;
    }

    void pass_cells(std::string_view data)
    {
        // Keep the last few bytes back: the end tag may straddle two chunks.
        carry_.append(data);
        const size_t at = carry_.find(close_);
        if (at == std::string::npos) {
            // One byte less than the end tag is enough, since a whole tag would have been found.
            // "</sheetData>" has 12 characters, so at most 11 stay back: a chunk ending in
            // "</sheetDa" has those 9 held until the next one completes them.
            const size_t keep = std::min(carry_.size(), close_.size() - 1);
            emit_(std::string_view(carry_).substr(0, carry_.size() - keep));
            carry_.erase(0, carry_.size() - keep);
            return;
        }
        // The end tag goes out with the cells, so the held tail begins right after it and
        // edit_tail sees only the siblings that follow.
        emit_(std::string_view(carry_).substr(0, at + close_.size()));
        held_ = carry_.substr(at + close_.size());
        carry_.clear();
        state_ = State::Tail;
    }

    // Turns on fitToPage in the text before sheetData. An existing sheetPr is edited and keeps its
    // other content. Without one, a new sheetPr goes directly after the worksheet start tag.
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
            // The child's offsets refer to head. They fit out because it is still an unchanged
            // copy, and the method returns right after this one replacement.
            out.replace(child.begin, child.end - child.begin, replacement);
            return out;
        }
        // No sheetPr: it is the worksheet's first child.
        out.insert(root_end_, "<" + prefix_ + "sheetPr><" + prefix_ + "pageSetUpPr fitToPage=\"1\"/></" + prefix_ + "sheetPr>");
        return out;
    }

    // Copies the tail and, on the way, edits or inserts pageMargins and pageSetup at their place
    // in the schema order. Text outside those two elements is kept byte for byte.
    std::string edit_tail(std::string_view tail) const
    {
        size_t stop = 0;
        const auto children = child_elements(tail, 0, stop, fail_);
        // The tail must hold the worksheet's end tag; reaching the end of the text without one
        // means the part was cut short.
        if (stop == tail.size())
            fail_.damaged("una hoja tiene XML incompleto");
        const int margins_order = order_of("pageMargins");
        const int setup_order = order_of("pageSetup");

        std::string out;
        // Everything in tail before this offset has been dealt with: appended to out, or replaced
        // by an edited element.
        size_t copied = 0;
        bool margins_done = false;
        bool setup_done = false;
        auto copy_to = [&](size_t pos) {
            out.append(tail.substr(copied, pos - copied));
            copied = pos;
        };
        // Adds whichever of the two elements is still missing and belongs before the given
        // position. If the next child is drawing (29), both 20 and 21 are lower and both go in. If
        // it is pageSetup (21), only the margins do.
        auto insert_missing = [&](int before_order) {
            if (!margins_done && margins_order < before_order) {
                out += edited_element("<" + prefix_ + "pageMargins/>", fail_, set_margins);
                margins_done = true;
            }
            if (!setup_done && setup_order < before_order) {
                out += edited_element("<" + prefix_ + "pageSetup/>", fail_, set_page_setup);
                setup_done = true;
            }
        };
        for (const auto& child : children) {
            const int order = order_of(child.local_name);
            copy_to(child.begin);
            // A name outside the schema order gives -1 and triggers no insertion, so the next
            // known child or the end of the sheet decides the place.
            if (order >= 0)
                insert_missing(order);
            const std::string_view text = tail.substr(child.begin, child.end - child.begin);
            if (child.local_name == "pageMargins" && !margins_done) {
                out += edited_element(text, fail_, set_margins);
                margins_done = true;
                // Skips the original element, whose edited form is already in out. A second
                // element of the same name is not edited and gets copied as it stands.
                copied = child.end;
            } else if (child.local_name == "pageSetup" && !setup_done) {
                out += edited_element(text, fail_, set_page_setup);
                setup_done = true;
                copied = child.end;
            }
        }
        copy_to(stop);
        // The array size, 40, is above both positions, so whatever is still missing goes in just
        // before the worksheet's end tag.
        insert_missing(static_cast<int>(worksheet_order.size()));
        out.append(tail.substr(stop));
        return out;
    }

    const Failures& fail_;
    Emit emit_;
    State state_ = State::Head;
    // Holds the head first and, after the cell data, the tail. It is empty while cells stream
    // through.
    std::string held_;
    // End of the cell data not yet emitted, always shorter than close_ between two calls.
    std::string carry_;
    std::string prefix_;
    std::string close_;
    size_t root_end_ = 0;
    size_t search_from_ = 0;
};

// --- the package ------------------------------------------------------------------

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};

class Package {
public:
    Package(const std::string& path, const Failures& fail) : fail_(fail)
    {
        int code = 0;
        // Read-only, with libzip's stricter consistency checks, so a contradictory archive is
        // refused before any output is started.
        archive_.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
        if (!archive_) {
            if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
                fail.damaged("no es un paquete ZIP de Office");
            fail.damaged("el paquete ZIP está dañado");
        }
    }

    zip_t* get() const { return archive_.get(); }

    std::optional<zip_uint64_t> index_of(const std::string& name) const
    {
        const zip_int64_t i = zip_name_locate(archive_.get(), name.c_str(), 0);
        if (i < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(i);
    }

    zip_stat_t stat(zip_uint64_t index) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_.get(), index, 0, &st) != 0)
            fail_.damaged("el paquete ZIP está dañado");
        return st;
    }

    // Streams an entry, inflated (or still compressed when `raw`), in chunks.
    template <typename Sink>
    void read(zip_uint64_t index, bool raw, uint64_t limit, Sink sink) const
    {
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(archive_.get(), index, raw ? ZIP_FL_COMPRESSED : 0));
        if (!file)
            fail_.damaged("no se puede leer una parte del paquete");
        std::vector<char> buffer(1 << 16);
        uint64_t total = 0;
        while (true) {
            const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0)
                fail_.damaged("una parte del paquete está dañada");
            if (n == 0)
                break;
            total += static_cast<uint64_t>(n);
            if (total > limit)
                fail_.damaged("una parte del paquete ocupa demasiado al descomprimirla");
            sink(std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
    }

    std::string read_text(const std::string& name) const
    {
        const auto index = index_of(name);
        if (!index)
            fail_.damaged("falta la parte «" + name + "»");
        std::string text;
        read(*index, false, max_small_part, [&](std::string_view chunk) { text.append(chunk); });
        return text;
    }

private:
    const Failures& fail_;
    std::unique_ptr<zip_t, ZipCloser> archive_;
};

// Looks for DTD markers in the raw text before parsing, so such a part is refused and not silently
// read without its declarations.
pugi::xml_document parse_part(const std::string& text, const std::string& name, const Failures& fail)
{
    if (text.find("<!DOCTYPE") != std::string::npos || text.find("<!ENTITY") != std::string::npos)
        fail.damaged("la parte «" + name + "» contiene una declaración DTD, que no se admite");
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype))
        fail.damaged("la parte «" + name + "» tiene XML incorrecto");
    return doc;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view local_name(const pugi::xml_node& node)
{
    return local_part(node.name());
}

// A relationship's target as a part name: relative to the source part's
// folder unless it starts with "/"; "." and ".." resolved.
std::string resolve_target(const std::string& source_folder, std::string target)
{
    std::string path = target.starts_with('/') ? target.substr(1) : source_folder + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs once more when the path ends in a slash, giving an empty piece that is ignored. With
    // the folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and "../a.xml"
    // becomes "a.xml". A ".." above the root is dropped.
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct Relationship {
    std::string type;
    std::string target;
};

std::vector<std::pair<std::string, Relationship>> read_relationships(const Package& pkg, const std::string& name,
                                                                     const std::string& source_folder,
                                                                     const Failures& fail)
{
    const pugi::xml_document doc = parse_part(pkg.read_text(name), name, fail);
    std::vector<std::pair<std::string, Relationship>> rels;
    for (pugi::xml_node rel : doc.document_element().children()) {
        // External targets point outside the package and have no part to look up.
        if (local_name(rel) != "Relationship" || std::string_view(rel.attribute("TargetMode").value()) == "External")
            continue;
        rels.push_back({rel.attribute("Id").value(),
                        {rel.attribute("Type").value(), resolve_target(source_folder, rel.attribute("Target").value())}});
    }
    return rels;
}

// The worksheet parts of the workbook, in the workbook's order. Chart sheets,
// dialog sheets and macro sheets are not worksheets.
std::vector<std::string> worksheet_parts(const Package& pkg, const Failures& fail)
{
    std::string workbook;
    for (const auto& [id, rel] : read_relationships(pkg, "_rels/.rels", "", fail))
        if (ends_with(rel.type, "/officeDocument"))
            workbook = rel.target;
    if (workbook.empty())
        fail.damaged("no contiene ningún libro");
    const auto slash = workbook.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : workbook.substr(0, slash + 1);
    // The relationships of a part sit in a _rels folder beside it: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels".
    const std::string rels_name = folder + "_rels/" + workbook.substr(folder.size()) + ".rels";
    const auto rels = read_relationships(pkg, rels_name, folder, fail);

    const pugi::xml_document doc = parse_part(pkg.read_text(workbook), workbook, fail);
    if (local_name(doc.document_element()) != "workbook")
        fail.damaged("la parte «" + workbook + "» no es un libro");
    std::vector<std::string> parts;
    for (pugi::xml_node sheets : doc.document_element().children()) {
        if (local_name(sheets) != "sheets")
            continue;
        for (pugi::xml_node sheet : sheets.children()) {
            if (local_name(sheet) != "sheet")
                continue;
            std::string id;
            // The relationship id is the namespaced attribute, usually r:id. Any prefix is
            // accepted, but a plain id without one is not.
            for (pugi::xml_attribute attr : sheet.attributes())
                if (local_part(attr.name()) == "id" && std::string_view(attr.name()).find(':') != std::string_view::npos)
                    id = attr.value();
            for (const auto& [rel_id, rel] : rels)
                if (rel_id == id && ends_with(rel.type, "/worksheet"))
                    parts.push_back(rel.target);
        }
    }
    return parts;
}

// --- writing the new package --------------------------------------------------------

class ZipWriter {
public:
    // Writes at the descriptor's current position and counts from 0, so the file must be empty and
    // nothing else may write to it in between.
    ZipWriter(AtomicFile& file, const Failures& fail) : file_(file), fail_(fail) {}

    struct Entry {
        std::string name;
        uint16_t method;
        uint16_t flags;
        uint16_t dos_time;
        uint16_t dos_date;
        uint32_t crc;
        uint64_t compressed;
        uint64_t size;
        uint32_t external_attributes;
        uint8_t made_by_system;
        uint64_t offset;
    };

    // Call begin, then data any number of times, then end, for one entry after another. The offset
    // is taken before the header is written, as the central directory must point at the header.
    void begin(Entry entry)
    {
        entry.offset = position_;
        // Offsets and sizes are written in 32-bit fields, without the Zip64 extension, so larger
        // values must be refused here and in end and finish.
        if (entry.offset > 0xFFFFFFFFull)
            fail_.damaged("el libro es demasiado grande");
        current_ = entry;
        write(local_header(entry));
    }

    void data(std::string_view bytes) { write(bytes); }

    // Finishes the entry; for one written by us, patches its header with the
    // sizes and checksum now known.
    void end(std::optional<std::array<uint64_t, 3>> crc_compressed_size = std::nullopt)
    {
        if (crc_compressed_size) {
            current_.crc = static_cast<uint32_t>((*crc_compressed_size)[0]);
            current_.compressed = (*crc_compressed_size)[1];
            current_.size = (*crc_compressed_size)[2];
            if (current_.compressed > 0xFFFFFFFFull || current_.size > 0xFFFFFFFFull)
                fail_.damaged("una hoja es demasiado grande");
            const std::string header = local_header(current_);
            // The new header has the same length as the first, since only fixed-width fields
            // changed, so it covers it exactly. pwrite leaves the file position alone and later
            // writes still append.
            if (::pwrite(file_.fd(), header.data(), header.size(), static_cast<off_t>(current_.offset)) !=
                static_cast<ssize_t>(header.size()))
                file_.fail(errno);
        }
        entries_.push_back(current_);
    }

    // Writes the central directory and the end record, so it must come after the last end. The
    // directory is built from the finished entries and therefore carries the patched sizes.
    void finish()
    {
        const uint64_t directory = position_;
        std::string central;
        for (const auto& e : entries_) {
            central += u32(0x02014b50);
            central += u16(static_cast<uint16_t>(e.made_by_system << 8 | 20));
            central += u16(20) + u16(e.flags) + u16(e.method) + u16(e.dos_time) + u16(e.dos_date);
            central += u32(e.crc) + u32(static_cast<uint32_t>(e.compressed)) + u32(static_cast<uint32_t>(e.size));
            central += u16(static_cast<uint16_t>(e.name.size())) + u16(0) + u16(0) + u16(0) + u16(0);
            central += u32(e.external_attributes) + u32(static_cast<uint32_t>(e.offset)) + e.name;
        }
        write(central);
        if (entries_.size() > 0xFFFF || position_ > 0xFFFFFFFFull)
            fail_.damaged("el libro es demasiado grande");
        std::string end = u32(0x06054b50) + u16(0) + u16(0) + u16(static_cast<uint16_t>(entries_.size())) +
                          u16(static_cast<uint16_t>(entries_.size())) + u32(static_cast<uint32_t>(central.size())) +
                          u32(static_cast<uint32_t>(directory)) + u16(0);
        write(end);
    }

private:
    // Low byte first, as ZIP requires: 0x0314 is written as 14 03.
    static std::string u16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
    static std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v & 0xffff)) + u16(static_cast<uint16_t>(v >> 16)); }

    static std::string local_header(const Entry& e)
    {
        return u32(0x04034b50) + u16(20) + u16(e.flags) + u16(e.method) + u16(e.dos_time) + u16(e.dos_date) +
               u32(e.crc) + u32(static_cast<uint32_t>(e.compressed)) + u32(static_cast<uint32_t>(e.size)) +
               u16(static_cast<uint16_t>(e.name.size())) + u16(0) + e.name;
    }

    void write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // write may take fewer bytes than asked. The loop drops what was written and
            // continues, and position_ advances only by that amount.
            const ssize_t n = ::write(file_.fd(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                file_.fail(errno);
            }
            bytes.remove_prefix(static_cast<size_t>(n));
            position_ += static_cast<uint64_t>(n);
        }
    }

    AtomicFile& file_;
    const Failures& fail_;
    Entry current_{};
    std::vector<Entry> entries_;
    uint64_t position_ = 0;
};

// Raw deflate of a stream of bytes, with its CRC-32 and sizes.
class Deflater {
public:
    explicit Deflater(std::function<void(std::string_view)> out) : out_(std::move(out))
    {
        // Negative window bits select raw deflate without a zlib header or checksum, which is the
        // form a ZIP entry stores.
        if (deflateInit2(&z_, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z_); }
    // Not copyable, because zlib's internal state belongs to this one z_stream and the destructor
    // frees it.
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void feed(std::string_view data)
    {
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data.data()), data.size());
        size_ += data.size();
        run(data, Z_NO_FLUSH);
    }

    // Flushes the last compressed bytes and returns checksum, compressed size and original size,
    // in the order ZipWriter::end reads them.
    std::array<uint64_t, 3> finish()
    {
        run({}, Z_FINISH);
        return {crc_, compressed_, size_};
    }

private:
    void run(std::string_view data, int flush)
    {
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        int rc = Z_OK;
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
            z_.avail_out = static_cast<uInt>(buffer_.size());
            rc = deflate(&z_, flush);
            const size_t produced = buffer_.size() - z_.avail_out;
            compressed_ += produced;
            // A full output buffer may mean that more is waiting, so deflate is called again. When
            // finishing, the loop also runs until zlib reports the end of the stream.
            out_(std::string_view(buffer_.data(), produced));
        } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }

    // The zeroed fields select zlib's default allocator and have to be set before deflateInit2
    // reads them.
    z_stream z_{};
    std::function<void(std::string_view)> out_;
    std::array<char, 1 << 16> buffer_{};
    uLong crc_ = crc32_z(0, nullptr, 0);
    uint64_t compressed_ = 0;
    uint64_t size_ = 0;
};

// Packs local time into the two 16-bit DOS fields, with seconds in steps of two. 13:45:30 gives 13
// << 11 | 45 << 5 | 15 = 28079. The format counts years from 1980, so earlier times become its
// first day.
void to_dos_time(time_t t, uint16_t& time, uint16_t& date)
{
    struct tm tm {};
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

// A workbook protected by a password is an OLE compound file, not a zip.
bool is_ole_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened or has fewer than 8 bytes counts as not OLE, and opening it as
    // a zip then reports the problem.
    if (fd < 0)
        return false;
    unsigned char magic[8] = {};
    const bool ole = ::read(fd, magic, sizeof magic) == 8 &&
                     std::memcmp(magic, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
    ::close(fd);
    return ole;
}

// Runs before the package is opened, so a missing, read-only or password-protected file gets its
// own message and not that of a damaged zip.
void check_file(const std::string& path, const Failures& fail)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            throw Error(quoted(path) + " no existe.");
        fail.io("abrir", errno);
    }
    if (!S_ISREG(st.st_mode))
        throw Error(quoted(path) + " no es un archivo.");
    // Read-only means read-only, even for a user whom the system would let
    // write, and even though replacing the file only needs its folder.
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
        throw Error(quoted(path) + " es de solo lectura: no se cambió su diseño de impresión.");
    if (is_ole_file(path))
        throw Error(quoted(path) + " está protegido con contraseña o cifrado: no se puede cambiar su diseño de impresión.");
}

}  // namespace

void set_landscape_one_page_wide(const std::string& path)
{
    const Failures fail(path);
    check_file(path, fail);
    const Package pkg(path, fail);
    const std::vector<std::string> sheets = worksheet_parts(pkg, fail);
    if (sheets.empty())
        fail.damaged("no contiene ninguna hoja de cálculo");

    const zip_int64_t count = zip_get_num_entries(pkg.get(), 0);
    // Indexed like the zip entries. Two sheets that lead to the same part set one flag, so the
    // part is rewritten once. libzip returns -1 for a missing archive, hence the lower bound of 0.
    std::vector<bool> is_sheet(static_cast<size_t>(std::max<zip_int64_t>(count, 0)), false);
    for (const auto& sheet : sheets) {
        const auto index = pkg.index_of(sheet);
        if (!index)
            fail.damaged("falta la hoja «" + sheet + "»");
        is_sheet[*index] = true;
    }

    AtomicFile out(path);
    ZipWriter writer(out, fail);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const zip_stat_t st = pkg.stat(index);
        // The valid bits tell which fields libzip filled in, so the method is read only when its
        // bit is set.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw Error(quoted(path) + " tiene partes cifradas: no se puede cambiar su diseño de impresión.");
        ZipWriter::Entry entry{};
        entry.name = st.name;
        // Flags start from zero and are not taken from the source. In particular, the bit for
        // sizes stored after the data must stay clear, because these headers hold the sizes
        // themselves.
        entry.flags = 0;
        for (unsigned char c : entry.name)
            if (c >= 0x80)
                entry.flags = 0x0800;  // the name is UTF-8
        to_dos_time(st.mtime, entry.dos_time, entry.dos_date);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(pkg.get(), index, 0, &system, &attributes);
        entry.made_by_system = system;
        entry.external_attributes = attributes;

        if (!is_sheet[index]) {
            // Checksum and sizes can be taken over because the compressed bytes are copied
            // unchanged. The first header is then already complete, and end is called without
            // values to patch.
            entry.method = st.comp_method;
            entry.crc = st.crc;
            entry.compressed = st.comp_size;
            entry.size = st.size;
            writer.begin(entry);
            pkg.read(index, true, max_part_size, [&](std::string_view chunk) { writer.data(chunk); });
            writer.end();
            continue;
        }

        // Deflated even if the source stored it uncompressed. Checksum and sizes are still zero in
        // the header written next.
        entry.method = ZIP_CM_DEFLATE;
        writer.begin(entry);
        Deflater deflater([&](std::string_view chunk) { writer.data(chunk); });
        // Each stage calls the next one directly: read feeds the rewriter, which feeds the
        // deflater, which feeds the writer. The deflater is declared first because the rewriter's
        // callback refers to it.
        SheetRewriter rewriter(fail, [&](std::string_view chunk) { deflater.feed(chunk); });
        pkg.read(index, false, max_part_size, [&](std::string_view chunk) { rewriter.feed(chunk); });
        rewriter.finish();
        // The order matters: the rewriter has just sent its tail to the deflater, and
        // deflater.finish, evaluated before the call to end, writes the last compressed bytes.
        // Only then are the totals final and the header patched.
        writer.end(deflater.finish());
    }
    writer.finish();
    out.commit();
}

}  // namespace tramonel
