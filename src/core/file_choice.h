#pragma once

// What a file's name says it is, decided in one place for every caller (the
// file checks, the conversion's print layout); and whether a tool's file
// dialog would have let the user choose files handed to the program without
// it (named on the command line, opened from the file manager, dropped on
// the window).

#include <string>
#include <vector>

namespace tramonel {

// What a file's name says it is: its extension, in any case ("INFORME.XLSX"
// is a workbook).
enum class NameKind { Pdf, Office, Other };
NameKind name_kind(const std::string& path);

// Whether `path` names an Excel workbook (".xlsx", in any case).
bool is_workbook_name(const std::string& path);

// Which files a tool takes: of what kind, and one or several at once.
struct FileRule {
    NameKind kind = NameKind::Pdf;
    bool several = false;
};

// Whether `path` is the address of something elsewhere ("https://...",
// "smb://...") rather than a path on this machine.
bool is_address(const std::string& path);

// Throws tramonel::Error naming the first of `paths` that a dialog taking
// `rule`'s files would not let the user choose: a file that does not exist
// (Missing), a folder or device (NotAFile), a file of another kind
// (NotPdfName, NotOfficeName), an address of something elsewhere (NotLocal:
// "https://..."), or more files than the rule takes at once (OneFileOnly).
// Nothing is checked of an empty list, and nothing is read of the files:
// the operation checks their contents when it runs, as it does for a file
// chosen in the dialog.
void check_choice(const std::vector<std::string>& paths, FileRule rule);

}  // namespace tramonel
