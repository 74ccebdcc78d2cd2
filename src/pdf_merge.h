#pragma once

#include <string>
#include <vector>

namespace tramonel {

// Writes one new PDF at `output` holding every page of every input, file
// after file, in order. Each input is opened, copied and closed before the
// next one. The output is written beside its place and moved there only when
// complete, so it may be one of the inputs. Throws tramonel::Error.
void merge_pdfs(const std::vector<std::string>& inputs, const std::string& output);

}  // namespace tramonel
