#pragma once

#include "merged_part.h"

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
class MergedStructure : public MergedPart {
public:
    Detail detail() const override { return Detail::Structure; }

    // Before the input's pages are copied: how the copier treats their structure keys.
    void before_pages(InputContext& input) override;

    // After the input's pages are copied. A structure that cannot be copied
    // is left out, and its keys are taken off the input's pages and their
    // annotations: a key pointing nowhere is worse than none.
    void after_pages(InputContext& input) override;

    // Whether every input was tagged.
    bool all_tagged() const;

    // The inputs that were not tagged, when some other input was (the
    // merged document is then not marked tagged); empty when every input,
    // or none, was.
    std::vector<std::string> untagged_inputs() const;

    void finish(pdf_document* out, pdf_obj* root) override;

private:
    static bool usable_key(pdf_obj* key);

    // Copies the input's structure; false when it could not be copied.
    bool add(Copier& copier, const mu::Document& src, bool pages_keyed);

    static void drop_structure_keys(const std::vector<mu::Obj>& pages);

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
    std::vector<std::string> tagged_inputs_, untagged_inputs_;
    // The input being merged.
    bool tagged_ = false;
    bool marked_input_ = false;
    bool counted_ = false;  // its structure went across, with elements on its pages
    std::unordered_map<int64_t, int64_t> keys_;  // its parent tree's keys, numbered anew
    int64_t first_key_ = 0;
    std::string lang_;
};

}  // namespace tramonel::merge
