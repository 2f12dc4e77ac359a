// Credential locations named as arguments of any program: an archiver, a
// copier, an encoder, a searcher, a checksum or dump tool that is given a
// credential file or folder (or a glob that can match one, or an option
// whose value is one) reads it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"

namespace ostrel_core {

// A cheap first look at an argument's value: whether it may name a
// credential location at all.
bool may_name_credential(std::string_view value);

// ReadSecretPath when the argument, in pattern form, names a credential
// location: the word itself, the value after "=" in an option or
// assignment, the value attached to a one-letter option, or a file given
// after "@".
void judge_credential_pattern(std::string_view pattern, const Context& context,
                              CapabilitySet& capabilities);

// The same for arguments given as values and patterns, one for each.
CapabilitySet judge_credential_patterns(std::span<const std::string> values,
                                        std::span<const std::string> patterns,
                                        const Context& context);

}  // namespace ostrel_core
