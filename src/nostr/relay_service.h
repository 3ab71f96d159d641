#pragma once
// The local relay's side of one WebSocket connection (NIP-01 frames REQ,
// EVENT and CLOSE in; EVENT, EOSE, OK, CLOSED and NOTICE out), answered from
// and admitted into the stores, with every newly stored event sent live to
// the connection's matching subscriptions. No authentication and no time
// limit of its own; at most 64 connections at once, 8 of them per client
// (`client_key`: an IPv6 client by its /64), and beside them 32 of the
// program's own (its publishing and reads; the route tells them).
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace qs {
class WebSocket;
}

namespace qs::nostr {

inline constexpr size_t kMaxRelayConnections = 64;
inline constexpr size_t kOwnRelayConnections = 32;
// A text message above this gets a NOTICE; the socket's own limit (1 MiB)
// ends the connection.
inline constexpr size_t kRelayTextLimit = 262'144;
inline constexpr size_t kRelaySocketLimit = 1024 * 1024;

// Who is on the other end: the client's address (a forwarded client's own
// through the tunnel, `client_key`), whether it came through the tunnel,
// and whether it is the program's own connection, which takes one of the
// own places and marks its posts as this computer's.
struct RelayClient {
  std::string address;
  bool own = false;
  bool forwarded = false;
};

// Serves the connection until it ends.
void local_relay_server(WebSocket& ws, const RelayClient& client = {});

// Open relay connections now.
size_t relay_connection_count_for_tests();

// The shares of one client and the EVENT budgets (per client address, a
// tunnel client's per block, and per author, over a sliding window;
// phone-channel messages have their own per connection). A place with no
// subscription open that has heard nothing for `idle_after` is idle: with
// every place taken and no client holding two, a newcomer takes the one
// idle longest, and is turned away when none is idle.
struct RelayShares {
  size_t places_per_client = 8;
  std::chrono::milliseconds idle_after{10'000};
  size_t events_per_client = 200;
  size_t events_per_author = 200;
  std::chrono::seconds window{600};
};
RelayShares relay_shares();
// Tests and benchmarks widen or narrow them; `{}` restores. Also forgets
// what the budgets have counted.
void set_relay_shares_for_tests(RelayShares shares);

// The monotonic clock of the budgets (tests step it).
using RelayMonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void set_relay_monotonic_clock_for_tests(RelayMonotonicClock clock);  // empty restores

}  // namespace qs::nostr
