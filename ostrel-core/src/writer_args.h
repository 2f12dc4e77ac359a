// File rules of programs that write files named by their options or
// operands: ln, truncate, shred, tar, unzip and patch. Their
// options are read as the programs read them (option_words), so a file is
// never mistaken for an option's value or the other way round.
#pragma once

#include <span>
#include <string_view>

#include "file_args.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"

namespace ostrel_core {

// What the program writes or deletes, judged by where it is; nothing for
// programs that are no writers.
void classify_writer_args(const ProgramRule& rule, std::span<const PathWord> words,
                          const Context& context, CapabilitySet& capabilities);

}  // namespace ostrel_core
