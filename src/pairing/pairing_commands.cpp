/*
 * Exposes phone pairing as commands and ties it into the program's start and exit. A command
 * checks its input, changes the desk's state through the desk functions, and then queues the
 * resulting events on the local relay and refreshes the channel subscriptions where the set of
 * rooms may have changed. In the other direction, hooks on the local relay filter incoming channel
 * events and pass them to the desk. Events go out only after the state change has succeeded, so a
 * phone is not told of something that failed.
 */
#include "pairing/pairing_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "nostr/relay_store.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/desk_pairing.h"
#include "pairing/relay_transport.h"
#include "pairing/role_catalogue.h"
#include "pairing/sealed_events.h"
#include "receiving/qr_svg.h"
#include "recovery/node_identity.h"
#include "runtime/runtime.h"
#include "shop_server/server_start.h"

namespace qs::pairing {

namespace {

// Queues the events in the order the desk function listed them.
void send_all(const Outgoing& events) {
  for (const auto& e : events) queue_event_on_local_relay(e);
}

// The routes worked out on the blocking pool (a socket and the tunnel's
// state); a worker that stops answers the registry's stopped text.
PhoneRoutes routes_for(const std::optional<std::vector<std::string>>& extra) {
  // The lambda borrows extra, which works because the call hands back the worker's result and so
  // outlasts the use. No configured relays count as an empty list.
  return rt_run_blocking([&] { return phone_routes(extra.value_or(std::vector<std::string>{})); });
}

Result<QrShown> pairing_show_qr() {
  auto extra = read_extra_relays(true);
  if (!extra) return std::move(extra).take_error();
  const PhoneRoutes routes = routes_for(*extra);
  // The offer is started before the pairing channel and the subscriptions, so that the refresh can
  // already take its room into account. The routes come first because the offer text carries them.
  auto offer = start_pairing_offer(routes, recovery::shop_name_short(), pairing_now_ms());
  if (!offer) return std::move(offer).take_error();
  ensure_pairing_started();
  refresh_channel_subscriptions();
  auto svg = receiving::qr_svg_text(offer->text);
  if (!svg) return std::move(svg).take_error();
  return QrShown{std::move(*svg), offer->expires_secs, offer->fingerprint, offer->desk_name, routes.lan,
                 !routes.relays.empty()};
}

Result<ApprovedName> pairing_approve(bool view, bool request, const std::string& money, uint64_t daily_limit) {
  // The two accepted words are checked here, before any route is worked out or state touched.
  if (money != "phone" && money != "desktop") return fail("돈이 나가는 일의 방식을 다시 골라 주세요.");
  // The limit is inclusive: 1000 passes and 1001 is refused.
  if (daily_limit > 1000) return fail("하루 한도가 너무 커요.");
  auto extra = read_extra_relays(false);
  if (!extra) return std::move(extra).take_error();
  const PhoneRoutes routes = routes_for(*extra);
  const Json perms{{"view", view}, {"request", request}, {"money", money}, {"daily_limit_rvn", daily_limit}};
  // The order matters: the approval creates the peer, the refresh lets the desk listen for it, and
  // only then is the acceptance queued. Queued earlier, it could bring an answer from the phone
  // before the desk listens.
  auto approved = desk_approve_pairing(perms, routes, recovery::shop_name_short(), pairing_now_ms());
  if (!approved) return std::move(approved).take_error();
  refresh_channel_subscriptions();
  queue_event_on_local_relay(approved->accept);
  return ApprovedName{approved->name};
}

Status pairing_request_done(const std::string& id, const std::optional<std::string>& txid) {
  // A given id must be exactly 64 lower-case hex digits; upper case is refused. With no id the
  // request can still be marked done.
  if (txid && (txid->size() != 64 || txid->find_first_not_of("0123456789abcdef") != std::string::npos))
    return fail("거래 번호 모양이 아니에요.");
  Outgoing out;
  // The desk function fills out with what the phone should hear; on failure the function returns
  // here and nothing is queued.
  if (auto done = mark_request_done(id, txid, pairing_now_ms(), out); !done) return done;
  send_all(out);
  return {};
}

Status pairing_request_decline(const std::string& id) {
  Outgoing out;
  // As with a finished request, the events are queued only once the decline has gone through.
  if (auto declined = decline_phone_request(id, pairing_now_ms(), out); !declined) return declined;
  send_all(out);
  return {};
}

// Binds each command name to its argument names and handler. The names and the order of the
// arguments form the interface to the caller, so a lambda's parameters must follow its args list.
void register_pairing_commands(Registry& r) {
  using namespace cmd;
  r.add<PairingState>("pairing_state", at_once, args(opt_i64("tzOffsetMin")), [](std::optional<int64_t> tz) {
    return pairing_state_view(tz, recovery::shop_name_short(), shop_server::server_running(), pairing_now_ms());
  });
  r.add<PairingWaiting>("pairing_waiting", at_once, [] { return pairing_waiting_list(pairing_now_ms()); });
  r.add<void>("pairing_reject", at_once, []() -> Status {
    auto out = reject_pending_pairing(pairing_now_ms());
    if (!out) return std::move(out).take_error();
    send_all(*out);
    return {};
  });
  r.add<void>("pairing_unpair", at_once, args(text("sign")), [](std::string sign) -> Status {
    // The events for the phone are queued before the refresh, which then works from a state
    // without that phone.
    auto out = unpair_phone(sign, pairing_now_ms());
    if (!out) return std::move(out).take_error();
    send_all(*out);
    refresh_channel_subscriptions();
    return {};
  });
  r.add<OpenedRequest>("pairing_request_open", at_once, args(text("id")),
                       [](std::string id) { return open_phone_request(id); });
  r.add<void>("pairing_set_public_backup", at_once, args(boolean("on")), [](bool on) -> Status {
    // A failed save leaves the relays as they were.
    if (auto set = set_public_backup(on); !set) return set;
    refresh_channel_subscriptions();
    return {};
  });
  r.add<void>("pairing_cancel_qr", at_once, [] { return cancel_pairing_offer(); });

  // Showing a QR and approving wait for the routes from the blocking pool, so they are registered
  // as task and not at_once.
  r.add<QrShown>("pairing_show_qr", task, [] { return pairing_show_qr(); });
  r.add<ApprovedName>("pairing_approve", task,
                      args(boolean("view"), boolean("request"), text("money"), u64("dailyLimitRvn")),
                      [](bool view, bool request, std::string money, uint64_t limit) {
                        return pairing_approve(view, request, money, limit);
                      });
  r.add<void>("pairing_request_decline", task, args(text("id")),
              [](std::string id) { return pairing_request_decline(id); });
  r.add<void>("pairing_request_done", task, args(text("id"), opt_text("txid")),
              [](std::string id, std::optional<std::string> txid) { return pairing_request_done(id, txid); });

  r.add<std::vector<RoleEntry>>("role_catalogue", at_once, [] { return build_role_catalogue(); });
  r.add<std::variant<NoRole, RoleEntry>>("role_limits", at_once, args(text("role")),
                                         [](std::string role) { return find_role_limits(role); });
}

// The local relay takes channel events for the desk's rooms and hands each
// to the desk host, off the relay's own task.
void install_channel_hooks() {
  // The hook checks shape by parsing the event and drops the parsed result; the handler gets the
  // raw JSON and leaves the second argument unused.
  nostr::set_phone_channel_hooks({
      .room_allowed = relay_room_accepted,
      .channel_event_ok = [](const Json& event) { return parse_channel_event(event).ok(); },
      .handle_channel_event = [](const Json& event, int64_t) { spawn_incoming_channel_event(event); },
  });
}

void serve_paired_phones() {
  // Only a flag leaves the callback, so the start and the refresh run after with_desk_state has
  // returned. If the state does not open, the flag stays false and nothing starts.
  bool paired = false;
  (void)with_desk_state(DeskOpen::IfSetUp, [&](DeskPairingState& s) { paired = !s.peers.empty(); });
  if (!paired) return;
  ensure_pairing_started();
  refresh_channel_subscriptions();
}

}  // namespace

// The hooks and the start slot are set in the install step, while phones paired earlier are served
// by the separate setup task.
Subsystem pairing_subsystem() {
  return {.name = "pairing",
          .register_commands = register_pairing_commands,
          .install =
              [] {
                install_channel_hooks();
                // Showing a QR, or the shop server's start, starts the channel too.
                shop_server::server_start_slots().start_pairing_channel = ensure_pairing_started;
              },
          // A computer that paired before serves its phones from the start,
          // in the wallet mode too, where no shop server starts by itself.
          .setup_task = serve_paired_phones,
          .exit = stop_pairing_actions};
}

}  // namespace qs::pairing
