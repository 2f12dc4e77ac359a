/*
 * Sets each permission that some kWidenings row pairs with an allowed capability.
 */
#include "sandbox/permissions.h"

namespace sandbox {

Permissions permissions_for(const ostrel_core::CapabilitySet& allowed) {
  Permissions out;
  for (const Widening& w : kWidenings) {
    if (allowed.contains(w.capability)) out.insert(w.permission);
  }
  return out;
}

}  // namespace sandbox
