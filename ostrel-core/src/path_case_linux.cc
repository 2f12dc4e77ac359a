// Linux: names that differ in letter case are different files.
#include "path_case.h"

namespace ostrel_core {

bool file_names_ignore_case() {
  return false;
}

}  // namespace ostrel_core
