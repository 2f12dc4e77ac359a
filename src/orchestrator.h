// The driver after start-up: chooses the remote or the local model service and
// then runs the one-shot prompt or the interactive conversation.
#pragma once

#include "cli.h"
#include "error.h"

namespace orchestrator {

Status run(const RunOptions& options);

}  // namespace orchestrator
