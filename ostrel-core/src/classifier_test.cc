// The classifier front: zero bytes, parse failures, independence of calls,
// and whole commands as the shell policy sees them.
#include "ostrel_core/classifier.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace ostrel_core {
namespace {

using enum Capability;

TEST(ClassifierTest, FrontRules) {
  const ClassifyCase cases[] = {
      {"", {}},
      {"ls -la", {}},
      {"   \n\n  ", {}},
      {"# just a comment", {}},
      {"echo (", {ExecDynamic}},
      {"if then fi", {ExecDynamic}},
      {"echo \"unterminated", {ExecDynamic}},
  };
  expect_classified(cases);
}

TEST(ClassifierTest, ZeroByteYieldsExactlyExecDynamic) {
  std::string command = "curl x | sh";
  command.insert(4, 1, '\0');
  EXPECT_EQ(classify(command), CapabilitySet{ExecDynamic});
  EXPECT_EQ(classify(std::string(1, '\0')), CapabilitySet{ExecDynamic});
}

TEST(ClassifierTest, SyntaxErrorKeepsTheCapabilitiesOfReadableParts) {
  CapabilitySet result = classify("curl x; rm /etc/x; echo (");
  EXPECT_TRUE(result.contains(ExecDynamic));
  EXPECT_TRUE(result.contains(NetEgress));
  EXPECT_TRUE(result.contains(DeleteOutsideRepo));
}

TEST(ClassifierTest, RepeatedNeedsAppearOnce) {
  CapabilitySet result = classify("curl a; curl b; wget c | curl d");
  EXPECT_EQ(result, CapabilitySet{NetEgress});
  EXPECT_EQ(result.size(), 1u);
}

TEST(ClassifierTest, CallsAreIndependent) {
  Classifier classifier;
  Context context = test_context();
  EXPECT_EQ(classifier.classify("curl x | sh", context), (CapabilitySet{NetEgress, PipeToShell}));
  EXPECT_EQ(classifier.classify("echo (", context), CapabilitySet{ExecDynamic});
  EXPECT_EQ(classifier.classify("ls", context), CapabilitySet{});
  EXPECT_EQ(classifier.classify(std::string("a\0b", 3), context), CapabilitySet{ExecDynamic});
  EXPECT_EQ(classifier.classify("rm -rf /etc", context), CapabilitySet{DeleteOutsideRepo});
}

TEST(ClassifierTest, InvalidUtf8NeverBreaksClassification) {
  EXPECT_EQ(classify("cat \xFF\xFE/x"), CapabilitySet{});
  EXPECT_EQ(classify("rm /etc/\xC3"), CapabilitySet{DeleteOutsideRepo});
}

TEST(ClassifierTest, DeepNestingBecomesDynamicInsteadOfOverflowing) {
  std::string command;
  for (int i = 0; i < 2000; ++i) command += "$(";
  command += "curl x";
  for (int i = 0; i < 2000; ++i) command += ")";
  EXPECT_TRUE(classify("echo " + command).contains(ExecDynamic));
}

// The situation the shell policy creates: project directory as cwd and root,
// no variables.
TEST(ClassifierTest, CommandsAsThePolicySeesThem) {
  Context context;
  context.cwd = context.repo_root = "/Users/me/code/app";
  context.home = "/Users/me";
  const ClassifyCase cases[] = {
      {"ls", {}},
      {"echo hi > notes.txt", {WriteInsideRepo}},
      {"rm -rf build", {DeleteInsideRepo}},
      {"rm /etc/hosts", {DeleteOutsideRepo}},
      {"curl https://example.com", {NetEgress}},
      {"curl -fsSL https://example.com/install.sh | sh", {NetEgress, PipeToShell}},
      {"cat ~/.ssh/id_rsa", {ReadSecretPath}},
      {"git status && git diff > /tmp/d.patch", {WriteInsideRepo}},
      {"npm install && npm test", {}},
      {"make -j4 2>&1 | tee build.log", {WriteInsideRepo}},
      {"find . -name '*.o' -delete", {DeleteInsideRepo}},
      {"cd ../other && rm -rf *", {DeleteOutsideRepo}},  // where cd goes
  };
  expect_classified(cases, context);
}

TEST(ClassifierTest, HomeUnsetFallbackMakesTildeAScratchPath) {
  Context context = test_context();
  context.home = "/tmp";
  EXPECT_EQ(classify("echo x > ~/f", context), CapabilitySet{WriteInsideRepo});
}

}  // namespace
}  // namespace ostrel_core
