// macOS: the default file system (APFS, case-insensitive) takes names that
// differ only in letter case for the same file.
#include "path_case.h"

namespace ostrel_core {

bool file_names_ignore_case() {
  return true;
}

}  // namespace ostrel_core
