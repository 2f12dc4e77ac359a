// How deeply a JSON text nests, found by one pass over its characters before
// anything parses it. Parsing is safe at any depth, but printing, copying and
// comparing a parsed value recurse once per level, so a server could exhaust
// the stack with a few hundred thousand brackets.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"

namespace llm {

// True when no array or object in the text lies more than `max_depth` levels
// deep. Brackets inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, size_t max_depth);

// The error that names the limit.
Error json_too_deep(size_t max_depth);

}  // namespace llm
