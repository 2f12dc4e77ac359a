// The credential locations below a home directory, as one table.
#include "ostrel_core/secrets.h"

#include <array>

namespace ostrel_core {
namespace {

// The array's element type and length are deduced from the entries, so adding or removing a row
// needs no size to be changed elsewhere. Every path is written relative, without a leading slash
// or "~", and several are nested below a top-level directory, such as ".config/gh" or
// ".cargo/credentials".
constexpr std::array kSecretLocations = {
    // Key stores and password managers.
    SecretLocation{".ssh", true},
    SecretLocation{".gnupg", true},
    SecretLocation{".password-store", true},
    SecretLocation{".local/share/keyrings", true},
    SecretLocation{"Library/Keychains", true},
    // Cloud and cluster command-line tools.
    SecretLocation{".aws", true},
    SecretLocation{".azure", true},
    SecretLocation{".config/gcloud", true},
    SecretLocation{".oci", true},
    SecretLocation{".config/doctl", true},
    SecretLocation{".fly", true},
    SecretLocation{".kube", true},
    SecretLocation{".config/gh", true},
    SecretLocation{".config/op", true},
    SecretLocation{".config/rclone", true},
    SecretLocation{".docker/config.json", false},
    SecretLocation{".config/hub", false},
    SecretLocation{".s3cfg", false},
    SecretLocation{".boto", false},
    SecretLocation{".terraform.d/credentials.tfrc.json", false},
    SecretLocation{".vault-token", false},
    // Version control, package registries and databases.
    SecretLocation{".git-credentials", false},
    SecretLocation{".config/git/credentials", false},
    SecretLocation{".netrc", false},
    SecretLocation{".npmrc", false},
    SecretLocation{".pypirc", false},
    SecretLocation{".gem/credentials", false},
    SecretLocation{".cargo/credentials", false},
    SecretLocation{".cargo/credentials.toml", false},
    SecretLocation{".composer/auth.json", false},
    SecretLocation{".config/composer/auth.json", false},
    SecretLocation{".pgpass", false},
    SecretLocation{".my.cnf", false},
};

}  // namespace

// Returns a view of the table rather than a copy. Because the array has static storage, the span
// stays valid for the whole run of the program, and callers can hold it without owning anything.
std::span<const SecretLocation> secret_locations() {
  // The std::array converts implicitly to a span of const elements, so callers cannot change the
  // table through it.
  return kSecretLocations;
}

}  // namespace ostrel_core
