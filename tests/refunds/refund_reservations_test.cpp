/*
 * Pins the stored form of the refund journal and the rules its entries must meet. Text is read
 * into a RefundJournal and written back, and both results and error messages are compared as exact
 * strings. Reading and soundness are separate steps: reading refuses missing fields and wrong
 * types, while reservation_sound and journal_sound judge the values afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/record_write.h"
#include "refunds/refund_reservations.h"

namespace qs::refunds {
namespace {

// The ten fields a reservation cannot lack, without braces so that a test can add fields or wrap
// it.
const std::string kRequired =
    R"("request_id":"q1","payment_txid":"p","order_address":"RA","to":"RB","day":1700006400,"usd":5,)"
    R"("amount":7000,"currency":"KRW","sats":250000000,"state":"reserved")";

TEST(RefundJournal, ReadsAndWritesBack) {
  auto empty = read_text<RefundJournal>(R"({"reservations":[]})");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->reservations.empty());
  EXPECT_TRUE(journal_sound(*empty));

  for (const std::string& extra : {std::string(), std::string(R"(,"txid":null,"rate":null,"reason":null)")}) {
    auto j = read_text<RefundJournal>(R"({"reservations":[{)" + kRequired + extra + "}]}");
    ASSERT_TRUE(j.ok()) << j.message();
    const Reservation& r = j->reservations.at(0);
    EXPECT_EQ(r.usd, 5.0);
    EXPECT_FALSE(r.txid || r.rate || r.reason);
    EXPECT_TRUE(journal_sound(*j));
    // The text written differs from the text read: 5 comes back as 5.0 and 7000 as 7000.0, and the
    // three optional fields are written as null even when they were absent.
    EXPECT_EQ(write_record(*j), R"({"reservations":[{)" + kRequired.substr(0, kRequired.find("\"usd\":5")) +
                                    R"("usd":5.0,"amount":7000.0,"currency":"KRW","sats":250000000,"state":"reserved",)"
                                    R"("txid":null,"rate":null,"reason":null}]})");
  }
  // Records can also be read from arrays, by position: the outer array is the journal, the next
  // its reservations, the innermost one reservation with all 13 values in field order.
  auto arr = read_text<RefundJournal>(R"([[["q","p","o","t",-86400,1,2,"USD",3,"complete","tx",1.5,"r"]]])");
  ASSERT_TRUE(arr.ok()) << arr.message();
  EXPECT_EQ(arr->reservations.at(0).day, -86400);
  EXPECT_EQ(arr->reservations.at(0).rate, 1.5);
}

TEST(RefundJournal, Refusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The column is where the reader gives up: 2 is the closing brace of {}, 27 the last digit of -1
  // or 1.5, 59 the bracket that ends the list of 12.
  const std::vector<Case> cases = {
      {"{}", "missing field `reservations` at line 1 column 2"},
      {R"({"reservations":[{"request_id":"q"}]})", "missing field `payment_txid` at line 1 column 35"},
      {R"({"reservations":[{"sats":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 27"},
      {R"({"reservations":[{"day":1.5}]})", "invalid type: floating point `1.5`, expected i64 at line 1 column 27"},
      {R"({"reservations":[["q","p","o","t",0,1,2,"c",3,"s","tx",1.5]]})",
       "invalid length 12, expected struct Reservation with 13 elements at line 1 column 59"},
  };
  for (const auto& c : cases) {
    auto r = read_text<RefundJournal>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
  // each required key, left out in turn
  const std::vector<std::string> keys = {"request_id", "payment_txid", "order_address", "to",   "day",
                                         "usd",        "amount",       "currency",      "sats", "state"};
  for (const auto& key : keys) {
    auto full = read_text<Json>("{" + kRequired + "}");
    ASSERT_TRUE(full.ok());
    full->erase(key);
    // Read from a value and not from text, so the message carries no line or column.
    auto r = read_value<RefundJournal>(Json{{"reservations", Json::array({*full})}});
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.message(), "missing field `" + key + "`");
  }
}

TEST(RefundJournal, SoundnessChecks) {
  const Reservation good{"q", "p", "o", "t", 0, 1, 2, "KRW", 3, "reserved", std::nullopt, 1.0, "r"};
  EXPECT_TRUE(reservation_sound(good));
  struct Case {
    const char* what;
    void (*change)(Reservation&);
  };
  // Each entry spoils one field of a sound reservation, so the refusal can only come from that
  // field. NaN needs its own case, since a check such as usd <= 0 is false for it.
  const std::vector<Case> bad = {
      {"usd 0", [](Reservation& r) { r.usd = 0; }},
      {"usd nan", [](Reservation& r) { r.usd = std::nan(""); }},
      {"amount negative", [](Reservation& r) { r.amount = -1; }},
      {"amount infinite", [](Reservation& r) { r.amount = std::numeric_limits<double>::infinity(); }},
      {"sats 0", [](Reservation& r) { r.sats = 0; }},
      {"rate 0", [](Reservation& r) { r.rate = 0.0; }},
      {"reason 301 bytes", [](Reservation& r) { r.reason = std::string(301, 'x'); }},
      {"unknown state", [](Reservation& r) { r.state = "Reserved"; }},
  };
  for (const auto& c : bad) {
    Reservation r = good;
    c.change(r);
    EXPECT_FALSE(reservation_sound(r)) << c.what;
    EXPECT_FALSE(journal_sound(RefundJournal{{good, r}})) << c.what;
  }
  for (const char* state : {"dispatching", "complete", "cancelled"}) {
    Reservation r = good;
    r.state = state;
    // The longest reason still accepted, one byte under the 301 refused above. Likewise a missing
    // rate is sound, though a rate of 0 is not.
    r.reason = std::string(300, 'x');
    r.rate.reset();
    EXPECT_TRUE(reservation_sound(r)) << state;
  }
}

}  // namespace
}  // namespace qs::refunds
