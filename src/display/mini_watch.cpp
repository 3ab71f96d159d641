/*
 * Follows the node and the wallet in repeated passes, turns changes into alerts and joins the
 * alerts into notices. start_mini_watch begins a chain in which look runs mini_watch_pass if
 * something wants it, then schedules the next look. A pass asks the node, feeds the answers to
 * track_deposits and to node_checked or node_failed, queues the alerts in the shared Watch and
 * lets flush_notices send them. The Watch is guarded by watch_mu, which a pass takes for short
 * stretches and lets go during its node calls.
 */
#include "display/mini_watch.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "display/display_mode.h"
#include "display/mini_snapshot.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "home/app_mode.h"
#include "keystore/app_lock.h"
#include "node/keep_awake.h"
#include "node_rpc/node_rpc.h"
#include "platform/shell.h"
#include "records/json_members.h"
#include "runtime/runtime.h"

namespace qs::display {

namespace {

constexpr std::chrono::seconds kLookEvery{15};
constexpr std::int64_t kTipGapSeconds = 300;
constexpr std::uint64_t kLookBack = 1600;
constexpr std::int64_t kNoticeEvery = 60;
constexpr std::uint64_t kUnseenCap = 4294967295u;

// Never destroyed: the watch's next look may still read it as the process ends.
Slot<MiniWatchTimer>& watch_timer_slot() {
  static NeverDestroyed<Slot<MiniWatchTimer>> value;
  return *value;
}

// Stops at 255: wrapping to 0 would make a long run of failures look like a fresh start.
std::uint8_t saturating_inc(std::uint8_t v) { return v == 255 ? v : static_cast<std::uint8_t>(v + 1); }

Alert node_alert(NoticeKind kind, std::int64_t now) {
  Alert a;
  a.kind = kind;
  a.at = now;
  return a;
}

// Moves to `state`; the alert when it is new and the node was once healthy.
std::optional<Alert> enter_state(NodeWatch& n, std::uint8_t state, NoticeKind kind, std::int64_t now) {
  const std::uint8_t before = n.state;
  n.state = state;
  if (before != state && n.ever_ok) return node_alert(kind, now);
  return std::nullopt;
}

// A whole number may be held as signed or unsigned, so both are tried. Negative, fractional and
// non-number values give 0.
std::uint64_t whole_or_zero(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return 0;
}

// The node's balance answers are numbers of at most eight decimals; any
// other answer counts as none.
Amount amount_or_zero(const Json& v) { return v.is_number() ? amount_from_json(v).value_or(Amount()) : Amount(); }

std::int64_t now_seconds() { return std::max<std::int64_t>(0, now_unix()); }

// Lists wallet activity since the remembered block. Without one it starts 1600 blocks back: a tip
// of 5000 gives block 3400, and a tip of 900 gives block 0, as the unsigned difference must not
// wrap.
Result<Json> list_since(const std::optional<std::string>& remembered, int need) {
  std::string start = remembered.value_or("");
  if (!remembered) {
    auto count = node_rpc("getblockcount", Json::array());
    if (!count) return std::move(count).take_error();
    const std::uint64_t tip = whole_or_zero(*count);
    const std::uint64_t from = tip > kLookBack ? tip - kLookBack : 0;
    auto hash = node_rpc("getblockhash", Json::array({from}));
    if (!hash) return std::move(hash).take_error();
    start = hash->is_string() ? hash->get<std::string>() : std::string();
  }
  if (start.empty()) return fail("no block");
  // The node refuses a target below 1, so a need of 0 asks for 1.
  return node_rpc("listsinceblock", Json::array({start, std::max(need, 1), true}));
}

std::string lock_word() {
  const auto status = wallet_lock_reading();
  if (!status) return "unknown";
  if (!status->encrypted) return "none";
  if (!status->unlocked) return "locked";
  return "open";
}

MiniWatchTimer watch_timer() { return watch_timer_slot().get().value_or(MiniWatchTimer()); }

// The task ends with the shell state that holds the mini state.
void look(Shell& app, const std::weak_ptr<Mini>& held, std::uint64_t passes) {
  // This check must come first: app is held by reference and isn't touched once the mini state is
  // gone.
  if (held.expired()) return;
  // A look that isn't wanted still schedules the next but doesn't count, so pass 0, with its full
  // node check, is the first one really run. The next look is set only after the pass ends, so
  // passes of one chain don't overlap.
  if (watch_wanted(app)) mini_watch_pass(app, passes++);
  auto next = [&app, held, passes] { look(app, held, passes); };
  if (MiniWatchTimer timer = watch_timer()) {
    timer(std::move(next));
  } else {
    (void)rt_after(kLookEvery, std::move(next));
  }
}

}  // namespace

// Stored states run from 1 to 6, one above the NodeState values, so 4 becomes value 3. Anything
// else, such as 0 or 255, reads as unknown.
std::string node_state_name(std::uint8_t state) {
  const NodeState named = state >= 1 && state <= 6 ? static_cast<NodeState>(state - 1) : NodeState::unknown;
  return node_state_text(named).get<std::string>();
}

// Compares a listing with what is already tracked. With need 3, a new deposit listed at 0, 1 and 3
// confirmations raises seen, nothing and confirmed; one first listed at 4 raises only confirmed.
std::vector<Alert> track_deposits(DepositTracker& t, const std::vector<WalletTxSummary>& entries, int need,
                                  std::int64_t now) {
  const std::int64_t needed = need <= 1 ? 1 : need;
  std::vector<Alert> out;
  auto raise = [&](NoticeKind kind, const WalletTxSummary& e) {
    out.push_back(Alert{kind, e.amount, e.asset, now, e.is_sale});
  };
  for (const WalletTxSummary& e : entries) {
    if (e.is_receive) {
      // The first listing is only recorded, so older deposits raise nothing. One still short of
      // the need then gets its confirmed alert later.
      if (!t.primed) {
        t.seen.insert(e.key);
        if (e.confirmations >= needed) t.confirmed.insert(e.key);
      } else if (e.confirmations < 0) {
        // Looks at the entry before it is overwritten below: the drop is raised only if the last
        // listing still had 0 or more confirmations, so a deposit that stays dropped is reported
        // once.
        auto old = t.entries.find(e.key);
        if (t.seen.contains(e.key) && !t.confirmed.contains(e.key) && old != t.entries.end() &&
            old->second.confirmations >= 0)
          raise(NoticeKind::deposit_dropped, e);
      } else if (e.confirmations >= needed) {
        if (!t.confirmed.contains(e.key)) {
          t.confirmed.insert(e.key);
          t.seen.insert(e.key);
          raise(NoticeKind::deposit_confirmed, e);
        }
      } else if (!t.seen.contains(e.key)) {
        t.seen.insert(e.key);
        raise(NoticeKind::deposit_seen, e);
      }
    }
    // Sends raise no alert but are kept too, as the snapshot lists them. A key enters the order
    // once, so an update doesn't move it.
    if (!t.entries.contains(e.key)) t.order.push_back(e.key);
    t.entries[e.key] = e;
  }
  // The oldest key leaves all four containers together; otherwise the sets would keep growing
  // after the order is cut.
  while (t.order.size() > kTrackedKeys) {
    const std::string oldest = std::move(t.order.front());
    t.order.pop_front();
    t.entries.erase(oldest);
    t.confirmed.erase(oldest);
    t.seen.erase(oldest);
  }
  t.primed = true;
  return out;
}

// A single failure changes only the counter. From the second in a row the node counts as down and
// the block and peer figures are cleared, so old ones aren't shown as current.
std::optional<Alert> node_failed(NodeWatch& n, std::int64_t now) {
  n.fails = saturating_inc(n.fails);
  if (n.fails < 2) return std::nullopt;
  n.blocks.reset();
  n.peers.reset();
  return enter_state(n, 4, NoticeKind::node_down, now);
}

std::optional<Alert> node_checked(NodeWatch& n, std::uint64_t blocks, std::uint64_t headers, std::int64_t peers,
                                  std::int64_t now) {
  n.fails = 0;
  n.blocks = blocks;
  n.peers = peers;
  n.behind = headers > blocks ? headers - blocks : 0;
  // A new tip restarts the stall clock, and so does a gap of more than 300 seconds between checks,
  // because time not watched proves no stall. Last seen at 1000 and checked again at 1400, an
  // unchanged tip counts from 1400.
  if (n.last_tip != blocks || now - n.last_seen_at > kTipGapSeconds) {
    n.last_tip = blocks;
    n.tip_changed_at = now;
  }
  n.last_seen_at = now;
  // Missing peers are looked at before a stall, and a stall before being behind, so the first that
  // applies decides the state. One check without peers is let pass; the second in a row changes
  // the state.
  if (peers <= 0) {
    n.zero_peer_checks = saturating_inc(n.zero_peer_checks);
    if (n.zero_peer_checks == 1) return std::nullopt;
    return enter_state(n, 5, NoticeKind::node_disconnected, now);
  }
  n.zero_peer_checks = 0;
  if (now - n.tip_changed_at >= kStallSeconds) return enter_state(n, 6, NoticeKind::node_stalled, now);
  // Up to two blocks behind still counts as in step: 100 blocks with 102 headers give state 1,
  // with 103 headers state 2.
  const std::uint8_t next = *n.behind > 2 ? 2 : 1;
  const std::uint8_t before = n.state == 255 ? 0 : n.state;
  if (before == next) return std::nullopt;
  n.state = next;
  // The first arrival at state 1 or 2 only arms the later alerts, even when it comes from state 4;
  // it isn't reported as a recovery.
  if (!n.ever_ok) {
    n.ever_ok = true;
    return std::nullopt;
  }
  // Moves between 1 and 2, or out of state 3, are silent.
  if (before == 4 || before == 5 || before == 6) return node_alert(NoticeKind::node_recovered, now);
  return std::nullopt;
}

// The caller must hold watch_mu. Once the queue is full the earlier alerts are kept and later ones
// are dropped.
void push_alerts(Watch& w, std::vector<Alert> alerts) {
  for (Alert& a : alerts) {
    if (w.pending.size() >= kPendingAlerts) break;
    w.pending.push_back(std::move(a));
  }
}

bool watch_wanted(Shell& app) {
  if (mini_window_visible(app) || app.window(kStandbyWindow)) return true;
  if (current_display_settings(app).mode != "window") return true;
  if (keystore::app_lock_is_locked()) return true;
  auto mini = app.state().get<Mini>();
  if (!mini || !mini->prefs_file.load()) return false;
  return mini_prefs(app).os_notify;
}

void mini_watch_pass(Shell& app, std::uint64_t pass) {
  auto mini = app.state().get<Mini>();
  if (!mini) return;
  const std::int64_t now = now_seconds();
  const int need = mini_prefs(app).need;
  std::optional<std::string> lastblock;
  {
    // Copied out so that the node call below runs without the lock, which snapshots also need.
    std::lock_guard lock(mini->watch_mu);
    lastblock = mini->watch.lastblock;
  }

  std::vector<Alert> alerts;
  const Result<Json> listing = list_since(lastblock, need);
  bool changed = false;
  {
    std::lock_guard lock(mini->watch_mu);
    Watch& w = mini->watch;
    // Busy from the call path: refused unsent while the wallet rescans.
    if (!listing && listing.error_kind() == ErrorKind::Busy) {
      // A rescan is no failure. Clearing the count keeps failures before and after it from adding
      // up to a node that is down.
      w.node.state = 3;
      w.node.fails = 0;
    } else if (!listing) {
      if (auto a = node_failed(w.node, now)) alerts.push_back(*a);
    } else {
      auto entries = wallet_activity_entries(*listing, {"transactions", "asset_transactions"}, kTrackedKeys);
      drop_asset_round_trips(entries);
      // Must be worked out before track_deposits, which sets primed.
      changed = !entries.empty() || !w.deposits.primed;
      alerts = track_deposits(w.deposits, entries, need, now);
      // The node returns a block as deep as the confirmations asked for, so deposits still short
      // of the need are listed again next time. Only a text of 64 characters, the length of a
      // block hash in hex, replaces the remembered block; otherwise the next pass starts from the
      // old one.
      const Json* last = json_member(*listing, "lastblock");
      if (last && last->is_string() && last->get_ref<const std::string&>().size() == 64)
        w.lastblock = last->get<std::string>();
    }
  }

  // Balance and lock are read as soon as the listing shows something, and otherwise on every
  // fourth pass, about once a minute. A failed getbalance keeps the last balance, while a failed
  // unconfirmed one counts as zero.
  if (listing && (changed || pass % 4 == 0)) {
    std::optional<WalletBalance> balance;
    if (auto confirmed = node_rpc("getbalance", Json::array())) {
      auto unconfirmed = node_rpc("getunconfirmedbalance", Json::array());
      balance = WalletBalance{amount_or_zero(*confirmed), unconfirmed ? amount_or_zero(*unconfirmed) : Amount()};
    }
    const std::string word = lock_word();
    std::lock_guard lock(mini->watch_mu);
    if (balance) mini->watch.balance = balance;
    mini->watch.lock = word;
  }

  // Skipped when the listing failed: node_failed has already counted that, and one pass must not
  // count as two failures.
  if (listing && pass % 4 == 0) {
    auto info = node_rpc("getblockchaininfo", Json::array());
    auto peers = info ? node_rpc("getconnectioncount", Json::array()) : Result<Json>(info.error());
    std::lock_guard lock(mini->watch_mu);
    NodeWatch& n = mini->watch.node;
    std::optional<Alert> a;
    if (!info || !peers) {
      a = node_failed(n, now);
    } else {
      const Json* blocks = json_member(*info, "blocks");
      const Json* headers = json_member(*info, "headers");
      const std::int64_t p = peers->is_number_integer() ? peers->get<std::int64_t>() : 0;
      a = node_checked(n, blocks ? whole_or_zero(*blocks) : 0, headers ? whole_or_zero(*headers) : 0, p, now);
    }
    if (a) alerts.push_back(*a);
  }

  const node::AwakeReport awake = node::awake_status();
  const bool awake_lost = !awake.why.empty() && !awake.holding;
  {
    std::lock_guard lock(mini->watch_mu);
    // One alert for each loss: the flag stays set while the hold is missing and clears when it
    // returns, so a later loss is reported again.
    if (awake_lost && !mini->watch.awake_warned) alerts.push_back(node_alert(NoticeKind::awake_lost, now));
    mini->watch.awake_warned = awake_lost;
    push_alerts(mini->watch, std::move(alerts));
  }

  // Runs after the lock is released, as flush_notices and the snapshot take it themselves. The
  // flush goes first, so the snapshot carries the new notice and unseen count.
  flush_notices(app);
  standby_refresh(app);
  send_mini_snapshot(app);
}

void flush_notices(Shell& app) {
  auto mini = app.state().get<Mini>();
  if (!mini) return;
  const MiniSettings prefs = mini_prefs(app);
  const std::int64_t now = now_seconds();
  std::optional<Notice> made;
  {
    std::lock_guard lock(mini->watch_mu);
    Watch& w = mini->watch;
    // A clock set back waits until it reads a minute past the last one.
    if (w.pending.empty() || (w.last_flush && now - *w.last_flush < kNoticeEvery)) return;
    // After a flush at 100, alerts from 130 wait and go out together at 160 or later. A batch that
    // yields no notice starts the wait too.
    w.last_flush = now;
    std::vector<Alert> batch = std::move(w.pending);
    w.pending.clear();
    // Alerts are counted, not notices: three deposits in one batch add 3, a recovery adds nothing.
    for (const Alert& a : batch)
      if (a.kind != NoticeKind::node_recovered && mini->unseen < kUnseenCap) ++mini->unseen;
    made = mini_feed_notice(batch, prefs.mask, prefs.locale);
    w.notice = made;
  }
  // Done even when no notice was made, as the unseen count may have grown.
  refresh_tray_badge(app);
  if (!made) return;
  // Only one channel is used: the system notification is for a hidden mini window. If that is
  // switched off, the notice still waits in the Watch for the next snapshot.
  if (mini_window_visible(app))
    (void)app.emit_to(kMiniWindow, "mini-notice", notice_to_json(*made));
  else if (prefs.os_notify)
    app.notify(Notification{made->title, made->body, prefs.sound});
}

// Only queues the alert; a later flush sends it. When nothing wants the watch it is dropped, as no
// pass would come to flush it.
void push_order_alert(Shell& app) {
  if (read_app_mode().mode != "shop") return;
  auto mini = app.state().get<Mini>();
  if (!mini || !watch_wanted(app)) return;
  Alert a;
  a.kind = NoticeKind::order;
  a.at = now_seconds();
  a.shop = true;
  std::lock_guard lock(mini->watch_mu);
  push_alerts(mini->watch, {a});
}

// Call it once, since each call starts a chain of its own. The first look is spawned, so the
// caller doesn't wait for the node.
void start_mini_watch(Shell& app) {
  auto mini = app.state().get<Mini>();
  if (!mini) return;
  std::weak_ptr<Mini> held = mini;
  auto first = [&app, held] { look(app, held, 0); };
  if (MiniWatchTimer timer = watch_timer()) {
    timer(std::move(first));
  } else {
    rt_spawn(std::move(first));
  }
}

// Set it before start_mini_watch to receive the first look as well. The timer gets each look as a
// task and decides when it runs; an empty one returns to the runtime's own delay.
void set_mini_watch_timer_for_tests(MiniWatchTimer timer) { watch_timer_slot().put(std::move(timer)); }

}  // namespace qs::display
