/*
 * Pins down the stored JSON form of refund reservations and the rules for reading it back, then
 * the JSON of a refund intent and the choice of a payment's open refunds. The tests start from one
 * sample reservation and change only what they examine. Texts are compared exactly, so a change of
 * member order or number format shows up here.
 */
#include "refunds/staff_refund_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qs::refunds {
namespace {

// Leaves txid, rate and reason unset, which the written form shows as null. The sats match the
// amount: 0.5 times 100,000,000 is 50,000,000.
Reservation sample() {
  Reservation r;
  r.request_id = "r1";
  r.payment_txid = "p";
  r.order_address = "A";
  r.to = "T";
  r.day = -86400;
  r.usd = 12;
  r.amount = 0.5;
  r.currency = "RVN";
  r.sats = 50000000;
  r.state = "reserved";
  return r;
}

TEST(StaffRefundRecords, WrittenFormCarriesEveryMember) {
  std::string out;
  write_reservation(sample(), out);
  EXPECT_EQ(out,
            R"({"request_id":"r1","payment_txid":"p","order_address":"A","to":"T","day":-86400,"usd":12.0,)"
            R"("amount":0.5,"currency":"RVN","sats":50000000,"state":"reserved","txid":null,"rate":null,"reason":null})");
  Reservation nf = sample();
  // JSON has no infinity, so the rate is written as null and reads back as an unset optional.
  nf.rate = INFINITY;
  std::string journal;
  write_refund_journal(RefundJournal{{nf}}, journal);
  EXPECT_NE(journal.find(R"("rate":null)"), std::string::npos);
  EXPECT_EQ(journal.rfind("{\"reservations\":[{", 0), 0u);

  auto back = read_refund_journal(journal);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_FALSE(back->reservations[0].txid.has_value());
  EXPECT_FALSE(back->reservations[0].rate.has_value());
  EXPECT_EQ(back->reservations[0].day, -86400);
  std::string empty;
  write_refund_journal(RefundJournal{}, empty);
  EXPECT_EQ(empty, R"({"reservations":[]})");
  EXPECT_TRUE(read_refund_journal(empty).ok());
}

TEST(StaffRefundRecords, ReadingRules) {
  // Holds every required member except state, so each case can add, omit or repeat that one. The
  // 12 without a decimal point must still read as a double.
  const std::string base =
      R"("request_id":"r","payment_txid":"p","order_address":"a","to":"t","day":0,"usd":12,"amount":1.5,"currency":"KRW","sats":1)";
  struct Case {
    std::string text;
    bool ok;
    std::string error_part;
  };
  // Unknown members are ignored, while missing or repeated ones fail. A reservation may also be an
  // array by position, but then all 13 elements are needed, trailing nulls included. 1.5e9 is a
  // whole number yet is refused for day because of its floating-point notation.
  const Case cases[] = {
      {R"({"reservations":[{)" + base + R"(,"state":"reserved","note":"x"}]})", true, ""},
      {R"({"reservations":[{)" + base + R"(}]})", false, "`state`"},
      {R"({"reservations":[{)" + base + R"(,"state":"s","state":"s"}]})", false, "duplicate"},
      {R"({"reservations":[["r","p","a","t",0,1,1,"KRW",1,"reserved",null,null,null]]})", true, ""},
      {R"({"reservations":[["r","p","a","t",0,1,1,"KRW",1,"reserved"]]})", false, "struct Reservation with 13 elements"},
      {R"({"reservations":[{"request_id":"r","payment_txid":"p","order_address":"a","to":"t","day":1.5e9,"usd":1,"amount":1,"currency":"c","sats":1,"state":"s"}]})", false, "i64"},
      {R"({"reservations":[{"request_id":"r","payment_txid":"p","order_address":"a","to":"t","day":1,"usd":1,"amount":1,"currency":"c","sats":-1,"state":"s"}]})", false, "u64"},
      {R"({})", false, "`reservations`"},
  };
  for (const Case& c : cases) {
    auto r = read_refund_journal(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    // The message is looked at only when a failure was both expected and returned; a wrong outcome
    // is already reported above.
    if (!c.ok && !r.ok()) {
      EXPECT_NE(r.message().find(c.error_part), std::string::npos) << r.message();
    }
  }
  auto ok = read_refund_journal(cases[0].text);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->reservations[0].usd, 12.0);
}

TEST(StaffRefundRecords, IntentWithoutReason) {
  EXPECT_EQ(json_write(refund_intent_to_json(RefundIntent{"A", "T", 1.25, std::nullopt})),
            R"({"order_address":"A","to":"T","amount":1.25,"reason":null})");
  // A NaN amount becomes null, as the infinite rate does in the journal.
  EXPECT_EQ(json_write(refund_intent_to_json(RefundIntent{"A", "T", NAN, "r"})),
            R"({"order_address":"A","to":"T","amount":null,"reason":"r"})");
}

}  // namespace
}  // namespace qs::refunds

namespace qs::refunds {
namespace {

TEST(StaffRefundRecords, OpenRefundsOfOnePayment) {
  std::vector<Reservation> all(4, sample());
  all[1].state = "cancelled";
  // Only the exact spelling "cancelled" closes a refund. This one-l variant counts as open, so an
  // unknown state still holds its claim on the payment.
  all[2].state = "canceled";
  all[3].payment_txid = "other";
  const auto open = open_refunds_for(all, "p");
  ASSERT_EQ(open.size(), 2u);
  // The result points into the given vector, in its order, so that vector must outlive it and not
  // be resized meanwhile.
  EXPECT_EQ(open[0], &all[0]);
  EXPECT_EQ(open[1], &all[2]);
}

}  // namespace
}  // namespace qs::refunds
