#pragma once
// Carries out what the desk host decided, once the desk state's lock is
// released: sealed events published, views gathered and answered,
// automatic sends run. The slow work sits behind DeskOps so that tests put
// doubles there.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "pairing/desk_pairing.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

struct DeskOps {
  // An empty view operation leaves that view unavailable.
  std::function<Result<Json>()> wallet_view;
  std::function<Result<Json>()> certificates;  // the phone's certificate list
  std::function<Json(int64_t now_ms, int64_t tz_offset_min)> sales_summary;
  // True when the wallet is locked; a failure counts as locked, but one of
  // code kNodeStartingNote: the node is still starting.
  std::function<Result<bool>()> wallet_locked;
  // The phone's send: a transaction id or a failure text.
  std::function<Result<std::string>(const std::string& to, Amount amount)> send;
  // Publishes one sealed event.
  std::function<void(const ChannelEvent&)> publish;
  // Unix milliseconds, 0 before the epoch.
  std::function<int64_t()> clock;
  // The routes to tell the phones for the extra relays; blocking.
  std::function<PhoneRoutes(const std::vector<std::string>& extra_relays)> routes;
};

// Runs the actions and those their handling adds, batch after batch; waits
// for the wallet and the send between lock-holding steps.
void run_desk_actions(DeskActions actions, const DeskOps& ops);

// One incoming channel event: the desk host under the lock, then its
// actions. Nothing when the desk state is not open.
void handle_incoming_channel_event(const Json& event, const DeskOps& ops);

// Runs the desk host and its actions for one event off the caller's
// thread, with the program's operations.
void spawn_incoming_channel_event(Json event);

// One pairing tick (every 5 seconds, the first at once): the sweep; every
// sixth tick, when a request waits for the wallet and the wallet is no
// longer locked, the re-check (every tick while one waits for the node to
// start); every second tick, while a phone is paired,
// the routes announced when they changed, and the relay tasks refreshed;
// then the actions.
void pairing_tick(uint64_t tick, const DeskOps& ops);

// Opens the pairing state when this computer paired before and starts the
// tick, once per process.
void ensure_pairing_started();

// The exit step, before the node stops: no tick starts or is scheduled
// after it, no phone's message is taken and no automatic send starts; the
// tick and the messages under way are waited for a few seconds.
void stop_pairing_actions();
// Takes messages and ticks again after stop_pairing_actions.
void reopen_pairing_actions_for_tests();

// The LAN relay address while the shop server runs, the tunnel's relay and
// the extra relays.
PhoneRoutes phone_routes(const std::vector<std::string>& extra_relays);

// The program's operations: the node wallet's lock state, the phone send,
// the local relay.
const DeskOps& program_desk_ops();

}  // namespace qs::pairing
