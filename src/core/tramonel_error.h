#pragma once

#include <stdexcept>
#include <string>

#include "error_detail.h"
#include "paths.h"

namespace tramonel {

// Every failure of a document operation, as fields: what went wrong (kind),
// the file it concerns, the page when there is one, the detail the kind
// takes (a phrase of the vocabulary in error_detail.h, or a value such as
// the system's reason), and what the failing library said. what() is the
// Spanish sentence for the user, composed from them in one place
// (tramonel_error.cpp), naming the file every kind concerns (all but
// NothingToMerge, OneFileOnly and NoMemory, which concern the operation as a whole, and
// NoLibreOffice, which concerns the machine).
class Error : public std::runtime_error {
public:
    enum class Kind {
        // Any file
        Incomplete,       // a part of Tramonel itself is missing; value: its file name
        Missing,          // it does not exist (or no longer does)
        NameUnreadable,   // its name is not UTF-8: the name we were given is not the file's
        NotAFile,         // a folder, a device, a pipe...
        CannotOpen,       // value: the system's reason
        CannotRead,       // value: the system's reason
        CannotSave,       // detail, or value: the system's reason
        NoMemory,         // detail: what there was no memory for
        OfficePassword,   // an Office document saved with a password
        NotOfficePackage, // no Office package: another kind of file with an Office name, or one cut short
        // Files handed over without the dialogs (command line, drag and drop)
        NotLocal,         // file: the address of something that is not on this machine
        NotPdfName,       // a tool that takes PDFs was given another kind of file
        NotOfficeName,    // the conversion was given another kind of file
        OneFileOnly,      // value: how many files a one-file tool was given
        NoToolFor,        // no tool takes files of this kind
        // PDF inputs
        NothingToMerge,   // concerns no file
        NotPdf,
        TooLargeToOpen,   // values: its size and the machine's memory
        Password,
        Cancelled,        // the user cancelled a question the operation asked (a password)
        PagesUnreadable,
        NoPages,
        CopyLoss,         // detail: what would be lost; page when known
        CopyDamaged,      // page, or detail: what could not be copied
        LockDamaged,      // page
        SaveLoss,         // detail: what would be lost
        SaveDamaged,
        OverInput,        // the locked copy would replace its input: the name has no ".pdf"
        OverInputLink,    // the locked copy's name is a link to the input; value: that name
        Signed,           // detail: why no update can keep the signature
        XfaDamaged,       // detail: what of the form's XFA cannot be read
        // Conversion
        NameTooLong,        // the document's name is too long for LibreOffice's own files beside it
        NameNotUtf8,        // the document's name is not UTF-8, which LibreOffice reads it as
        FolderNotWritable,  // file: the folder; value: the system's reason
        CannotReplace,      // value: the system's reason
        NoLibreOffice,
        NoConverterProfile,  // file: LibreOffice's profile folder; detail, or value: the reason
        ConverterCrashed,
        ConverterFailed,    // value: the exit status; command: how it was run
        NoPdfProduced,
        // Workbooks
        NotWorkbook,      // detail: what is wrong (value: the part or sheet it names)
        TooLarge,         // detail: what is too large
        ReadOnly,
        EncryptedParts,
    };

    // What the library that failed (MuPDF, qpdf, libzip) said, kept for
    // whoever reads the error in code: never part of the user's sentence.
    struct Library {
        int code = 0;
        std::string message;
    };

    Error(Kind kind, std::string file, Detail detail, std::string value = {}, int page = 0);
    // For kinds whose detail is a value alone: the system's reason, a name.
    Error(Kind kind, std::string file, std::string value = {}, int page = 0);

    Kind kind() const noexcept { return kind_; }
    const std::string& file() const noexcept { return file_; }
    int page() const noexcept { return page_; }
    Detail detail() const noexcept { return detail_; }
    const std::string& value() const noexcept { return value_; }
    const std::string& command() const noexcept { return command_; }
    const Library& library() const noexcept { return library_; }

    // The same error with how a program was run (said in ConverterFailed's sentence).
    Error with_command(std::string command) const;
    // The same error with what the library said (never shown to the user).
    Error with_library(int code, std::string message) const;
    // The same error with a second value (TooLargeToOpen: the machine's memory).
    Error with_second_value(std::string value) const;

private:
    Kind kind_;
    std::string file_;
    Detail detail_ = Detail::None;
    std::string value_;
    std::string second_value_;
    int page_ = 0;
    std::string command_;
    Library library_;

    void compose();
};

// Inside a catch block: a Spanish description of the exception being handled.
std::string describe_current_exception();

// A Spanish description of a system error number (ENOENT, EACCES, ENOSPC...).
std::string describe_errno(int err);

}  // namespace tramonel
