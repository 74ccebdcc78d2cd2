#pragma once

#include "pdf_claims.h"

#include "pdf_protection.h"
#include "secret.h"

#include <string>
#include <vector>

namespace tramonel {

// Writes one new PDF at `output` holding every page of every input, file
// after file, in order. Each input is opened, copied and closed before the
// next one. The output is written beside its place and moved there only when
// complete, so it may be one of the inputs. Throws tramonel::Error.
//
// What the user is told of the merged document beside its success.
struct MergeResult {
    // The inputs whose digital signatures were taken out: a signature covers
    // the bytes of the file it was made in, so none could be valid in the
    // merged document. What a page showed of one stays, with no field and
    // no signature behind it.
    std::vector<std::string> signed_inputs;
    // The inputs that claim to be PDF/A (their metadata's pdfaid) when the
    // merged document cannot keep the claim (not every input claims the
    // same part, or their output intents differ). When every input claims
    // the same part, the merged document claims it too, and is empty.
    std::vector<std::string> pdfa_inputs;
    // The inputs that were not tagged (accessible) when some other input
    // was: the merged document is then not marked tagged. Empty when every
    // input, or none, was tagged.
    std::vector<std::string> untagged_inputs;
    // The inputs that opened only with a password: the merged document is
    // written without one.
    std::vector<std::string> protected_inputs;
    // The encrypted inputs whose permissions forbid something (printing,
    // copying, changing): the merged document keeps none of it.
    std::vector<std::pair<std::string, Restrictions>> restricted_inputs;
    // The inputs whose embedded files (attachments) are encrypted while
    // their pages are not: their pages are merged, their attachments left out.
    std::vector<std::string> locked_attachment_inputs;
    // The inputs whose page labels started a range at a number no label
    // can have (0, a negative one, one past 2,147,483,647): that range is
    // numbered from 1, or from 2,147,483,647.
    std::vector<std::string> page_label_inputs;
    // The inputs whose own PDF/A or PDF/UA claim did not hold (a font not
    // embedded, page content outside the tags...): the merged document does
    // not repeat it.
    std::vector<FalseClaim> false_claims;
};

// An input that needs a password is opened with one `ask` gets from the
// user (a password typed for one input is tried first on the next ones);
// without `ask`, or when the user cancels, nothing is written.
MergeResult merge_pdfs(const std::vector<std::string>& inputs, const std::string& output, const AskPassword& ask = {});

}  // namespace tramonel
