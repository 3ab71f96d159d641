/*
 * Checks what the shop calls for its customers: the deadline check on an order, the recording of
 * paid lines, and joining, watching or leaving the waiting list. Menus and times are mostly passed
 * in as arguments, while the book is stored state, seeded with put_book and read back with book().
 * An offered entry turns paid in two steps that share the order's name: link_order_to_wait first,
 * then record_paid_group_lines. A join also moves the list forward, so a new entry can be offered
 * within the same call.
 */
#include <time.h>

#include <set>
#include <thread>

#include "groupbuy/customer_wait.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/shop_hooks.h"
#include "groupbuy_home.h"
#include "records/json_members.h"

namespace qs::groupbuy::test {
namespace {

class GroupBuyShop : public GroupBuyHome {};

TEST_F(GroupBuyShop, DeadlineCheck) {
  const Json menu = Json::array({group_item("A", 5), Json{{"name", "B"}}, group_item("A", 5)});
  // B is no group item and Z is not on the menu. Both are passed over, and A behind them is still
  // found. The deadline day itself counts as open.
  const shop::OrderLines lines = shop::stored_order_lines(parse(R"([{"name":"B","qty":1},{"name":"Z","qty":1},{"name":"A","qty":2}])"));
  EXPECT_EQ(closed_group_item(menu, lines, kDeadline), std::nullopt);
  EXPECT_EQ(closed_group_item(menu, lines, kDeadline + 1), "A");
  EXPECT_EQ(group_closed_text("A"), "「A」 공동구매는 마감됐어요.");
  EXPECT_EQ(closed_group_item(Json::array(), lines, kDeadline + 1), std::nullopt);
  EXPECT_EQ(closed_group_item(menu, {}, kDeadline + 1), std::nullopt);
}

TEST_F(GroupBuyShop, TodayIsTheLocalDate) {
  // 2026-10-25 15:30 UTC is already the 26th in Seoul and still the 25th in New York.
  const int64_t t = 1'792'942'200;
  struct Case {
    const char* zone;
    int64_t ymd;
  };
  for (const Case& c : {Case{"Asia/Seoul", 20261026}, Case{"America/New_York", 20261025}, Case{"UTC", 20261025}}) {
    // The C library takes over a changed TZ when tzset is called, so a call follows the override
    // here and another one follows the loop, once the last override has gone. At this moment
    // Seoul's clock shows 00:30 and New York's 11:30.
    qs::test::ScopedEnv tz("TZ", c.zone);
    ::tzset();
    EXPECT_EQ(local_today_ymd(t), c.ymd) << c.zone;
  }
  ::tzset();
}

TEST_F(GroupBuyShop, PaidLinesShareTheRvnByQuantityOnce) {
  const Json menu = Json::array({group_item("A", 9), group_item("C", 9), group_item("D", 9), Json{{"name", "B"}}});
  auto paid = [&](const char* address, const char* quote) {
    record_paid_group_lines(menu, order_from_quote(address, parse(quote)));
  };
  // The amount is shared over the quantity of the whole order, plain items included: 3 RVN over 2
  // + 1 units gives A 2.0. B takes its share but gets no line, being no group item. The identical
  // second call adds nothing, so a payment reported twice is counted once.
  paid("R1", R"({"quoted_at":50,"rvn":3,"items":[{"name":"A","qty":2},{"name":"B","qty":1}]})");
  paid("R1", R"({"quoted_at":50,"rvn":3,"items":[{"name":"A","qty":2},{"name":"B","qty":1}]})");
  // 1 RVN over 3 units leaves 0.33333333 at eight decimals, so the three parts add up to slightly
  // less than the whole. Without quoted_at the line is stored with a time of 0.
  paid("R2", R"({"rvn":1,"items":[{"name":"A","qty":1},{"name":"C","qty":1},{"name":"D","qty":1}]})");
  // There is no positive quantity to divide by, so the share becomes 0.0. A quantity of 0 still
  // makes a line. The call after this one has an empty order name and records nothing.
  paid("R3", R"({"rvn":1,"items":[{"name":"A","qty":0},{"name":"C","qty":-2}]})");
  paid("", R"({"rvn":1,"items":[{"name":"A","qty":1}]})");
  EXPECT_EQ(json_write(book()["paid"]),
            R"([{"order":"R1","item":"A","qty":2,"rvn":2.0,"at":50,"refunded":false},)"
            R"({"order":"R2","item":"A","qty":1,"rvn":0.33333333,"at":0,"refunded":false},)"
            R"({"order":"R2","item":"C","qty":1,"rvn":0.33333333,"at":0,"refunded":false},)"
            R"({"order":"R2","item":"D","qty":1,"rvn":0.33333333,"at":0,"refunded":false},)"
            R"({"order":"R3","item":"A","qty":0,"rvn":0.0,"at":0,"refunded":false}])");  // -2 is no line
}

TEST_F(GroupBuyShop, WaitLinkTurnsTheOfferedEntryPaid) {
  put_book(R"({"wait":[{"id":1,"key":"k1","item":"A","qty":1,"state":"offered","until":9},
                       {"id":2,"key":"k2","item":"A","qty":1,"state":"waiting"}]})");
  // A link needs both the entry's own key and the offered state. When either is missing no link is
  // written, so a later payment cannot turn the wrong entry paid.
  link_order_to_wait("RW", 1, "wrong");
  link_order_to_wait("RW", 2, "k2");  // waiting, not offered
  EXPECT_FALSE(book().contains("links"));
  // The link is what leads the payment below to entry 1. The entry turns paid although its until
  // of 9 lies before the quoted time of 77.
  link_order_to_wait("RW", 1, "k1");
  EXPECT_EQ(json_write(book()["links"]), R"({"RW":1})");
  record_paid_group_lines(Json::array({group_item("A", 5)}),
                          order_from_quote("RW", parse(R"({"rvn":1.5,"items":[{"name":"A","qty":1}],"quoted_at":77})")));
  EXPECT_EQ(json_write(book()["wait"][0]),
            R"({"id":1,"key":"k1","item":"A","qty":1,"state":"paid","until":9,"order":"RW"})");
  EXPECT_EQ(book()["paid"][0]["at"], 77);
  EXPECT_EQ(book()["paid"][0]["rvn"], 1.5);
}

TEST_F(GroupBuyShop, ShipInfoAndStockMenu) {
  EXPECT_FALSE(groupbuy_ship_info("RX"));
  // Ship info is looked up by order name alone: RX has some although no paid line names it. The
  // paid 4 units of A bring a stock of 5 down to 1.
  put_book(R"({"paid":[{"order":"R1","item":"A","qty":4}],"ship":{"RX":{"carrier":"c","number":"12345678","at":1,"url":null}}})");
  EXPECT_EQ(json_write(*groupbuy_ship_info("RX")), R"({"carrier":"c","number":"12345678","at":1,"url":null})");
  EXPECT_EQ(groupbuy_stock_menu(Json::array({group_item("A", 5)}))[0]["stock"], 1);
  // A menu that is not an array comes back as it was given.
  EXPECT_EQ(groupbuy_stock_menu(Json::object()), Json::object());
}

TEST_F(GroupBuyShop, JoinChecksInOrder) {
  const Json menu = Json::array({group_item("A", 0), Json{{"name", "plain"}}});
  struct Case {
    std::string item;
    uint64_t qty;
    std::string contact;
    int64_t today;
    const char* error;  // null: accepted
  };
  // The accepted ranges are 1 to 99 units and, after trimming, a contact of 3 to 60 characters.
  // Characters are counted and not bytes: 가나 takes six bytes in UTF-8 and is still too short,
  // while 가나다 passes. A tab inside the contact is refused, but spaces around it are removed.
  const Case cases[] = {
      {"Z", 1, "010-1", kDeadline, "공동구매 품목이 아니에요."},
      {"plain", 1, "010-1", kDeadline, "공동구매 품목이 아니에요."},
      {"A", 1, "010-1", kDeadline + 1, "마감된 공동구매예요."},
      {"A", 0, "010-1", kDeadline, "수량을 1~99 사이로 적어 주세요."},
      {"A", 100, "010-1", kDeadline, "수량을 1~99 사이로 적어 주세요."},
      {"A", 1, " 가나 ", kDeadline, "결제 차례를 알려 드릴 연락처를 적어 주세요."},
      {"A", 1, std::string(61, 'x'), kDeadline, "결제 차례를 알려 드릴 연락처를 적어 주세요."},
      {"A", 1, "010\t1234", kDeadline, "결제 차례를 알려 드릴 연락처를 적어 주세요."},
      {"A", 1, " 가나다 ", kDeadline, nullptr},
      {"A", 99, std::string(60, 'x'), kDeadline, nullptr},
  };
  for (const Case& c : cases) {
    auto r = groupbuy_wait_join(menu, c.item, c.qty, "민지", c.contact, c.today, kNow);
    if (c.error)
      EXPECT_EQ(r.message(), c.error) << c.item << " " << c.qty << " " << c.contact;
    else
      EXPECT_TRUE(r) << r.message();
  }
  EXPECT_EQ(book()["wait"][0]["contact"], "가나다");
  // Refused joins use up no id. Two of the cases were accepted, so the next id is 3.
  EXPECT_EQ(book()["next_id"], 3);
}

TEST_F(GroupBuyShop, JoinCleansTheNameAndMayOfferAtOnce) {
  // A negative next_id is not handed out; numbering starts again at 1.
  put_book(R"({"next_id":-4})");
  const Json menu = Json::array({group_item("A", 1)});
  // The leading line break is dropped and the 40 letters are cut to 30.
  const std::string long_name = "\n" + std::string(40, 'n');
  auto first = groupbuy_wait_join(menu, "A", 1, long_name, "010-1234", kDeadline, kNow);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["id"], 1);
  // The key differs from join to join, so the expected text is built around the one returned. The
  // comparison shows that the answer holds id and key and nothing else.
  EXPECT_EQ(json_write(*first), R"({"id":1,"key":")" + (*first)["key"].get<std::string>() + R"("})");
  const Json e = book()["wait"][0];
  EXPECT_EQ(e["name"], std::string(30, 'n'));
  EXPECT_EQ(e["state"], "offered");
  // The book names no window, so the offer runs for 24 hours.
  EXPECT_EQ(e["until"], kNow + 24 * 3600);
  // A name made of control characters alone becomes empty and is not refused. The single unit in
  // stock is held by the first offer, so this entry has to wait.
  ASSERT_TRUE(groupbuy_wait_join(menu, "A", 1, "\t\n", "010-1234", kDeadline, kNow));
  EXPECT_EQ(book()["wait"][1]["name"], "");
  EXPECT_EQ(book()["wait"][1]["state"], "waiting");
}

TEST_F(GroupBuyShop, StatusPositionsCountActiveEntriesOfTheItemAhead) {
  put_book(R"({"wait":[{"id":1,"key":"a","item":"A","state":"offered","qty":1,"until":5},
                       {"id":2,"key":"b","item":"B","state":"waiting"},
                       {"id":3,"key":"c","item":"A","state":"cancelled"},
                       {"id":4,"key":"d","item":"A","state":"waiting","qty":2},
                       {"id":5,"key":"e","item":"A","state":"waiting","qty":1}]})");
  // Entries 1 and 4 stand ahead, which makes this one third. The offered entry counts, while the
  // one for B and the cancelled one do not.
  EXPECT_EQ(json_write(*groupbuy_wait_status(5, "e")), R"({"item":"A","qty":1,"state":"waiting","until":null,"position":3})");
  EXPECT_EQ((*groupbuy_wait_status(1, "a"))["position"], 1);
  EXPECT_TRUE((*groupbuy_wait_status(3, "c"))["position"].is_null());
  EXPECT_FALSE(groupbuy_wait_status(5, "x"));
  EXPECT_EQ(groupbuy_customer_cancel(5, "x").message(), "그런 대기 신청이 없어요.");
  // A cancelled entry can still be looked up with its key; it merely loses its position.
  ASSERT_TRUE(groupbuy_customer_cancel(5, "e"));
  EXPECT_EQ(json_write(*groupbuy_wait_status(5, "e")), R"({"item":"A","qty":1,"state":"cancelled","until":null,"position":null})");
}

TEST_F(GroupBuyShop, FiveHundredActiveEntriesPerItem) {
  Json wait = Json::array();
  for (int i = 1; i <= 503; ++i)
    wait.push_back({{"id", i}, {"key", "k"}, {"item", "A"}, {"qty", 1}, {"state", i <= 3 ? "expired" : "waiting"}});
  wait[3]["state"] = "paid";
  // The offer ends after kNow, so the joins below do not expire it. It holds the 500th place until
  // it is cancelled.
  wait.push_back({{"id", 504}, {"key", "k"}, {"item", "A"}, {"qty", 1}, {"state", "offered"}, {"until", kNow + 99}});
  put_book(json_write(Json{{"wait", wait}, {"next_id", 505}}));  // 500 active: 499 waiting + 1 offered
  const Json menu = Json::array({group_item("A", 0), group_item("B", 0)});
  EXPECT_EQ(groupbuy_wait_join(menu, "A", 1, "", "010-1", kDeadline, kNow).message(),
            "대기 신청이 너무 많아요. 가게에 직접 물어봐 주세요.");
  // The limit is counted per item, so a full list for A does not stop a join for B.
  EXPECT_TRUE(groupbuy_wait_join(menu, "B", 1, "", "010-1", kDeadline, kNow));
  ASSERT_TRUE(groupbuy_customer_cancel(504, "k"));
  EXPECT_TRUE(groupbuy_wait_join(menu, "A", 1, "", "010-1", kDeadline, kNow));
}

TEST_F(GroupBuyShop, ManyPhonesJoiningAtOnceLoseNothingAndStopAtTheLimit) {
  put_book(json_write(Json{{"wait", Json::array()}}));
  {
    Json wait = Json::array();
    // 480 entries leave room for 20 more, and eight threads with five joins each make 40 attempts,
    // so half of them must be refused.
    for (int i = 1; i <= 480; ++i) wait.push_back({{"id", i}, {"key", "k"}, {"item", "A"}, {"qty", 1}, {"state", "waiting"}});
    put_book(json_write(Json{{"wait", wait}, {"next_id", 481}}));
  }
  const Json menu = Json::array({group_item("A", 0)});
  std::vector<std::thread> phones;
  std::atomic<int> joined{0}, refused{0};
  for (int p = 0; p < 8; ++p)
    phones.emplace_back([&] {
      // The conditional picks one of the two atomic counters and increments that one, so the
      // threads need no lock for counting.
      for (int k = 0; k < 5; ++k) (groupbuy_wait_join(menu, "A", 1, "", "010-1", kDeadline, kNow) ? joined : refused)++;
    });
  // The threads hold references to local variables. They have to end before the counters and the
  // book are read, and before those variables go out of scope.
  for (auto& t : phones) t.join();
  EXPECT_EQ(joined, 20);
  EXPECT_EQ(refused, 20);
  const Json b = book();
  EXPECT_EQ(b["wait"].size(), 500u);
  std::set<int64_t> ids;
  for (const Json& e : b["wait"]) ids.insert(e["id"].get<int64_t>());
  // Two joins working from the same state of the book would hand out one id twice or drop an
  // entry. 500 distinct ids together with a next_id of 501 rule out both.
  EXPECT_EQ(ids.size(), 500u);
  EXPECT_EQ(b["next_id"], 501);
}

}  // namespace
}  // namespace qs::groupbuy::test
