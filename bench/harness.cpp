#include "harness.h"

#include "pdf_fixtures.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::string self;
std::string previous;


// Starts `args` (program first, looked up on the search path) with its
// output discarded; 0 when it could not be started.
pid_t start_quietly(char* const* args)
{
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    return started == 0 ? pid : 0;
}

// Runs argv[0] (found on PATH) to completion, measuring it.
Result measure(const std::string& name, const std::vector<std::string>& argv, const std::string& output,
               const std::function<void()>& setup)
{
    Result r;
    r.name = name;
    if (setup)
        setup();  // an operation that rewrites its input gets a fresh copy
    else
        fs::remove(output);
    // GNU time, a small process of its own, reports the contender's peak
    // memory without counting ours.
    const std::string report = (fs::temp_directory_path() / "tramonel-bench-time.txt").string();
    std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", report};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& a : full)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_quietly(args.data());
    if (pid <= 0)
        return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = std::stol("0" + fixtures::read_file(report));
    std::error_code ec;
    r.output_bytes = static_cast<long long>(fs::file_size(output, ec));
    r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (name == "qpdf" && WEXITSTATUS(status) == 3)) && !ec;
    return r;
}

// Best of `rounds` runs (the least disturbed by the rest of the machine).
Result best_of(int rounds, const std::function<Result()>& run)
{
    Result best = run();
    for (int i = 1; i < rounds; ++i) {
        Result r = run();
        if (r.ok && (!best.ok || r.seconds < best.seconds))
            best = r;
    }
    return best;
}

// Our operation run with `args` (after the program), best of `rounds`, and,
// with --previous, the earlier code's run of the same arguments beside it
// ("…, código anterior"), the two taking turns round by round so that both
// meet the same machine. Ours comes first.
std::vector<Result> ours(int rounds, const std::string& name, const std::vector<std::string>& args, const std::string& output,
                         const std::function<void()>& setup)
{
    std::vector<std::string> mine = {self}, theirs = {previous};
    mine.insert(mine.end(), args.begin(), args.end());
    theirs.insert(theirs.end(), args.begin(), args.end());
    std::vector<Result> best;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Result> now = {measure(name, mine, output, setup)};
        if (!previous.empty()) {
            now.push_back(measure(name, theirs, output, setup));
            now.back().name = name + ", código anterior";
        }
        if (best.empty()) {
            best = now;
            continue;
        }
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].ok && (!best[i].ok || now[i].seconds < best[i].seconds))
                best[i] = now[i];
    }
    return best;
}

void append(std::vector<Result>& to, const std::vector<Result>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

void print_table(const std::string& title, const std::vector<Result>& results, const std::string& extra, bool memory_ratio)
{
    std::printf("\n%s%s\n", title.c_str(), extra.c_str());
    std::printf("| %-24s | %9s | %11s | %12s | %14s |\n", "herramienta", "tiempo s", "memoria MiB", "salida MiB",
                "Tramonel más rápido ×");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(11, '-').c_str(),
                std::string(13, '-').c_str(), std::string(14, '-').c_str(), std::string(16, '-').c_str());
    const Result& ours = results.front();
    for (const auto& r : results) {
        if (!r.ok) {
            std::printf("| %-24s | %9s | %11s | %12s | %14s |\n", r.name.c_str(), "falló", "-", "-", "-");
            continue;
        }
        std::printf("| %-24s | %9.2f | %11.1f | %12.1f | %14.2f |\n", r.name.c_str(), r.seconds, r.peak_kib / 1024.0,
                    r.output_bytes / 1048576.0, ours.ok ? r.seconds / ours.seconds : 0.0);
    }
    if (ours.ok && memory_ratio)
        std::printf("memoria máxima de Tramonel / tamaño de salida: %.2f\n",
                    ours.peak_kib * 1024.0 / static_cast<double>(ours.output_bytes));
}

// Milliseconds from starting `program` (with `option`, when given) to the X
// server mapping its first top-level window (MapNotify on the root), or -1.
double time_to_map(xcb_connection_t* x, const std::string& program, const char* option)
{
    const auto start = std::chrono::steady_clock::now();
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option), nullptr};
    const pid_t pid = start_quietly(args);
    if (pid <= 0)
        return -1;
    double ms = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

}  // namespace bench
