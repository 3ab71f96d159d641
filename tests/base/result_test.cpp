#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/files.h"

namespace qs {
namespace {

TEST(Result, CarriesValueOrFailure) {
  Result<int> good = 5;
  Result<int> bad = fail("nope");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "nope");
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
  EXPECT_EQ(busy.error(), "later");
  Status passed = std::move(busy).take_error();
  EXPECT_EQ(passed.error_kind(), ErrorKind::Busy);
  Result<std::string> again = std::move(passed).take_error();
  EXPECT_EQ(again.error_kind(), ErrorKind::Busy);
  EXPECT_EQ(again.error(), "later");

  // A plain failure is of no kind a caller acts on.
  EXPECT_EQ(Result<int>(fail("x")).error_kind(), ErrorKind::Failed);
  EXPECT_EQ(Status(fail("x")).error_kind(), ErrorKind::Failed);
}

// The sent-unknown text is written in one place, whole, so that whatever
// passes the failure on keeps the words the pages look for.
TEST(Result, SentUnknownCarriesItsKindAndPrefix) {
  Result<std::string> lost = sent_unknown_error("보냈는지 몰라요");
  EXPECT_EQ(lost.error_kind(), ErrorKind::SentUnknown);
  EXPECT_EQ(lost.error(), "SENT_UNKNOWN: 보냈는지 몰라요");
  EXPECT_EQ(sent_unknown_message("x"), std::string(kSentUnknownPrefix) + "x");
  // A text that merely looks like one is not of the kind.
  EXPECT_EQ(Result<int>(fail("SENT_UNKNOWN: x")).error_kind(), ErrorKind::Failed);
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
