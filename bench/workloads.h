#pragma once

// The benchmarks' workloads: each runs our operations (through this
// program's child modes) beside other tools on the same inputs, in one run,
// and prints its tables. `root` is the folder of the generated inputs.

#include <filesystem>

namespace bench {

void bench_merge(const std::filesystem::path& root);
void bench_reread(const std::filesystem::path& root);
void bench_merge_forms(const std::filesystem::path& root);
void bench_lock(const std::filesystem::path& root);
void bench_sheet(const std::filesystem::path& root);
void bench_convert(const std::filesystem::path& root);
void bench_chains(const std::filesystem::path& root);
void bench_startup(const std::filesystem::path& root);

}  // namespace bench
