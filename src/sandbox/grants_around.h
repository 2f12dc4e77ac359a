// Granting everything but some places, for kernels whose rules can only
// grant. A grant whose folder holds a hidden place is replaced by grants of
// the folder's entries, recursively along the path down to the hidden place;
// the folder itself keeps only the right to be listed (when it had it), and
// the hidden place gets nothing. Worked out from the file system as it is now.
#pragma once

#include <filesystem>
#include <vector>

#include "sandbox/plan.h"

namespace sandbox {

std::vector<Grant> grants_around(const std::vector<Grant>& grants,
                                 const std::vector<std::filesystem::path>& hidden);

}  // namespace sandbox
