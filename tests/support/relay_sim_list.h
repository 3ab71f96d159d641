#pragma once
// The relay list pointed at the relay double: the local relay is the
// double's "api/relay" (the shop server's port set to the double's ws
// port), the public relays its "b", "c" and "d"; deadlines short enough
// for tables of cases. restore_relay_list() puts every setting back.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "home/public_relays.h"
#include "nostr/relay_socket.h"
#include "shop_server/server_start.h"
#include "support/relay_sim.h"

namespace qs::test {

inline uint16_t relay_sim_ws_port(const RelaySim& sim) {
  const std::string url = sim.ws("x");
  return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// The double's relay names in relay-list order.
inline std::vector<std::string> relay_sim_names() { return {"api/relay", "b", "c", "d"}; }

inline void point_relay_list_at(const RelaySim& sim) {
  shop_server::set_server_start_options_for_tests({.address = "127.0.0.1", .port = relay_sim_ws_port(sim)});
  set_public_relays({sim.ws("b"), sim.ws("c"), sim.ws("d")});
  nostr::RelayClientSettings s;
  s.publish_open = s.query_open = s.inbox_open = std::chrono::milliseconds(2500);
  s.publish_answer = s.query_read = std::chrono::milliseconds(2000);
  s.inbox_read = std::chrono::milliseconds(3000);
  s.ca_file = sim.ca_file();
  nostr::set_relay_client_settings_for_tests(s);
}

inline void restore_relay_list() {
  nostr::set_relay_client_settings_for_tests({});
  set_public_relays({});
  shop_server::set_server_start_options_for_tests({});
}

}  // namespace qs::test
