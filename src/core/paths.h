#pragma once

#include <string>

// Paths as the file dialogs return them: absolute, "/" between components,
// passed on unchanged. Every split of a path happens here.
namespace tramonel {

// The text after the last "/" of a path (the whole path when it has none).
std::string display_name(const std::string& path);

// The folder part of a path: the text before its last "/", "/" itself when
// that is the only separator, "." when there is none.
std::string folder_of(const std::string& path);

// `folder` and `name` joined with one "/".
std::string join_path(const std::string& folder, const std::string& name);

// «name» (the display name) quoted for messages.
std::string quoted(const std::string& path);

}  // namespace tramonel
