// The sandbox's tables and texts: which capability widens what, the plan a
// command gets, grants around hidden places, the macOS profile and the
// start-up line. No kernel is asked here.
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>

#include "sandbox/grants_around.h"
#include "sandbox/macos_profile.h"
#include "temp_dir.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using ostrel_core::Capability;
using P = Permission;

// Each capability on its own must give exactly its row's permissions, some of them none at all.
TEST(SandboxPermissionsTest, EachCapabilityWidensExactlyItsPart) {
  struct Case {
    Capability capability;
    Permissions expected;
  } cases[] = {
      {Capability::NetEgress, {P::Connect}},
      {Capability::NetIngress, {P::Listen}},
      {Capability::PipeToShell, {}},
      {Capability::GitRemoteModify, {P::Connect}},
      {Capability::WriteInsideRepo, {P::WriteProject}},
      {Capability::WriteOutsideRepo, {P::WriteAnywhere}},
      {Capability::DeleteInsideRepo, {P::DeleteProject}},
      {Capability::DeleteOutsideRepo, {P::DeleteAnywhere}},
      {Capability::ReadSecretPath, {P::ReadSecrets}},
      {Capability::HistoryRewrite, {}},
      {Capability::ExecDynamic, {}},
      {Capability::ProcessSignal, {}},
      {Capability::PrivilegeEscalation, {P::Unconfined}},
      {Capability::PackageInstall, {P::Connect, P::WritePackages}},
  };
  // The row count must match the number of capabilities, so a capability added without a row fails
  // here instead of going untested.
  ASSERT_EQ(std::size(cases), ostrel_core::kAllCapabilities.size());
  for (const Case& c : cases) {
    // The capability's display text names the failing row.
    EXPECT_EQ(permissions_for({c.capability}), c.expected)
        << ostrel_core::display_text(c.capability);
  }
  // No capabilities give no permissions, and several give the union of their rows: ExecDynamic
  // adds nothing to the other three.
  EXPECT_EQ(permissions_for({}), Permissions{});
  EXPECT_EQ(permissions_for({Capability::WriteInsideRepo, Capability::DeleteInsideRepo,
                             Capability::NetEgress, Capability::ExecDynamic}),
            (Permissions{P::WriteProject, P::DeleteProject, P::Connect}));
}

// Places in field order: project, homes, temporary folders, cache, then the folders opened by
// WritePackages; none of these paths is created.
Places fixed_places() {
  return {"/work/project",
          {"/home/u"},
          {"/tmp", "/var/tmp/u"},
          fs::path("/home/u/.cache"),
          {"/home/u/.npm", "/home/u/.cargo"}};
}

// Grants come in a fixed order: "/" for reading, the project, the temporary folders, the cache,
// the package folders, and last "/" for writing.
TEST(SandboxPlanTest, GrantsFollowThePermissions) {
  struct Case {
    const char* name;
    Permissions permissions;
    std::vector<Grant> grants;
    bool connect, listen;
  } cases[] = {
      {"normal mode",
       {P::WriteProject, P::DeleteProject},
       {{"/", kRead},
        {"/work/project", kWrite | kDelete},
        {"/tmp", kWrite | kDelete},
        {"/var/tmp/u", kWrite | kDelete},
        {"/home/u/.cache", kWrite | kDelete}},
       false,
       false},
      {"read-only project",
       {},
       {{"/", kRead},
        {"/tmp", kWrite | kDelete},
        {"/var/tmp/u", kWrite | kDelete},
        {"/home/u/.cache", kWrite | kDelete}},
       false,
       false},
      {"writes and deletes anywhere, network both ways",
       {P::WriteProject, P::WriteAnywhere, P::DeleteAnywhere, P::Connect, P::Listen},
       {{"/", kRead},
        {"/work/project", kWrite},
        {"/tmp", kWrite | kDelete},
        {"/var/tmp/u", kWrite | kDelete},
        {"/home/u/.cache", kWrite | kDelete},
        {"/", kWrite | kDelete}},
       true,
       true},
      {"installs packages",
       {P::WriteProject, P::Connect, P::WritePackages},
       {{"/", kRead},
        {"/work/project", kWrite},
        {"/tmp", kWrite | kDelete},
        {"/var/tmp/u", kWrite | kDelete},
        {"/home/u/.cache", kWrite | kDelete},
        {"/home/u/.npm", kWrite | kDelete},
        {"/home/u/.cargo", kWrite | kDelete}},
       true,
       false},
  };
  for (const Case& c : cases) {
    // connect and listen follow Connect and Listen directly, whatever else is granted.
    Plan plan = make_plan(c.permissions, fixed_places());
    EXPECT_EQ(plan.grants, c.grants) << c.name;
    EXPECT_EQ(plan.connect, c.connect) << c.name;
    EXPECT_EQ(plan.listen, c.listen) << c.name;
  }
}

// Only credential locations present under the home are hidden; a symbolic link is hidden at the
// place it points to.
TEST(SandboxPlanTest, HidesTheCredentialLocationsThatExist) {
  TempDir home;
  home.write(".ssh/id_rsa", "key");
  home.write(".netrc", "machine x");
  home.write(".config/gh/hosts.yml", "token");
  home.write(".config/other/settings", "fine");
  fs::create_directory_symlink(home / ".config/other", home / ".aws");  // hidden where it leads
  // The project is "/" and the only home is the temporary folder, with no temporaries, cache or
  // package folders.
  Places places{"/", {home.path()}, {}, std::nullopt, {}};

  Plan plan = make_plan({}, places);
  // The target .config/other stands in for .aws, and only .config/gh is hidden rather than all of
  // .config; .netrc is a file. Both sides are sorted, so order does not matter.
  std::vector<fs::path> expected = {home / ".ssh", home / ".config/other", home / ".config/gh",
                                    home / ".netrc"};
  std::sort(plan.secrets.begin(), plan.secrets.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(plan.secrets, expected);

  // With ReadSecrets nothing is hidden, even though the same files exist.
  EXPECT_TRUE(make_plan({P::ReadSecrets}, places).secrets.empty());
}

// places_for resolves the project through its symbolic link to the real folder, with a space and a
// non-ASCII letter in its name.
TEST(SandboxPlanTest, PlacesComeFromTheEnvironment) {
  TempDir base;
  fs::create_directories(base / "my project é");
  fs::create_directory_symlink(base / "my project é", base / "link");
  fs::create_directories(base / "home/.cache");

  auto places = places_for(base / "link", (base / "home").string());
  ASSERT_TRUE(places.ok());
  EXPECT_EQ(places.value().project, base / "my project é");
  EXPECT_EQ(places.value().homes.at(0), base / "home");
  // The cache defaults to the home's .cache only when XDG_CACHE_HOME is unset, so that check runs
  // only then.
  if (!std::getenv("XDG_CACHE_HOME")) {
    EXPECT_EQ(places.value().cache, base / "home/.cache");
  }
  EXPECT_EQ(places.value().temporary.at(0), "/tmp");

  // A home that does not exist, or none at all, leaves nothing of it to hide.
  for (std::string home : {(base / "missing").string(), std::string()}) {
    // Both a home path that does not exist and an empty home still succeed; only the missing
    // folder must not turn up among the homes.
    auto without = places_for(base.path(), home);
    ASSERT_TRUE(without.ok()) << home;
    for (const fs::path& h : without.value().homes) EXPECT_NE(h, base / "missing");
  }
  // A project that does not exist is an error whose message names the path.
  auto missing = places_for(base / "nowhere", (base / "home").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("nowhere"), std::string::npos);
}

// The grants as sorted text, for comparison.
std::vector<std::string> described(std::vector<Grant> grants, const fs::path& base) {
  std::vector<std::string> out;
  for (const Grant& g : grants) {
    // Each grant becomes its path relative to base plus its access number; "." is base itself.
    // Sorting makes the comparison ignore grant order.
    out.push_back(g.path.lexically_relative(base).string() + " " + std::to_string(g.access));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SandboxGrantsAroundTest, GrantsSiblingsAlongThePathDownToHiddenPlaces) {
  TempDir base;
  base.write("home/.ssh/id_rsa", "key");
  base.write("home/.bashrc", "");
  base.write("home/.config/gh/hosts.yml", "");
  base.write("home/.config/nvim/init.lua", "");
  base.write("home/.netrc", "");
  base.write("other/file", "");
  // home/keys leads to the hidden .ssh under another name.
  fs::create_directory_symlink(base / "home/.ssh", base / "home/keys");
  std::vector<fs::path> hidden = {base / "home/.ssh", base / "home/.config/gh",
                                  base / "home/.netrc"};
  // Access values as the decimal text that described() produces.
  std::string r = std::to_string(kRead), l = std::to_string(kList),
              w = std::to_string(kWrite | kDelete);

  struct Case {
    std::vector<Grant> grants;
    std::vector<std::string> expected;
  } cases[] = {
      // Nothing hidden below: granted whole.
      {{{base / "other", kRead}}, {"other " + r}},
      // Listing stays on the folders on the way; the symbolic link is not followed.
      {{{base.path(), kRead}},
       {". " + l, "home " + l, "home/.bashrc " + r, "home/.config " + l, "home/.config/nvim " + r,
        "other " + r}},
      // Write grants keep no right on the folders on the way.
      {{{base / "home", kWrite | kDelete}}, {"home/.bashrc " + w, "home/.config/nvim " + w}},
      // A grant inside a hidden place is dropped.
      {{{base / "home/.ssh", kRead}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(described(grants_around(c.grants, hidden), base.path()), c.expected);
  }
}

TEST(SandboxMacosProfileTest, DeniesWhatThePlanDoesNotGrant) {
  // The project path holds double quotes, to show how the profile escapes them; Caches has kWrite
  // without kDelete.
  Plan normal;
  normal.grants = {{"/", kRead},
                   {"/Users/me/my \"project\"", kWrite | kDelete},
                   {"/private/tmp", kWrite | kDelete},
                   {"/Users/me/Library/Caches", kWrite}};
  normal.secrets = {"/Users/me/.ssh", "/Users/me/.netrc"};
  normal.devices = {"/dev/null", "/dev/tty"};
  // open widens every part: "/" writable, nothing hidden, network both ways.
  Plan open = normal;
  open.grants.push_back({"/", kWrite | kDelete});
  open.secrets.clear();
  open.connect = open.listen = true;
  Plan egress = normal;
  egress.connect = true;

  struct Case {
    const char* name;
    Plan plan;
    std::string profile;
  } cases[] = {
      {"normal", normal,
       "(version 1)\n"
       "(allow default)\n"
       "(deny file-write* (require-not (require-any (subpath \"/Users/me/my \\\"project\\\"\") "
       "(subpath \"/private/tmp\") (subpath \"/Users/me/Library/Caches\") (subpath \"/dev/null\") "
       "(subpath \"/dev/tty\"))))\n"
       "(deny file-write-unlink (require-not (require-any (subpath \"/Users/me/my "
       "\\\"project\\\"\") (subpath \"/private/tmp\"))))\n"
       "(deny file-read* file-write* (subpath \"/Users/me/.ssh\") (subpath "
       "\"/Users/me/.netrc\"))\n"
       "(deny network-outbound (remote ip \"*:*\"))\n"
       "(deny network-bind (local ip \"*:*\"))\n"
       "(deny network-inbound (local ip \"*:*\"))\n"},
      {"outbound network", egress,
       "(version 1)\n"
       "(allow default)\n"
       "(deny file-write* (require-not (require-any (subpath \"/Users/me/my \\\"project\\\"\") "
       "(subpath \"/private/tmp\") (subpath \"/Users/me/Library/Caches\") (subpath \"/dev/null\") "
       "(subpath \"/dev/tty\"))))\n"
       "(deny file-write-unlink (require-not (require-any (subpath \"/Users/me/my "
       "\\\"project\\\"\") (subpath \"/private/tmp\"))))\n"
       "(deny file-read* file-write* (subpath \"/Users/me/.ssh\") (subpath "
       "\"/Users/me/.netrc\"))\n"
       "(deny network-bind (local ip \"*:*\"))\n"
       "(deny network-inbound (local ip \"*:*\"))\n"},
      {"everything widened", open, "(version 1)\n(allow default)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(macos_profile(c.plan), c.profile) << c.name;
}

TEST(SandboxAnnouncementTest, SaysWhatIsConfinedOrWhatIsMissing) {
  // Support fields in order: mechanism, missing, then the TCP-rules and socket-filter flags; the
  // Announcement holds the confined flag and the text.
  Support full{"Landlock ABI 7, seccomp", "", true, true};
  Support files_only{"Landlock ABI 3", "", false, false};
  Support tcp_only{"Landlock ABI 4", "", true, false};
  Support none{"", "this kernel has no Landlock", false, false};
  Permissions normal{P::WriteProject, P::DeleteProject};
  Permissions playbook{P::WriteProject, P::DeleteProject, P::Connect};
  const std::string unchecked = "; commands are only checked, not confined";
  const std::string on =
      "Sandbox: on (Landlock ABI 7, seccomp); commands can write only in the "
      "project, temporary and cache folders, cannot read credential files, ";

  struct Case {
    Support support;
    bool off;
    Permissions mode;
    Announcement expected;
  } cases[] = {
      {full, false, normal, {true, on + "and have no network access"}},
      {full, false, playbook, {true, on + "and may connect out but not listen"}},
      {full,
       false,
       {P::Listen},
       {true,
        "Sandbox: on (Landlock ABI 7, seccomp); commands can write "
        "only in the temporary and cache folders, cannot read "
        "credential files, and may listen but not connect out"}},
      {full,
       false,
       {P::WriteAnywhere, P::ReadSecrets, P::Connect, P::Listen},
       {true,
        "Sandbox: on (Landlock ABI 7, seccomp); commands can write anywhere, and may use "
        "the network"}},
      {tcp_only,
       false,
       normal,
       {true,
        "Sandbox: on (Landlock ABI 4); commands can write only in the project, temporary and "
        "cache folders, cannot read credential files, and cannot open or accept TCP "
        "connections"}},
      {files_only,
       false,
       normal,
       {true,
        "Sandbox: on (Landlock ABI 3); commands can write only in the project, temporary and "
        "cache folders, cannot read credential files, and may use the network"}},
      {none,
       false,
       normal,
       {false, "Sandbox: unavailable (this kernel has no Landlock)" + unchecked}},
      {full,
       true,
       normal,
       {false, "Sandbox: unavailable (turned off with --no-sandbox)" + unchecked}},
      {none,
       true,
       normal,
       {false, "Sandbox: unavailable (turned off with --no-sandbox)" + unchecked}},
      {full,
       false,
       {P::Unconfined},
       {false, "Sandbox: unavailable (the mode allows privilege-escalation)" + unchecked}},
  };
  for (const Case& c : cases) EXPECT_EQ(announce(c.support, c.off, c.mode), c.expected);
}

}  // namespace
}  // namespace sandbox
