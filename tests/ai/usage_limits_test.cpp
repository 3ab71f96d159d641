/*
 * Drives the daily, spacing, in-flight and per-client limits on AI questions against a clock the
 * tests move by hand. A question first takes a slot with ai_usage_begin, then pays for each
 * provider attempt with ai_usage_charge, and gives the slot back through end() or when it goes out
 * of scope. The fixture's counters_ carry the state between these calls, and the file under path()
 * shows what was saved. The last test goes through customer_ask and owner_ask to see how refusals
 * are reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "ai/questions.h"
#include "ai/usage_counters.h"
#include "base/record_write.h"
#include "support/temp_dir.h"

namespace qs::ai {
namespace {

// 20,000 * 86,400 = 1,728,000,000, a whole number of days, so the saved "day" equals kDay while
// now_ stays within that day.
constexpr int64_t kDay = 20'000 * kAiDaySeconds;  // some UTC midnight

class AiUsageLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback captures this fixture, so TearDown must replace it before the fixture is
    // destroyed; otherwise a later clock reading would use a dead object.
    set_ai_usage_clock_for_tests([this] { return now_.load(); });
    // No file exists yet in the new folder, so the load gives zero counters and remembers the path
    // for later saves.
    counters_.state = load_ai_usage(path());
  }
  void TearDown() override { set_ai_usage_clock_for_tests({}); }
  std::filesystem::path path() const { return dir_.path() / "ai-usage.json"; }
  std::string file() const {
    std::ifstream in(path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The slot is a local, so a granted one is given back on return and does not add to the
  // in-flight count. A granted customer question still starts the spacing, which matters for the
  // next call in a test.
  std::string begin_text(AiRole role) {
    auto slot = ai_usage_begin(counters_, role);
    return slot ? "granted" : slot.message();
  }

  test::TempDir dir_{"qs-ai-usage"};
  std::atomic<int64_t> now_{kDay + 100};
  AiUsageCounters counters_;
};

TEST_F(AiUsageLimits, FirstCustomerQuestionIsSavedAndCountedPerAttempt) {
  auto slot = ai_usage_begin(counters_, AiRole::customer);
  ASSERT_TRUE(slot) << slot.message();
  // Beginning already saves the time of the question, but the count stays 0 until a charge. The
  // clock reads kDay + 100, hence 1728000100.
  EXPECT_EQ(file(), R"({"day":1728000000,"customer":0,"owner":0,"last_customer":1728000100})");
  EXPECT_TRUE(ai_usage_charge(*slot));
  EXPECT_TRUE(ai_usage_charge(*slot));  // a second provider tried
  EXPECT_EQ(file(), R"({"day":1728000000,"customer":2,"owner":0,"last_customer":1728000100})");
  EXPECT_EQ(ai_daily_remaining(*slot), 198u);
  // The counts come back after a restart.
  const AiUsageState reloaded = load_ai_usage(path());
  EXPECT_FALSE(reloaded.storage_failed);
  EXPECT_EQ(reloaded.usage.customer, 2u);
}

TEST_F(AiUsageLimits, SpacingAndInFlightLimitsAsTable) {
  const std::string limit(kAiLimitText);
  {
    auto first = ai_usage_begin(counters_, AiRole::customer);
    ASSERT_TRUE(first);
    now_ += 2;
    // The clock is at kDay + 102, two seconds after the grant. This refusal does not restart the
    // spacing, or the question one second later would be refused too.
    EXPECT_EQ(begin_text(AiRole::customer), limit);
    now_ += 1;
    auto second = ai_usage_begin(counters_, AiRole::customer);
    EXPECT_TRUE(second);
    // Moves past the spacing, so that only the two open slots can cause the next refusal.
    now_ += 3;
    EXPECT_EQ(begin_text(AiRole::customer), limit);  // two customer questions in flight
  }
  now_ += 3;
  EXPECT_EQ(begin_text(AiRole::customer), "granted");  // both slots given back
  // The owner has no spacing, only the in-flight limit.
  auto a = ai_usage_begin(counters_, AiRole::owner);
  auto b = ai_usage_begin(counters_, AiRole::owner);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(begin_text(AiRole::owner), limit);
  a->end();
  // A repeated end() must not lower the count again: with a and b open the count is 2, and after
  // both calls it is 1, not 0.
  a->end();  // given back once only
  EXPECT_EQ(counters_.state.owner_in_flight, 1u);
  EXPECT_EQ(begin_text(AiRole::owner), "granted");
  // A clock gone back within the day is within the spacing.
  now_ -= 100;
  EXPECT_EQ(begin_text(AiRole::customer), limit);
}

TEST_F(AiUsageLimits, ClientSharesAndTheirBound) {
  const std::string limit(kAiLimitText);
  const auto begin_for = [&](std::string_view client) {
    auto slot = ai_usage_begin(counters_, AiRole::customer, client);
    return slot ? "granted" : slot.message();
  };
  {
    auto slot = ai_usage_begin(counters_, AiRole::customer, "10.0.0.1");
    ASSERT_TRUE(slot);
    for (uint32_t i = 0; i < kAiDailyUsesPerClient; ++i) ASSERT_TRUE(ai_usage_charge(*slot));
    EXPECT_EQ(ai_usage_charge(*slot).message(), kAiLimitText);  // its share is spent
    EXPECT_EQ(ai_daily_remaining(*slot), kAiDailyUses - kAiDailyUsesPerClient);
  }
  now_ += kCustomerSpacingSeconds;
  EXPECT_EQ(begin_for("10.0.0.1"), limit);
  EXPECT_EQ(begin_for("10.0.0.2"), "granted");
  EXPECT_EQ(counters_.state.usage.customer, kAiDailyUsesPerClient);

  // Past the bound only clients that used nothing and asked longer ago
  // than the spacing make way; with none of them a new client waits.
  counters_.state.customer_clients.clear();
  for (size_t i = 0; i < kAiClientsKept; ++i)
    counters_.state.customer_clients["busy-" + std::to_string(i)] = AiClientUse{1, now_.load()};
  // The table is full and each entry has one use, so no entry can make way for 10.0.0.3.
  EXPECT_EQ(begin_for("10.0.0.3"), limit);
  counters_.state.customer_clients["busy-0"] = AiClientUse{0, now_.load() - kCustomerSpacingSeconds};
  EXPECT_EQ(begin_for("10.0.0.3"), "granted");
  EXPECT_EQ(counters_.state.customer_clients.size(), kAiClientsKept);
  EXPECT_FALSE(counters_.state.customer_clients.contains("busy-0"));
  // A new day forgets every client.
  now_ += kAiDaySeconds;
  EXPECT_EQ(begin_for("10.0.0.1"), "granted");
  EXPECT_EQ(counters_.state.customer_clients.size(), 1u);
}

TEST_F(AiUsageLimits, TheTwoHundredthUseIsTheLast) {
  // The members are day, customer, owner and last customer time, so the owner starts at 199 and
  // one charge reaches 200. The customer count is separate and stays open after the owner's is
  // spent.
  counters_.state.usage = {kDay, 0, 199, 0};
  auto slot = ai_usage_begin(counters_, AiRole::owner);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(ai_usage_charge(*slot));
  EXPECT_EQ(ai_daily_remaining(*slot), 0u);
  EXPECT_EQ(ai_usage_charge(*slot).message(), kAiLimitText);
  EXPECT_EQ(begin_text(AiRole::owner), kAiLimitText);
  auto customer = ai_usage_begin(counters_, AiRole::customer);
  ASSERT_TRUE(customer);
  EXPECT_TRUE(ai_usage_charge(*customer));
  // A new UTC day starts both counts again; slots in flight stay.
  now_ = kDay + kAiDaySeconds + 5;
  // Asking for the remainder is enough to move the state to the new day: the customer time is
  // already 0 before the next charge. The five seconds past midnight are dropped from the saved
  // day, 1728086400.
  EXPECT_EQ(ai_daily_remaining(*slot), 200u);
  EXPECT_EQ(counters_.state.owner_in_flight, 1u);
  EXPECT_EQ(counters_.state.usage.last_customer, 0);
  EXPECT_TRUE(ai_usage_charge(*slot));
  EXPECT_EQ(file(), R"({"day":1728086400,"customer":0,"owner":1,"last_customer":0})");
}

TEST_F(AiUsageLimits, DamagedRecordStopsAiUseUntilRestartAsTable) {
  const std::string cases[] = {
      R"({"day":1728000001,"customer":0,"owner":0,"last_customer":0})",
      std::string(1'025, ' '),
  };
  for (const auto& text : cases) {
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << text;
    counters_.state = load_ai_usage(path());
    EXPECT_EQ(begin_text(AiRole::owner), kAiStorageText) << text;
    EXPECT_EQ(begin_text(AiRole::customer), kAiStorageText) << text;
    // With failed storage both counts are reported as fully used, although the refused load left
    // them at zero.
    EXPECT_EQ(ai_usage_counts_today(counters_), std::pair(kAiDailyUses, kAiDailyUses));
  }
  // A 1,024-byte sound record reads.
  std::string sound = R"({"day":1728000000,"customer":0,"owner":3,"last_customer":0})";
  std::ofstream(path(), std::ios::binary | std::ios::trunc) << sound + std::string(1'024 - sound.size(), ' ');
  counters_.state = load_ai_usage(path());
  EXPECT_EQ(begin_text(AiRole::owner), "granted");
}

TEST_F(AiUsageLimits, AFailedSaveStopsEveryLaterUse) {
  auto slot = ai_usage_begin(counters_, AiRole::owner);
  ASSERT_TRUE(slot);
  EXPECT_TRUE(ai_usage_charge(*slot));
  counters_.state.path = dir_.path() / "gone" / "ai-usage.json";  // its folder cannot be written
  EXPECT_EQ(ai_usage_charge(*slot).message(), kAiStorageText);
  EXPECT_EQ(counters_.state.usage.owner, 1u);  // not counted
  EXPECT_EQ(ai_daily_remaining(*slot), 199u);
  counters_.state.path = path();
  // The path is good again, yet the charge still fails: the first failed save marked the whole
  // state, which blocks the customer role as well.
  EXPECT_EQ(ai_usage_charge(*slot).message(), kAiStorageText);
  EXPECT_EQ(begin_text(AiRole::customer), kAiStorageText);
}

// The shop's routes answer a limit 429 and unsaved usage 503 by the
// failure's kind; the texts stay what the phones show.
TEST_F(AiUsageLimits, AQuestionRefusedByTheCountersSaysWhichKind) {
  counters_.state.usage = {kDay, 200, 200, 0};
  QuestionReply limited = customer_ask(counters_, "openai", Json::object(), "몇 시에 열어요?", "10.0.0.9");
  EXPECT_EQ(limited.failed, ErrorKind::Busy);
  EXPECT_EQ(limited.error, kAiLimitText);
  EXPECT_EQ(owner_ask(counters_, "openai", Json::object(), "오늘 매출은?").failed, ErrorKind::Busy);
  // The limits are still spent here, so a missing provider and an overlong question are answered
  // before the counters are asked.
  EXPECT_EQ(customer_ask(counters_, "", Json::object(), "몇 시에 열어요?", "10.0.0.9").failed, ErrorKind::Unavailable);
  EXPECT_EQ(customer_ask(counters_, "openai", Json::object(), std::string(5'000, 'x'), "10.0.0.9").failed,
            ErrorKind::BadInput);

  counters_.state.storage_failed = true;
  // The owner's count is still 200, so failed storage takes precedence over a spent limit.
  QuestionReply unsaved = owner_ask(counters_, "openai", Json::object(), "오늘 매출은?");
  EXPECT_EQ(unsaved.failed, ErrorKind::Unavailable);
  EXPECT_EQ(unsaved.error, kAiStorageText);
  // Whatever else fails is the providers'.
  EXPECT_EQ(ai_failure_kind(ErrorKind::Failed), ErrorKind::Upstream);
  EXPECT_EQ(ai_failure_kind(ErrorKind::NotFound), ErrorKind::Upstream);
}

}  // namespace
}  // namespace qs::ai
