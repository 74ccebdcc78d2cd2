#include "pdf_reread.h"

#include "content_loss.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tramonel::mu {

namespace {

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

bool is_regular(char c)
{
    return !is_white(c) && !is_delimiter(c);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class Tok { End, Integer, Real, Name, String, HexString, ArrayOpen, ArrayClose, DictOpen, DictClose, Word };

struct Token {
    Tok kind = Tok::End;
    std::string_view raw;  // a name without its slash, a string without its delimiters
};

// [+-] digits, with at most one point somewhere: a number as PDF writes one.
Tok number_kind(std::string_view raw)
{
    size_t i = (raw[0] == '+' || raw[0] == '-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < raw.size(); ++i) {
        if (raw[i] >= '0' && raw[i] <= '9')
            digits = true;
        else if (raw[i] == '.' && !point)
            point = true;
        else
            return Tok::Word;
    }
    return !digits ? Tok::Word : point ? Tok::Real : Tok::Integer;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    size_t position() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }

    Token next()
    {
        skip_white_and_comments();
        if (pos_ >= text_.size())
            return {};
        const size_t start = pos_;
        switch (text_[pos_]) {
        case '/':
            ++pos_;
            while (pos_ < text_.size() && is_regular(text_[pos_]))
                ++pos_;
            return {Tok::Name, text_.substr(start + 1, pos_ - start - 1)};
        case '(': {
            int depth = 1;
            ++pos_;
            while (pos_ < text_.size()) {
                const char c = text_[pos_++];
                if (c == '\\')
                    pos_ += pos_ < text_.size() ? 1 : 0;
                else if (c == '(')
                    ++depth;
                else if (c == ')' && --depth == 0)
                    return {Tok::String, text_.substr(start + 1, pos_ - start - 2)};
            }
            return {Tok::String, text_.substr(start + 1)};  // unclosed: to the end
        }
        case '<': {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
                pos_ += 2;
                return {Tok::DictOpen, {}};
            }
            const size_t end = text_.find('>', pos_);
            const std::string_view raw = text_.substr(pos_ + 1, end == std::string_view::npos ? std::string_view::npos : end - pos_ - 1);
            pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            return {Tok::HexString, raw};
        }
        case '>':
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
                pos_ += 2;
                return {Tok::DictClose, {}};
            }
            ++pos_;
            return {Tok::Word, text_.substr(start, 1)};
        case '[':
            ++pos_;
            return {Tok::ArrayOpen, {}};
        case ']':
            ++pos_;
            return {Tok::ArrayClose, {}};
        case '{':
        case '}':
        case ')':
            ++pos_;
            return {Tok::Word, text_.substr(start, 1)};
        default:
            while (pos_ < text_.size() && is_regular(text_[pos_]))
                ++pos_;
            const std::string_view raw = text_.substr(start, pos_ - start);
            return {number_kind(raw), raw};
        }
    }

private:
    void skip_white_and_comments()
    {
        while (pos_ < text_.size()) {
            if (is_white(text_[pos_])) {
                ++pos_;
            } else if (text_[pos_] == '%') {
                while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The keywords that end an object wherever they come.
bool ends_object(const Token& t)
{
    return t.kind == Tok::End ||
           (t.kind == Tok::Word && (t.raw == "endobj" || t.raw == "stream" || t.raw == "endstream"));
}

std::string decoded_name(std::string_view raw)
{
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            name += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            name += raw[i];
        }
    }
    return name;
}

std::string decoded_string(std::string_view raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {  // an end of line in a string is a line feed
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            out += '\n';
            continue;
        }
        if (c != '\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        c = raw[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            break;
        case '\n':
            break;
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int k = 0; k < 2 && i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7'; ++k)
                    value = value * 8 + (raw[++i] - '0');
                out += static_cast<char>(value & 0xff);
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string decoded_hex(std::string_view raw)
{
    std::string out;
    int high = -1;
    for (const char c : raw) {
        const int v = hex_value(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0)
        out += static_cast<char>(high * 16);
    return out;
}

// The integer `raw` spells; false when it lies beyond 64 bits.
bool to_int64(std::string_view raw, int64_t& value)
{
    const bool negative = raw[0] == '-';
    size_t i = (raw[0] == '+' || raw[0] == '-') ? 1 : 0;
    uint64_t magnitude = 0;
    for (; i < raw.size(); ++i) {
        const unsigned digit = static_cast<unsigned>(raw[i] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (magnitude > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The real `raw` spells, read the same in every locale (a point is the
// decimal separator whatever the user's language). Digits past what a float
// holds are rounded off, as MuPDF keeps every real; throws Loss for one
// beyond a float's range.
float to_float(std::string_view raw)
{
    if (raw[0] == '+')
        raw.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), number, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is lost.
        const size_t digit = raw.find_first_of("123456789");
        if (digit > raw.find('.'))
            return 0.0f;
    }
    if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(number) || std::fabs(number) > FLT_MAX)
        throw Loss("un número demasiado grande");
    return static_cast<float>(number);
}

bool fits_32_bits(std::string_view raw)
{
    int64_t value = 0;
    return to_int64(raw, value) && value <= INT_MAX && value >= INT_MIN;
}

class Parser {
public:
    // With `lost_keys`, a value MuPDF cannot write back inside an entry of
    // the object's own dictionary drops that entry and names its key there,
    // instead of refusing the whole object.
    Parser(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys)
        : doc_(doc), lexer_(text), lost_keys_(lost_keys)
    {
    }

    Lexer& lexer() { return lexer_; }
    // Whether the object's /Length was dropped (beyond 32 bits).
    bool length_dropped() const { return length_dropped_; }

    Obj value(const Token& token, int depth)
    {
        if (depth > 256)
            throw Loss("un objeto anidado a demasiada profundidad");
        switch (token.kind) {
        case Tok::Integer: {
            int64_t number = 0;
            const bool fits = to_int64(token.raw, number);
            if (fits)
                if (Obj ref = reference(number))
                    return ref;
            // MuPDF 1.21 writes every integer in 32 bits.
            if (!fits || number > INT_MAX || number < INT_MIN)
                return lose("un número entero demasiado grande");
            return Obj(call(pdf_new_int, number));
        }
        case Tok::Real:
            try {
                return Obj(call(pdf_new_real, to_float(token.raw)));
            } catch (const Loss& loss) {
                return lose(loss.what());
            }
        case Tok::Name: {
            const std::string name = decoded_name(token.raw);
            if (name.find('\0') != std::string::npos)
                return lose("un nombre con un byte nulo");
            return Obj(call(pdf_new_name, name.c_str()));
        }
        case Tok::String:
            return string(decoded_string(token.raw));
        case Tok::HexString:
            return string(decoded_hex(token.raw));
        case Tok::ArrayOpen:
            return array(depth);
        case Tok::DictOpen:
            return dictionary(depth);
        case Tok::Word:
            if (token.raw == "true")
                return Obj(PDF_TRUE);
            if (token.raw == "false")
                return Obj(PDF_FALSE);
            if (token.raw == "null")
                return nullptr;
            return string(std::string(token.raw));  // an unknown token reads as its text
        default:
            return nullptr;  // a stray closing bracket
        }
    }

private:
    Obj string(const std::string& bytes) { return Obj(call(pdf_new_string, bytes.data(), bytes.size())); }

    // A value MuPDF cannot write back: refused, or its top-level entry dropped.
    Obj lose(const char* what)
    {
        if (!lost_keys_ || top_key_.empty())
            throw Loss(what);
        if (lost_keys_->empty() || lost_keys_->back() != top_key_)
            lost_keys_->push_back(top_key_);
        return nullptr;
    }

    // "num gen R" after the integer just read, or nothing (and the lexer where it was).
    Obj reference(int64_t num)
    {
        const size_t back = lexer_.position();
        const Token gen = lexer_.next();
        int64_t generation = 0;
        if (num >= 0 && num <= INT_MAX && gen.kind == Tok::Integer && to_int64(gen.raw, generation) && generation >= 0 &&
            generation <= 65535) {
            const Token r = lexer_.next();
            if (r.kind == Tok::Word && r.raw == "R")
                return Obj(call(pdf_new_indirect, doc_, static_cast<int>(num), static_cast<int>(generation)));
        }
        lexer_.seek(back);
        return nullptr;
    }

    Obj array(int depth)
    {
        Obj array(call(pdf_new_array, doc_, 8));
        for (;;) {
            const size_t back = lexer_.position();
            const Token token = lexer_.next();
            if (token.kind == Tok::ArrayClose)
                break;
            if (ends_object(token)) {
                lexer_.seek(back);  // unclosed: it ends where the object does
                break;
            }
            if (token.kind == Tok::DictClose)
                continue;
            Obj item = value(token, depth + 1);
            call(pdf_array_push, array.get(), item ? item.get() : PDF_NULL);
        }
        return array;
    }

    Obj dictionary(int depth)
    {
        // The entries are gathered first and put in key order: MuPDF keeps a
        // large dictionary sorted, and putting keys in any other order moves
        // every later entry at each put, which costs the square of the size.
        struct Entry {
            std::string key;
            Obj value;  // null removes the key
            bool made_up = false;
        };
        std::vector<Entry> entries;
        for (;;) {
            size_t back = lexer_.position();
            const Token token = lexer_.next();
            if (token.kind == Tok::DictClose)
                break;
            if (ends_object(token)) {
                lexer_.seek(back);
                break;
            }
            if (token.kind == Tok::ArrayClose)
                continue;
            if (token.kind != Tok::Name) {
                // A value where a key belongs keeps its place under a key of its own.
                entries.push_back({std::string(), value(token, depth + 1), true});
                continue;
            }
            std::string key = decoded_name(token.raw);
            if (key.find('\0') != std::string::npos)
                throw Loss("un nombre con un byte nulo");
            back = lexer_.position();
            const Token next = lexer_.next();
            if (next.kind == Tok::DictClose || ends_object(next)) {
                // A key without a value reads as null, which is no entry.
                if (next.kind != Tok::DictClose)
                    lexer_.seek(back);
                entries.push_back({std::move(key), nullptr});
                break;
            }
            if (depth == 0 && next.kind == Tok::Integer && key == "Length" && !fits_32_bits(next.raw)) {
                // A stream's length past 32 bits is no length: its data's end is found instead.
                length_dropped_ = true;
                continue;
            }
            if (depth == 0)
                top_key_ = key;
            Obj item = value(next, depth + 1);
            if (depth == 0)
                top_key_.clear();
            if (depth == 0 && lost_keys_ && !lost_keys_->empty() && lost_keys_->back() == key)
                item = nullptr;  // the whole entry goes, not only the value inside it
            entries.push_back({std::move(key), std::move(item)});
        }
        // Made-up keys never take the name of a key the dictionary has.
        std::unordered_set<std::string> keys;
        for (const Entry& entry : entries)
            if (!entry.made_up)
                keys.insert(entry.key);
        int made_up_keys = 0;
        for (Entry& entry : entries)
            if (entry.made_up)
                do
                    entry.key = "Clave" + std::to_string(++made_up_keys);
                while (keys.contains(entry.key));
        // The last of equal keys holds, as readers take it.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        Obj dict(call(pdf_new_dict, doc_, static_cast<int>(std::min<size_t>(entries.size(), 1 << 20)) + 1));
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].value && (i + 1 == entries.size() || entries[i + 1].key != entries[i].key))
                call(pdf_dict_puts, dict.get(), entries[i].key.c_str(), entries[i].value.get());
        return dict;
    }

    pdf_document* doc_;
    Lexer lexer_;
    bool length_dropped_ = false;
    std::vector<std::string>* lost_keys_;
    std::string top_key_;  // the key of the top-level entry being read
};

}  // namespace

Reread reread_object(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys)
{
    Parser parser(doc, text, lost_keys);
    Reread result;
    const Token first = parser.lexer().next();
    if (!ends_object(first))
        result.value = parser.value(first, 0);
    else
        parser.lexer().seek(0);
    const Token after = parser.lexer().next();
    if (after.kind == Tok::Word && after.raw == "stream") {
        size_t start = parser.lexer().position();
        if (text.compare(start, 2, "\r\n") == 0)
            start += 2;
        else if (start < text.size() && (text[start] == '\n' || text[start] == '\r'))
            start += 1;
        result.stream = true;
        result.data_start = start;
    }
    if (parser.length_dropped() && !result.stream)
        throw Loss("un número entero demasiado grande");
    return result;
}

bool parser_changes(std::string_view text)
{
    Lexer lexer(text);
    for (Token token = lexer.next(); !ends_object(token); token = lexer.next()) {
        if (token.kind == Tok::Name && token.raw.size() >= 128 && decoded_name(token.raw).size() >= 128)
            return true;
        if (token.kind == Tok::Integer && !fits_32_bits(token.raw))
            return true;
    }
    return false;
}

}  // namespace tramonel::mu
