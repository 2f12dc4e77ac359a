// Whether the file system of the platform we run on tells names apart by
// letter case: Linux's file systems do, macOS's default one does not. Each
// platform's answer lives in its own file, chosen by the build.
#pragma once

namespace ostrel_core {

// True where "Proj" and "proj" name the same folder.
bool file_names_ignore_case();

}  // namespace ostrel_core
