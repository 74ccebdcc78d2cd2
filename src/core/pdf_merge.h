#pragma once

#include <string>
#include <vector>

namespace tramonel {

// Writes one new PDF at `output` holding every page of every input, file
// after file, in order. Each input is opened, copied and closed before the
// next one. The output is written beside its place and moved there only when
// complete, so it may be one of the inputs. Throws tramonel::Error.
//
// Returns the inputs that hold a digital signature: their signature fields
// are carried with their values, but a signature covers the bytes of the
// file it was made in, so none of them is valid in the merged document.
std::vector<std::string> merge_pdfs(const std::vector<std::string>& inputs, const std::string& output);

}  // namespace tramonel
