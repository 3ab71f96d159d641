#include "pairing/action_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "node_rpc/node_rpc.h"
#include "pairing/desk_access.h"
#include "pairing/desk_host.h"
#include "pairing/desk_requests.h"
#include "pairing/desk_views.h"
#include "pairing/pending_pairing.h"
#include "pairing/relay_transport.h"
#include "pairing/request_filters.h"
#include "runtime/runtime.h"
#include "sending/wallet_sends.h"
#include "shop_server/lan_addresses.h"
#include "shop_server/server_start.h"
#include "shop_server/tunnel_status.h"
#include "wallet/wallet_lock.h"

namespace qs::pairing {

namespace {

constexpr int64_t kDefaultTzOffsetMin = 540;

// ravend's RPC_IN_WARMUP: it answers every call so while it loads.
constexpr std::int64_t kNodeCodeWarmingUp = -28;

// How long the exit step waits for the channel's work under way; one held
// up past it by a slow wallet or node call is left to the end of the process.
constexpr int64_t kChannelStopWaitMs = 3000;

// The channel's run state: stopped by the exit step; `busy` counts the tick
// and the phones' messages under way.
struct ChannelRun {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  int busy = 0;
};
ChannelRun& channel_run() {
  static NeverDestroyed<ChannelRun> run;  // never destroyed: a late message may still ask
  return *run;
}

bool channel_stopped() {
  std::lock_guard lock(channel_run().mu);
  return channel_run().stopped;
}

// One piece of the channel's work, counted while it runs; none once the exit
// step stopped the channel.
class ChannelWork {
 public:
  ChannelWork() {
    std::lock_guard lock(channel_run().mu);
    held_ = !channel_run().stopped;
    if (held_) ++channel_run().busy;
  }
  ~ChannelWork() {
    if (!held_) return;
    {
      std::lock_guard lock(channel_run().mu);
      --channel_run().busy;
    }
    channel_run().cv.notify_all();
  }
  ChannelWork(const ChannelWork&) = delete;
  ChannelWork& operator=(const ChannelWork&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

// A failed check counts as locked, but for the node's warm-up: the wallet
// is not locked then, the node is starting.
enum class WalletCheck { open, locked, node_starting };
WalletCheck check_wallet(const DeskOps& ops) {
  if (!ops.wallet_locked) return WalletCheck::locked;
  auto locked = ops.wallet_locked();
  if (!locked && locked.error().code == kNodeStartingNote) return WalletCheck::node_starting;
  return !locked || *locked ? WalletCheck::locked : WalletCheck::open;
}
bool wallet_is_locked(const DeskOps& ops) { return check_wallet(ops) != WalletCheck::open; }

// A request parked while the node was starting: looked at again at every
// tick, not only every sixth.
bool waits_for_node(const DeskPairingState& s) {
  return std::any_of(s.requests.begin(), s.requests.end(),
                     [](const PhoneRequest& r) { return r.status == "waiting_unlock" && r.note == kNodeStartingNote; });
}

void answer_view(const ViewAction& view, const DeskOps& ops, DeskActions& next) {
  std::optional<Json> answer;
  if (view.t == "view.wallet") {
    if (ops.wallet_view)
      if (auto w = ops.wallet_view(); w && w->is_object()) {
        answer = std::move(*w);
        (*answer)["locked"] = wallet_is_locked(ops);
      }
  } else if (view.t == "view.certs") {
    if (ops.certificates)
      if (auto certs = ops.certificates(); certs) answer = Json{{"certs", std::move(*certs)}};
  } else if (ops.sales_summary) {
    int64_t tz = kDefaultTzOffsetMin;
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { tz = s.settings.tz_offset_min.value_or(tz); });
    answer = ops.sales_summary(ops.clock(), tz);
  }
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    answer_phone_view(s, answer, view.id, view.t, view.sign, ops.clock(), next);
  });
}

void auto_send(const std::string& id, const DeskOps& ops, DeskActions& next) {
  // The program is quitting: the node is about to stop, nothing more is
  // sent; the request keeps waiting as it is.
  if (channel_stopped()) return;
  std::optional<SendClaim> claim;
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { claim = claim_request_for_send(s, id); });
  if (!claim) return;
  if (const WalletCheck wallet = check_wallet(ops); wallet != WalletCheck::open) {
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
      if (wallet == WalletCheck::node_starting)
        hold_request_node_starting(s, id, claim->sign, ops.clock(), next);
      else
        hold_request_wallet_locked(s, id, claim->sign, ops.clock(), next);
    });
    return;
  }
  bool go = false;
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) { go = mark_request_sending(s, id); });
  if (!go) return;
  const Result<std::string> sent = ops.send ? ops.send(claim->to, claim->amount) : Result<std::string>(fail("no send"));
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    record_send_outcome(s, sent, id, claim->sign, ops.clock(), next);
  });
}

}  // namespace

void run_desk_actions(DeskActions actions, const DeskOps& ops) {
  while (!actions.empty()) {
    DeskActions next;
    for (const auto& action : actions) {
      if (const auto* send = std::get_if<SendAction>(&action)) {
        if (ops.publish) ops.publish(send->event);
      } else if (const auto* view = std::get_if<ViewAction>(&action)) {
        answer_view(*view, ops, next);
      } else if (const auto* autosend = std::get_if<AutoSendAction>(&action)) {
        auto_send(autosend->request_id, ops, next);
      }
    }
    actions = std::move(next);
  }
}

void handle_incoming_channel_event(const Json& event, const DeskOps& ops) {
  const ChannelWork work;
  if (!work) return;
  DeskActions actions;
  (void)with_desk_state(DeskOpen::IfOpen,
                        [&](DeskPairingState& s) { actions = handle_phone_channel_event(s, event, ops.clock()); });
  run_desk_actions(std::move(actions), ops);
}

void spawn_incoming_channel_event(Json event) {
  rt_spawn_blocking([event = std::move(event)] { handle_incoming_channel_event(event, program_desk_ops()); });
}

void pairing_tick(uint64_t tick, const DeskOps& ops) {
  DeskActions actions;
  bool waiting_unlock = false;
  bool waiting_node = false;
  (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
    actions = expire_stale_phone_requests(s, ops.clock());
    waiting_unlock = !unlock_waiting_requests(s.requests).empty();
    waiting_node = waits_for_node(s);
  });
  const auto add = [&](DeskActions more) {
    for (auto& a : more) actions.push_back(std::move(a));
  };
  if ((tick % 6 == 0 || waiting_node) && waiting_unlock && ops.wallet_locked) {
    // Once the node answers, a request parked for it is looked at again
    // even when the wallet is locked: its phone learns the reason changed.
    const WalletCheck wallet = check_wallet(ops);
    if (wallet == WalletCheck::open || (waiting_node && wallet == WalletCheck::locked))
      (void)with_desk_state(DeskOpen::IfOpen,
                            [&](DeskPairingState& s) { add(recheck_waiting_unlock_requests(s, ops.clock())); });
  }
  if (tick % 2 == 0) {
    std::vector<std::string> extra;
    bool paired = false;
    (void)with_desk_state(DeskOpen::IfOpen, [&](DeskPairingState& s) {
      extra = s.settings.extra_relays;
      paired = !s.peers.empty();
    });
    if (paired && ops.routes) {
      const PhoneRoutes routes = ops.routes(extra);
      (void)with_desk_state(DeskOpen::IfOpen,
                            [&](DeskPairingState& s) { add(announce_routes(s, routes.lan, routes.relays, ops.clock())); });
    }
    refresh_channel_subscriptions();
  }
  run_desk_actions(std::move(actions), ops);
}

namespace {

constexpr std::chrono::milliseconds kTickInterval{5000};

void schedule_tick(uint64_t tick, std::chrono::milliseconds delay) {
  pairing_time()->after(delay, [tick] {
    if (channel_stopped()) return;
    // The tick waits on the wallet and the node: off the worker pool.
    rt_spawn_blocking([tick] {
      {
        const ChannelWork work;
        if (!work) return;
        pairing_tick(tick, program_desk_ops());
      }
      if (!channel_stopped()) schedule_tick(tick + 1, kTickInterval);
    });
  });
}

}  // namespace

void stop_pairing_actions() {
  ChannelRun& run = channel_run();
  const std::shared_ptr<PairingTime> time = pairing_time();
  std::unique_lock lock(run.mu);
  run.stopped = true;
  const int64_t deadline = time->steady_ms() + kChannelStopWaitMs;
  while (run.busy > 0)
    if (time->wait_until(run.cv, lock, deadline)) break;
}

void reopen_pairing_actions_for_tests() {
  std::lock_guard lock(channel_run().mu);
  channel_run().stopped = false;
}

void ensure_pairing_started() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  (void)with_desk_state(DeskOpen::IfSetUp, [](DeskPairingState&) {});
  schedule_tick(1, std::chrono::milliseconds(0));
}

PhoneRoutes phone_routes(const std::vector<std::string>& extra_relays) {
  const std::optional<std::string> lan = shop_server::server_running() ? shop_server::local_lan_address() : std::nullopt;
  return phone_routes_from(lan, shop_server::tunnel_url(), extra_relays);
}

const DeskOps& program_desk_ops() {
  static const DeskOps ops{
      .wallet_view = phone_wallet_view,
      .certificates = desk_certificates,
      .sales_summary = desk_sales_summary,
      .wallet_locked = []() -> Result<bool> {
        NodeAnswer info = node_rpc_request("getwalletinfo", Json::array());
        if (!info.ok()) {
          const bool starting = info.code == kNodeCodeWarmingUp;
          Error failed = std::move(info).take().take_error();
          if (starting) failed.code = kNodeStartingNote;
          return failed;
        }
        const wallet::EncryptionState state = wallet::encryption_state_of(*info.result);
        return state.encrypted && !state.unlocked;
      },
      .send = [](const std::string& to, Amount amount) -> Result<std::string> {
        auto done = std::make_shared<std::promise<Result<std::string>>>();
        auto outcome = done->get_future();
        sending::phone_send(to, amount, [done](Result<std::string> r) { done->set_value(std::move(r)); });
        return outcome.get();
      },
      .publish = queue_event_on_local_relay,
      .clock = pairing_now_ms,
      .routes = phone_routes,
  };
  return ops;
}

}  // namespace qs::pairing
