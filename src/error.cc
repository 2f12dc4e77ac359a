/*
 * Walks an Error's chain of causes through cause(). kind returns the first kind that is not Other,
 * causes collects the inner messages, and report lays them out under "Caused by:".
 */
#include "error.h"

#include <fmt/format.h>

ErrorKind Error::kind() const {
  for (const Error* e = this; e; e = e->cause()) {
    if (e->kind_ != ErrorKind::Other) return e->kind_;
  }
  return ErrorKind::Other;
}

std::vector<std::string> Error::causes() const {
  std::vector<std::string> out;
  for (const Error* e = cause(); e; e = e->cause()) out.push_back(e->message());
  return out;
}

std::string Error::report() const {
  std::string out = message_;
  std::vector<std::string> chain = causes();
  if (chain.empty()) return out;
  out += "\n\nCaused by:";
  if (chain.size() == 1) return out + "\n    " + chain.front();
  // With two or more causes each one is numbered, right-aligned in five columns, giving "    0:
  // middle".
  for (size_t i = 0; i < chain.size(); ++i) out += fmt::format("\n{:>5}: {}", i, chain[i]);
  return out;
}
