#include "orchestrator.h"

namespace orchestrator {

Status run(const RunOptions&) {
  return Error("This mode is not available yet");
}

}  // namespace orchestrator
