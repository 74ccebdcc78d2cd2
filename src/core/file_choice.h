#pragma once

// Files handed to the program without its file dialogs (named on the command
// line, opened from the file manager, dropped on the window): which tool
// takes them, and whether that tool's dialog would have let the user choose
// them.

#include <string>
#include <vector>

namespace tramonel {

enum class Tool { Merge, Convert, Lock };

// What a file's name says it is: its extension, in any case.
enum class NameKind { Pdf, Office, Other };
NameKind name_kind(const std::string& path);

// The tool that opens for `paths` (not empty), by the first one's name: a
// Word, Excel or PowerPoint document opens the conversion, one PDF the
// lock, several the merge. Throws tramonel::Error (NoToolFor) naming the
// first file when it is none of these.
Tool tool_for(const std::vector<std::string>& paths);

// Whether `path` is the address of something elsewhere ("https://...",
// "smb://...") rather than a path on this machine.
bool is_address(const std::string& path);

// Throws tramonel::Error naming the first of `paths` that `tool`'s file
// dialog would not let the user choose: a file that does not exist
// (Missing), a folder or device (NotAFile), a file of another kind
// (NotPdfName, NotOfficeName), an address of something elsewhere (NotLocal:
// "https://..."), or more files than the tool takes at once
// (OneFileOnly). Nothing is checked of an empty list, and nothing is read of the files: the operation checks their
// contents when it runs, as it does for a file chosen in the dialog.
void check_choice(const std::vector<std::string>& paths, Tool tool);

}  // namespace tramonel
