#pragma once

#include "pdf_copier.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tramonel::merge {

// Where the links, actions and bookmarks of one input go in the merged
// document. A named destination is looked up as readers look it up, in
// both places a file may keep names: the name tree (/Names /Dests) and the
// older dictionary (/Dests); each is read once, without recursion, however
// deep its tree. A page given by its number goes to that page of this
// input, not of the merged document.
class DestinationLookup {
public:
    DestinationLookup(const mu::Document& src, const std::vector<pdf_obj*>& pages);

    // The explicit destination `dest` (an array, a name or a string) stands
    // for, copied with its page the merged page; null when it goes to no
    // page of the input.
    mu::Obj copy(Copier& copier, pdf_obj* dest);

    // Whether `dest`, copied as a value by `copier`, is already what copy()
    // makes of it: an array written in place whose first element is a page
    // of the input.
    static bool copied_as_is(const Copier& copier, pdf_obj* dest);

    // Every name the input gives a destination (the name tree's, then the
    // older dictionary's), as the bytes it is written with, once each.
    std::vector<std::string> names();

private:
    pdf_obj* named(pdf_obj* name);
    void read();

    const mu::Document& src_;
    const std::vector<pdf_obj*>& pages_;
    bool read_ = false;
    std::unordered_map<std::string, pdf_obj*> tree_, dictionary_;
    std::vector<std::string> order_;  // every name once, the tree's first
};

}  // namespace tramonel::merge
