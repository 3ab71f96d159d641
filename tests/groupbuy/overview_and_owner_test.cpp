/*
 * Checks the group-buy rules from the owner's side: stock left, item and problem rows, the
 * overview, shipping, refunds, cancelled waits and the offer window. The row builders are called
 * directly on JSON held in memory, while most commands go through the subsystem shell with a JSON
 * payload and work on the stored book. Those tests seed the book, run a command and then read the
 * book back to see what was written. Days are whole numbers such as 20261025, so adding 1 to the
 * deadline gives the day after it.
 */
#include "base/text.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/groupbuy_commands.h"
#include "groupbuy/overview_rows.h"
#include "groupbuy/owner_commands.h"
#include "groupbuy/shop_hooks.h"
#include "groupbuy_home.h"
#include "support/answer_json.h"
#include "support/failing_opens.h"

namespace qs::groupbuy::test {
namespace {

// Commands go through the subsystem's own shell, so payload checks and error texts are covered
// along with the results. SetUp stops a test at once when the shell reports problems, before a
// command can fail for a less obvious reason.
class GroupBuyOwner : public GroupBuyHome {
 protected:
  void SetUp() override { ASSERT_TRUE(shell_.problems().empty()); }
  InvokeAnswer run(std::string_view command, std::string_view payload) { return shell_.run(command, payload); }
  // The overview finds its menu in shop.json and not in its payload, so a test that expects offers
  // has to store a menu first.
  void put_menu(const Json& menu) const { put("shop.json", json_write(Json{{"name", "가게"}, {"menu", menu}})); }
  qs::test::SubsystemShell shell_{groupbuy_subsystem()};
};

// Item A has 3 units paid and 2 refunded. B has 8 paid with a refunded value that is text, not a
// boolean, and that line still counts as paid. One waiting entry is active, one is cancelled, and
// R1 is the order that has shipped.
const char* kPaid = R"({"paid":[
  {"order":"R1","item":"A","qty":3,"rvn":3.0,"at":1,"refunded":false},
  {"order":"R2","item":"A","qty":2,"rvn":2.0,"at":2,"refunded":true},
  {"order":"R3","item":"B","qty":8,"rvn":8.0,"at":3,"refunded":"yes"}],
  "wait":[{"id":1,"item":"A","qty":1,"name":"민지","contact":"010","state":"waiting"},
          {"id":2,"item":"A","qty":1,"state":"cancelled"}],
  "ship":{"R1":{"carrier":"우체국","number":"12345678","at":5,"url":null}}})";

TEST_F(GroupBuyOwner, RemainingStockAndItemRows) {
  const Json book = parse(kPaid);
  const Json menu = Json::array({group_item("A", 10), group_item("B", 5), group_item("C", -4), group_item("D", std::nullopt),
                                 Json{{"name", "plain"}, {"stock", 3}}});
  // What is left is the stock minus the paid quantity that was not refunded, with a floor of zero:
  // A gives 10 - 3 = 7, B gives 5 - 8 and so 0, and C's negative stock becomes 0 too. D has no
  // stock to subtract from and gains no such member. The plain item keeps its 3.
  const Json left = groupbuy_menu_with_left(book, menu);
  EXPECT_EQ(left[0]["stock"], 7);
  EXPECT_EQ(left[1]["stock"], 0);
  EXPECT_EQ(left[2]["stock"], 0);
  EXPECT_FALSE(left[3].contains("stock"));
  EXPECT_EQ(left[4]["stock"], 3);
  // The rows take the menu that already carries the amounts left, so the two calls belong in this
  // order. The plain item yields no row, which makes 4. For A, paid_qty is 3 + 2 = 5: unlike the
  // amount left, it includes the refunded line. The cancelled waiting entry is dropped.
  const Json rows = qs::test::answer_json(groupbuy_item_rows(left, book, kDeadline));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(json_write(rows[0]),
            R"({"item":"A","pickup":20261105,"deadline":20261025,"min":1,"paid_qty":5,"left":7,"state":"open",)"
            R"("waiting":[{"id":1,"qty":1,"name":"민지","contact":"010","state":"waiting","until":null}],"refund_due":[],)"
            R"("orders":[{"order":"R1","qty":3,"rvn":3.0,"refunded":false,"ship":{"carrier":"우체국","number":"12345678","at":5,"url":null}},)"
            R"({"order":"R2","qty":2,"rvn":2.0,"refunded":true,"ship":null}]})");
  EXPECT_EQ(rows[1]["state"], "full");
  // A group item without a stock number reads as 0 left and so counts as full, the same as one
  // that is sold out.
  EXPECT_EQ(rows[3]["left"], 0);
  EXPECT_EQ(rows[3]["state"], "full");
}

TEST_F(GroupBuyOwner, AfterTheDeadlineDoneOrShortWithRefundsDue) {
  struct Case {
    int64_t min;
    const char* state;
    size_t refunds;
  };
  const Json book = parse(kPaid);
  // The minimum is compared with paid_qty, refunded units included, so 5 units meet a minimum of 5
  // but not one of 6. In the short case a single refund is due, for R1, because R2 is already
  // marked refunded.
  for (const Case& c : {Case{5, "done", 0}, Case{6, "short", 1}}) {
    const Json rows = qs::test::answer_json(
        groupbuy_item_rows(groupbuy_menu_with_left(book, Json::array({group_item("A", 10, c.min)})), book, kDeadline + 1));
    EXPECT_EQ(rows[0]["state"], c.state);
    EXPECT_EQ(rows[0]["refund_due"].size(), c.refunds);
  }
}

TEST_F(GroupBuyOwner, ProblemRows) {
  // Just the first problem of an item is reported: n lacks a pickup day, a deadline and stock, yet
  // gets the pickup text alone. A null group still marks a group item, while plain has no such
  // member and gets no row. A deadline on the pickup day itself passes. A negative whole stock and
  // a text min raise no row, but a stock of 2.5 does.
  const Json menu = parse(R"([
    {"name":"n","group":null},
    {"name":"p","group":{"pickup":"2026-11-5","deadline":"2026-10-25"},"stock":1},
    {"name":"d","group":{"pickup":"2026-11-05","deadline":5},"stock":1},
    {"name":"late","group":{"pickup":"2026-11-05","deadline":"2026-11-06"},"stock":1},
    {"name":"nostock","group":{"pickup":"2026-11-05","deadline":"2026-11-05"},"stock":2.5},
    {"name":"ok","group":{"pickup":"2026-11-05","deadline":"2026-11-05","min":"x"},"stock":-1},
    {"name":"plain"}])");
  EXPECT_EQ(json_write(qs::test::answer_json(groupbuy_problem_rows(menu))),
            R"([{"item":"n","why":"수령일을 2026-11-05 모양으로 적어 주세요."},)"
            R"({"item":"p","why":"수령일을 2026-11-05 모양으로 적어 주세요."},)"
            R"({"item":"d","why":"마감일을 2026-10-25 모양으로 적어 주세요."},)"
            R"({"item":"late","why":"마감일이 수령일보다 늦어요."},)"
            R"x({"item":"nostock","why":"공동구매는 최대 수량(남은 수량)을 적어야 해요."}])x");
}

TEST_F(GroupBuyOwner, OverviewMovesTheListAndCountsWhatIsOwed) {
  put_book(kPaid);
  put_menu(Json::array({group_item("A", 10)}));
  // On the deadline day 10 - 3 = 7 of A are left, enough for the entry that asks for 1. Asking for
  // the overview therefore changes the stored book; it is not a pure read.
  const InvokeAnswer a = run("gb_overview", R"({"todayYmd":20261025,"nowUnix":1790000000})");
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(a.value["newly_offered"].size(), 1u);
  EXPECT_EQ(a.value["newly_offered"][0]["state"], "offered");
  EXPECT_EQ(a.value["to_ship"], 1);  // R1's line is shipped, R2's refunded, R3's counts
  EXPECT_EQ(a.value["refund_due"], 0);
  // The window reads as null until one has been set, although the offer above was made without it.
  EXPECT_TRUE(a.value["window_h"].is_null());
  EXPECT_EQ(json_write(a.value["carriers"]), R"(["CJ대한통운","우체국","롯데택배","한진택배","로젠택배"])");
  EXPECT_EQ(book()["wait"][0]["state"], "offered");
  ASSERT_FALSE(run("gb_window_set", R"({"hours":336})").is_error());
  EXPECT_EQ(run("gb_overview", R"({"todayYmd":20261026,"nowUnix":1790000000})").value["window_h"], 336);
}

TEST_F(GroupBuyOwner, ToShipCountsLinesUntilTheOrderShips) {
  put_book(R"({"paid":[{"order":"RX","item":"A","qty":1},{"order":"RX","item":"B","qty":1}]})");
  // The count goes by paid line but shipping is recorded by order, so one gb_ship_set for RX takes
  // it from 2 to 0. These lines have no refunded member and count as not refunded.
  EXPECT_EQ(run("gb_overview", R"({"todayYmd":20261025,"nowUnix":1})").value["to_ship"], 2);
  ASSERT_FALSE(run("gb_ship_set", R"({"order":"RX","carrier":"x","number":"12345678","nowUnix":1})").is_error());
  EXPECT_EQ(run("gb_overview", R"({"todayYmd":20261025,"nowUnix":1})").value["to_ship"], 0);
}

TEST_F(GroupBuyOwner, ShipSet) {
  struct Case {
    const char* carrier;
    const char* number;
    const char* error;  // null: accepted
    const char* digits;
    const char* url;  // null: JSON null
  };
  // Separators are dropped and 8 to 20 digits must remain: 1234-5678-90 becomes the ten digits
  // 1234567890, while 7 and 21 digits fall just outside. Full-width digits are not accepted as
  // digits. A tracking link needs the full carrier name after trimming, so CJ is stored with a
  // null url, and a blank carrier is stored as empty text.
  const Case cases[] = {
      {" CJ대한통운 ", "1234-5678-90", nullptr, "1234567890", "https://trace.cjlogistics.com/next/tracking.html?wblNo=1234567890"},
      {"우체국", "12345678", nullptr, "12345678", "https://service.epost.go.kr/trace.RetrieveDomRigiTraceList.comm?sid1=12345678"},
      {"CJ", "12345678", nullptr, "12345678", nullptr},
      {"  ", "12345678", nullptr, "12345678", nullptr},
      {"우체국", "1234567", "송장번호는 숫자 8~20자리예요.", nullptr, nullptr},
      {"우체국", "123456789012345678901", "송장번호는 숫자 8~20자리예요.", nullptr, nullptr},
      {"우체국", "１２３４５６７８", "송장번호는 숫자 8~20자리예요.", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto r = qs::test::answer_json(gb_ship_set(" RX ", c.carrier, c.number, 77));
    if (c.error) {
      EXPECT_EQ(r.message(), c.error) << c.number;
      continue;
    }
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ((*r)["number"], c.digits);
    EXPECT_EQ((*r)["carrier"], std::string(trim_unicode_ws(c.carrier)));
    EXPECT_EQ((*r)["url"], c.url ? Json(c.url) : Json(nullptr)) << c.carrier;
    // The order is RX after trimming in each round, so its entry is replaced and the size stays 1.
    EXPECT_EQ(book()["ship"].size(), 1u);
    EXPECT_EQ(book()["ship"]["RX"], *r);
  }
  EXPECT_EQ(gb_ship_set("   ", "우체국", "12345678", 1).message(), "주문이 없어요.");
}

TEST_F(GroupBuyOwner, RefundMarkAndWaitCancelAndWindow) {
  put_book(kPaid);
  EXPECT_EQ(run("gb_refund_mark", R"({"order":"R1","item":"A"})").value, true);
  EXPECT_EQ(book()["paid"][0]["refunded"], true);
  const std::string before = book_text();
  // The item has to match exactly, and the trailing space makes it miss. A miss answers false
  // instead of an error and leaves the book's text unchanged to the byte.
  EXPECT_EQ(run("gb_refund_mark", R"({"order":"R1","item":"A "})").value, false);
  EXPECT_EQ(book_text(), before);
  EXPECT_EQ(run("gb_wait_cancel", R"({"id":"1"})").error.find("`id`") != std::string::npos, true);
  EXPECT_EQ(run("gb_wait_cancel", R"({"id":9})").error, "그런 대기 신청이 없어요.");
  // Cancelling an entry that is already cancelled succeeds, so a repeated request does no harm.
  EXPECT_TRUE(run("gb_wait_cancel", R"({"id":2})").value.is_null());
  EXPECT_EQ(book()["wait"][1]["state"], "cancelled");
  for (const char* bad : {R"({"hours":0})", R"({"hours":337})"})
    EXPECT_EQ(run("gb_window_set", bad).error, "1시간에서 14일 사이로 정해 주세요.");
  EXPECT_EQ(json_write(run("gb_window_set", R"({"hours":1})").value), R"({"window_h":1})");
}

// A book that cannot be opened is refused with the system's reason, never
// replaced by the new book nor moved aside, and the change lands once it
// opens; the paid lines of an order are then owed (they fail, not vanish).
TEST_F(GroupBuyOwner, ABookThatCannotBeOpenedIsRefusedNotReplaced) {
  put_book(kPaid);
  const auto before = files();
  {
    // Opening groupbuy.json fails with EMFILE for as long as this object lives. The block ends it,
    // which lets the same command succeed right afterwards.
    qs::test::FailingOpens full({"groupbuy.json"});
    EXPECT_EQ(run("gb_window_set", R"({"hours":48})").error, os_error_text(EMFILE));
    EXPECT_FALSE(record_paid_group_lines(Json::array({group_item("A", 10)}),
                                         PaidGroupOrder{"RNew", Amount::from_sats(100), {}, kNow}));
    EXPECT_EQ(files(), before);
  }
  ASSERT_FALSE(run("gb_window_set", R"({"hours":48})").is_error());
  EXPECT_EQ(book()["window_h"], 48);
  EXPECT_EQ(book()["paid"], parse(kPaid)["paid"]);
}

}  // namespace
}  // namespace qs::groupbuy::test
