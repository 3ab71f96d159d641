/*
 * Turns a batch of alerts into the one notice shown for it. The alert with the lowest rank leads
 * and decides the title and body; alerts of its kind are counted into the text, and the rest
 * appear only as a number at the end. Masking changes deposit texts alone, as the other bodies
 * hold no amounts. The functions keep no state, so the same batch, mask and locale give the same
 * notice.
 */
#include "display/feed_entries.h"

#include <algorithm>

#include "base/amounts.h"

namespace qs::display {

namespace {

bool english(std::string_view locale) { return locale.size() >= 2 && locale.starts_with("en"); }

bool is_deposit(NoticeKind k) {
  return k == NoticeKind::deposit_seen || k == NoticeKind::deposit_confirmed || k == NoticeKind::deposit_dropped;
}

// The sale wording exists for seen and confirmed deposits only; a dropped one reads the same
// either way.
std::string_view title_of(NoticeKind kind, bool sale, bool en) {
  switch (kind) {
    case NoticeKind::deposit_seen:
      if (sale) return en ? "Sale payment incoming" : "판매 입금 감지";
      return en ? "Incoming payment" : "입금 감지";
    case NoticeKind::deposit_confirmed:
      if (sale) return en ? "Sale payment confirmed" : "판매 입금 확인됨";
      return en ? "Payment confirmed" : "입금 확인됨";
    case NoticeKind::deposit_dropped:
      return en ? "A payment may have been reversed" : "입금이 취소됐을 수 있어요";
    case NoticeKind::order:
      return en ? "New order" : "새 주문";
    case NoticeKind::node_down:
      return en ? "Node not responding" : "노드가 답하지 않아요";
    case NoticeKind::node_disconnected:
      return en ? "Disconnected from network" : "인터넷 연결이 끊겼어요";
    case NoticeKind::node_stalled:
      return en ? "Sync has stalled" : "동기화가 멈췄어요";
    case NoticeKind::node_recovered:
      return en ? "Node is back" : "노드가 다시 정상이에요";
    case NoticeKind::awake_lost:
      return en ? "This computer may sleep" : "컴퓨터가 잠들 수 있어요";
  }
  return "";
}

// What the node and keep-awake notices say, whatever the batch and mask.
std::string_view plain_body(NoticeKind kind, bool en) {
  // Deposits and orders get their bodies in mini_feed_notice and do not come through here, hence
  // the empty default.
  switch (kind) {
    case NoticeKind::node_down:
      return en ? "Payment detection has paused. Check the main window." : "입금 감지가 멈췄어요. 큰 화면에서 확인해 주세요.";
    case NoticeKind::node_disconnected:
      return en ? "Do not trust unconfirmed payments until it reconnects."
                : "0확인 입금은 믿지 마세요. 확인될 때까지 기다리세요.";
    case NoticeKind::node_stalled:
      return en ? "No new block for over 15 minutes." : "15분 넘게 새 블록이 없어요.";
    case NoticeKind::node_recovered:
      return en ? "Payment detection resumed." : "입금 감지를 다시 하고 있어요.";
    case NoticeKind::awake_lost:
      return en ? "If it sleeps, overnight payments won't be checked." : "잠들면 밤사이 입금 확인이 멈춰요.";
    default:
      return "";
  }
}

// k counts the alerts of the lead's kind, the lead included. Masked texts give that count but
// neither amount nor asset; a dropped deposit gives no count either and points to the main window.
std::string deposit_body(const Alert& lead, std::size_t k, bool masked, bool en) {
  const std::string n = std::to_string(k);
  if (masked) {
    switch (lead.kind) {
      case NoticeKind::deposit_seen:
        if (k == 1) return en ? "You have an incoming payment." : "입금이 있어요.";
        return en ? "You have " + n + " incoming payments." : "입금 " + n + "건이 있어요.";
      case NoticeKind::deposit_confirmed:
        if (k == 1) return en ? "A payment was confirmed." : "입금이 확인됐어요.";
        return en ? n + " payments were confirmed." : "입금 " + n + "건이 확인됐어요.";
      default:
        return en ? "Please check in the main window." : "큰 화면에서 확인해 주세요.";
    }
  }
  std::string out = lead.amount ? amount_form(*lead.amount) : std::string();
  out += " " + lead.asset.value_or("RVN");
  // The amount is the lead's own, not a sum, since the others may be in different assets. With k =
  // 3 the text reads "1,234.5 RVN and 2 more".
  if (k > 1) out += en ? " and " + std::to_string(k - 1) + " more" : " 외 " + std::to_string(k - 1) + "건";
  return out;
}

}  // namespace

// The pointers lead into the caller's vector and hold only while it is neither changed nor
// destroyed.
std::vector<const Alert*> entries_of_same_kind(const std::vector<Alert>& entries, const Alert& entry) {
  std::vector<const Alert*> out;
  for (const Alert& e : entries)
    if (e.kind == entry.kind) out.push_back(&e);
  return out;
}

// A possible reversal comes before trouble with the node or with staying awake, and that before
// good news. A new kind needs a place here, or it falls to the last rank.
int notice_rank(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::deposit_dropped:
      return 0;
    case NoticeKind::node_down:
    case NoticeKind::node_disconnected:
    case NoticeKind::node_stalled:
    case NoticeKind::awake_lost:
      return 1;
    case NoticeKind::deposit_confirmed:
      return 2;
    case NoticeKind::deposit_seen:
      return 3;
    case NoticeKind::order:
      return 4;
    case NoticeKind::node_recovered:
      return 5;
  }
  return 5;
}

std::optional<Notice> mini_feed_notice(const std::vector<Alert>& alerts, bool masked, std::string_view locale) {
  if (alerts.empty()) return std::nullopt;
  const bool en = english(locale);
  const Alert* lead = &alerts.front();
  // The strict comparison keeps the earliest alert among equals. For a batch of seen, order,
  // confirmed, seen the ranks are 3, 4, 2, 3: the confirmed one leads, k is 1 and others is 3, so
  // the body ends in " (+3 other)".
  for (const Alert& a : alerts)
    if (notice_rank(a.kind) < notice_rank(lead->kind)) lead = &a;
  const std::vector<const Alert*> same = entries_of_same_kind(alerts, *lead);
  const std::size_t k = same.size(), others = alerts.size() - k;
  // One ordinary payment among those of the lead's kind is enough for the general title; alerts of
  // other kinds have no say.
  const bool all_sales = std::all_of(same.begin(), same.end(), [](const Alert* a) { return a->shop; });

  Notice n;
  n.kind = lead->kind;
  n.count = alerts.size();
  n.title = std::string(title_of(lead->kind, all_sales, en));
  if (is_deposit(lead->kind)) {
    n.body = deposit_body(*lead, k, masked, en);
  } else if (lead->kind == NoticeKind::order) {
    const std::string c = std::to_string(k);
    if (k == 1)
      n.body = en ? "A customer placed an order." : "손님 주문이 들어왔어요.";
    else
      n.body = en ? "Customers placed " + c + " orders." : "손님 주문 " + c + "건이 들어왔어요.";
  } else {
    n.body = std::string(plain_body(lead->kind, en));
  }
  if (others > 0) {
    const std::string o = std::to_string(others);
    n.body += en ? " (+" + o + " other)" : " (다른 소식 " + o + "건)";
  }
  return n;
}

std::string amount_form(double rvn) { return amount_form(amount_from_rvn(rvn).value_or(Amount())); }

std::string amount_form(Amount amount) {
  std::string plain = amount.plain();
  const bool negative = !plain.empty() && plain[0] == '-';
  // The sign is taken off before grouping, as it would count as a digit: "-123" would become
  // "-,123".
  if (negative) plain.erase(0, 1);
  // Without a point, find gives npos and the minimum turns it into the length, so the whole text
  // is grouped and the tail is empty.
  const std::size_t dot = std::min(plain.find('.'), plain.size());
  std::string out;
  for (std::size_t i = 0; i < dot; ++i) {
    // A comma goes where the digits left before the point are a multiple of three. For "1234567.5"
    // dot is 7, so commas come before i = 1 and i = 4: "1,234,567.5".
    if (i > 0 && (dot - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  return (negative ? "-" : "") + out + plain.substr(dot);
}

}  // namespace qs::display
