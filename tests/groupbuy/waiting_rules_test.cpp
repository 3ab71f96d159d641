/*
 * Exercises the waiting-list rules on books held in memory. advance_waiting_list changes the book
 * it is given: offers whose time is up expire, stock goes to waiting entries in list order, and
 * the newly offered entries are returned. Day and time are arguments, so a test can place itself
 * exactly on a deadline or an expiry. cancel_wait_entry and new_wait_key are checked separately.
 */
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/waiting_list.h"
#include "groupbuy_home.h"
#include "records/json_members.h"

namespace qs::groupbuy::test {
namespace {

// The extra text is spliced in after the ship member, so it has to begin with a comma, as in
// ,"window_h":5. Ids count up from 1 in the order given, and the entries share the key k.
Json waiting_book(std::initializer_list<std::pair<const char*, int64_t>> entries, std::string_view extra = "") {
  Json b = parse(std::string(R"({"paid":[],"wait":[],"ship":{})") + std::string(extra) + "}");
  int64_t id = 1;
  for (const auto& [item, qty] : entries)
    b["wait"].push_back({{"id", id++}, {"key", "k"}, {"item", item}, {"qty", qty}, {"state", "waiting"}});
  return b;
}

std::vector<std::string> states(const Json& b) {
  std::vector<std::string> out;
  for (const Json& e : b["wait"]) out.push_back(std::string(member_text(e, "state")));
  return out;
}

TEST(WaitingRules, WindowIsClampedToOneHourAndFourteenDays) {
  struct Case {
    const char* window;
    int64_t hours;
  };
  // Whole numbers outside the range are clamped, 0 to 1 hour and 500 to 336. A missing window and
  // 5.0, which is stored as a floating-point number, both fall back to 24 hours.
  for (const Case& c : {Case{"", 24}, {R"(,"window_h":0)", 1}, {R"(,"window_h":500)", 336}, {R"(,"window_h":5)", 5},
                        {R"(,"window_h":5.0)", 24}}) {
    Json b = waiting_book({{"A", 1}}, c.window);
    const Json offered = advance_waiting_list(b, Json::array({group_item("A", 5)}), kDeadline, kNow);
    ASSERT_EQ(offered.size(), 1u) << c.window;
    EXPECT_EQ(offered[0]["until"], kNow + c.hours * 3600) << c.window;
  }
}

TEST(WaitingRules, StrictOrderBlocksSmallerEntriesBehind) {
  // The first entry takes 3 of the 5 units and leaves 2. The next entry for A wants 3 and blocks
  // the item there, so the last one gets no offer although its 1 would fit. Otherwise small
  // requests could keep overtaking a large one.
  Json b = waiting_book({{"A", 3}, {"B", 1}, {"A", 3}, {"A", 1}});
  const Json offered = advance_waiting_list(b, Json::array({group_item("A", 5), group_item("B", 0)}), kDeadline, kNow);
  EXPECT_EQ(offered.size(), 1u);
  EXPECT_EQ(states(b), (std::vector<std::string>{"offered", "waiting", "waiting", "waiting"}));
  // Offered quantity stays reserved on the next run.
  EXPECT_TRUE(advance_waiting_list(b, Json::array({group_item("A", 5)}), kDeadline, kNow + 1).empty());
}

TEST(WaitingRules, ExpiryAtUntilFreesStockForTheSameRun) {
  Json b = waiting_book({{"A", 2}, {"A", 2}});
  b["wait"][0]["state"] = "offered";
  // An offer ends at the moment of until, not one second later. Its 2 units are free again before
  // stock is handed out, so the second entry gets them in the same run.
  b["wait"][0]["until"] = kNow;
  const Json offered = advance_waiting_list(b, Json::array({group_item("A", 2)}), kDeadline, kNow);
  EXPECT_EQ(states(b), (std::vector<std::string>{"expired", "offered"}));
  EXPECT_EQ(offered[0]["id"], 2);
  EXPECT_EQ(json_write(offered[0]), json_write(b["wait"][1]));
}

TEST(WaitingRules, ClosedOrStocklessItemsOfferNothingButStillExpire) {
  Json b = waiting_book({{"A", 1}, {"A", 1}, {"N", 1}});
  b["wait"][0]["state"] = "offered";  // no `until`: expires at once
  const Json menu = Json::array({group_item("A", 9), group_item("N", std::nullopt)});
  EXPECT_TRUE(advance_waiting_list(b, menu, kDeadline + 1, kNow).empty());
  EXPECT_EQ(states(b), (std::vector<std::string>{"expired", "waiting", "waiting"}));
  // On the deadline day itself A is still offered. N has no stock number and gets nothing,
  // although it is open too.
  EXPECT_EQ(advance_waiting_list(b, menu, kDeadline, kNow).size(), 1u);
  EXPECT_EQ(states(b), (std::vector<std::string>{"expired", "offered", "waiting"}));
}

TEST(WaitingRules, Cancelling) {
  Json b = waiting_book({{"A", 1}, {"A", 1}, {"A", 1}});
  b["wait"][1]["state"] = "expired";
  b["wait"][2]["state"] = "paid";
  // A key that is given must match, while nullopt skips that check. An expired entry may still be
  // cancelled, but a paid one may not.
  EXPECT_EQ(cancel_wait_entry(b, 1, std::string("wrong")).message(), "그런 대기 신청이 없어요.");
  EXPECT_EQ(cancel_wait_entry(b, 9, std::nullopt).message(), "그런 대기 신청이 없어요.");
  EXPECT_EQ(cancel_wait_entry(b, 3, std::nullopt).message(),
            "결제한 예약은 취소할 수 없어요. 못 가시면 다른 분께 넘길 수 있어요.");
  EXPECT_TRUE(cancel_wait_entry(b, 2, std::nullopt));
  EXPECT_TRUE(cancel_wait_entry(b, 1, std::string("k")));
  EXPECT_EQ(states(b), (std::vector<std::string>{"cancelled", "expired", "paid"}));
}

TEST(WaitingRules, KeysAreFreshLowerHex) {
  const std::string a = new_wait_key(), b = new_wait_key();
  // 32 hex digits hold 128 bits, so two random keys being equal is practically ruled out.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qs::groupbuy::test
