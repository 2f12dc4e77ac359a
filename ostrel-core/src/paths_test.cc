// Path rules: expansion and normalisation, and the predicates that place a
// path (inside the project, scratch, credential location, data device).
#include "paths.h"
#include "path_case.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_util.h"

namespace ostrel_core {
namespace {

TEST(PathsTest, ResolveVarKnowsHomeAndTheContextsVars) {
  Context context = test_context();
  EXPECT_EQ(resolve_var("HOME", context), "/home/u");
  EXPECT_EQ(resolve_var("X", context), std::nullopt);
  context.vars["X"] = "/x";
  EXPECT_EQ(resolve_var("X", context), "/x");
  EXPECT_EQ(resolve_var("Y", context), std::nullopt);
}

TEST(PathsTest, NormalizePath) {
  Context context = test_context();
  context.vars["DIR"] = "/srv/data";
  context.vars["ñame"] = "n";  // variable names take Unicode letters
  struct Case {
    std::string text;
    std::optional<std::string> path;
  } cases[] = {
      {"~", "/home/u"},
      {"~/", "/home/u"},
      {"~/notes.txt", "/home/u/notes.txt"},
      {"~bob/x", "/p/proj/~bob/x"},  // a user name after "~" is not expanded
      {"a/~/b", "/p/proj/a/~/b"},
      {"$HOME/.ssh/id_rsa", "/home/u/.ssh/id_rsa"},
      {"${HOME}/.ssh/id_rsa", "/home/u/.ssh/id_rsa"},
      {"$DIR/f", "/srv/data/f"},
      {"${DIR}", "/srv/data"},
      {"/x/$ñame/y", "/x/n/y"},
      {"/x/$ñameZ", std::nullopt},  // the name runs on over letters
      {"${HOME:-/x}", std::nullopt},
      {"$OTHER/f", std::nullopt},
      {"${HOME", std::nullopt},
      {"a$", std::nullopt},
      {"$/x", std::nullopt},
      {"$1", std::nullopt},
      {"x/`echo /etc`", std::nullopt},  // what a substitution prints is unknown
      // brace expansion comes first: braces that reach this point are plain
      {"{x,../../etc}", "/p/proj/etc}"},
      {"a/{b{c},d}", "/p/proj/a/{b{c},d}"},
      {"x{1..3}", "/p/proj/x{1..3}"},
      {"x{}", "/p/proj/x{}"},
      {"file{1}", "/p/proj/file{1}"},
      {".?/.?/etc", std::nullopt},  // ".?" may match ".."
      {"a/.[.]", std::nullopt},
      {"~/.*", std::nullopt},
      {"..*", std::nullopt},
      {"a/.[!x]/b", std::nullopt},
      {"\\.*", std::nullopt},        // a quoted leading dot still matches one
      {"x\\/.?", std::nullopt},      // so does a component after a quoted "/"
      {".*.swp", "/p/proj/.*.swp"},  // cannot match "." or ".."
      {".git*", "/p/proj/.git*"},
      {".??*", "/p/proj/.??*"},
      {".\\*", "/p/proj/.*"},  // a quoted "*" is no glob
      {"build/*.o", "/p/proj/build/*.o"},
      {"./x?", "/p/proj/x?"},
      {"*/..", "/p/proj"},  // only a leading "." matches a leading dot
      {"src/./main.cc", "/p/proj/src/main.cc"},
      {"../../etc/passwd", "/etc/passwd"},
      {"../../../../etc", "/etc"},  // ".." above the root stays at the root
      {"/../p/proj/x", "/p/proj/x"},
      {"/tmp/../etc/passwd", "/etc/passwd"},
      {"//a///b/", "/a/b"},
      {"/", "/"},
      {".", "/p/proj"},
      {"'quoted'", "/p/proj/'quoted'"},  // quotes are plain characters here
      // a backslash quotes the character after it
      {"\\$HOME/x", "/p/proj/$HOME/x"},
      {"\\~/x", "/p/proj/~/x"},
      {"~\\/x", "/p/proj/~/x"},
      {"a\\`b", "/p/proj/a`b"},
      {"\\/etc\\/x", "/etc/x"},
      {"/d\xC3\xA9j\xC3\xA0/vu", "/d\xC3\xA9j\xC3\xA0/vu"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.text, context), c.path) << c.text;
}

TEST(PathsTest, InsideRepoIgnoresCaseButNotSiblingFolders) {
  Context context = test_context();
  EXPECT_TRUE(is_inside_repo("/p/proj", context));
  EXPECT_TRUE(is_inside_repo("/p/proj/src/a.cc", context));
  // Letter case counts only where the file system tells names apart by it.
  EXPECT_EQ(is_inside_repo("/P/Proj/src", context), file_names_ignore_case());
  EXPECT_FALSE(is_inside_repo("/p/project2/x", context));
  EXPECT_FALSE(is_inside_repo("/p/pro", context));
  EXPECT_FALSE(is_inside_repo("/p", context));
  context.repo_root = "/Users/\xC3\x9Cnal/Proj";  // Ü
  EXPECT_EQ(is_inside_repo("/users/\xC3\xBCnal/proj/x", context), file_names_ignore_case());
  EXPECT_TRUE(is_inside_repo("/Users/\xC3\x9Cnal/Proj/x", context));
  EXPECT_FALSE(is_inside_repo("/users/\xC3\xBCnal/proj\xFF", context));  // not valid text
}

TEST(PathsTest, ScratchPathsAreCaseSensitive) {
  for (const char* path : {"/tmp", "/tmp/x", "/var/tmp", "/var/tmp/a/b", "/private/tmp/x"}) {
    EXPECT_TRUE(is_scratch_path(path)) << path;
  }
  for (const char* path : {"/TMP/x", "/tmpfoo", "/var/tmpx", "/private", "/tmp2/x", "tmp/x"}) {
    EXPECT_FALSE(is_scratch_path(path)) << path;
  }
}

TEST(PathsTest, SensitivePaths) {
  Context context = test_context();
  for (const char* path : {
           "/home/u/.ssh/id_rsa",
           "/home/u/.SSH/ID_RSA",
           "/home/u/.ssh",  // the folder itself
           "/home/u/.aws",
           "/home/u/.aws/credentials",
           "/home/u/.gnupg/pubring.kbx",
           "/home/u/.config/gcloud/creds.db",
           "/home/u/.config/gh/hosts.yml",
           "/home/u/.kube/config",
           "/home/u/.password-store/x.gpg",
           "/home/u/.local/share/keyrings/login.keyring",
           "/home/u/.docker/config.json",
           "/home/u/.netrc",
           "/home/u/.npmrc",
           "/home/u/.pypirc",
           "/home/u/.gem/credentials",
           "/home/u/.vault-token",
           "/p/proj/.env",
           "/srv/app/.env.local",
           "/x/.ENV.production",
           "/p/proj/config/credentials.json",
           "/p/proj/service-account-key.json",
       }) {
    EXPECT_TRUE(is_sensitive_path(path, context)) << path;
  }
  for (const char* path : {
           "/home/u/.sshkeys/x",  // a different folder
           "/p/proj/.npmrc",      // only the home directory's one
           "/home/u/.netrc.bak",
           "/home/u/.docker/other.json",
           "/p/proj/my.env",
           "/p/proj/.envrc",
           "/p/proj/credentials.json.bak",
           "/",
           "/..",
           "/other/.ssh/id_rsa",
       }) {
    EXPECT_FALSE(is_sensitive_path(path, context)) << path;
  }
}

TEST(PathsTest, DevNullAndFriendsOnly) {
  for (const char* path : {"/dev/null", "/dev/zero", "/dev/random", "/dev/urandom"}) {
    EXPECT_TRUE(is_dev_null(path)) << path;
  }
  for (const char* path : {"/dev/stderr", "/dev/tty", "/dev/null/x", "/dev/sda"}) {
    EXPECT_FALSE(is_dev_null(path)) << path;
  }
}

}  // namespace
}  // namespace ostrel_core
