// Capabilities: display texts, declaration order, and the set's semantics.
#include "ostrel_core/capability.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"  // prints sets by display text

namespace ostrel_core {
namespace {

using enum Capability;

TEST(CapabilityTest, DisplayTextsInDeclarationOrder) {
  std::vector<std::string> texts;
  // Walks kAllCapabilities, so the expected list checks each text and the array's order at once.
  for (Capability c : kAllCapabilities) texts.emplace_back(display_text(c));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "net-egress", "net-ingress", "pipe-to-shell", "git-remote-modify",
                       "write-inside-repo", "write-outside-repo", "delete-inside-repo",
                       "delete-outside-repo", "read-secret-path", "history-rewrite", "exec-dynamic",
                       "process-signal", "privilege-escalation", "package-install"}));
  for (size_t i = 0; i < kAllCapabilities.size(); ++i) {
    // Each enumerator's underlying value equals its index in kAllCapabilities; for example,
    // kAllCapabilities[0] is NetEgress with value 0.
    EXPECT_EQ(static_cast<size_t>(kAllCapabilities[i]), i);
  }
}

TEST(CapabilityTest, SetHoldsEachCapabilityOnceAndIteratesInDeclarationOrder) {
  CapabilitySet set;
  EXPECT_TRUE(set.empty());
  set.insert(PackageInstall);
  set.insert(NetEgress);
  // A second PackageInstall leaves the size at 3: NetEgress, ExecDynamic, PackageInstall.
  set.insert(PackageInstall);
  set.insert(ExecDynamic);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(ExecDynamic));
  EXPECT_EQ(set.count(NetIngress), 0u);
  // The insertion order was PackageInstall, NetEgress, ExecDynamic, but iteration yields
  // declaration order.
  std::vector<Capability> order(set.begin(), set.end());
  EXPECT_EQ(order, (std::vector<Capability>{NetEgress, ExecDynamic, PackageInstall}));

  set.erase(NetEgress);
  EXPECT_EQ(set, (CapabilitySet{ExecDynamic, PackageInstall}));
}

TEST(CapabilityTest, MergeIsUnion) {
  CapabilitySet a{NetEgress, WriteInsideRepo};
  // WriteInsideRepo is in both operands, yet it appears once in the union.
  a.merge(CapabilitySet{WriteInsideRepo, PackageInstall});
  EXPECT_EQ(a, (CapabilitySet{NetEgress, WriteInsideRepo, PackageInstall}));
  CapabilitySet all;
  for (Capability c : kAllCapabilities) all.insert(c);
  EXPECT_EQ(all.size(), kAllCapabilities.size());
  // With every capability inserted, the first element is NetEgress, the lowest enumerator.
  EXPECT_EQ(*all.begin(), NetEgress);
}

}  // namespace
}  // namespace ostrel_core
