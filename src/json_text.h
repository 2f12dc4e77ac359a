// Writing JSON the way the program always does: keys in ascending byte order
// (nlohmann's default object is a sorted map), compact, non-ASCII written as
// UTF-8; bytes that are not valid UTF-8 become U+FFFD instead of failing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

inline std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
