// The order's lines and what the till holds for them: quantities and names
// against the menu, the amount charged, group-buy deadlines, the link to an
// offered turn, stock, the pending sale and a booking.
#include "orders/order_lines.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "booking/bookings_book.h"
#include "booking/reservations.h"
#include "intake_test_support.h"
#include "ledger/pending_quotes.h"
#include "shop/stock_holds.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::orders {
namespace {

using test_intake::cafe_menu;
using test_intake::line;

// The lines kept of `items` as the order's body reads them.
Result<shop::OrderLines> normalise(const Json& items, const Json& menu) {
  // Both steps run for every case, so a line may be lost in the reading of the body or in the
  // match against the menu; the tests see the combined result.
  return normalise_order_items(test_intake::sent_items(items), menu);
}

// A bad line is dropped while the rest of the order stands. Quantities round down and are then
// capped: 2.7 gives 2, 1500 gives 999, and 0.5 rounds to nothing, so its line goes. A quantity
// sent as text is dropped, not converted. 1e300 fits no integer type, so the cap has to be applied
// while the number is still floating point. Repeated names are not merged, since their options may
// differ.
TEST(LinesNormalise, QuantitiesAndNamesAgainstTheMenu) {
  struct Case {
    const char* what;
    Json items;
    Json expected;
  } cases[] = {
      {"fraction down, cap 999, below 1 dropped",
       Json::array({line("아메리카노", 2.7), line("라떼", 1500), line("커트", 0.5)}),
       Json::array({line("아메리카노", 2), line("라떼", 999)})},
      {"quantity as text, missing, negative, infinite-like",
       Json::array({line("아메리카노", "2"), Json{{"name", "라떼"}}, line("커트", -3), line("파이", 1e300)}),
       Json::array({line("파이", 999)})},
      {"elements that are not objects", Json::array({nullptr, 5, "라떼", line("라떼", 1)}),
       Json::array({line("라떼", 1)})},
      {"a line by position is no line", Json::array({Json::array({"라떼", 2, nullptr, nullptr}), line("라떼", 1)}),
       Json::array({line("라떼", 1)})},
      {"names differing by a space or by case", Json::array({line("라떼 ", 1), line("Latte", 1)}), Json::array()},
      {"the same name twice stays twice", Json::array({line("라떼", 1), line("라떼", 3)}),
       Json::array({line("라떼", 1), line("라떼", 3)})},
      {"not an array", Json{{"name", "라떼"}, {"qty", 1}}, Json::array()},
  };
  Json menu = cafe_menu();
  // "Latte" is the beginning of this entry's name, so a match on part of a name would keep the
  // line that the case above expects to be dropped.
  menu.push_back(Json{{"name", "Latte-no"}, {"price", 1}});
  // value() is taken without a check because dropping lines is no refusal: even an order that
  // loses all its lines yields an empty list, not an error.
  for (const auto& c : cases) EXPECT_EQ(shop::order_lines_json(normalise(c.items, menu).value()), c.expected) << c.what;
}

// The price the customer sent (1) must not survive, nor any member the shop does not know, so
// nothing from the phone can pass for the menu's own figures.
TEST(LinesNormalise, ALineKeepsItsNameQuantityOptionsAndNoteOnly) {
  const Json item = test::parse(R"({"name":"라떼","qty":2.9,"price":1,"shot":"extra","blob":{"x":[1,2,3]},
                                     "options":["oat milk","less ice"],"note":"뜨겁게"})");
  const Result<shop::OrderLines> out = normalise(Json::array({item}), cafe_menu());
  ASSERT_TRUE(out) << out.message();
  // Comparing the written text rather than the parsed value also fixes the order of the members,
  // and shows 2.9 rounded down to 2.
  EXPECT_EQ(json_write(shop::order_lines_json(*out)), R"([{"name":"라떼","options":["oat milk","less ice"],"note":"뜨겁게","qty":2}])");

  // Options and a note of another shape are dropped, the line stays.
  const Json odd = test::parse(R"({"name":"라떼","qty":1,"options":[1,"x"],"note":{"a":1}})");
  // One element of the wrong type costs the whole options list: the valid "x" beside the 1 is not
  // kept, and neither member is written as empty or null.
  EXPECT_EQ(json_write(shop::order_lines_json(normalise(Json::array({odd}), cafe_menu()).value())),
            R"([{"name":"라떼","qty":1}])");
}

// Sizes, unlike bad quantities, refuse the order as a whole. Each bound is tried at its limit and
// one past it: 200 and 201 bytes for a name or a note, 100 and 101 bytes for an option, 10 and 11
// options, 100 and 101 lines. The 201-byte name is refused although it is on no menu, so the
// length has to be checked before unknown names are dropped.
TEST(LinesNormalise, LinesPastTheirBoundsRefuseTheOrder) {
  // Builds a line that is valid but for the one member under test, so a refusal can come from
  // nothing else.
  auto with = [](const char* member, Json value) {
    Json l = line("라떼", 1);
    l[member] = std::move(value);
    return l;
  };
  const Json ten_options = Json(std::vector<std::string>(10, std::string(100, 'o')));
  const Json eleven_options = Json(std::vector<std::string>(11, "o"));
  struct Case {
    const char* what;
    Json items;
    bool refused;
  } cases[] = {
      {"a name of 200 bytes", Json::array({line(std::string(200, 'n'), 1)}), false},
      {"a name of 201 bytes, even off the menu", Json::array({line(std::string(201, 'n'), 1)}), true},
      {"ten options of 100 bytes", Json::array({with("options", ten_options)}), false},
      {"eleven options", Json::array({with("options", eleven_options)}), true},
      {"an option of 101 bytes", Json::array({with("options", Json::array({std::string(101, 'o')}))}), true},
      {"a note of 200 bytes", Json::array({with("note", std::string(200, 'n'))}), false},
      {"a note of 201 bytes", Json::array({with("note", std::string(201, 'n'))}), true},
      {"100 lines", Json(std::vector<Json>(100, line("라떼", 1))), false},
      {"101 lines", Json(std::vector<Json>(101, line("라떼", 1))), true},
  };
  for (const Case& c : cases) {
    const Result<shop::OrderLines> out = normalise(c.items, cafe_menu());
    // This checks whether the order was refused, not what was kept: a 200-byte name that is on no
    // menu passes here even though its line is dropped.
    EXPECT_EQ(!out, c.refused) << c.what;
    if (!out) {
      EXPECT_EQ(out.message(), kOrderTooLongText) << c.what;
    }
  }
}

// Two rules meet here. Characters that are invisible or reorder text refuse the order wherever
// they stand, even in a line that would be dropped for having a number as its name. A joiner is
// judged by its neighbours: accepted inside an emoji sequence, refused between letters. The second
// rule bounds the order's written size, so lines that are each within their own limits can still
// be too much together.
TEST(LinesNormalise, HiddenCharactersAndAWrittenSizePastItsBoundRefuseTheOrder) {
  auto with = [](const char* member, Json value) {
    Json l = line("라떼", 1);
    l[member] = std::move(value);
    return l;
  };
  // Ten options of 100 bytes sit exactly at both option limits. Twelve such lines hold 12,000
  // bytes of options and pass; a hundred hold 100,000 and are refused although 100 lines are
  // allowed. Ten lines of quotes hold just 10,000 bytes, but escaping doubles them to 20,000, so
  // the size has to be taken after escaping.
  const Json full_line = with("options", Json(std::vector<std::string>(10, std::string(100, 'o'))));
  struct Case {
    const char* what;
    Json items;
    // Empty means the order must be accepted; otherwise this is the exact text of the refusal,
    // which tells the two rules apart.
    std::optional<std::string_view> refusal;
  } cases[] = {
      {"a note of \\x01", Json::array({with("note", std::string(200, '\x01'))}), kOrderControlText},
      {"a newline in the note", Json::array({with("note", "a\nb")}), kOrderControlText},
      {"DEL in an option", Json::array({with("options", Json::array({"x\x7f"}))}), kOrderControlText},
      {"a C1 control in an option", Json::array({with("options", Json::array({"x\xc2\x85"}))}), kOrderControlText},
      {"a control character in the name", Json::array({line("라\x1b떼", 1)}), kOrderControlText},
      {"a control character beside a name that is no text",
       Json::array({Json{{"name", 5}, {"qty", 1}, {"note", "a\nb"}}}), kOrderControlText},
      {"Korean, quotes and U+00A0 are plain text", Json::array({with("note", "덜 달게 \"얼음\" \xc2\xa0")}),
       std::nullopt},
      // What would show the board a text reversed or hidden.
      {"a right-to-left override in the note", Json::array({with("note", "\u202e게달 덜")}), kOrderControlText},
      {"an isolate in the name", Json::array({line("\u2067라떼\u2069", 1)}), kOrderControlText},
      {"a right-to-left mark in an option", Json::array({with("options", Json::array({"샷\u200f"}))}),
       kOrderControlText},
      {"a zero width space in the name", Json::array({line("라\u200b떼", 1)}), kOrderControlText},
      {"a byte order mark in the note", Json::array({with("note", "\ufeff")}), kOrderControlText},
      {"a Hangul filler for a note", Json::array({with("note", "\u3164\u3164")}), kOrderControlText},
      {"a joiner between letters", Json::array({with("note", "a\u200db")}), kOrderControlText},
      {"an interlinear annotation in the note", Json::array({with("note", "\ufff9덜 달게\ufffb")}), kOrderControlText},
      {"an Egyptian format control in an option", Json::array({with("options", Json::array({"샷\U00013430"}))}),
       kOrderControlText},
      {"a line separator in the name", Json::array({line("라떼\u2028", 1)}), kOrderControlText},
      {"a paragraph separator in the note", Json::array({with("note", "a\u2029b")}), kOrderControlText},
      {"emoji with selectors, skin tones and joiners are plain text",
       Json::array({with("note", "\u2764\ufe0f \U0001F44D\U0001F3FD \U0001F9D1\U0001F3FB\u200d\U0001F373")}),
       std::nullopt},
      {"twelve lines of ten long options", Json(std::vector<Json>(12, full_line)), std::nullopt},
      {"a hundred lines of ten long options", Json(std::vector<Json>(100, full_line)), kOrderTooLongText},
      {"quotes written twice as long",
       Json(std::vector<Json>(10, with("options", Json(std::vector<std::string>(10, std::string(100, '"')))))),
       kOrderTooLongText},
  };
  for (const Case& c : cases) {
    const Result<shop::OrderLines> out = normalise(c.items, cafe_menu());
    EXPECT_EQ(!out, c.refusal.has_value()) << c.what;
    // Both are checked because a mismatch has merely been recorded by the line above, and reading
    // an empty optional would be undefined.
    if (!out && c.refusal) {
      EXPECT_EQ(out.message(), *c.refusal) << c.what;
    }
  }
}

// The menu gives 2 x 4500 + 3000 = 12000, and that is charged whether the phone sent slightly
// more, less, zero or a negative amount.
TEST(LinesTotal, TheMenuTotalIsCharged) {
  const shop::OrderLines lines = shop::stored_order_lines(Json::array({line("아메리카노", 2), line("라떼", 1)}));
  for (const double sent : {12000.5, 11998.0, 12000.0, 0.0, -5.0})
    EXPECT_EQ(reconcile_total(sent, cafe_menu(), lines), 12000.0) << sent;
  // A menu total of zero is a real price: the order is free, and the 100 that was sent does not
  // step in for it.
  EXPECT_EQ(reconcile_total(100, Json::array({Json{{"name", "무료"}, {"price", 0}}}), shop::stored_order_lines(Json::array({line("무료", 3)}))),
            0.0);
}

// Runs reservations against a data folder of its own, with the clock pinned to noon of the
// group-buy deadline day in UTC, so day borders do not depend on the machine.
class LinesReserve : public ::testing::Test {
 protected:
  // Stock holds live outside state_, so a new state does not drop them; they are cleared here and
  // again afterwards. tzset makes the C library take up the TZ that tz_ has set by the time this
  // runs.
  void SetUp() override {
    state_ = shop_server::empty_server_state();
    state_.shop_profile->set(test_intake::cafe_profile());
    shop::clear_stock_holds();
    set_test_clock_ms(test_intake::kDeadlineNoon * 1000);
    ::tzset();
  }
  void TearDown() override {
    clear_test_clock();
    shop::clear_stock_holds();
  }
  // An empty result means the order was reserved; otherwise it holds the refusal. `created` is the
  // order's own time and is passed separately from the pinned clock, so a test can place an order
  // on another day without moving the clock.
  std::optional<OrderRefusal> reserve(const std::string& address, const Json& lines, std::optional<WaitRef> wait = {},
                                      int64_t created = test_intake::kDeadlineNoon) {
    return reserve_order(state_, address, shop::stored_order_lines(lines), wait, quote_, std::optional<std::string>("A3"), created);
  }
  // Declared before env_, which is built from its path. Destruction runs in reverse, so the
  // variable is restored before the folder goes.
  test::TempDir home_{"qs-lines"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
  test::ScopedEnv tz_{"TZ", "UTC"};
  shop_server::ServerState state_;
  Json quote_ = Json{{"rvn", 12.5}, {"currency", "RVN"}, {"expires_at", test_intake::kDeadlineNoon + 300}};
};

// The deadline counts by day, not by the second: noon of the last day is accepted, and 86,400
// seconds later is refused.
TEST_F(LinesReserve, GroupBuyDeadlineDayPassesAndTheNextDayRefuses) {
  EXPECT_EQ(reserve("R-deadline-day", Json::array({line("귤 상자", 1)})), std::nullopt);
  const int64_t next_day = test_intake::kDeadlineNoon + 86'400;
  // Drops the first order's hold, so that the empty check at the end speaks for the refused order
  // alone.
  shop::clear_stock_holds();
  // The line that is still for sale comes first, so a reservation that held stock line by line
  // would leave it held after the refusal.
  auto late = reserve("R-next-day", Json::array({line("라떼", 1), line("귤 상자", 1)}), {}, next_day);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->text, "「귤 상자」 공동구매는 마감됐어요.");
  EXPECT_EQ(json_write(record_json(late->terms)), R"({"kind":"group_closed","item":"귤 상자"})");
  // Refused before anything was held or recorded.
  EXPECT_FALSE(ledger::pending_quotes_by_address().contains("R-next-day"));
  EXPECT_TRUE(shop::held_quantities(next_day).empty());
}

// The pie's stock is two, and quantities held for unpaid orders count against it. With one held,
// an order for three is told that one is left; once the second is held, the answer changes from a
// limit to sold out.
TEST_F(LinesReserve, StockRefusalsNameTheItem) {
  EXPECT_EQ(reserve("R-first", Json::array({line("파이", 1)})), std::nullopt);
  auto three = reserve("R-second", Json::array({line("파이", 3)}));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->text, "「파이」은 1개까지 됩니다.");
  EXPECT_EQ(json_write(record_json(three->terms)), R"({"kind":"up_to","item":"파이","left":1})");
  // Succeeds only if the refused order for three left nothing held under the same address.
  EXPECT_EQ(reserve("R-second", Json::array({line("파이", 1)})), std::nullopt);
  auto none = reserve("R-third", Json::array({line("파이", 1)}));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text, "「파이」이 방금 다 나갔습니다. 다른 것을 골라 주세요.");
  EXPECT_EQ(json_write(record_json(none->terms)), R"({"kind":"sold_out","item":"파이"})");
  EXPECT_FALSE(ledger::pending_quotes_by_address().contains("R-third"));
}

// Four boxes are already paid for in the book and one is left, so an order for two is offered one.
// The paid count comes from the file, so the book must be written before the reservation.
TEST_F(LinesReserve, GroupBuyStockCountsThePaidLines) {
  Json book = test::parse(R"({"paid": [{"item": "귤 상자", "qty": 4}], "wait": [], "ship": {}, "next_id": 1})");
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "groupbuy.json", json_write(book)));
  auto two = reserve("R-box", Json::array({line("귤 상자", 2)}));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->text, "「귤 상자」은 1개까지 됩니다.");
  EXPECT_EQ(json_write(record_json(two->terms)), R"({"kind":"up_to","item":"귤 상자","left":1})");
}

TEST_F(LinesReserve, PendingSaleCarriesTheMenuPrices) {
  Json lines = Json::array({line("아메리카노", 2), line("라떼", 1)});
  ASSERT_EQ(reserve("R-priced", lines), std::nullopt);
  const auto pending = ledger::pending_quotes_by_address();
  ASSERT_TRUE(pending.contains("R-priced"));
  // The reference points into `pending`, so that map has to stay alive while the quote is read;
  // the contains check above keeps at() from throwing.
  const Json& q = pending.at("R-priced");
  EXPECT_EQ(q["items"][0]["price"], 4500);
  EXPECT_EQ(q["items"][1]["price"], 3000);
  EXPECT_EQ(q["rvn"], 12.5);
  EXPECT_EQ(q["table"], "A3");
  EXPECT_EQ(q["quoted_at"], test_intake::kDeadlineNoon);
}

// A turn is linked when the id exists, the key matches and its state is "offered". The other cases
// each break one of these. A reference that does not hold is no refusal: the order is still
// reserved, just without a link.
TEST_F(LinesReserve, AnOfferedTurnIsLinkedAndOthersAreNot) {
  const std::string key(32, 'a');
  Json book = test::parse(R"({"paid": [], "ship": {}, "next_id": 3, "wait": [
      {"id": 1, "key": ")" +
                          key + R"(", "item": "귤 상자", "qty": 1, "state": "offered"},
      {"id": 2, "key": ")" +
                          key + R"(", "item": "귤 상자", "qty": 1, "state": "waiting"}]})");
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "groupbuy.json", json_write(book)));
  struct Case {
    const char* address;
    int64_t id;
    std::string key;
    bool linked;
  } cases[] = {{"R-offered", 1, key, true},
               {"R-waiting", 2, key, false},
               {"R-wrong-key", 1, std::string(32, 'b'), false},
               {"R-unknown-id", 9, key, false}};
  for (const auto& c : cases) {
    // Each case starts with no stock held, so the earlier orders for the same item cannot affect
    // it.
    shop::clear_stock_holds();
    EXPECT_EQ(reserve(c.address, Json::array({line("귤 상자", 1)}), WaitRef{c.id, c.key}), std::nullopt) << c.address;
  }
  // Read back from the file after all four reservations, so a link that a later one overwrote or
  // lost would show.
  const Json links = test_intake::read_home_json("groupbuy.json")["links"];
  for (const auto& c : cases) EXPECT_EQ(links.contains(c.address), c.linked) << c.address;
  // The link maps the order's address to the id of the turn.
  EXPECT_EQ(links["R-offered"], 1);
}

// Two cuts take 60 minutes, 30 each, so the booking covers the hour from `at`. An order with
// nothing that takes time succeeds and writes no booking, even though a time was given.
TEST_F(LinesReserve, ABookingIsHeldOnlyForLinesThatTakeTime) {
  const int64_t at = test_intake::kDeadlineNoon + 3600;
  const int64_t until = test_intake::kDeadlineNoon + 300;
  EXPECT_TRUE(book_order(state_, "R-coffee", at, shop::stored_order_lines(Json::array({line("라떼", 2)})), test_intake::kDeadlineNoon, until));
  EXPECT_TRUE(booking::load_bookings().items.empty());

  ASSERT_TRUE(book_order(state_, "R-cut", at, shop::stored_order_lines(Json::array({line("커트", 2)})), test_intake::kDeadlineNoon, until));
  const auto list = booking::load_bookings().items;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["addr"], "R-cut");
  EXPECT_EQ(list[0]["minutes"], 60);
  EXPECT_EQ(list[0]["state"], "hold");
  // The hold carries the time it lapses, 300 seconds after the order, which is separate from the
  // time of the appointment.
  EXPECT_EQ(list[0]["until"], until);

  struct Case {
    const char* what;
    int64_t at;
    const char* refusal;
    std::string_view code;  // what the customer's page words it by
  } cases[] = {
      {"overlapping the held hour", at + 59 * 60, "방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.",
       booking::kSlotTakenCode},
      {"in the past", test_intake::kDeadlineNoon - 1, "지난 시각은 예약할 수 없습니다.", booking::kSlotPastCode},
  };
  // The customer's text and the code are both checked: 59 minutes in still meets the held hour's
  // last minute, and one second before the order's time already counts as past.
  for (const auto& c : cases) {
    Status s = book_order(state_, "R-other", c.at, shop::stored_order_lines(Json::array({line("커트", 1)})), test_intake::kDeadlineNoon, until);
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.message(), c.refusal) << c.what;
    EXPECT_EQ(s.error().code, c.code) << c.what;
  }
  // The end of a booking is exclusive: a start exactly 60 minutes after `at` touches the held hour
  // without overlapping it.
  EXPECT_TRUE(
      book_order(state_, "R-after", at + 60 * 60, shop::stored_order_lines(Json::array({line("커트", 1)})), test_intake::kDeadlineNoon, until));
}

}  // namespace
}  // namespace qs::orders
