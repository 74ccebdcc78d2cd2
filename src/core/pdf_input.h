#pragma once

// PDF inputs: opening a file, and the one door through which the stored
// bytes of its streams are read.

#include "file_bytes.h"
#include "mupdf_core.h"

#include <memory>
#include <string>
#include <vector>

namespace tramonel::mu {

// An open PDF. A document read from a file keeps the file's bytes in memory
// (one read instead of MuPDF's many small reads and seeks); they are released
// with the document and with the last stream buffer that points into them.
class Document {
public:
    Document() = default;
    explicit Document(pdf_document* doc) : doc_(doc) {}
    Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc);

    pdf_document* get() const noexcept { return doc_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(doc_); }
    const std::shared_ptr<const FileBytes>& bytes() const noexcept { return bytes_; }
    // Its page objects in order, as page_objects() found them when it was opened.
    const std::vector<pdf_obj*>& pages() const noexcept { return pages_; }
    // Where its objects begin in the file, sorted (object_offsets), found once.
    const std::vector<int64_t>& object_offsets() const;

private:
    friend Document open_document(const std::string& path);

    std::shared_ptr<const FileBytes> bytes_;  // declared first: outlives doc_
    DocumentPtr doc_;
    std::vector<pdf_obj*> pages_;
    mutable std::vector<int64_t> object_offsets_;
    mutable bool offsets_found_ = false;
};

// The stored (still encoded) bytes of stream object `num` of `doc`. When
// they lie whole and unencrypted in the file as read, as in any sound file,
// the buffer points into doc.bytes(), which must outlive it; otherwise MuPDF
// reads them into a buffer of their own, up to "endstream" where /Length is
// wrong, as readers do.
Buffer raw_stream(const Document& doc, int num);

// Makes stream `num`'s /Length the number of bytes it holds (settle_length).
void settle_stream_length(const Document& doc, int num);

// The stored bytes of stream object `num` of a document built here (the
// merged one): streams we made ourselves, which need none of the repairs.
Buffer built_stream(pdf_document* doc, int num);

// A new, empty document (the merged one).
Document create_document();

// Opens an existing PDF for reading. Throws tramonel::Error with a Spanish
// sentence naming the file when it is missing, unreadable, not a PDF,
// damaged, protected by a password, or has no pages.
Document open_document(const std::string& path);

}  // namespace tramonel::mu
