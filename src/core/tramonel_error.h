#pragma once

#include <stdexcept>
#include <string>

#include "paths.h"

namespace tramonel {

// Every failure of a document operation, as fields: what went wrong (kind),
// the file it concerns, the page when there is one, and the detail the kind
// takes. what() is the Spanish sentence for the user, composed from them in
// one place (tramonel_error.cpp), always naming the file.
class Error : public std::runtime_error {
public:
    enum class Kind {
        // Any file
        Missing,          // it does not exist (or no longer does)
        NotAFile,         // a folder, a device, a pipe...
        CannotOpen,       // detail: the system's reason
        CannotRead,       // detail: the system's reason
        CannotSave,       // detail: the reason
        NoMemory,         // detail: what could not be done
        // PDF inputs
        NothingToMerge,
        NotPdf,
        TooLargeToOpen,   // detail: its size and the machine's memory
        Password,
        PagesUnreadable,
        NoPages,
        CopyLoss,         // detail: what would be lost; page when known
        CopyDamaged,      // page, or detail: what could not be copied
        LockDamaged,      // page
        SaveLoss,         // detail: what would be lost
        SaveDamaged,
        OverInput,        // the locked copy would replace its input: the name has no ".pdf"
        OverInputLink,    // the locked copy's name is a link to the input; detail: that name
        Signed,           // detail: why no update can keep the signature
        XfaDamaged,       // detail: what of the form's XFA cannot be read
        OfficePassword,   // an Office document saved with a password
        // Conversion
        NameTooLong,        // the document's name is too long for LibreOffice's own files beside it
        FolderNotWritable,  // file: the folder; detail: the system's reason
        CannotReplace,      // detail: the system's reason
        NoLibreOffice,
        NoConverterProfile,  // file: LibreOffice's profile folder; detail: the reason
        ConverterCrashed,
        ConverterFailed,    // detail: the exit status; command: how it was run
        NoPdfProduced,
        // Workbooks
        NotWorkbook,      // detail: what is wrong
        TooLarge,         // detail: what is too large
        WorkbookIo,       // detail: what could not be done; command: the system's reason
        ReadOnly,
        EncryptedParts,
    };

    Error(Kind kind, std::string file, std::string detail = {}, int page = 0, std::string command = {});

    Kind kind() const noexcept { return kind_; }
    const std::string& file() const noexcept { return file_; }
    int page() const noexcept { return page_; }
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::string file_;
    int page_;
    std::string detail_;
};

// Inside a catch block: a Spanish description of the exception being handled.
std::string describe_current_exception();

// A Spanish description of a system error number (ENOENT, EACCES, ENOSPC...).
std::string describe_errno(int err);

}  // namespace tramonel
