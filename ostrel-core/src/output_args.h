// Options that write a file: the files that programs such as sort, base64,
// uniq, tree, curl, wget and the compilers write because an option (or an
// operand in a given place) names them, and the operands such programs read.
#pragma once

#include <span>

#include "file_args.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

// FileRule::kRead and kOutputs: reads the operands (kRead only) and writes
// what the rule's `writes` names.
void classify_output_args(const ProgramRule& rule, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities);

}  // namespace ostrel_core
