/*
 * Books paid quotes as sales in the ledger and takes them out of the pending book. settle_sale
 * handles one address under settle_lock and appends the sale before it removes the quote, so a
 * stop between the two is made good by calling it again. ledger_sweep asks the given check about
 * the first few addresses and calls settle_sale for those paid in full. The sales it booked then
 * go to an installed hook, whose count joins the result.
 */
#include "ledger/settle.h"

#include <mutex>

#include "base/amounts.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/slot.h"
#include "ledger/ledger_book.h"
#include "ledger/pending_quotes.h"
#include "records/json_members.h"

namespace qs::ledger {

namespace {

// In seconds, 2 x 86,400: the margin on both sides of a search for an existing sale.
constexpr int64_t kTwoDays = 172'800;

// Never destroyed: a settlement on a runtime thread may still read it as the process ends.
Slot<PaymentCheck>& payment_check_slot() {
  static NeverDestroyed<Slot<PaymentCheck>> value;
  return *value;
}
// Never destroyed: a settlement on a runtime thread may still read it as the process ends.
Slot<std::function<void()>>& settle_pause_slot() {
  static NeverDestroyed<Slot<std::function<void()>>> value;
  return *value;
}

// A member the quote lacks becomes JSON null, so a sale line keeps the same keys whatever the
// quote holds.
Json copied(const Json& quote, std::string_view key) {
  const Json* m = json_member(quote, key);
  return m ? *m : Json(nullptr);
}

// Some quote members change name here: `krw` becomes `amount`, `unstable` becomes `rate_unstable`
// and `direct` becomes `rate_direct`.
Json sale_entry(const std::string& address, std::string_view txid, int64_t at, int64_t confirmations,
                const Json& quote) {
  Json e = Json::object();
  e["kind"] = "sale";
  e["at"] = at;
  e["address"] = address;
  e["txid"] = std::string(txid);
  e["items"] = copied(quote, "items");
  e["amount"] = copied(quote, "krw");
  e["currency"] = copied(quote, "currency");
  e["rvn"] = copied(quote, "rvn");
  e["rate"] = copied(quote, "rate");
  e["sources"] = copied(quote, "sources");
  e["rate_unstable"] = copied(quote, "unstable");
  e["rate_direct"] = copied(quote, "direct");
  e["table"] = copied(quote, "table");
  e["shop"] = entry_shop(quote);
  e["quoted_at"] = copied(quote, "quoted_at");
  e["confirmations"] = confirmations;
  return e;
}

int64_t clock_seconds() { return std::max<int64_t>(now_unix(), 0); }

// Never destroyed: a sweep on a runtime thread may still read it as the process ends.
Slot<OwedSalesSweep>& owed_sales_sweep_slot() {
  static NeverDestroyed<Slot<OwedSalesSweep>> value;
  return *value;
}

// A sale that could not be booked now, logged: it is owed.
Error not_booked(const std::string& address, const std::string& why) {
  const std::string text = "판매를 장부에 적지 못했습니다: " + why;
  log_line("ledger", address + ": " + text);
  return fail(text);
}

}  // namespace

Result<Settled> settle_sale(const std::string& address, std::string_view txid, int64_t at, int64_t confirmations) {
  std::lock_guard lock(settle_lock());
  BookFile book = load_pending_book();
  if (!book.unreadable.empty()) return not_booked(address, book.unreadable);
  Settled out;
  if (!book.value.is_object() || !book.value.contains(address)) {
    // Settled before, by another road (the sweep): its sale is known.
    auto booked = find_sale(address, add_saturating(at, -kTwoDays), add_saturating(at, kTwoDays));
    // An unreadable ledger must not pass for "no sale found", so it fails.
    if (!booked) return not_booked(address, booked.message());
    out.sale = std::move(*booked);
    return out;
  }
  out.quote = book.value[address];
  // A sale already booked for this quote (a crash or a failed save after
  // the append) is not booked twice.
  const int64_t quoted_at = member_int(*out.quote, "quoted_at");
  // The window reaches back to the quote's time because an earlier try may have booked the sale
  // under another `at`. With quoted_at 1,000,000 and at 1,500,000 it runs from 827,200 to
  // 1,672,800.
  auto booked = find_sale(address, add_saturating(std::min(quoted_at, at), -kTwoDays), add_saturating(at, kTwoDays));
  if (!booked) return not_booked(address, booked.message());
  out.sale = std::move(*booked);
  if (!out.sale) {
    Json sale = sale_entry(address, txid, at, confirmations, *out.quote);
    // Returning here leaves the quote in the book, so a later call can try again.
    if (auto appended = ledger_append(sale); !appended) return not_booked(address, appended.message());
    out.sale = std::move(sale);
    out.appended = true;
  }
  {
    if (const auto pause = settle_pause_slot().get().value_or(nullptr); pause) pause();
  }
  // The sale is booked by now, so a failed drop is only logged and the call still succeeds.
  if (auto saved = drop_pending_quote(address); !saved)
    log_line("ledger", "pending.json 을 저장하지 못했습니다: " + saved.message());
  return out;
}

BOOST_DESCRIBE_STRUCT(LedgerSweep, (), (settled, waiting, left))
const RecordForm<LedgerSweep>& record_form(Tag<LedgerSweep>) {
  static const RecordForm<LedgerSweep> form = described_form<LedgerSweep>("LedgerSweep");
  return form;
}

// The book read here is a snapshot. settle_lock must not be held across the loop, since
// settle_sale takes that same std::mutex and reads the book again for itself.
Result<LedgerSweep> ledger_sweep(uint32_t min_conf, const PaymentCheck& check) {
  int64_t settled = 0, waiting = 0, total = 0;
  std::vector<SweptSale> swept;
  const BookFile book = load_pending_book();
  if (!book.unreadable.empty()) return fail("장부에 넣을 결제 목록을 읽지 못했습니다: " + book.unreadable);
  if (book.value.is_object()) {
    total = static_cast<int64_t>(book.value.size());
    int checked = 0;
    for (auto it = book.value.begin(); it != book.value.end() && checked < 5; ++it, ++checked) {
      const std::string address = it.key();
      Result<Json> answer = check ? check(address, min_conf) : Result<Json>(fail("결제 확인을 할 수 없습니다"));
      const Json* payments = answer ? json_member(*answer, "payments") : nullptr;
      // An empty check, a failed one and an answer without a payments array all leave the quote
      // waiting.
      if (payments == nullptr || !payments->is_array()) {
        ++waiting;
        continue;
      }
      const Json* first = nullptr;
      Amount paid;
      for (const Json& p : *payments) {
        const Json* s = json_member(p, "settled");
        if (s == nullptr || !s->is_boolean() || !s->get<bool>()) continue;
        // The first settled payment lends its txid and confirmations to the sale; later ones only
        // add to the sum.
        if (first == nullptr) first = &p;
        paid = paid + amount_from_rvn(member_float(p, "amount")).value_or(Amount());
      }
      // The quote's own figure is what the customer was asked to pay; a
      // satoshi short still counts as paid.
      const std::optional<Amount> asked = amount_from_rvn(member_float(it.value(), "rvn"));
      // For a quote of 2.5 RVN, 250,000,000 satoshi, a payment of 249,999,999 is enough and
      // 249,999,998 waits.
      if (first == nullptr || !asked || paid + Amount::from_sats(1) < *asked) {
        ++waiting;
        continue;
      }
      const std::string* txid = member_str(*first, "txid");
      const int64_t at = clock_seconds();
      const int64_t confirmations = member_int(*first, "confirmations");
      auto s = settle_sale(address, txid ? std::string_view(*txid) : std::string_view{}, at, confirmations);
      // A quote that left the book after the snapshot comes back without `quote` and is not
      // counted.
      if (s && s->sale && s->quote) {
        ++settled;
        swept.push_back({address, txid ? *txid : std::string(), at, confirmations, *s->quote});
      }
    }
  }
  if (const auto owed = owed_sales_sweep_slot().get().value_or(nullptr); owed) settled += owed(swept);
  // With 12 quotes in the snapshot `left` is 7, even when some of the five checked were settled.
  return LedgerSweep{.settled = settled, .waiting = waiting, .left = total > 5 ? total - 5 : 0};
}

void set_owed_sales_sweep(OwedSalesSweep sweep) { owed_sales_sweep_slot().put(std::move(sweep)); }

void set_sweep_payment_check(PaymentCheck check) { payment_check_slot().put(std::move(check)); }

PaymentCheck sweep_payment_check() { return payment_check_slot().get().value_or(PaymentCheck()); }

void set_settle_pause_for_tests(std::function<void()> pause) { settle_pause_slot().put(std::move(pause)); }

}  // namespace qs::ledger
