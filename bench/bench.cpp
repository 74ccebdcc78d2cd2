// Benchmarks: our operations beside other tools on the same generated inputs,
// in one run. Each contender runs as its own process; we report its wall
// time, peak memory (max RSS) and output size, and our ratios.
//
//   tramonel_bench [merge|merge-forms|reread|lock|sheet|convert|startup|chains]... [--dir FOLDER] [--previous BENCH]
//
// With --previous, the same benchmark program built from earlier code runs
// each of our operations beside ours, taking turns (`./dev bench` accepts it too).
//
// Not part of the test run: timings belong here, not in tests.

#include "child.h"
#include "harness.h"
#include "workloads.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    bench::self = fs::canonical("/proc/self/exe").string();
    if (const std::optional<int> status = bench::run_child(argc, argv))
        return *status;

    fs::path root = fs::temp_directory_path() / "tramonel-bench";
    std::vector<std::string> which;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            root = argv[++i];
        else if (std::strcmp(argv[i], "--previous") == 0 && i + 1 < argc)
            bench::previous = fs::canonical(argv[++i]).string();
        else
            which.push_back(argv[i]);
    }
    // The workloads, by the name that asks for them; all of them when none is named.
    const std::map<std::string, std::function<void(const fs::path&)>> workloads = {
        {"merge", bench::bench_merge},   {"merge-forms", bench::bench_merge_forms},
        {"reread", bench::bench_reread}, {"lock", bench::bench_lock},
        {"sheet", bench::bench_sheet},   {"convert", bench::bench_convert},
        {"startup", bench::bench_startup}, {"chains", bench::bench_chains},
    };
    if (which.empty())
        for (const auto& [name, _] : workloads)
            which.push_back(name);
    for (const auto& name : which) {
        auto it = workloads.find(name);
        if (it == workloads.end()) {
            std::fprintf(stderr, "banco desconocido: %s\n", name.c_str());
            return 2;
        }
        it->second(root);
    }
    return 0;
}
