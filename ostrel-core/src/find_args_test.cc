// find: its starting points, and what -delete, the -exec family and the
// -fprint family do to them, through the real grammar.
#include "find_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace ostrel_core {
namespace {

using enum Capability;

TEST(FindArgsTest, ReadsStartingPointsAndActions) {
  std::vector<std::string_view> words = {"-L",    "-D",      "tree",    "a",   "b",        "-name",
                                         "-exec", "-delete", "-fprint", "out", "-execdir", "rm",
                                         "{}",    "+",       "-ok",     "x",   ";"};
  FindLine line = read_find_line(words);
  EXPECT_EQ(line.start_points, (std::vector<size_t>{3, 4}));
  EXPECT_TRUE(line.deletes);
  EXPECT_EQ(line.outputs, (std::vector<size_t>{9}));
  ASSERT_EQ(line.execs.size(), 3u);  // the first is really -name's value; judged all the same
  EXPECT_EQ(line.execs[0].begin, 7u);
  EXPECT_EQ(line.execs[0].end, 13u);  // "+" right after "{}"
  EXPECT_TRUE(line.execs[1].in_found_folder);
  EXPECT_EQ(line.execs[2].end, 16u);

  std::vector<std::string_view> bare = {"-type", "f", "(", "-name", "x", ")"};
  EXPECT_TRUE(read_find_line(bare).start_points.empty());
}

TEST(FindArgsTest, DeletesWritesAndCommandsAreJudged) {
  const ClassifyCase cases[] = {
      {"find ~ -delete", {DeleteOutsideRepo}},
      {"find -L / -delete", {DeleteOutsideRepo}},
      {"find -D tree -O2 / -delete", {DeleteOutsideRepo}},
      {"find -delete", {DeleteInsideRepo}},
      {"find $X -delete", {DeleteOutsideRepo, ExecDynamic}},
      {"find -files0-from list -delete", {DeleteInsideRepo, DeleteOutsideRepo, ExecDynamic}},
      {"find / -name -exec -o -delete -o -name \\;", {DeleteOutsideRepo}},
      {"find / -exec rm {} +", {DeleteOutsideRepo}},
      {"find . -exec rm -rf ~ \\;", {DeleteOutsideRepo}},
      {"find . -exec sh -c 'rm -rf ~' \\;", {ExecDynamic}},
      {"find . -exec sudo rm {} \\;", {PrivilegeEscalation, DeleteInsideRepo}},
      {"find ~ -exec mv {} {}.bak \\;", {WriteOutsideRepo}},
      {"find .* -exec rm -rf {} +", {DeleteOutsideRepo, ExecDynamic}},
      {"find . -exec {} \\;", {ExecDynamic}},  // runs the files found
      {"find . -exec find / -delete \\;", {DeleteInsideRepo, DeleteOutsideRepo}},
      // run in the folder holding src, and in src and below
      {"find src -execdir rm -rf ../x \\;", {DeleteInsideRepo, DeleteOutsideRepo}},
      {"find $X -execdir rm x \\;", {DeleteInsideRepo, ExecDynamic}},
      {"find . -fprint /etc/x", {WriteOutsideRepo}},
      {"find . -fprintf ~/x '%p'", {WriteOutsideRepo}},
      // nothing more than before, or inside
      {"find . -name '*.o' -delete", {DeleteInsideRepo}},
      {"find /tmp/build -delete", {DeleteInsideRepo}},
      {"find src -type f", {}},
      {"find . -name '*.py' -exec grep -l TODO {} +", {}},
      {"find . -exec mv {} {}.bak \\;", {WriteInsideRepo}},
      {"find src -execdir rm {} \\;", {DeleteInsideRepo}},
      {"find . -fls listing.txt", {WriteInsideRepo}},
  };
  expect_classified(cases);
}

}  // namespace
}  // namespace ostrel_core
