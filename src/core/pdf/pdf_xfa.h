#pragma once

// A form's XFA: the XML packets under /AcroForm /XFA (template, datasets,
// config...), from which Acrobat and Firefox draw the form instead of its
// AcroForm widgets.

#include <string>

namespace tramonel {

namespace mu {
class Document;
}

// Makes the form of `doc` read-only where readers draw it from its XFA
// template: every field and exclusion group gets access="readOnly" unless
// its access already keeps it from being typed in (readOnly, protected,
// nonInteractive; an attribute written twice is set in every place, as
// readers take either), and every script is made to run on a server only
// (runAt="server"), so that no script, however its code is written, can
// open a field again in the reader. A template in UTF-16 is read in its
// encoding and written back in UTF-8, declared so. Everything else in the
// template, and every other packet (the user's values in datasets
// included), stays as it was. Returns the number of fields of the template
// (0 when there is no XFA) and of the scripts stopped.
// Throws tramonel::Error naming `input` when a packet cannot be decoded or
// the template is not well-formed XML: the form is then not locked by half.
struct XfaLock {
    int fields = 0;
    int scripts_stopped = 0;
};
XfaLock lock_xfa_template(const mu::Document& doc, const std::string& input);

}  // namespace tramonel
