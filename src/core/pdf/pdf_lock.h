#pragma once

#include "secret.h"

#include <string>

namespace tramonel {

struct LockResult {
    int widgets_locked = 0;   // form field widgets made read-only, page by page
    int xfa_fields = 0;       // fields of the form's XFA template made read-only
    std::string output_path;  // where the locked copy was saved; empty when nothing was written
    // The form's scripts and field-rewriting actions taken out of the copy
    // (JavaScript, resets, imports; XFA scripts made to run on a server
    // only), which no longer run in a reader.
    int scripts_stopped = 0;
    // Widgets of fields a signature locks (FieldMDP) that are not read-only:
    // any change would break that signature, so they stay as they are.
    int signature_locked_editable = 0;
    // The form opened only with a password: the copy keeps its protection
    // (the same password and permissions).
    bool password_kept = false;

    // The fields frozen, as the user counts them: the widgets, or the XFA
    // template's fields where there are more (the form readers draw from its XFA).
    int fields_frozen() const { return widgets_locked > xfa_fields ? widgets_locked : xfa_fields; }
};

// The locked copy's path: "_bloqueado_fijo" before the file name's ".pdf"
// extension, in any case (kept as it is written); the folder stays the
// input's. A name without that extension stays as it is (and the lock
// refuses to write over its input).
std::string locked_output_path(const std::string& input);

// Sets the read-only flag of every form field widget of `input` (on the
// widget and on the field that owns it), makes its XFA template's fields
// read-only too, and saves the copy beside it. The input itself is never
// written. When the PDF has neither widgets nor XFA fields nothing is
// written and fields_frozen() is 0. A form that needs a password is opened
// with the one `ask` gets from the user; without `ask`, or when the user
// cancels, nothing is written. Throws tramonel::Error.
LockResult lock_form_fields(const std::string& input, const AskPassword& ask = {});

}  // namespace tramonel
