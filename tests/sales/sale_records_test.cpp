// The files a remote sale rests on, without a node: what an order must hold
// before anything is written, the binding of a paying output to one order
// id for good, reading a record, and taking up a finished sale payout.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "base/record_write.h"
#include "payout/payout_journal.h"
#include "sales/delivery_usage.h"
#include "sales/remote_delivery.h"
#include "sales/sale_send.h"
#include "support/data_home_test.h"
#include "support/sim_node.h"

namespace qs::sales {
namespace {

// 64 hex digits made of letters alone, so that upper-casing changes every one of them.
const std::string kPaidTx = "ab" + std::string(62, 'c');

// Works on real files below the test's data home. Tests call prepare and then look at the two
// files an order leaves: a record named by the digest of the order id, and a binding named by the
// paying output, txid and vout.
class SaleRecords : public test::DataHomeTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_); }
  static Order order(std::string id = "order-1") {
    return {std::move(id), "ART", typed_amount(2), "Rbuyer", "Rorder", typed_amount(3), kPaidTx, 1};
  }
  std::filesystem::path record_path(const std::string& id) const { return folder_ / remote_sale_file_name(id); }
  std::filesystem::path binding_path() const { return folder_ / "outpoints" / (kPaidTx + "-1.binding"); }
  // Flattens the result into one string: "fresh" when this call made the record, "stored" when it
  // was already there, each followed by the record's state, or "error: " and the message.
  std::string prepare(const Order& o) {
    auto p = prepare_sale_order(folder_, o);
    if (!p) return "error: " + p.message();
    return std::string(p->fresh ? "fresh " : "stored ") + p->record.state;
  }
  // Every file under the folder.
  int files() const {
    // Only regular files count, so an empty `outpoints` folder would not show up here.
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder_)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  const std::filesystem::path folder_ = remote_sales_folder();
};

TEST_F(SaleRecords, AnOrderMissingAnyDemandWritesNothing) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    const char* name;
    std::function<void(Order&)> change;
  };
  // Each change breaks one demand of an otherwise good order. Lengths sit right at the edge: an id
  // of 129 bytes where 128 pass, a txid of 63 or 65 digits where 64 pass.
  const Case refused[] = {
      {"an empty id", [](Order& o) { o.id.clear(); }},
      {"an id of 129 bytes", [](Order& o) { o.id = std::string(129, 'i'); }},
      {"an owner token", [](Order& o) { o.asset = "ART!"; }},
      {"no asset", [](Order& o) { o.asset.clear(); }},
      {"no quantity", [](Order& o) { o.qty = typed_amount(0); }},
      {"a negative quantity", [](Order& o) { o.qty = typed_amount(-1); }},
      {"an endless quantity", [&](Order& o) { o.qty = typed_amount(inf); }},
      {"a quantity that is no number", [&](Order& o) { o.qty = typed_amount(nan); }},
      {"nothing paid", [](Order& o) { o.paid_rvn = typed_amount(0); }},
      {"an endless payment", [&](Order& o) { o.paid_rvn = typed_amount(inf); }},
      {"no buyer", [](Order& o) { o.to.clear(); }},
      {"no order address", [](Order& o) { o.order_addr.clear(); }},
      {"63 digits", [](Order& o) { o.payment_txid.pop_back(); }},
      {"65 digits", [](Order& o) { o.payment_txid += "a"; }},
      {"a g", [](Order& o) { o.payment_txid[0] = 'g'; }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    Order o = order();
    c.change(o);
    EXPECT_EQ(prepare(o), "error: " + std::string(kNoOrderProofText));
    // Checked after each case, since the cases share one folder: a binding or record written
    // before the refusal would show at once under the name of its case.
    EXPECT_EQ(files(), 0);
  }
  // The longest id allowed. Its success also shows that the unchanged order is acceptable, so the
  // refusals above come from the changes.
  Order longest = order(std::string(128, 'i'));
  longest.asset = "ART";
  EXPECT_EQ(prepare(longest), "fresh prepared");
}

TEST_F(SaleRecords, OneOutputIsBoundToOneOrderForGood) {
  const Order o = order();
  EXPECT_EQ(prepare(o), "fresh prepared");
  // The binding holds the bare order id, with no line end or JSON around it.
  EXPECT_EQ(test::read_text(binding_path()), "order-1");
  EXPECT_EQ(test::read_text(record_path("order-1")),
            R"({"order":)" + json_write(record_json(o)) + R"(,"state":"prepared","txid":null})");
  // The same order again, in any state: the stored record, nothing written.
  EXPECT_EQ(prepare(o), "stored prepared");
  // Overwrites the record with a later state and a txid. The next prepare still matches, because
  // only the order's terms are compared, and it hands back the state it finds.
  ASSERT_TRUE(write_sale_record(folder_, Record{o, "completed", std::string(64, 'd')}));
  EXPECT_EQ(prepare(o), "stored completed");

  std::string upper = kPaidTx;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    Order order;
    std::string_view error;
  };
  Order paid_more = o, upper_case = o, other = order("order-2"), other_upper = order("order-2");
  paid_more.paid_rvn = typed_amount(3.5);
  upper_case.payment_txid = upper;
  other_upper.payment_txid = upper;
  // Letter case counts differently in the two checks. Under the same id the stored order is
  // compared exactly, so an upper-case txid means changed terms; under another id the output is
  // still recognised as the same one, so `AB…` cannot be sold again beside `ab…`.
  const Case cases[] = {
      {"other terms", paid_more, kOrderTermsChangedText},
      {"the txid in other letters", upper_case, kOrderTermsChangedText},
      {"another id on the output", other, kOutputTakenText},
      {"another id on the output written in other letters", other_upper, kOutputTakenText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prepare(c.order), "error: " + std::string(c.error));
  }
  // A refused order leaves no record of its own and does not overwrite the id in the binding.
  EXPECT_FALSE(std::filesystem::exists(record_path("order-2")));
  EXPECT_EQ(test::read_text(binding_path()), "order-1");

  // A binding of its own without a record (a call that stopped between the
  // two writes): the record is made.
  std::filesystem::remove(record_path("order-1"));
  // "fresh" because no record was stored, although the binding already named order-1. Were this
  // refused, a call stopped halfway would block the order for good.
  EXPECT_EQ(prepare(o), "fresh prepared");
}

TEST_F(SaleRecords, ReadingRecordsAndBindings) {
  // A record that does not exist is no error: the result is good and holds an empty optional.
  // Damaged and unreadable records below are errors, each with its own text.
  EXPECT_FALSE(read_sale_record(folder_, "order-1").value());
  test::touch(record_path("order-1"), R"({"order":{},"state":"prepared"})");
  EXPECT_EQ(read_sale_record(folder_, "order-1").message(), kRecordDamagedText);
  std::filesystem::remove(record_path("order-1"));
  // A non-empty folder under the record's name makes the read itself fail, which must not be
  // mistaken for damaged content or for a missing record.
  std::filesystem::create_directories(record_path("order-1") / "inside");
  EXPECT_EQ(read_sale_record(folder_, "order-1").message(), kRecordReadText);
  // A record without its txid member reads as none.
  const Order o = order("order-3");
  test::touch(record_path("order-3"), R"({"order":)" + json_write(record_json(o)) + R"(,"state":"prepared"})");
  EXPECT_FALSE(read_sale_record(folder_, "order-3").value()->txid);
  // A binding that cannot be read.
  std::filesystem::create_directories(binding_path() / "inside");
  // When it is unknown to whom the output belongs, prepare refuses instead of writing a record.
  EXPECT_EQ(prepare(order("order-4")), "error: " + std::string(kBindingText));
  EXPECT_FALSE(std::filesystem::exists(record_path("order-4")));
}

TEST_F(SaleRecords, AFinishedPayoutGivesTheRecordItsTxid) {
  const Order o = order();
  Record r{o, "prepared", std::nullopt};
  const auto payouts = payout::payout_folder();
  // Nothing finished: nothing changes.
  ASSERT_TRUE(adopt_finished_payout(folder_, payouts, r));
  EXPECT_FALSE(r.txid);
  // The body is the text by which a payout is recognised as belonging to this order. Whole amounts
  // keep a decimal part, 3 as 3.0 and 2 as 2.0, and the vout stays an integer.
  const std::string body = sale_payout_body(o.order_addr, o.payment_txid, o.payment_vout,
                                            *paid_amount(o.paid_rvn.as_given), o.asset, o.qty.amount, o.to)
                               .value();
  EXPECT_EQ(body, R"(["Rorder",")" + kPaidTx + R"(",1,3.0,"ART",2.0,"Rbuyer"])");
  // The journal entry is keyed by the paying output, not by the order id. Beginning it yields a
  // fresh handle, and finishing consumes that handle and stores the txid.
  auto begun = payout::payout_journal_begin(payouts, kSaleKind, sale_payout_id(o.payment_txid, o.payment_vout), body);
  ASSERT_TRUE(begun && begun->fresh);
  ASSERT_TRUE(payout::payout_journal_finish(std::move(*begun->fresh), std::string(64, 'e')));
  ASSERT_TRUE(adopt_finished_payout(folder_, payouts, r));
  EXPECT_EQ(r.txid.value_or(""), std::string(64, 'e'));
  EXPECT_EQ(r.state, kCompletionPending);
  // Adopting writes to disk as well as to the record in memory; no record file was there before in
  // this test.
  EXPECT_EQ(read_sale_record(folder_, o.id).value()->txid.value_or(""), std::string(64, 'e'));
  // Another body under the same payout id is no delivery of this order.
  Record other{o, "prepared", std::nullopt};
  // A changed buyer leaves the payout id alone, as that comes from txid and vout, but changes the
  // body.
  other.order.to = "Relse";
  EXPECT_EQ(adopt_finished_payout(folder_, payouts, other).message(), "기존 지급 내용과 다릅니다.");
  // A record that has its txid reads nothing.
  other.txid = std::string(64, 'f');
  // The same record was refused a moment ago; with a txid set it passes, which shows that the
  // journal is no longer consulted.
  EXPECT_TRUE(adopt_finished_payout(folder_, payouts, other));
}

}  // namespace
}  // namespace qs::sales
