// Recognising, from what a server said, the refusals the program can recover
// from: a request too large for the model's context window, and a server that
// does not take the reasoning sent back with assistant messages.
#pragma once

#include <string_view>

#include "error.h"

namespace llm {

// The kind of refusal an error body or error message names; Other when it
// names none the program recognises.
ErrorKind refusal_kind(std::string_view said);

}  // namespace llm
