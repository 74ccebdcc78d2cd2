#pragma once

// The merged document being built, and the copier that carries one input's
// objects into it. Also the one way the merge compares content across
// documents.

#include "content_loss.h"
#include "pdf_reread.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramonel::merge {

// The object number of a reference, or of the object a resolved dictionary was loaded as.
int object_number(pdf_obj* obj);

// The text string `obj` holds; empty for none.
std::string text_of(pdf_obj* obj);

// A text that two objects, each in any document, share exactly when they
// hold the same content all the way down: references followed, keys in
// order. With `streams`, a stream stands in the text as a mark, its /Length
// left out (a saved copy rewrites it), and its object number is listed
// there, in order, for its stored bytes to be compared apart; without,
// there is no key for what holds a stream. Empty for what it does not
// compare (objects deeper or larger than `budget` allows): such objects are
// never taken as equal.
std::string content_key(pdf_obj* obj, int budget, std::vector<int>* streams = nullptr);

// Whether `a` of `doc_a` and `b` of `doc_b` hold the same content: the same
// key, and the same stored bytes in each pair of streams.
bool same_content(const mu::Document& doc_a, pdf_obj* a, const mu::Document& doc_b, pdf_obj* b, int budget);

// The document being built, which it owns, with its page tree and the
// inputs' bytes that its copied streams point into (kept as long as it is).
class Output {
public:
    // The first input, opened, becomes the document being built: its
    // objects are not copied but kept where they are, changed in place
    // (Copier), and what is not reached from the new catalog is dropped
    // when it is saved. It gets a catalog and a page tree of its own, put
    // in its trailer by install_catalog() once every input is in.
    explicit Output(mu::Document first);

    pdf_document* doc() const { return document_.get(); }
    const mu::Document& document() const { return document_; }
    // Copied streams may point into an input's bytes.
    void keep(std::shared_ptr<const mu::FileBytes> bytes) { source_bytes_.push_back(std::move(bytes)); }

    // Once every page is in `kids`: the tree's /Count, and the tree
    // balanced, with nodes of at most pages_per_node kids, so that no /Kids
    // array comes near the 8,191 elements PDF/A-1 allows, however many
    // pages there are.
    void finish_page_tree();

    // A new reference to the object `obj` is (or refers to). MuPDF counts
    // an object's holders in 16 bits: one reference put into tens of
    // thousands of dictionaries (every page's /Parent, every bookmark's)
    // overflows the count, and the object is never freed. Each holder gets
    // a reference of its own.
    mu::Obj reference_to(pdf_obj* obj) const;

    // The merged document's catalog.
    pdf_obj* root() const;
    // The catalog made the trailer's only entry (the first input's old
    // catalog, its /Info, /ID and encryption go).
    void install_catalog();
    // Objects below this number are the first input's, changed in place.
    int first_input_objects() const { return first_input_objects_; }

    pdf_obj* pages = nullptr;
    pdf_obj* kids = nullptr;

private:
    std::vector<std::shared_ptr<const mu::FileBytes>> source_bytes_;  // declared first: outlive the document
    mu::Document document_;
    mu::Obj root_;  // the new catalog
    int first_input_objects_ = 0;
};

// Copies objects of one input into the output: each object once (the map
// plays the part of a graft map), with the input's pages standing for their
// copies, so that links and /P back-links point into the merged document and
// no stray copy of a source page is ever made.
//
// For the input the output is made of (Output(mu::Document)), "copying" an
// object keeps it where it is and changes it in place as its copy would
// differ: each reference to what stands for something else, a page outside
// the page tree or a structure key rewritten, and the same checks made
// (what cannot be carried refused, as the copy refuses it). What it gives
// is then the object itself.
class Copier {
public:
    Copier(const mu::Document& src, const Output& out);
    ~Copier();
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    // Whether the input is the output, its objects changed in place.
    bool in_place() const { return in_place_; }

    // `src_obj` stands for the output's object `dst_num` (a page's copy, a layer already there).
    // A page the tree lists twice is copied twice; what points at it finds the first copy.
    void stand_for(pdf_obj* src_obj, int dst_num) { stand_ins_.try_emplace(object_number(src_obj), dst_num); }

    // The copy of `obj` and of everything it reaches, complete when this
    // returns: first as it is written, where MuPDF read it otherwise
    // (throws mu::Loss when that cannot be carried). `depth` counts the
    // arrays and dictionaries around `obj` inside its object.
    mu::Obj copy(pdf_obj* obj, int depth = 0);

    // The keys of the input's structure (tags) found on pages, annotations
    // and XObjects (/StructParents, /StructParent) become the keys `keys`
    // gives them in the output's parent tree; a key it does not list (one
    // the input's parent tree has no entry for), or every key when there is
    // no map, is dropped: the input's structure is not carried, and a key
    // pointing nowhere, or at another input's element, is worse than none.
    void set_structure_keys(std::optional<std::unordered_map<int64_t, int64_t>> keys) { structure_keys_ = std::move(keys); }

    static bool is_structure_key(pdf_obj* key);

    // The copy of the entry `key` `value` of a dictionary: null for a structure key that is dropped.
    mu::Obj copy_entry(pdf_obj* key, pdf_obj* value, int depth = 0);

    // Whether `obj` is a page of the input (it stands for a page of the
    // output), or, in place, a page of the output already.
    bool is_page(pdf_obj* obj) const;

    // The copy of `obj` when it has been copied, else null.
    mu::Obj copy_of(pdf_obj* obj) const;

    // Lets go of the input's objects copied since the last call, but those
    // `kept` marks (by object number), so that the input's objects and
    // their copies are not all held at once: MuPDF reads one again if it
    // is asked for (mu::ObjectUnloader). Only between copies, while no
    // pointer into them (other than in what `kept` marks) is held.
    void unload_copied(const std::vector<char>& kept);

    pdf_document* source() const { return src_doc_.get(); }
    const mu::Document& source_document() const { return src_doc_; }
    pdf_document* output() const { return out_.doc(); }
    const mu::Document& output_document() const { return out_.document(); }

private:
    // A reference gets its object number at once, and its content from
    // fill() once the outermost copy() comes to it.
    mu::Obj copy_reference(pdf_obj* obj, int depth);
    void fill(int num, int dst_num);
    // `stream`: `obj` is a stream's dictionary, copied without its /Length.
    mu::Obj copy_direct(pdf_obj* obj, int depth, bool stream = false);

    // In place: what stands where `value` is, as copy_reference() would
    // give it; `value` itself when that is unchanged (`made` holds what
    // is new).
    pdf_obj* reach(pdf_obj* value, int depth, mu::Obj& made);
    // In place: the values inside `obj` (an array or dictionary) changed
    // as copy_direct() would copy them.
    void fix_direct(pdf_obj* obj, int depth);
    void fix_values(pdf_obj* obj, int depth);
    bool is_ours(int num) const { return in_place_ && num >= out_.first_input_objects(); }

    const mu::Document& src_doc_;
    const Output& out_;
    std::vector<int> map_;
    std::unordered_map<int, int> stand_ins_;
    std::optional<std::unordered_map<int64_t, int64_t>> structure_keys_;
    bool copying_ = false;
    std::vector<std::pair<int, int>> pending_;  // (input's number, output's number) still to fill
    std::vector<int> filled_;                   // input's numbers filled since unload_copied
    mu::ObjectUnloader unloader_;
    // The arrays and dictionaries being built: their keys, and the values
    // copied for them (each held until it is built in).
    class Built;
    void push_value(mu::Obj value);
    std::vector<pdf_obj*> keys_;
    std::vector<pdf_obj*> values_;
    const bool in_place_;
    // In place: the arrays and dictionaries inside objects already changed
    // (one inherited by many pages is reached once for each), each held so
    // that its address stays its own.
    std::unordered_set<pdf_obj*> fixed_;
    int fixing_ = 0;  // the object being changed
    int catalog_ = 0;  // in place: the input's catalog, never changed
    // In place: each value changed, held as long as the input is merged,
    // so that what still points at it (the field tree, a part) stays sound.
    std::vector<pdf_obj*> replaced_;
};

}  // namespace tramonel::merge
