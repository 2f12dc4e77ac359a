/*
 * Splits each grant around the hidden places by walking the folders between the grant and each
 * hidden place. Splitter::grant recurses: a path inside a hidden place gets nothing, and a path
 * with no hidden place below it keeps its grant whole. A folder with one below is replaced by its
 * listing right and a grant for each of its entries.
 */
#include "sandbox/grants_around.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace sandbox {
namespace {

struct Splitter {
  const std::vector<fs::path>& hidden;
  std::vector<Grant>& out;

  bool is_hidden(const fs::path& path) const {
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const fs::path& h) { return is_within(path, h); });
  }
  bool holds_hidden(const fs::path& folder) const {
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const fs::path& h) { return is_within(h, folder); });
  }

  void grant(const fs::path& path, unsigned access) {
    if (is_hidden(path)) return;
    if (!holds_hidden(path)) {
      out.push_back({path, access});
      return;
    }
    if (access & kList) out.push_back({path, kList});
    std::error_code ec;
    // An error opening or advancing the listing ends the loop, and the remaining entries get no
    // grant.
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      // A symbolic link is judged where it leads: its target is an entry of
      // some folder too, and the kernel checks accesses there.
      std::error_code link_ec;
      if (it->is_symlink(link_ec) || link_ec) continue;
      grant(it->path(), access);
    }
  }
};

}  // namespace

std::vector<Grant> grants_around(const std::vector<Grant>& grants,
                                 const std::vector<fs::path>& hidden) {
  std::vector<Grant> out;
  Splitter splitter{hidden, out};
  for (const Grant& g : grants) splitter.grant(g.path, g.access);
  return out;
}

}  // namespace sandbox
