#pragma once
// The mini window's watcher: one task for the process's life that, every
// 15 s while anything shows its facts, lists the wallet's movements since a
// remembered block, reads the balance and the lock word, checks the node's
// health and keep-awake, and keeps what it learns in the shared mini state.
// It only reads the node.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/amounts.h"
#include "display/feed_entries.h"
#include "records/wallet_tx_entry.h"

namespace qs {
class Shell;
}

namespace qs::display {

inline constexpr std::size_t kTrackedKeys = 4096;
inline constexpr std::size_t kPendingAlerts = 200;
inline constexpr std::int64_t kStallSeconds = 900;

// State codes: 255 not yet known, 1 ok, 2 syncing, 3 rescanning, 4 down,
// 5 disconnected, 6 stalled.
struct NodeWatch {
  std::optional<std::uint64_t> last_tip;
  std::optional<std::uint64_t> blocks;
  std::optional<std::int64_t> peers;
  std::optional<std::uint64_t> behind;
  std::int64_t tip_changed_at = 0;
  std::int64_t last_seen_at = 0;
  bool ever_ok = false;
  std::uint8_t state = 255;
  std::uint8_t fails = 0;
  std::uint8_t zero_peer_checks = 0;
};
std::string node_state_name(std::uint8_t state);

// The wallet movements already seen, so that a payment is told once when
// seen and once when confirmed.
struct DepositTracker {
  std::deque<std::string> order;
  std::map<std::string, WalletTxSummary> entries;
  std::set<std::string> confirmed;
  std::set<std::string> seen;
  bool primed = false;
};

struct WalletBalance {
  Amount confirmed;
  Amount unconfirmed;
};

struct Watch {
  NodeWatch node;
  std::optional<std::int64_t> last_flush;
  std::vector<Alert> pending;
  std::optional<WalletBalance> balance;
  DepositTracker deposits;
  std::string lock;
  std::optional<std::string> lastblock;
  std::optional<Notice> notice;
  bool awake_warned = false;
};

// The alerts of one listing, in entry order; primes the tracker.
std::vector<Alert> track_deposits(DepositTracker& t, const std::vector<WalletTxSummary>& entries, int need,
                                  std::int64_t now);
// A failed listing or health check.
std::optional<Alert> node_failed(NodeWatch& n, std::int64_t now);
// A successful health check.
std::optional<Alert> node_checked(NodeWatch& n, std::uint64_t blocks, std::uint64_t headers, std::int64_t peers,
                                  std::int64_t now);
// Appends while fewer than kPendingAlerts wait; drops the rest.
void push_alerts(Watch& w, std::vector<Alert> alerts);

// Whether a pass runs now.
bool watch_wanted(Shell& app);
// After each pass: the alerts waiting become one notice, at most once a
// minute, for the mini window while it shows, else a desktop notification
// when the owner wants them; the unseen count and the tray badge follow.
void flush_notices(Shell& app);
// An order the shop took, while the program runs as a shop and something
// shows the watcher's facts; it waits for the next notice.
void push_order_alert(Shell& app);
// One pass; `pass` counts the passes run before it.
void mini_watch_pass(Shell& app, std::uint64_t pass);
// Starts the task once per shell state: a look now and one every 15 s.
void start_mini_watch(Shell& app);
// Where the next look is scheduled; the default waits on the runtime.
using MiniWatchTimer = std::function<void(std::function<void()> look)>;
void set_mini_watch_timer_for_tests(MiniWatchTimer timer);

}  // namespace qs::display
