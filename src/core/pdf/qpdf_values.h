#pragma once

// What qpdf's parser reads from an object's source text, in plain types:
// the one interface between pdf_parser, which makes MuPDF objects of it, and
// the qpdf module (qpdf_module.cpp), the one source that sees qpdf. The
// module is a library of our own, loaded the first time a document is
// opened, so that qpdf's library and what it needs (GnuTLS, nettle,
// gmp...) are not loaded when the program starts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tramonel::qpdf_values {

struct Value {
    enum class Kind { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Reference };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;      // an integer; a reference's object number
    int generation = 0;       // a reference's generation
    std::string text;         // a real as written; a name without its slash; a string's bytes
    std::vector<Value> items; // an array's items; a dictionary's values
    std::vector<std::string> keys;  // a dictionary's keys, sorted, without their slash, one for each item
};

struct Parsed {
    enum class Status {
        Read,
        BeyondRange,    // an integer beyond 64 bits: qpdf gives up on the whole object
        Unreadable,     // qpdf's parser gave up on the text
        NestedTooDeep,  // nesting past qpdf's 500 levels, which it reads as null
        NoMemory,
    };
    Status status = Status::Unreadable;
    Value value;
    size_t end = 0;  // where the object's text ends; 0 when there is none
};

// The module's one function: reads the object at the start of `text` into
// `out`. `owner` names the document the text comes from: the references it
// holds are read into a qpdf document kept for it, one per thread, made
// again for each document. Never throws.
using ReadFunction = void (*)(const char* text, size_t size, const void* owner, Parsed* out);
inline constexpr const char* read_function_name = "tramonel_qpdf_read";
inline constexpr const char* module_name = "libtramonel-qpdf.so";

}  // namespace tramonel::qpdf_values
