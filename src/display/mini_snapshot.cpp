/*
 * Turns the watcher's state, the settings, the app mode and the keep-awake report into one record
 * for drawing, and sends it as JSON. mini_snapshot first gathers what needs no lock, then holds
 * the watch lock while fill_from_watch copies the node, the balance, the movements and the day's
 * totals. Without a mini state the defaults stand. Masking is applied while the record is built,
 * so masked balances, movement amounts and totals are left out of it rather than hidden by the
 * window. The record forms tie each field to its JSON name.
 */
#include "display/mini_snapshot.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "display/mini_window.h"
#include "home/app_mode.h"
#include "node/keep_awake.h"
#include "payout/payout_journal.h"

namespace qs::display {

// The form is a local static, built once on first use even with several threads, so the returned
// reference stays good. The other forms here work the same way.
const RecordForm<SnapshotNode>& record_form(Tag<SnapshotNode>) {
  using S = SnapshotNode;
  static const RecordForm<S> form{
      "SnapshotNode", {{"state", &S::state}, {"blocks", &S::blocks}, {"peers", &S::peers}, {"behind", &S::behind}}};
  return form;
}

const RecordForm<SnapshotBalance>& record_form(Tag<SnapshotBalance>) {
  using S = SnapshotBalance;
  static const RecordForm<S> form{"SnapshotBalance",
                                  {{"known", &S::known},
                                   {"confirmed", &S::confirmed},
                                   {"pending", &S::pending},
                                   {"has_pending", &S::has_pending}}};
  return form;
}

const RecordForm<SnapshotMove>& record_form(Tag<SnapshotMove>) {
  using S = SnapshotMove;
  static const RecordForm<S> form{"SnapshotMove",
                                  {{"dir", &S::dir},
                                   {"sale", &S::sale},
                                   {"refund", &S::refund},
                                   {"amount", &S::amount},
                                   {"unit", &S::unit},
                                   {"conf", &S::conf},
                                   {"done", &S::done},
                                   {"ago", &S::ago}}};
  return form;
}

const RecordForm<SnapshotAwake>& record_form(Tag<SnapshotAwake>) {
  using S = SnapshotAwake;
  static const RecordForm<S> form{"SnapshotAwake", {{"holding", &S::holding}, {"note", &S::note}}};
  return form;
}

const RecordForm<SnapshotSeller>& record_form(Tag<SnapshotSeller>) {
  using S = SnapshotSeller;
  static const RecordForm<S> form{"SnapshotSeller",
                                  {{"sales", &S::sales},
                                   {"sales_rvn", &S::sales_rvn},
                                   {"deposits", &S::deposits},
                                   {"deposits_rvn", &S::deposits_rvn},
                                   {"pending", &S::pending}}};
  return form;
}

const RecordForm<MiniSnapshot>& record_form(Tag<MiniSnapshot>) {
  using S = MiniSnapshot;
  static const RecordForm<S> form{"MiniSnapshot",
                                  {{"masked", &S::masked},
                                   {"locale", &S::locale},
                                   {"status", &S::status},
                                   {"node", &S::node},
                                   {"balance", &S::balance},
                                   {"recent", &S::recent},
                                   {"lock", &S::lock},
                                   {"awake", &S::awake},
                                   {"seller", &S::seller},
                                   {"unseen", &S::unseen},
                                   {"need", &S::need},
                                   {"watching", &S::watching},
                                   {"notice", &S::notice}}};
  return form;
}

std::string snapshot_status(std::string_view node_state) {
  if (node_state == "ok") return "ok";
  if (node_state == "down" || node_state == "disconnected" || node_state == "stalled") return "bad";
  return "warn";
}

namespace {

// The watcher's facts, under the watch lock; `refunds` are the txids of
// the refunds paid.
void fill_from_watch(MiniSnapshot& s, const Watch& w, const MiniSettings& prefs, std::int64_t now,
                     const std::unordered_set<std::string>& refunds) {
  const NodeWatch& n = w.node;
  s.node.state = node_state_name(n.state);
  s.status = snapshot_status(s.node.state);
  // A figure not yet read stays null, so a reader can tell it from a count of zero.
  if (n.blocks) s.node.blocks = static_cast<std::int64_t>(*n.blocks);
  s.node.peers = n.peers;
  if (n.behind) s.node.behind = static_cast<std::int64_t>(*n.behind);

  // Balances and totals pass through here. It looks at s.masked, so the caller must set that
  // before calling this function.
  auto shown = [&](Amount amount) { return s.masked ? std::nullopt : std::optional<std::string>(amount_form(amount)); };
  if (w.balance) {
    // The two flags are set even while masked: the window can tell that a balance was read and
    // that something is pending without getting the figures.
    s.balance.known = true;
    s.balance.confirmed = shown(w.balance->confirmed);
    s.balance.pending = shown(w.balance->unconfirmed);
    s.balance.has_pending = w.balance->unconfirmed.is_positive();
  }

  // Newest first; of equal times the one first seen later.
  std::vector<std::pair<std::size_t, const WalletTxSummary*>> moves;
  // The index kept beside each entry breaks ties in the sort. The pointers stay good because the
  // caller holds the watch lock and nothing here changes the map.
  for (std::size_t i = 0; i < w.deposits.order.size(); ++i) {
    auto it = w.deposits.entries.find(w.deposits.order[i]);
    if (it != w.deposits.entries.end()) moves.emplace_back(i, &it->second);
  }
  // An entry without a time has 0 and so sorts behind the dated ones.
  std::stable_sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) {
    if (a.second->time != b.second->time) return a.second->time > b.second->time;
    return a.first > b.first;
  });
  // Only the five newest are listed, while the seller totals below go through all tracked entries.
  for (std::size_t i = 0; i < moves.size() && i < 5; ++i) {
    const WalletTxSummary& e = *moves[i].second;
    SnapshotMove m;
    m.dir = e.is_receive ? "in" : "out";
    m.sale = e.is_sale;
    m.refund = !e.is_receive && refunds.contains(e.txid);
    // The unit is withheld along with the amount, so a masked move doesn't tell which asset it
    // was.
    if (!s.masked) {
      m.amount = std::string(e.is_receive ? "+" : "\u2212") + amount_form(e.amount);
      m.unit = e.asset.value_or("RVN");
    }
    m.conf = e.confirmations;
    m.done = e.confirmations >= static_cast<std::int64_t>(s.need);
    // An unknown time gives 0, and so does one ahead of the local clock, instead of a negative
    // age.
    m.ago = e.time == 0 ? 0 : std::max<std::int64_t>(0, now - e.time);
    s.recent.push_back(std::move(m));
  }
  if (!w.lock.empty()) s.lock = w.lock;

  if (s.seller) {
    // The day number in the user's time zone, with tz in minutes. With tz = 540, 15:00 UTC gives
    // 54000 + 32400 = 86400, so the new day starts there.
    const std::int64_t today = (now + std::int64_t{prefs.tz} * 60) / 86400;
    Amount sales_rvn, deposits_rvn;
    for (const auto& [key, e] : w.deposits.entries) {
      // Negative confirmations mark a dropped deposit, which counts nowhere. One with 0
      // confirmations counts in the totals and also as pending.
      if (!e.is_receive || e.confirmations < 0) continue;
      // An entry without a time is taken as received now and so falls into today.
      if (((e.time != 0 ? e.time : now) + std::int64_t{prefs.tz} * 60) / 86400 != today) continue;
      // An asset deposit raises the count but adds nothing to the RVN sum; the same goes for an
      // amount that can't be turned into RVN.
      const Amount rvn = e.asset ? Amount() : amount_from_rvn(e.amount).value_or(Amount());
      if (e.is_sale) {
        ++s.seller->sales;
        sales_rvn = sales_rvn + rvn;
      } else {
        ++s.seller->deposits;
        deposits_rvn = deposits_rvn + rvn;
      }
      if (e.confirmations == 0) ++s.seller->pending;
    }
    s.seller->sales_rvn = shown(sales_rvn);
    s.seller->deposits_rvn = shown(deposits_rvn);
  }
  s.watching = w.deposits.primed;
  if (w.notice) s.notice = snapshot_notice(*w.notice);
}

}  // namespace

MiniSnapshot mini_snapshot(Shell& app) {
  const MiniSettings prefs = mini_prefs(app);
  const bool seller = read_app_mode().mode == "shop";
  const node::AwakeReport awake = node::awake_status();

  MiniSnapshot s;
  s.masked = prefs.mask;
  s.locale = prefs.locale;
  // The node is still "unknown" here, which gives "warn". That stands if there is no mini state;
  // otherwise fill_from_watch replaces it.
  s.status = snapshot_status(s.node.state);
  s.awake.holding = awake.holding;
  if (prefs.locale != "en") s.awake.note = awake.note;
  if (seller) {
    s.seller = SnapshotSeller{};
    // These starting totals also remain only without a mini state, and already follow the mask.
    if (s.masked) s.seller->sales_rvn = s.seller->deposits_rvn = std::nullopt;
    else s.seller->sales_rvn = s.seller->deposits_rvn = "0";
  }
  // A need of 0 is raised to 1; otherwise a move with 0 confirmations would count as done.
  s.need = prefs.need == 0 ? 1 : prefs.need;
  if (auto mini = app.state().get<Mini>()) {
    // Read before the lock is taken, so the watcher doesn't wait while the payouts are gone
    // through.
    const std::unordered_set<std::string> refunds = payout::refund_payout_txids(payout::payout_folder());
    // One lock covers the unseen count and the watch, so both belong to the same moment.
    std::lock_guard lock(mini->watch_mu);
    s.unseen = mini->unseen;
    fill_from_watch(s, mini->watch, prefs, std::max<std::int64_t>(0, now_unix()), refunds);
  }
  return s;
}

// A hidden window costs no work. A failed send is ignored, since each message carries the whole
// snapshot and the next one makes up for it.
void send_mini_snapshot(Shell& app) {
  if (mini_window_visible(app)) (void)app.emit_to(kMiniWindow, "mini-snapshot", record_json(mini_snapshot(app)));
}

const RecordForm<MiniState>& record_form(Tag<MiniState>) {
  using S = MiniState;
  static const RecordForm<S> form{"MiniState", {{"settings", &S::settings}, {"snapshot", &S::snapshot}}};
  return form;
}

// The settings view also takes in whether the system can show notifications, which the snapshot
// doesn't carry.
MiniState mini_state(Shell& app) {
  return MiniState{mini_settings_view(mini_prefs(app), os_notify_supported(app)), mini_snapshot(app)};
}

}  // namespace qs::display
