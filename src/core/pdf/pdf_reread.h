#pragma once

// Opening a PDF, and its objects read as they are written: the objects
// MuPDF's parser reads otherwise are read again from their source text
// (pdf_parser.h) and put in place of MuPDF's, once, when the file is opened;
// one MuPDF cannot parse at all is read again where it is first used. Its
// pages are found as careful readers find them.

#include "pdf_document.h"
#include "pdf_passwords.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tramonel::mu {

// Opens an existing PDF for reading. A file that needs a password is opened
// with one of `passwords` (asked of the user there); without them it is
// refused. Throws tramonel::Error with a Spanish sentence naming the file
// when it is missing, unreadable, not a PDF, damaged, protected by a
// password nobody gave (or the user cancelled the question), or has no pages.
Document open_document(const std::string& path, Passwords* passwords = nullptr);

// Makes object `num` read as it is written, as qpdf reads it. Objects
// MuPDF's parser reads otherwise (a name cut, an integer wrapped) were read
// again when the document was opened; one it cannot parse is read again
// here, from its source text, in `doc` alone (its file is not touched).
// Returns false when the object is in use but neither MuPDF nor qpdf's
// parser can read it; true for any other, one written as null included (a
// missing or free object reads as null anywhere). Throws Loss when the
// object holds what MuPDF cannot write.
bool settle_object(const Document& doc, int num);

// settle_object for an object read in place, of which only the entries
// `used` are read: an entry that cannot be carried elsewhere in it (left out
// when it was read) does not count.
bool settle_entries(const Document& doc, int num, std::initializer_list<std::string_view> used);

// settle_object, throwing Loss when the object cannot be read.
void settle_or_refuse(const Document& doc, int num);

// Walks everything reachable from the trailer, as a full save writes it,
// making each object read as it is written (settle_object), and throws Loss
// at the first object that would not survive the save. Makes each stream's
// /Length the number of bytes it holds, and its filter parameters the shape
// of its filters, on the way.
void check_whole_document(const Document& doc);

}  // namespace tramonel::mu
