#pragma once

#include "pdf_copier.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramonel::merge {

// The merged logical structure (tags): one structure tree root whose kids
// are each tagged input's top elements, in input order; each input's
// parent tree's keys numbered anew after the keys of the inputs before it,
// and the /StructParents of its pages and /StructParent of its annotations
// and XObjects numbered with them (Copier::set_structure_keys), so that
// every one resolves; role maps, class maps and element IDs merged, a name that means
// something else in an earlier input renamed in this one. The document is
// marked tagged only when every input is. The first input's language is
// the document's; an input in another language gets its own on its top
// elements. An untagged input's structure keys are dropped, never left
// pointing nowhere; a structure that cannot be copied is left out with its
// keys, never stopping the merge.
class MergedStructure {
public:
    // Before the input's pages are copied: how the copier treats their structure keys.
    void begin(Copier& copier, pdf_document* out);

    // After the input's pages are copied (`pages_keyed`: some page of it
    // names its place in the structure). Returns false when its structure
    // could not be copied: its pages' structure keys must then be dropped.
    bool add(Copier& copier, const mu::Document& src, bool pages_keyed);

    // Whether every input was tagged.
    bool all_tagged() const;

    // Whether the input last begun (and added) counts as tagged in the result.
    bool input_tagged() const { return tagged_ && marked_input_ && counted_; }

    void finish(pdf_document* out, pdf_obj* root) const;

private:
    static bool usable_key(pdf_obj* key);

    void put_map(pdf_document* out, const char* key, const std::map<std::string, mu::Obj>& map) const;

    static std::string name_of(pdf_obj* obj);

    // Merges an input's map (`source`, the input's /RoleMap or /ClassMap)
    // into `merged`; a name an earlier input maps to something else is
    // renamed here, and `renames` says how.
    void merge_map(Copier& copier, const mu::Document& src, pdf_obj* source, std::map<std::string, mu::Obj>& merged,
                   std::unordered_map<std::string, std::string>& renames);

    void copy_structure(Copier& copier, const mu::Document& src);

    mu::Obj root_;
    std::vector<mu::Obj> kids_;
    std::vector<std::pair<int64_t, mu::Obj>> parent_tree_;
    std::map<std::string, mu::Obj> role_map_, class_map_, ids_;
    std::unordered_map<std::string, int> next_id_;
    int64_t next_key_ = 0;
    int inputs_ = 0;
    int marked_ = 0;
    std::string document_lang_;
    // The input being merged.
    bool tagged_ = false;
    bool marked_input_ = false;
    bool counted_ = false;  // its structure went across, with elements on its pages
    std::unordered_map<int64_t, int64_t> keys_;  // its parent tree's keys, numbered anew
    int64_t first_key_ = 0;
    std::string lang_;
};

}  // namespace tramonel::merge
