#pragma once

// An object read again from its source text, by qpdf's parser, for the
// objects MuPDF's parser reads otherwise than they are written (it cuts
// names past 127 bytes, wraps integers past 32 bits) or cannot read at all.
// Odd text reads as qpdf reads it: an unknown token is a string, a brace or
// a stray closing bracket is null, a value where a key belongs gets a key of
// its own (/QPDFFake1), an array or dictionary left open is null, nesting
// goes 500 levels deep. qpdf's parser lives in a module of our own
// (qpdf_values.h), loaded the first time a document is opened.

#include "mupdf_core.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramonel::mu {

// One object read from its source text.
struct Reread {
    Obj value;             // nullptr for the null object
    bool readable = true;  // false when qpdf's parser gave up on the text
    bool stream = false;   // "stream" follows the object: its data starts at data_start
    size_t data_start = 0; // offset in the text
    bool encrypted_data = false;  // the stream's data in the text is encrypted
};

// Loads the qpdf module, once. Throws tramonel::Error (Incomplete) naming
// `file`, the document about to be opened, and the module, when the module
// is not where the program was installed.
void load_qpdf_module(const std::string& file);

// Reads the object at the start of `text` (what follows "N G obj") into
// objects of `doc`. Throws Loss when it holds what MuPDF cannot write back
// (content_loss.h): an integer beyond 32 bits, a real beyond single
// precision's range, nesting past 500 levels (which qpdf reads as null).
// With `lost_keys`, such a value inside an entry of the object's own
// dictionary does not refuse the object: the entry is left out and its key
// listed there (the object read whole, but for those entries).
Reread reread_object(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys = nullptr);

// Whether MuPDF's parser reads the object at the start of `text` otherwise
// than it is written: a name of 128 bytes or more, an integer beyond 32
// bits. Looks no further than the object (up to "stream" or "endobj").
bool parser_changes(std::string_view text);

}  // namespace tramonel::mu
