/*
 * Tests report's three layouts (no cause, one cause, several numbered causes). It also checks that
 * TRY returns the inner error unchanged while TRY_CONTEXT wraps it.
 */
#include "error.h"

#include <gtest/gtest.h>

TEST(ErrorTest, ReportWithoutCause) {
  EXPECT_EQ(Error("boom").report(), "boom");
}

TEST(ErrorTest, ReportWithOneCauseIndentsByFour) {
  Error e = Error("health timed out").context("Failed to start llama-server");
  EXPECT_EQ(e.report(), "Failed to start llama-server\n\nCaused by:\n    health timed out");
}

TEST(ErrorTest, ReportWithSeveralCausesNumbersThem) {
  Error e = Error("root").context("middle").context("outer");
  EXPECT_EQ(e.report(), "outer\n\nCaused by:\n    0: middle\n    1: root");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"middle", "root"}));
}

namespace {
Result<int> parse_positive(int v) {
  if (v <= 0) return Error("not positive");
  return v;
}
Result<int> doubled(int v) {
  // TRY yields the int on success, so 4 gives 8; for -1 it returns "not positive" as it is.
  return 2 * TRY(parse_positive(v));
}
Status checked(int v) {
  // The value is discarded. A failure comes back as "check failed" with "not positive" as its
  // cause.
  TRY_CONTEXT(parse_positive(v), "check failed");
  return {};
}
}  // namespace

TEST(ErrorTest, TryPropagatesAndContextWraps) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error().message(), "not positive");
  EXPECT_TRUE(checked(1).ok());
  Status s = checked(0);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().report(), "check failed\n\nCaused by:\n    not positive");
}
