#pragma once

// The passwords of protected PDFs, for one operation: each asked of the
// user once, tried first on the next protected files the same operation
// opens, and wiped when the operation ends. And what an encrypted file's
// permissions forbid.

#include "mupdf_core.h"
#include "pdf_protection.h"
#include "secret.h"

#include <string>
#include <vector>

namespace tramonel::mu {

class Passwords {
public:
    // Without `ask` a file that needs a password is refused (Password).
    explicit Passwords(AskPassword ask = {}) : ask_(std::move(ask)) {}

    // Opens `doc`, the file `path`, which still needs a password: with a
    // password typed earlier in this operation, else with one the user is
    // asked for, again (saying the last one was wrong) until one opens it.
    // Throws tramonel::Error: Password when nobody can be asked, Cancelled
    // when the user cancelled.
    void unlock(pdf_document* doc, const std::string& path);

    // The files opened with a typed password, in the order they were opened.
    const std::vector<std::string>& unlocked() const { return unlocked_; }

private:
    AskPassword ask_;
    std::vector<Secret> typed_;  // most recent last
    std::vector<std::string> unlocked_;
};

// Whether `doc` encrypts its embedded files alone: its strings and streams
// are in the clear (their crypt filters /Identity), and only the files it
// embeds (/EFF) need the password. Its pages open without one.
bool only_attachments_encrypted(pdf_document* doc);

// What the permissions of `doc` forbid; nothing for a document that is not encrypted.
Restrictions restrictions_of(pdf_document* doc);

}  // namespace tramonel::mu
