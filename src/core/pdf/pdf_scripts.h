#pragma once

// What the lock stops in its copy so that nothing a reader runs can make a
// field editable again: every script and every action that rewrites fields.

#include "pdf_fields.h"

#include <functional>

namespace tramonel {

// Whether `action` or any action after it by /Next is JavaScript (a script
// can set any field's `readonly` back to false, however its code is
// written), a reset (ResetForm) or an import of field values (ImportData),
// or a rendition that runs a script.
bool runs_script(pdf_obj* action);

// Takes out of the document every action for which runs_script() holds,
// wherever a reader runs one: the document's scripts (/Names /JavaScript),
// its open action and triggers (/OpenAction, /AA), every page's triggers,
// every annotation's action and triggers (links, buttons, widgets; a link's
// former action, /PA), every field's, widget or none, every node above a
// widget by /Parent (where readers collect triggers, listed in /Fields or
// not), and every bookmark's action. Other actions (going to a page, a web
// address, printing by name, submitting) stay. `before_change` is called
// with each object before it changes; an object for which `untouchable`
// holds (a field a signature locks) is never changed, and its scripts are
// counted apart.
struct StoppedScripts {
    int stopped = 0;    // taken out
    int untouched = 0;  // left where nothing may change
};
StoppedScripts stop_scripts(pdf_document* doc, const FieldTree& tree, const std::vector<pdf_obj*>& pages,
                            const std::function<void(pdf_obj*)>& before_change, const std::function<bool(pdf_obj*)>& untouchable);

}  // namespace tramonel
