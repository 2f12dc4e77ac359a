// The credential locations below a home directory, as one table.
#include "ostrel_core/secrets.h"

#include <array>

namespace ostrel_core {
namespace {

constexpr std::array kSecretLocations = {
    SecretLocation{".ssh", true},
    SecretLocation{".aws", true},
    SecretLocation{".gnupg", true},
    SecretLocation{".config/gcloud", true},
    SecretLocation{".config/gh", true},
    SecretLocation{".kube", true},
    SecretLocation{".password-store", true},
    SecretLocation{".local/share/keyrings", true},
    SecretLocation{".docker/config.json", false},
    SecretLocation{".netrc", false},
    SecretLocation{".npmrc", false},
    SecretLocation{".pypirc", false},
    SecretLocation{".gem/credentials", false},
    SecretLocation{".vault-token", false},
};

}  // namespace

std::span<const SecretLocation> secret_locations() {
  return kSecretLocations;
}

}  // namespace ostrel_core
