/*
 * Cuts a PDF object's source text into tokens and reads the values of names and integers from
 * them. The lexer moves one position forward through a string view, and its tokens are views into
 * the same text, so that text must outlive them. Numbers are told from words by their spelling
 * alone, and escapes are left as written until a name is decoded. A separate scan walks the raw
 * bytes with the same byte classes, to tell cheaply whether an object needs tokens at all.
 */
#include "pdf_lexer.h"

#include <climits>

namespace tramonel::lexer {

namespace {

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

// [+-] digits, with at most one point somewhere: a number as PDF writes one.
Tok number_kind(std::string_view raw)
{
    // Reads the first byte unchecked, so the run must not be empty; both callers see to that.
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
    // "-.5" and "4." are reals, "+7" is an integer; a lone "+" or "." has no digit and is a word,
    // as "1.2.3" is.
    return !digits ? Tok::Word : point ? Tok::Real : Tok::Integer;
}

}  // namespace

Token Lexer::next()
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
            // The byte after a backslash is stepped over, so "\)" closes nothing and "\(" opens
            // nothing.
            if (c == '\\')
                pos_ += pos_ < text_.size() ? 1 : 0;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                return {Tok::String, text_.substr(start + 1, pos_ - start - 2)};
        }
        // Balanced parentheses belong to the string: "(a(b)c)" gives "a(b)c".
        return {Tok::String, text_.substr(start + 1)};  // unclosed: to the end
    }
    case '<': {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
            pos_ += 2;
            return {Tok::DictOpen, {}};
        }
        const size_t end = text_.find('>', pos_);
        const std::string_view raw = text_.substr(pos_ + 1, end == std::string_view::npos ? std::string_view::npos : end - pos_ - 1);
        // Without a closing ">" the rest of the text is the string, and the next token is the end.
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
        // A stray delimiter becomes a word of one byte, so the position moves on.
        ++pos_;
        return {Tok::Word, text_.substr(start, 1)};
    default:
        while (pos_ < text_.size() && is_regular(text_[pos_]))
            ++pos_;
        const std::string_view raw = text_.substr(start, pos_ - start);
        return {number_kind(raw), raw};
    }
}

size_t first_long_token(std::string_view text, size_t name_bytes, size_t integer_chars)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (is_white(c)) {
            ++i;
            continue;
        }
        if (c == '/' || is_regular(c)) {
            const size_t token = i;
            const bool name = c == '/';
            const size_t start = name ? i + 1 : i;
            i = start;
            while (i < n && is_regular(text[i]))
                ++i;
            const std::string_view run = text.substr(start, i - start);
            // The length is tested first: it is cheap, and it keeps an empty run from number_kind.
            // A sign and leading zeros count towards the length.
            if (name ? run.size() >= name_bytes : run.size() > integer_chars && number_kind(run) == Tok::Integer)
                return token;
            // "/stream" is a name and ends nothing.
            if (!name && (run == "endobj" || run == "stream" || run == "endstream"))
                return std::string_view::npos;
            continue;
        }
        // Both bytes go at once, or the second "<" would pass for the start of a hex string.
        if (c == '<' && i + 1 < n && text[i + 1] == '<') {
            i += 2;
            continue;
        }
        if (c == '(' || c == '<' || c == '%')
            return i;
        ++i;  // > [ ] { } )
    }
    return std::string_view::npos;
}

std::string decoded_name(std::string_view raw)
{
    std::string name;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Both digits must be there: "A#20B" gives "A B", while "A#2" and "#zz" keep their "#" as
        // written.
        if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            name += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else {
            name += raw[i];
        }
    }
    return name;
}

bool to_int64(std::string_view raw, int64_t& value)
{
    // Expects an Integer token: neither an empty run nor a byte other than a digit is checked for
    // here.
    const bool negative = raw[0] == '-';
    size_t i = (raw[0] == '+' || raw[0] == '-') ? 1 : 0;
    uint64_t magnitude = 0;
    for (; i < raw.size(); ++i) {
        const unsigned digit = static_cast<unsigned>(raw[i] - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently.
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // The negative side reaches one further: 9223372036854775808 fits only with a minus sign.
    if (magnitude > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return false;
    // Negated while unsigned, because that magnitude has no positive int64_t.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool next_number(Lexer& lexer, int64_t& value)
{
    // The token is consumed even when the answer is false; a caller that wants it back must seek.
    const Token token = lexer.next();
    return token.kind == Tok::Integer && token.raw[0] != '-' && token.raw[0] != '+' && to_int64(token.raw, value) && value <= INT_MAX;
}

}  // namespace tramonel::lexer
