#pragma once

// The PDF modules' one lexer: PDF's white space and delimiters, and the
// tokens of an object's source text. Every scan of a file's text (an
// object's header, an object stream's index, the last "startxref", a
// default appearance's font names, which objects MuPDF's parser reads
// otherwise) goes through it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tramonel::lexer {

namespace detail {

enum ByteClass : unsigned char { Regular, White, Delimiter };

// The class of each byte, looked up once per byte: every scan of a file's
// text runs through these three tests.
inline constexpr std::array<unsigned char, 256> byte_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (const unsigned char c : {' ', '\t', '\n', '\r', '\f', '\0'})
        classes[c] = White;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[c] = Delimiter;
    return classes;
}();

}  // namespace detail

// NUL, tab, line feed, form feed, carriage return, space.
inline bool is_white(char c)
{
    return detail::byte_classes[static_cast<unsigned char>(c)] == detail::White;
}

// ( ) < > [ ] { } / %
inline bool is_delimiter(char c)
{
    return detail::byte_classes[static_cast<unsigned char>(c)] == detail::Delimiter;
}

inline bool is_regular(char c)
{
    return detail::byte_classes[static_cast<unsigned char>(c)] == detail::Regular;
}

enum class Tok { End, Integer, Real, Name, String, HexString, ArrayOpen, ArrayClose, DictOpen, DictClose, Word };

struct Token {
    Tok kind = Tok::End;
    std::string_view raw;  // a name without its slash, a string without its delimiters
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    size_t position() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }
    // The next token, past white space and comments; Tok::End at the end of the text.
    Token next();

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

// The keywords that end an object wherever they come ("endobj", "stream",
// "endstream"), and the end of the text.
inline bool ends_object(const Token& t)
{
    return t.kind == Tok::End || (t.kind == Tok::Word && (t.raw == "endobj" || t.raw == "stream" || t.raw == "endstream"));
}

// A quick look at the object at the start of `text`, byte by byte rather
// than token by token: npos when, before the keyword that ends it, every
// name is shorter than `name_bytes` (its slash left out, its escapes not
// decoded) and every integer no longer than `integer_chars` characters.
// Otherwise where the tokens must tell (a Lexer seeks there): the first
// name or integer that may be longer, or the first string, hex string or
// comment (a keyword inside one ends nothing).
size_t first_long_token(std::string_view text, size_t name_bytes, size_t integer_chars);

// A name token's bytes, its #xx escapes decoded.
std::string decoded_name(std::string_view raw);

// The integer `raw` spells; false when it lies beyond 64 bits.
bool to_int64(std::string_view raw, int64_t& value);

// The next token of `lexer` when it is a non-negative integer below 2^31.
bool next_number(Lexer& lexer, int64_t& value);

}  // namespace tramonel::lexer
