// Locks the PDF it is given and prints what the user would be told: for a
// test that runs it from a folder of its own, where the qpdf module the
// program loads is not.
#include "pdf_lock.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    try {
        const tramonel::LockResult result = tramonel::lock_form_fields(argv[1]);
        std::printf("%d\n", result.widgets_locked);
        return 0;
    } catch (const std::exception& error) {
        std::fputs(error.what(), stdout);
        return 1;
    }
}
