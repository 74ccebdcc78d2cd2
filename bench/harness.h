#pragma once

// The benchmarks' harness: each contender runs as its own process and is
// measured (wall time, peak memory, output size), best of a few rounds, and
// the results are printed as a table beside our ratios.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// This program, whose child modes (--run-*) run our operations.
extern std::string self;
// With --previous PATH: the benchmark program built from earlier code, whose
// runs are measured beside ours (its own --run-* modes, same inputs).
extern std::string previous;

struct Result {
    std::string name;
    double seconds = 0;
    long peak_kib = 0;
    long long output_bytes = 0;
    bool ok = false;
};

// Starts `args` (program first, looked up on the search path) with its
// output discarded; 0 when it could not be started.
pid_t start_quietly(char* const* args);

// Runs argv[0] (found on PATH) to completion, measuring it; `setup` first
// (an operation that rewrites its input gets a fresh copy), else `output` removed.
Result measure(const std::string& name, const std::vector<std::string>& argv, const std::string& output,
               const std::function<void()>& setup = {});

// Best of `rounds` runs (the least disturbed by the rest of the machine).
Result best_of(int rounds, const std::function<Result()>& run);

// Our operation run with `args` (after the program), best of `rounds`, and,
// with --previous, the earlier code's run of the same arguments beside it
// ("…, código anterior"), the two taking turns round by round so that both
// meet the same machine. Ours comes first.
std::vector<Result> ours(int rounds, const std::string& name, const std::vector<std::string>& args, const std::string& output,
                         const std::function<void()>& setup = {});

void append(std::vector<Result>& to, const std::vector<Result>& from);

// The results as a table, each contender's time over ours.
void print_table(const std::string& title, const std::vector<Result>& results, const std::string& extra = {},
                 bool memory_ratio = true);

// Milliseconds from starting `program` (with `option`, when given) to the X
// server mapping its first top-level window (MapNotify on the root), or -1.
double time_to_map(xcb_connection_t* x, const std::string& program, const char* option = nullptr);

}  // namespace bench
