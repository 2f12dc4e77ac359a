// awk's arguments: its program (given as the first operand, with -e or
// --source, or in a file with -f), the files it reads, the profile and dump
// files its options write, and what its program does (awk_program).
#pragma once

#include <span>

#include "commands.h"
#include "file_args.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

void classify_awk_args(const ProgramRule& rule, std::span<const PathWord> words,
                       const Context& context, CommandTexts* texts, CapabilitySet& capabilities);

}  // namespace ostrel_core
