#pragma once

// The benchmark program's child modes: each runs one of our operations (or a
// floor that any such operation must pay) in a process of its own, so that
// the harness measures it as it measures the other tools. Only this module
// reaches the application's window and drivers.
//
//   --run-merge OUT IN...   --run-lock FORM   --run-sheet BOOK   --run-convert DOC
//   --run-convert-window DOC ("" for the window alone)   --run-io-floor OUT IN...   --run-floor BOOK

#include <optional>

namespace bench {

// The exit status of the child mode `argv` asks for; none when it asks for none.
std::optional<int> run_child(int argc, char** argv);

}  // namespace bench
