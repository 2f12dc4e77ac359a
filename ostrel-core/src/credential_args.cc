// Credential locations among arguments. Home-directory locations come from
// the one credential table (secrets.h); a glob counts when it can match one
// of them, the folders included, as bash would match it (a leading "." only
// by a literal one).
#include "credential_args.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ostrel_core/secrets.h"
#include "paths.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

// The texts one of which a word naming a credential location holds: the
// first name of each table entry, the names matched anywhere, and glob
// characters.
const std::vector<std::string>& markers() {
  static const std::vector<std::string> kMarkers = [] {
    std::vector<std::string> found = {".env", "credentials.json", "service-account", "*", "?", "["};
    for (const SecretLocation& location : secret_locations()) {
      std::string first =
          ascii_lowered(location.below_home.substr(0, location.below_home.find('/')));
      if (std::find(found.begin(), found.end(), first) == found.end()) found.push_back(first);
    }
    return found;
  }();
  return kMarkers;
}

bool names_secret(std::string_view word, const Context& context) {
  if (has_unquoted(word, "*?[")) {
    auto glob = normalize_glob(word, context);
    return glob && glob_may_name_secret(*glob, context);
  }
  auto path = normalize_path(word, context);
  return path && is_sensitive_path(*path, context);
}

bool candidate_names_secret(std::string_view candidate, const Context& context) {
  if (candidate.empty()) return false;
  if (candidate.find('{') == std::string_view::npos) return names_secret(candidate, context);
  auto words = expand_braces(candidate);
  if (!words) return false;
  return std::any_of(words->begin(), words->end(),
                     [&](const std::string& word) { return names_secret(word, context); });
}

// The markers by their first character, lower-cased.
const std::array<std::vector<std::string_view>, 256>& markers_by_first() {
  static const std::array<std::vector<std::string_view>, 256> kByFirst = [] {
    std::array<std::vector<std::string_view>, 256> by_first;
    for (const std::string& marker : markers()) {
      by_first[static_cast<unsigned char>(marker[0])].push_back(marker);
    }
    return by_first;
  }();
  return kByFirst;
}

}  // namespace

bool may_name_credential(std::string_view value) {
  const auto& by_first = markers_by_first();
  for (size_t at = 0; at < value.size(); ++at) {
    const auto& candidates = by_first[static_cast<unsigned char>(ascii_lower(value[at]))];
    for (std::string_view marker : candidates) {
      if (value.size() - at < marker.size()) continue;
      bool same = true;
      for (size_t i = 1; i < marker.size() && same; ++i) {
        same = ascii_lower(value[at + i]) == marker[i];
      }
      if (same) return true;
    }
  }
  return false;
}

void judge_credential_pattern(std::string_view pattern, const Context& context,
                              CapabilitySet& capabilities) {
  std::vector<std::string_view> candidates = {pattern};
  size_t eq = pattern.find('=');
  if (eq != std::string_view::npos) candidates.push_back(pattern.substr(eq + 1));
  if (pattern.size() > 2 && pattern[0] == '-' && pattern[1] != '-') {
    candidates.push_back(pattern.substr(2));
  }
  if (pattern.starts_with("@")) candidates.push_back(pattern.substr(1));
  for (std::string_view candidate : candidates) {
    if (candidate_names_secret(candidate, context)) {
      capabilities.insert(Capability::ReadSecretPath);
      return;
    }
  }
}

CapabilitySet judge_credential_patterns(std::span<const std::string> values,
                                        std::span<const std::string> patterns,
                                        const Context& context) {
  CapabilitySet capabilities;
  for (size_t i = 0; i < values.size() && i < patterns.size(); ++i) {
    if (may_name_credential(values[i]))
      judge_credential_pattern(patterns[i], context, capabilities);
  }
  return capabilities;
}

}  // namespace ostrel_core
