#pragma once

// What every operation checks of a file the user chose, before it reads or
// changes it: one check, one error kind per fault, so that the same fault
// reads the same whichever tool meets it.

#include <string>

namespace tramonel {

enum class FileUse {
    Read,     // the file is read (a PDF to merge or lock, a document to convert)
    Rewrite,  // the file is changed in place (a workbook's print layout)
};

// Throws tramonel::Error naming `path` when it does not exist (Missing), is
// no regular file (NotAFile: a folder, a device, a pipe that would keep a
// reader waiting for ever), cannot be opened for reading (CannotOpen, with
// the system's reason), is read-only where it will be rewritten (ReadOnly:
// read-only means read-only, even for a user whom the system would let
// write), or, with `office`, is an Office document saved with a password
// (OfficePassword) or, to be read whole, no Office document at all
// (NotOfficePackage: a text file renamed .docx, a download cut short; a
// Word 97-2003 document named .docx is one, and LibreOffice converts it; the
// print layout, which reads the package part by part, says what it found
// wrong itself).
void check_chosen_file(const std::string& path, FileUse use, bool office = false);

// The first of those checks: `path` names an existing regular file. A name
// that does not exist because the file dialog or the command line could
// not read it (a name not in UTF-8, which reaches us with U+FFFD in place
// of its odd bytes) is NameUnreadable rather than Missing.
void check_is_file(const std::string& path);

}  // namespace tramonel
