/*
 * Opens the file and discards the document: a password error passes, any other reaches the caller.
 */
#include "pdf_check.h"

#include "pdf_reread.h"
#include "tramonel_error.h"

namespace tramonel {

void check_pdf_opens(const std::string& path)
{
    try {
        mu::open_document(path);
    } catch (const Error& error) {
        if (error.kind() != Error::Kind::Password)
            throw;
    }
}

}  // namespace tramonel
