#pragma once

// Saving a PDF: whole or as an update appended to its file, always through
// a temporary file beside the output that takes its place only when
// complete (AtomicFile).

#include "mupdf_core.h"

#include <string>
#include <string_view>

namespace tramonel::mu {

// How the streams of a document saved whole are written.
enum class Streams {
    Compressed,  // what is not compressed yet is compressed
    AsStored,    // each as it is stored, as a plain rewrite writes them
};

enum class Encryption {
    Kept,     // an encrypted document stays encrypted as it was
    Dropped,  // written in the clear, with an /ID of its own
};

// Saves the whole document to `output`, dropping unreferenced objects
// (object numbers kept). Throws tramonel::Error naming the file.
void save_document(pdf_document* doc, const std::string& output, Streams streams = Streams::Compressed,
                   Encryption encryption = Encryption::Kept);

// Whether the document's changes can be appended to its file as it was
// read: not after MuPDF rebuilt a damaged cross-reference table. A file
// with both kinds of cross-reference section gets its update as a stream.
bool can_save_incrementally(pdf_document* doc);

// Saves `doc` to `output` as an incremental update: `original`, the bytes
// of the file it was read from, exactly, then its changed objects and a
// cross-reference section of their own. What a signature covers stays byte
// for byte. Throws tramonel::Error naming the file.
void save_incremental(pdf_document* doc, std::string_view original, const std::string& output);

}  // namespace tramonel::mu
