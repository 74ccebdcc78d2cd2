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
// nonInteractive), and every script that mentions a field's access is made
// to run on a server only (runAt="server"), so that no script can open a
// field again in the reader. Everything else in the template, and every
// other packet (the user's values in datasets included), stays as it was.
// Returns the number of fields of the template (0 when there is no XFA).
// Throws tramonel::Error naming `input` when a packet cannot be decoded or
// the template is not well-formed XML: the form is then not locked by half.
int lock_xfa_template(const mu::Document& doc, const std::string& input);

}  // namespace tramonel
