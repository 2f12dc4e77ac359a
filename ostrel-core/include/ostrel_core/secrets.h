// The credential locations below a home directory: the folders and files
// where tools keep keys, tokens and passwords. The classifier judges reading
// them as read-secret-path; the command sandbox keeps them unreadable. This
// is the one list both use.
#pragma once

#include <span>
#include <string_view>

namespace ostrel_core {

struct SecretLocation {
  std::string_view below_home;  // relative to the home directory, no leading "/"
  bool is_folder;               // a folder: the folder itself and everything below it
};

std::span<const SecretLocation> secret_locations();

}  // namespace ostrel_core
