#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <type_traits>

#include "base/files.h"

namespace qs {
namespace {

TEST(Result, CarriesValueOrFailure) {
  Result<int> good = 5;
  Result<int> bad = fail("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "nope");
  EXPECT_EQ(bad.value_or(7), 7);
  Status s = fail("x");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(Status{}.ok());
}

// The kind travels with the text through every pass-along of the failure:
// a Result of another type, a Status, and back.
TEST(Result, KindTravelsWithTheText) {
  Result<int> busy = fail(ErrorKind::Busy, "later");
  EXPECT_EQ(busy.error_kind(), ErrorKind::Busy);
  EXPECT_EQ(busy.message(), "later");
  Status passed = std::move(busy).take_error();
  EXPECT_EQ(passed.error_kind(), ErrorKind::Busy);
  Result<std::string> again = std::move(passed).take_error();
  EXPECT_EQ(again.error_kind(), ErrorKind::Busy);
  EXPECT_EQ(again.message(), "later");

  // A plain failure is of no kind a caller acts on.
  EXPECT_EQ(Result<int>(fail("x")).error_kind(), ErrorKind::Failed);
  EXPECT_EQ(Status(fail("x")).error_kind(), ErrorKind::Failed);
}

// The sent-unknown text is written in one place, whole, so that whatever
// passes the failure on keeps the words the pages look for.
TEST(Result, SentUnknownCarriesItsKindAndPrefix) {
  Result<std::string> lost = sent_unknown_error("보냈는지 몰라요");
  EXPECT_EQ(lost.error_kind(), ErrorKind::SentUnknown);
  EXPECT_EQ(lost.message(), "SENT_UNKNOWN: 보냈는지 몰라요");
  EXPECT_EQ(sent_unknown_message("x"), std::string(kSentUnknownPrefix) + "x");
  // A text that merely looks like one is not of the kind.
  EXPECT_EQ(Result<int>(fail("SENT_UNKNOWN: x")).error_kind(), ErrorKind::Failed);
}

// error() is the failure whole and message() its text. The failure
// converts to no text, so it is never passed on as a new plain failure by
// accident: each of these is refused by the compiler.
template <class R>
concept TextOfFailure = requires(const R& r) {
  std::string(r.error());
};
template <class R>
concept RewrappedPlain = requires(const R& r) {
  fail(r.error());
};
template <class R>
concept PrefixedByConcatenation = requires(const R& r) {
  fail("a: " + r.error());
};
template <class R>
concept ComparedWithText = requires(const R& r) {
  r.error() == "pending_expired";
};
static_assert(std::is_same_v<decltype(std::declval<const Result<int>&>().error()), const Error&>);
static_assert(std::is_same_v<decltype(std::declval<const Status&>().error()), const Error&>);
static_assert(std::is_same_v<decltype(std::declval<const Status&>().message()), const std::string&>);
static_assert(!std::is_convertible_v<Error, std::string> && !std::is_convertible_v<Error, std::string_view>);
static_assert(!TextOfFailure<Result<int>> && !TextOfFailure<Status>);
static_assert(!RewrappedPlain<Result<int>> && !RewrappedPlain<Status>);
static_assert(!PrefixedByConcatenation<Result<int>> && !PrefixedByConcatenation<Status>);
static_assert(!ComparedWithText<Result<int>> && !ComparedWithText<Status>);

// A failure passed on under the caller's words keeps what callers decide
// by: its kind, its code and the system's number.
TEST(Result, PrefixedFailureKeepsItsKind) {
  Error cause = os_error(ENOENT);
  cause.code = "NOT_MEMBER";
  Status read = cause;
  Status passed = fail("읽지 못했습니다: ", read.error());
  EXPECT_EQ(passed.error_kind(), ErrorKind::NotFound);
  EXPECT_EQ(passed.error().os_code, ENOENT);
  EXPECT_EQ(passed.error().code, "NOT_MEMBER");
  EXPECT_EQ(passed.message(), "읽지 못했습니다: " + os_error_text(ENOENT));

  // A sent-unknown text still opens with the words the pages look for.
  Result<int> lost = sent_unknown_error("보냈는지 몰라요");
  Result<int> told = fail("지급: ", lost.error());
  EXPECT_EQ(told.error_kind(), ErrorKind::SentUnknown);
  EXPECT_EQ(told.message(), "SENT_UNKNOWN: 지급: 보냈는지 몰라요");
}

// System failures: the system's text, its number, and the two kinds callers
// decide on.
TEST(Result, SystemFailuresByNumber) {
  struct Case {
    int err;
    ErrorKind kind;
  };
  const Case cases[] = {{ENOENT, ErrorKind::NotFound},
                        {EEXIST, ErrorKind::AlreadyExists},
                        {EACCES, ErrorKind::Failed},
                        {ENOTDIR, ErrorKind::Failed}};
  for (const Case& c : cases) {
    const Error e = os_error(c.err);
    EXPECT_EQ(e.kind, c.kind) << c.err;
    EXPECT_EQ(e.os_code, c.err);
    EXPECT_EQ(e.message, os_error_text(c.err));
  }
  const Error refused = unreadable_not_saved();
  EXPECT_EQ(refused.kind, ErrorKind::UnreadableNotSaved);
  EXPECT_EQ(refused.message, kUnreadableNotSaved);
}

}  // namespace
}  // namespace qs
