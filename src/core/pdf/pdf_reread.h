#pragma once

// Our own reading of an object's source text, for the objects MuPDF's parser
// reads otherwise than they are written (it cuts names past 127 bytes, wraps
// integers past 32 bits) or cannot read at all (an odd token, a dictionary
// key that is no name). Read as qpdf reads them: an unknown token is a
// string, a value where a key belongs gets a key of its own, an unclosed
// array or dictionary ends where the object does.

#include "mupdf_core.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramonel::mu {

// One object read from its source text.
struct Reread {
    Obj value;             // nullptr for the null object
    bool stream = false;   // "stream" follows the object: its data starts at data_start
    size_t data_start = 0; // offset in the text
    bool encrypted_data = false;  // the stream's data in the text is encrypted
};

// Reads the object at the start of `text` (what follows "N G obj") into
// objects of `doc`. Throws Loss when it holds what MuPDF cannot write back:
// an integer beyond 32 bits, a real beyond single precision's range, a name
// holding a zero byte, nesting past any real document.
// With `lost_keys`, such a value inside an entry of the object's own
// dictionary does not refuse the object: the entry is left out and its key
// listed there (the object read whole, but for those entries).
Reread reread_object(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys = nullptr);

// Whether MuPDF's parser reads the object at the start of `text` otherwise
// than it is written: a name of 128 bytes or more, an integer beyond 32
// bits. Looks no further than the object (up to "stream" or "endobj").
bool parser_changes(std::string_view text);

}  // namespace tramonel::mu
