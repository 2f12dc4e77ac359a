// The sandbox-exec profile that confines one command on macOS, written from
// the command's plan. Seatbelt rules can deny after allowing, so the profile
// allows everything and then takes away what the plan does not grant.
#pragma once

#include <string>

#include "sandbox/plan.h"

namespace sandbox {

std::string macos_profile(const Plan& plan);

}  // namespace sandbox
