/*
 * Checks the menu rules as plain functions over parsed JSON, then the stock counts, where holds
 * stay in shared state between calls. stock_hold_order takes a hold under an address,
 * menu_stock_left subtracts the live holds from a menu's counts, and a hold ends by expiry, by
 * replacement or by stock_hold_commit, which moves its quantities into the menu it is given. Times
 * are passed in as seconds, so the expiry tests do not wait.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "shop/menu_rules.h"
#include "shop/menu_stock.h"
#include "shop/stock_holds.h"
#include "support/json_text.h"
#include "support/answer_json.h"

namespace qs::shop {
namespace {

using test::parse;

TEST(MenuRules, BuildMenuWrapsItemsUnchanged) {
  EXPECT_EQ(write_record(build_menu(Json::array(), "KRW")), R"({"quorn_menu":{"version":1,"currency":"KRW","items":[]}})");
  // The currency keeps its case, and an object in place of the item list is wrapped rather than
  // refused.
  EXPECT_EQ(write_record(build_menu(parse(R"({"a":1})"), "usd")),
            R"({"quorn_menu":{"version":1,"currency":"usd","items":{"a":1}}})");
}

TEST(MenuRules, SellableAndUnsellable) {
  // The smallest price that sells is 0.00000001. The item at 0.000000009 is unsellable, although
  // rounding to eight places would have lifted it to that limit. A price held as text does not
  // count as a price, even when it reads as a number.
  const Json menu = parse(R"([
    {"name":"Tiny","price":0.00000001},
    {"name":"Under","price":0.000000009},
    {"name":"Free","price":0},
    {"name":"Minus","price":-5},
    {"name":"Text","price":"5"},
    {"name":"Thousand","price":"1000"},
    {"name":" Spaced ","stock":2},
    {"name":"   ","price":5},
    {"name":"","price":null},
    {"price":3},
    {"name":"Latte","price":4500,"stock":3,"group":{}},
    {"name":"Free"},
    "loose"
  ])");
  const Json sellable = sellable_menu_items(menu);
  ASSERT_EQ(sellable.size(), 2u);
  EXPECT_EQ(sellable[0], menu[0]);
  EXPECT_EQ(json_write(sellable[1]), R"({"name":"Latte","price":4500,"stock":3,"group":{}})");
  // Items with a blank or missing name are in neither list, whatever their price. Names keep their
  // outer spaces, and Free comes twice because repeats are not merged.
  EXPECT_EQ(write_record(unsellable_names(menu)), R"(["Under","Free","Minus","Text","Thousand"," Spaced ","Free"])");
  for (const char* not_a_menu : {R"({"name":"A","price":1})", "null", R"("menu")"}) {
    EXPECT_EQ(sellable_menu_items(parse(not_a_menu)), Json::array()) << not_a_menu;
    EXPECT_EQ(qs::test::answer_json(unsellable_names(parse(not_a_menu))), Json::array()) << not_a_menu;
  }
}

TEST(MenuRules, OrderTotals) {
  struct Case {
    const char* menu;
    const char* lines;
    double total;
  };
  // Where a name is on the menu twice the last price counts, so two of A cost 2 * 1200 = 2400.
  // Totals are rounded to eight places: 0.1 + 0.2 must equal 0.3 exactly, which the bare double
  // sum does not, and 0.000000014 becomes 0.00000001. Unknown names and items without a price add
  // 0, while an item with an empty name can still be ordered.
  const Case cases[] = {
      {R"([{"name":"A","price":1000},{"name":"A","price":1200}])", R"([{"name":"A","qty":2}])", 2400},
      {R"([{"name":"A","price":0.1},{"name":"B","price":0.2}])", R"([{"name":"A","qty":1},{"name":"B","qty":1}])", 0.3},
      {R"([{"name":"A","price":3}])", R"([{"name":"A","qty":3},{"name":"A","qty":0}])", 9},
      {R"([{"name":"A","price":3},{"name":"B"}])", R"([{"name":"Z","qty":4},{"name":"B","qty":4},{"qty":1}])", 0},
      {R"([{"name":"","price":7}])", R"([{"name":"","qty":2}])", 14},
      {R"({"name":"A","price":3})", R"([{"name":"A","qty":1}])", 0},
      {R"([{"name":"A","price":3}])", "[]", 0},
      {R"([{"name":"A","price":0.000000014}])", R"([{"name":"A","qty":1}])", 0.00000001},
  };
  for (const auto& c : cases) EXPECT_EQ(menu_order_total(parse(c.menu), stored_order_lines(parse(c.lines))), c.total) << c.lines;
}

TEST(MenuRules, ItemsOnMenuKeepExactNamesOnly) {
  const Json menu = parse(R"([{"name":"Latte","price":1},{"name":"Latte"},{"name":"12"},{"price":3}])");
  // Names match by exact text, so a lower-case letter or a stray space drops the line. The two
  // Latte lines stay apart and in order; their quantities are not added together here.
  const OrderLines items = stored_order_lines(parse(
      R"([{"name":"Latte","qty":2,"note":"hot"},{"name":"latte","qty":1},{"name":" Latte","qty":1},{"name":"12 ","qty":1},)"
      R"({"name":"Latte","qty":1}])"));
  EXPECT_EQ(json_write(order_lines_json(items_on_menu(menu, items))),
            R"([{"name":"Latte","note":"hot","qty":2},{"name":"Latte","qty":1}])");
  // The menu's item without a name matches none of the lines, and an object is not taken as a menu
  // even if it has the right name.
  EXPECT_TRUE(items_on_menu(parse(R"([{"price":1}])"), items).empty());
  EXPECT_TRUE(items_on_menu(parse(R"({"name":"Latte"})"), items).empty());
}

TEST(MenuStockCarryOver, OwnerChangesWinAndSeenGoes) {
  struct Case {
    const char* new_menu;
    const char* saved;
    const char* result;
  };
  // The saved count is taken only when stock equals stock_seen, meaning the owner left it alone: 5
  // seen as 5 becomes the saved 3, but 6 seen as 5 stays 6. Counts must be JSON integers, so 5.0
  // or 2.0 leaves the new stock standing. With a repeated saved name the first entry wins, and a
  // negative saved count is carried over as it is.
  const Case cases[] = {
      {R"([{"name":"A","stock":5,"stock_seen":5}])", R"([{"name":"A","stock":3}])", R"([{"name":"A","stock":3}])"},
      {R"([{"name":"A","stock":6,"stock_seen":5}])", R"([{"name":"A","stock":3}])", R"([{"name":"A","stock":6}])"},
      {R"([{"name":"A","stock":5,"stock_seen":5.0}])", R"([{"name":"A","stock":3}])", R"([{"name":"A","stock":5}])"},
      {R"([{"name":"A","stock_seen":5}])", R"([{"name":"A","stock":3}])", R"([{"name":"A"}])"},
      {R"([{"name":"A","stock":5,"stock_seen":5}])", R"([{"name":"A","stock":3},{"name":"A","stock":1}])",
       R"([{"name":"A","stock":3}])"},
      {R"([{"name":"A","stock":5,"stock_seen":5}])", R"([{"name":"A","stock":2.0}])", R"([{"name":"A","stock":5}])"},
      {R"([{"name":"A","stock":5,"stock_seen":5}])", "[]", R"([{"name":"A","stock":5}])"},
      {R"([{"name":"A","stock":5,"stock_seen":5}])", "null", R"([{"name":"A","stock":5}])"},
      {R"([{"stock":5,"stock_seen":5}])", R"([{"name":"","stock":-2}])", R"([{"stock":-2}])"},
  };
  for (const auto& c : cases) {
    Json menu = parse(c.new_menu);
    merge_menu_stock(menu, parse(c.saved));
    EXPECT_EQ(json_write(menu), c.result) << c.new_menu << " over " << c.saved;
  }
}

// Holds outlive the call that made them, so they are cleared on both sides of each test; otherwise
// one test's hold would lower the counts in the next.
class StockHolds : public ::testing::Test {
 protected:
  void SetUp() override { clear_stock_holds(); }
  void TearDown() override { clear_stock_holds(); }
  // Builds an order of one line with its other members empty. Pass a quantity of zero or more,
  // since a negative int would turn into a huge unsigned number.
  static OrderLines order(const char* name, int qty) { return {OrderLine{name, {}, {}, static_cast<uint64_t>(qty)}}; }
  std::string left(const Json& menu, std::int64_t now) { return write_record(menu_stock_left(menu, now)); }
  // The refusal as the customer reads it, empty when held.
  static std::string refused(const std::optional<StockShort>& shortfall) {
    return shortfall ? stock_short_text(*shortfall) : std::string();
  }
};

TEST_F(StockHolds, CountsLeft) {
  const Json menu = parse(
      R"([{"name":"A","stock":3},{"name":"B"},{"name":"C","stock":2.0},{"name":"D","stock":-1},{"name":"","stock":4},)"
      R"({"name":"E","stock":1},{"name":"E","stock":9}])");
  // A null means the item is not counted: B has no stock and the 2.0 of C is not an integer.
  // Negative stock shows as 0, the empty name is left out, and the later of the two E entries
  // wins.
  EXPECT_EQ(left(menu, 0), R"({"A":3,"B":null,"C":null,"D":0,"E":9})");
  EXPECT_EQ(left(parse(R"({"A":1})"), 0), "{}");
}

TEST_F(StockHolds, HoldsExpireAt480Seconds) {
  const Json menu = parse(R"([{"name":"Bread","stock":3},{"name":"Cake","stock":2}])");
  ASSERT_FALSE(stock_hold_order("addr1", menu, order("Bread", 2), 1000));
  // The first hold is 479 seconds old and still counts, so 3 - 2 leaves 1, the number the refusal
  // tells.
  EXPECT_EQ(refused(stock_hold_order("addr2", menu, order("Bread", 2), 1479)), "「Bread」은 1개까지 됩니다.");
  // A refused order takes no hold, not even for the part that would have fitted.
  EXPECT_EQ(left(menu, 1479), R"({"Bread":1,"Cake":2})");
  // At exactly 480 seconds the first hold is gone before the check.
  EXPECT_FALSE(stock_hold_order("addr2", menu, order("Bread", 2), 1480));
  EXPECT_EQ(left(menu, 1480), R"({"Bread":1,"Cake":2})");

  // The Bread hold from 1480 ends at 1960, which is why all 3 are back in the last check of this
  // test.
  ASSERT_FALSE(stock_hold_order("addr3", menu, order("Cake", 2), 2000));
  EXPECT_EQ(refused(stock_hold_order("addr4", menu, order("Cake", 1), 2000)),
            "「Cake」이 방금 다 나갔습니다. 다른 것을 골라 주세요.");
  // A hold stamped later than now is still live.
  EXPECT_EQ(left(menu, 1990), R"({"Bread":3,"Cake":0})");
}

TEST_F(StockHolds, LinesThatAreNotCountedNeitherRefuseNorHold) {
  const Json menu = parse(R"([{"name":"A","stock":1},{"name":"Free"}])");
  // Each line is passed over for its own reason: quantity 0, an empty name, no stock count, and a
  // name the menu lacks. So stock_hold_order does not turn away unknown items.
  const OrderLines lines = stored_order_lines(parse(R"([{"name":"A","qty":0},{"name":"","qty":5},)"
                                                    R"({"name":"Free","qty":99},{"name":"Nope","qty":99}])"));
  EXPECT_FALSE(stock_hold_order("x", menu, lines, 10));
  EXPECT_EQ(left(menu, 10), R"({"A":1,"Free":null})");
}

TEST_F(StockHolds, LinesAddUpAndSameAddressReplaces) {
  const Json menu = parse(R"([{"name":"A","stock":5}])");
  // Lines for one item are added before the check, so this order holds 2 + 2 = 4 of the 5.
  ASSERT_FALSE(stock_hold_order("x", menu, stored_order_lines(parse(R"([{"name":"A","qty":2},{"name":"A","qty":2}])")), 10));
  EXPECT_EQ(left(menu, 10), R"({"A":1})");
  // The same address again replaces its hold; its own earlier hold still
  // counts during the check.
  EXPECT_EQ(refused(stock_hold_order("x", menu, order("A", 2), 11)), "「A」은 1개까지 됩니다.");
  // The refusal above left the hold of 4 in place, so only 1 more fits. Once accepted, the new
  // hold stands instead of the old one, and 5 - 1 = 4 are left.
  ASSERT_FALSE(stock_hold_order("x", menu, order("A", 1), 11));
  EXPECT_EQ(left(menu, 11), R"({"A":4})");
  // What the page words the refusal by: the item, and 0 left where the
  // holds took more than a stock lowered since.
  const auto short_of = stock_hold_order("y", parse(R"([{"name":"A","stock":5}])"), order("A", 5), 11);
  ASSERT_TRUE(short_of);
  EXPECT_EQ(short_of->item, "A");
  EXPECT_EQ(short_of->left, 4);
  const auto none = stock_hold_order("y", parse(R"([{"name":"A","stock":0}])"), order("A", 1), 11);
  ASSERT_TRUE(none);
  // Stock 0 less the 1 held by x would be -1, but the reported count stops at 0.
  EXPECT_EQ(none->left, 0);
  EXPECT_EQ(refused(none), "「A」이 방금 다 나갔습니다. 다른 것을 골라 주세요.");
}

TEST_F(StockHolds, CommitLowersCountsOnceAndLeavesGroupsAlone) {
  const Json menu = parse(R"([{"name":"A","stock":3},{"name":"G","stock":9,"group":{}},{"name":"B","stock":10}])");
  ASSERT_FALSE(stock_hold_order("pay1", menu, stored_order_lines(parse(R"([{"name":"A","qty":3},{"name":"G","qty":2},{"name":"B","qty":4}])")), 0));
  Json server_menu = parse(R"([{"name":"A","stock":2},{"name":"G","stock":9,"group":{}},{"name":"B","stock":10},{"name":"B","stock":1}])");
  // The commit subtracts the held quantities from the counts in this menu, not from the menu the
  // hold was made with. A has 2, loses 3 and stops at 0. The 4 of B come off both entries of that
  // name, 10 to 6 and 1 to 0. G keeps 9 because it has a group member.
  stock_hold_commit("pay1", server_menu);
  EXPECT_EQ(json_write(server_menu),
            R"([{"name":"A","stock":0},{"name":"G","stock":9,"group":{}},{"name":"B","stock":6},{"name":"B","stock":0}])");
  stock_hold_commit("pay1", server_menu);  // the hold is used up
  EXPECT_EQ(server_menu[2]["stock"], 6);
  // An address that has no hold is passed over without any change.
  stock_hold_commit("never", server_menu);
  EXPECT_EQ(server_menu[2]["stock"], 6);
}

TEST_F(StockHolds, CommitAfterTheHoldWasDroppedChangesNothing) {
  const Json menu = parse(R"([{"name":"A","stock":3}])");
  ASSERT_FALSE(stock_hold_order("late", menu, order("A", 1), 0));
  // Reading the counts at 480 also discards the expired hold. The commit takes no time of its own,
  // so it is this call that leaves it nothing to apply.
  EXPECT_EQ(left(menu, 480), R"({"A":3})");
  Json copy = menu;
  stock_hold_commit("late", copy);
  EXPECT_EQ(copy, menu);
}

}  // namespace
}  // namespace qs::shop
