#pragma once

// An open PDF, the source text of its objects, and the one door through
// which the stored bytes of its streams are read.

#include "file_bytes.h"
#include "mupdf_core.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramonel::mu {

// An open PDF. A document read from a file keeps the file's bytes in memory
// (one read instead of MuPDF's many small reads and seeks); they are released
// with the document and with the last stream buffer that points into them.
// What the opening pass (pdf_reread.h) learnt of it travels with it.
class Document {
public:
    Document() = default;
    explicit Document(pdf_document* doc) : doc_(doc) {}
    Document(std::shared_ptr<const FileBytes> bytes, pdf_document* doc);

    pdf_document* get() const noexcept { return doc_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(doc_); }
    const std::shared_ptr<const FileBytes>& bytes() const noexcept { return bytes_; }
    // Its page objects in order, as the opening pass found them.
    const std::vector<pdf_obj*>& pages() const noexcept { return pages_; }
    // Where its objects begin in the file, sorted (object_offsets), found once.
    const std::vector<int64_t>& object_offsets() const;
    // The source text of object `num`: what follows "N G obj" in the file,
    // up to the next object; for an object kept in an object stream, its
    // part of that stream's decoded data. Empty when there is none.
    std::string_view object_text(int num) const;

private:
    friend class Rereader;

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

    std::shared_ptr<const FileBytes> bytes_;  // declared first: outlives doc_
    DocumentPtr doc_;
    std::vector<pdf_obj*> pages_;
    mutable std::vector<int64_t> object_offsets_;
    mutable bool offsets_found_ = false;
    mutable std::unordered_map<int, ObjectStream> object_streams_;
    // Object streams MuPDF failed to load: it would decode the whole stream
    // again for each of their objects, so those are read by us alone.
    std::unordered_set<int> failing_streams_;
    std::unordered_map<int, Loss> lost_;  // objects that cannot be carried: what would be lost
    // Of those, the ones read whole but for some entries of their dictionary: those entries' keys.
    std::unordered_map<int, std::vector<std::string>> lost_entries_;
};

// The stored (still encoded) bytes of stream object `num` of `doc`. When
// they lie whole and unencrypted in the file as read, as in any sound file,
// the buffer points into doc.bytes(), which must outlive it; otherwise MuPDF
// reads them into a buffer of their own, up to "endstream" where /Length is
// wrong, as readers do. A stream of a document built here is read as stored.
Buffer raw_stream(const Document& doc, int num);

// The decoded (and decrypted) data of stream object `num` of `doc`, read
// after its /Length is settled as raw_stream settles it.
Buffer decoded_stream(const Document& doc, int num);

// Makes `data` the new content of stream object `num` of `doc`, stored
// Flate-compressed (whatever filters it had); a save encrypts it as the
// rest of the document.
void replace_stream(const Document& doc, int num, std::string_view data);

// Makes stream `num`'s /Length the number of bytes it holds (settle_length).
void settle_stream_length(const Document& doc, int num);

// Walks every object reachable from the trailer of `doc`, each indirect
// object once, without recursion: a chain of references as long as its
// file is a loop here. `reach(num)` is called the first time object `num`
// is met and returns what to walk into (null: not into it); `visit(value)`
// for every value walked, the trailer first, before what it holds.
void walk_reachable(pdf_document* doc, const std::function<pdf_obj*(int num)>& reach,
                    const std::function<void(pdf_obj* value)>& visit = {});

}  // namespace tramonel::mu
