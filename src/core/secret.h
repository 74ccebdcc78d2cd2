#pragma once

// A password the user typed, held only as long as the operation that asked
// for it: never written to a file, a log or a message, never passed to
// another program, and its bytes overwritten with zeros when it is dropped.

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <string.h>  // explicit_bzero

namespace tramonel {

class Secret {
public:
    Secret() = default;
    // A copy of `text` (UTF-8), with a NUL after it for the C libraries.
    explicit Secret(std::string_view text) : bytes_(text.size() + 1, '\0') { std::memcpy(bytes_.data(), text.data(), text.size()); }
    ~Secret() { wipe(); }
    Secret(Secret&& other) noexcept : bytes_(std::exchange(other.bytes_, {})) {}
    Secret& operator=(Secret&& other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::exchange(other.bytes_, {});
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* c_str() const { return bytes_.empty() ? "" : bytes_.data(); }

private:
    void wipe() noexcept
    {
        if (!bytes_.empty())
            explicit_bzero(bytes_.data(), bytes_.size());
    }

    std::vector<char> bytes_;
};

// How an operation asks the user for the password of the file at `path`:
// `wrong` says that the one given last for it did not open it. The answer
// is the password typed, or none when the user cancelled (the operation
// then ends as cancelled, writing nothing).
using AskPassword = std::function<std::optional<Secret>(const std::string& path, bool wrong)>;

}  // namespace tramonel
