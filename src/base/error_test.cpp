/*
 * Checks that wrapping adds context in front while the causes stay reachable, and that Result
 * carries either a value or an error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace plivex {
namespace {

TEST(Error, WrapPutsContextInFrontAndKeepsTheCause) {
  Error cause("open schemas/a.yaml: no such file or directory", ErrorKind::kNotFound);
  // Two wraps make a chain of three errors. Both wrappers are kOther, so kNotFound is found below
  // only by going down to the innermost one.
  Error wrapped = Error::Wrap("loading schema a", Error::Wrap("reading", cause));
  EXPECT_EQ(wrapped.message(), "loading schema a: reading: open schemas/a.yaml: no such file or directory");
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNotFound));
  EXPECT_FALSE(wrapped.Is(ErrorKind::kCancelled));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->cause()->message(), cause.message());
}

TEST(Error, WithCauseKeepsTheCallersOwnText) {
  // The wrapper's own kind is kOther here; kCancelled comes from the cause alone.
  Error wrapped = Error::WithCause("check failed (cancelled)", Error("cancelled", ErrorKind::kCancelled));
  EXPECT_EQ(wrapped.message(), "check failed (cancelled)");
  EXPECT_TRUE(wrapped.Is(ErrorKind::kCancelled));
}

TEST(Error, ResultCarriesValueOrError) {
  auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return Fail("odd", ErrorKind::kInvalid);
    return n / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_TRUE(half(3).error().Is(ErrorKind::kInvalid));
}

}  // namespace
}  // namespace plivex
