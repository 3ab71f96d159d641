#include "refunds/order_refund_book.h"

#include <cmath>

#include "base/amounts.h"
#include "base/json.h"
#include "base/log.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "orders/order_passes.h"
#include "orders/order_state.h"
#include "records/json_members.h"
#include "refunds/refund_paths.h"
#include "shop_server/server_state.h"

namespace qs::refunds {

namespace {

constexpr std::int64_t kBookedLookBackSeconds = 15 * 86'400;

}  // namespace

bool refund_booked(const std::string& txid, std::int64_t now) {
  const auto rows = ledger::ledger_read(ledger::local_ymd(now - kBookedLookBackSeconds, 0), ledger::local_ymd(now, 0),
                                        0, std::nullopt);
  for (const Json& row : rows)
    if (member_text_is(row, "kind", "refund") && member_text_is(row, "txid", txid)) return true;
  return false;
}

Json order_refund_line_fields(const Json* sale, Amount refund) {
  Json out = {{"amount", 0.0}, {"currency", "RVN"}, {"rate", 0.0}};
  if (sale == nullptr || !sale->is_object()) return out;
  const std::string* currency = member_str(*sale, "currency");
  if (currency && !currency->empty()) out["currency"] = *currency;
  out["rate"] = member_f64(*sale, "rate").value_or(0.0);
  const std::optional<double> paid = member_f64(*sale, "amount");
  const std::optional<Amount> paid_rvn = amount_from_json(sale->value("rvn", Json()));
  if (paid && paid_rvn && paid_rvn->is_positive()) {
    const double share = static_cast<double>(refund.sats()) / static_cast<double>(paid_rvn->sats());
    out["amount"] = std::round(*paid * share * 100.0) / 100.0;
  }
  return out;
}

void book_order_refund(const std::string& order, const std::string& id, const std::string& to, const std::string& txid,
                       Amount amount, const std::string& reason, bool void_passes, std::int64_t now) {
  // A refund paid is booked even while the sales cannot be read: its RVN
  // is known, its price in the shop's currency then is not.
  auto sales = ledger::recent_sales(now);
  if (!sales) log_line("refund", "환불의 판매를 장부에서 읽지 못했습니다 (" + txid + "): " + sales.message());
  const std::optional<Json> sale_found = sales ? (*sales)->sale_of(order) : std::nullopt;
  const Json* sale = sale_found ? &*sale_found : nullptr;
  if (!refund_booked(txid, now)) {
    const Json line = order_refund_line_fields(sale, amount);
    if (Status booked =
            ledger::ledger_append_refund(to, txid, line["amount"].get<double>(), line["currency"].get<std::string>(),
                                         amount, line["rate"].get<double>(), reason, now);
        !booked)
      log_line("refund", "환불을 장부에 적지 못했습니다 (" + txid + "): " + booked.message());
  }
  // The refunds before this one count: parts that add up to the sale are
  // the whole. Figures that cannot be read judge this refund alone.
  Amount given_back = amount;
  if (auto before = order_refund_figures(order, now, id)) given_back = given_back + before->refunded;
  const std::optional<Amount> paid = sale ? amount_from_json(sale->value("rvn", Json())) : std::nullopt;
  const bool whole = paid && paid->is_positive() && given_back >= *paid;
  // A sale unread leaves the order as it is: the refund may be a part.
  if (whole || (!paid && sales)) (void)orders::mark_order_refunded(shop_server::server_state(), order);
  if (void_passes || whole) orders::void_order_passes(order, txid, now);
}

}  // namespace qs::refunds
