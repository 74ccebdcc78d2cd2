#pragma once

// Shared by the fuzz targets: a scratch folder of the process's own, and
// whole-file helpers. Every target checks the promise the app makes: an
// operation either succeeds or throws tramonel::Error, never crashes, hangs
// or changes its input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::string& scratch()
{
    static const std::string dir = [] {
        char templ[] = "/tmp/tramonel-fuzz-XXXXXX";
        if (!mkdtemp(templ))
            std::abort();
        return std::string(templ);
    }();
    return dir;
}

inline void write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush())
        std::abort();
}

inline std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void require_unchanged(const std::string& path, const uint8_t* data, size_t size)
{
    if (read(path) != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "the input %s was modified\n", path.c_str());
        std::abort();
    }
}

}  // namespace fuzz
