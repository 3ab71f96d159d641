/*
 * Checks the text form of the till's saved orders: what is read, what is refused and the exact
 * bytes written back. Most tests read a text into a record, look at its fields, write it again and
 * compare. The whole state is written indented, a single order on one line, so expected texts
 * differ in spacing between the two writers. Optional fields of an order are written as null when
 * unset, except for the owed books, which are left out altogether.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/record_write.h"
#include "orders/till_orders.h"
#include "support/order_views.h"

namespace qs::orders {
namespace {

// Fields stand in the order the writer uses, without spaces, because tests compare write_record's
// output with this text byte for byte. It has no owed field, so it is also the form of an order
// that owes nothing.
const std::string kOrderFull = R"({"address":"RA","state":"paid","at":1700000000,"ticket":7,"table":"3",)"
                               R"("expect":12.5,"until":1700000300,"fee":0.1,"paid_at":1700000100})";

TEST(TillOrders, EmptyStateAndWrittenForm) {
  auto s = read_text<SavedOrderState>(R"({"version":1,"saved_at":0,"next_ticket":1,"ticket_day":0,"orders":[]})");
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(s->orders.empty());
  EXPECT_EQ(write_saved_order_state(*s),
            "{\n  \"version\": 1,\n  \"saved_at\": 0,\n  \"next_ticket\": 1,\n  \"ticket_day\": 0,\n  \"orders\": []\n}");

  // any version reads; the till always writes 1
  for (const char* v : {"0", "2"}) {
    // The negative ticket_day is accepted: the field is signed, unlike an order's ticket.
    auto other = read_text<SavedOrderState>(std::string(R"({"version":)") + v +
                                            R"(,"saved_at":5,"next_ticket":2,"ticket_day":-3,"orders":[]})");
    ASSERT_TRUE(other.ok()) << other.message();
    // The first 17 characters end at the comma after the version number, so this compares the
    // version and nothing behind it.
    EXPECT_EQ(write_saved_order_state(*other).substr(0, 17), "{\n  \"version\": 1,");
  }
}

TEST(TillOrders, OrdersRoundTripWithNulls) {
  SavedOrderState state;
  state.saved_at = 1700000400;
  state.next_ticket = 8;
  state.ticket_day = 19675;
  // The five empty braces are table, expect, until, fee and paid_at. The negative time shows that
  // at is signed.
  state.orders.push_back(SavedOrder{"RB", "waiting", -5, 1, {}, {}, {}, {}, {}});
  state.orders.push_back(*read_text<SavedOrder>(kOrderFull));
  // Set and unset optional fields are mixed here, so a value that slipped into its neighbour's
  // place would show up after the reading.
  SavedOrder odd{"RC", "short", 1, 2, "t", {}, 3, {}, {}};
  state.orders.push_back(odd);

  const std::string text = write_saved_order_state(state);
  // The match needs all five nulls in a row up to the closing brace, which only the first order
  // has: the last one has a table and an until.
  EXPECT_NE(text.find(R"(      "table": null,
      "expect": null,
      "until": null,
      "fee": null,
      "paid_at": null
    },)"),
            std::string::npos)
      << text;
  auto back = read_text<SavedOrderState>(text);
  ASSERT_TRUE(back.ok()) << back.message();
  ASSERT_EQ(back->orders.size(), 3u);
  const SavedOrder& empty = back->orders[0];
  EXPECT_FALSE(empty.table || empty.expect || empty.until || empty.fee || empty.paid_at);
  EXPECT_EQ(empty.at, -5);
  // This order has been through the indented file and still gives its one-line text, so 12.5 and
  // 0.1 survive both writers unchanged.
  EXPECT_EQ(write_record(back->orders[1]), kOrderFull);
  EXPECT_FALSE(back->orders[2].expect);
  EXPECT_FALSE(back->orders[2].fee);
  EXPECT_EQ(back->orders[2].until, 3);
  EXPECT_EQ(write_saved_order_state(*back), text);
}

// What an order still owes its books is kept with it, and only while it
// owes something: an order that owes nothing is written as before.
TEST(TillOrders, OwedBooksAreKeptOnlyWhileSomethingIsOwed) {
  SavedOrder paid = *read_text<SavedOrder>(kOrderFull);
  EXPECT_EQ(write_record(paid), kOrderFull);
  // booking, group, quote and bought are not set here; the text below shows their defaults, false
  // for the first two and null for the others.
  paid.owed = OwedBooks{.txid = "tx1", .at = 1700000100, .confirmations = 0, .sale = true, .tickets = true};
  const std::string text = write_record(paid);
  // The closing brace is cut from the plain order, owed is added as its last field, and the final
  // two braces close owed and the order. Inside owed every field is written, set or not.
  EXPECT_EQ(text, kOrderFull.substr(0, kOrderFull.size() - 1) +
                      R"(,"owed":{"quote":null,"txid":"tx1","at":1700000100,"confirmations":0,"sale":true,)"
                      R"("booking":false,"tickets":true,"group":false,"bought":null}})");
  auto back = read_text<SavedOrder>(text);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->owed, paid.owed);
}

TEST(TillOrders, OrderForms) {
  // An unknown field such as note is skipped, the state is kept as any text, and the ticket is the
  // largest a u32 holds.
  auto o = read_text<SavedOrder>(
      R"({"note":"x","address":"RA","state":"unknown-state","at":1,"ticket":4294967295,"expect":12,)"
      R"("table":null,"until":null,"fee":null,"paid_at":null})");
  ASSERT_TRUE(o.ok()) << o.message();
  // A whole number without a decimal point is read as an amount too: 12 times 100'000'000 satoshi.
  EXPECT_EQ(o->expect, Amount::from_sats(1'200'000'000));
  EXPECT_EQ(o->ticket, 4294967295u);
  EXPECT_EQ(o->state, "unknown-state");
  EXPECT_FALSE(o->table);
  // An order may also be an array of values in field order. Nine are enough, because owed, the
  // tenth, may be left out; the eight in Refusals are not.
  auto arr = read_text<SavedOrder>(R"(["RA","done",1,2,null,null,null,null,9])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->paid_at, 9);
}

// Files written while amounts were floating point: each amount is read at
// the nearest satoshi and written back as that satoshi value's number.
TEST(TillOrders, FloatingAmountsOfOlderFilesReadAsWholeSatoshi) {
  struct Case {
    const char* written;  // expect and fee as the file holds them
    // The written number times 100'000'000, rounded to the nearest whole: 0.000000014999 is 1.4999
    // satoshi and gives 1, 0.000000015 is 1.5 and gives 2.
    int64_t sats;
    // For a refused case sats and rewritten are not looked at, so their values there mean nothing.
    bool refused;
    // The writer has its own number form: a whole amount gets ".0" and a tiny one an exponent, so
    // 21e6 comes back as 21000000.0.
    const char* rewritten;
  } cases[] = {
      {"0.30000000000000004", 30'000'000, false, "0.3"},
      {"0.1", 10'000'000, false, "0.1"},
      {"1e-8", 1, false, "1e-8"},
      {"0.000000015", 2, false, "2e-8"},  // half a satoshi rounds away from zero
      {"0.000000014999", 1, false, "1e-8"},
      {"21e6", 2'100'000'000'000'000, false, "21000000.0"},
      {"12.345678904999", 1'234'567'890, false, "12.3456789"},
      {"-0.5", -50'000'000, false, "-0.5"},
      {"-0.000000015", -2, false, "-2e-8"},
      {"0", 0, false, "0.0"},
      {"2.1e10", 2'100'000'000'000'000'000, false, "21000000000.0"},  // the cap itself
      {"2.1000000001e10", 0, true, ""},
      {"1e300", 0, true, ""},
      {"\"0.5\"", 0, true, ""},  // a text where a number was
  };
  for (const auto& c : cases) {
    // The same number goes into expect and fee, so both fields are held to one rounding rule and
    // one cap.
    const std::string file = std::string(R"({"version":1,"saved_at":0,"next_ticket":1,"ticket_day":0,"orders":[)") +
                             R"({"address":"RA","state":"waiting","at":1,"ticket":0,"table":null,"expect":)" +
                             c.written + R"(,"until":null,"fee":)" + c.written + R"(,"paid_at":null}]})";
    auto read = read_text<SavedOrderState>(file);
    if (c.refused) {
      EXPECT_FALSE(read.ok()) << c.written;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.written << ": " << read.message();
    EXPECT_EQ(read->orders[0].expect, Amount::from_sats(c.sats)) << c.written;
    EXPECT_EQ(read->orders[0].fee, Amount::from_sats(c.sats)) << c.written;
    const std::string text = write_saved_order_state(*read);
    // The comma and line break end the match right after the number; without them 0.3 would also
    // be found at the start of 0.30000000000000004.
    EXPECT_NE(text.find(std::string("\"expect\": ") + c.rewritten + ",\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\"fee\": ") + c.rewritten + ",\n"), std::string::npos) << text;
    // Written once in whole satoshi, the file reads back to the same bytes.
    auto again = read_text<SavedOrderState>(text);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(write_saved_order_state(*again), text) << c.written;
  }
}

TEST(TillOrders, Refusals) {
  // This head is 67 characters long, and the columns of the cases built on it include that length.
  // Changing it moves them all.
  const std::string head = R"({"version":1,"saved_at":0,"next_ticket":1,"ticket_day":0,"orders":[)";
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count from 1. A missing field is reported at the closing brace of its object: the
  // order without a ticket is 38 characters, so 67 + 38 = 105. A number out of range is reported
  // at its last digit: 4294967296, one more than a u32 holds, ends at 67 + 57 = 124.
  const std::vector<Case> cases = {
      {R"({"version":1,"saved_at":0,"next_ticket":1,"orders":[]})", "missing field `ticket_day` at line 1 column 54"},
      {R"({"saved_at":0,"next_ticket":1,"ticket_day":0,"orders":[]})", "missing field `version` at line 1 column 57"},
      {head + R"({"address":"RA","state":"paid","at":1}]})", "missing field `ticket` at line 1 column 105"},
      {head + R"({"address":"RA","state":"paid","at":1,"ticket":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 124"},
      {head + R"({"address":"RA","state":"paid","at":1,"ticket":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 116"},
      {head + R"({"address":"RA","state":"paid","at":1.5,"ticket":1}]})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 106"},
      {head + R"({"address":"RA","address":"RB"}]})", "duplicate field `address` at line 1 column 92"},
      {head + R"(["RA","paid",1,2,null,null,null,null]]})",
       "invalid length 8, expected struct SavedOrder with 10 elements at line 1 column 104"},
      {R"([1,0,1,0])", "invalid length 4, expected struct SavedOrderState with 5 elements at line 1 column 9"},
      {R"({"orders":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
  };
  for (const auto& c : cases) {
    auto r = read_text<SavedOrderState>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qs::orders
