#pragma once

// PDF inputs: opening a file, and the one door through which the stored
// bytes of its streams are read.

#include "file_bytes.h"
#include "mupdf_core.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
    // The source text of object `num`: what follows "N G obj" in the file,
    // up to the next object; for an object kept in an object stream, its
    // part of that stream's decoded data. Empty when there is none.
    std::string_view object_text(int num) const;

private:
    friend Document open_document(const std::string& path);
    friend bool settle_object(const Document& doc, int num);
    friend bool settle_entries(const Document& doc, int num, std::initializer_list<std::string_view> used);

    // Reads again, from their source text, the objects MuPDF's parser reads
    // otherwise than they are written (parser_changes), and puts them in
    // place of MuPDF's; notes those that hold what cannot be carried.
    void reread_changed_objects();
    void reread_at_opening(int num);
    // Reads the encryption dictionary again from its source text, where its
    // strings are never encrypted: once MuPDF has rebuilt a damaged file's
    // table, it reads them through the decryption meant for other objects.
    void reread_encryption_dictionary();

    // An object stream's decoded data (decoded once) and, for each object it
    // holds, its number and where its text begins and ends.
    struct ObjectStream {
        Buffer data;
        struct Object {
            int num;
            size_t start;
            size_t end;
        };
        std::vector<Object> objects;
        std::unordered_map<int, size_t> index;  // object number -> its place in objects
    };
    const ObjectStream& object_stream(int num) const;
    // Reads object `num` from its source text into place (as settle_object
    // does once MuPDF could not parse it); false when it cannot be read.
    bool settle_from_text(int num) const;

    std::shared_ptr<const FileBytes> bytes_;  // declared first: outlives doc_
    DocumentPtr doc_;
    std::vector<pdf_obj*> pages_;
    mutable std::vector<int64_t> object_offsets_;
    mutable bool offsets_found_ = false;
    mutable std::unordered_map<int, ObjectStream> object_streams_;
    // Object streams MuPDF failed to load: it would decode the whole stream
    // again for each of their objects, so those are read by us alone.
    std::unordered_set<int> failing_streams_;
    std::unordered_map<int, std::string> lost_;  // objects that cannot be carried: what would be lost
    // Of those, the ones read whole but for some entries of their dictionary: those entries' keys.
    std::unordered_map<int, std::vector<std::string>> lost_entries_;
};

// The stored (still encoded) bytes of stream object `num` of `doc`. When
// they lie whole and unencrypted in the file as read, as in any sound file,
// the buffer points into doc.bytes(), which must outlive it; otherwise MuPDF
// reads them into a buffer of their own, up to "endstream" where /Length is
// wrong, as readers do.
Buffer raw_stream(const Document& doc, int num);

// The decoded (and decrypted) data of stream object `num` of `doc`, read
// after its /Length is settled as raw_stream settles it.
Buffer decoded_stream(const Document& doc, int num);

// Makes `data` the new content of stream object `num` of `doc`, stored
// without a filter: a save compresses it again where it compresses streams,
// and encrypts it as the rest of the document.
void replace_stream(const Document& doc, int num, std::string_view data);

// Makes stream `num`'s /Length the number of bytes it holds (settle_length).
void settle_stream_length(const Document& doc, int num);


// Makes object `num` read as it is written, as qpdf reads it. Objects
// MuPDF's parser reads otherwise (a name cut, an integer wrapped) were read
// again when the document was opened; one it cannot parse is read again
// here, from its source text (reread_object), in `doc` alone (its file is
// not touched). Returns false when the object is in use but neither MuPDF
// nor we can read it; true for any other, one written as null included (a
// missing or free object reads as null anywhere). Throws Loss when the
// object holds what MuPDF cannot write.
bool settle_object(const Document& doc, int num);

// settle_object for an object read in place, of which only the entries
// `used` are read: an entry that cannot be carried elsewhere in it (left out
// when it was read) does not count.
bool settle_entries(const Document& doc, int num, std::initializer_list<std::string_view> used);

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
