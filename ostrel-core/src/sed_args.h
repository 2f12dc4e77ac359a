// sed's arguments: the files it reads and edits in place, and what its
// script does (sed_script).
#pragma once

#include <span>

#include "commands.h"
#include "file_args.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

void classify_sed_args(const ProgramRule& rule, std::span<const PathWord> words,
                       const Context& context, CommandTexts* texts, CapabilitySet& capabilities);

}  // namespace ostrel_core
