#pragma once
// The local relay's side of one WebSocket connection (NIP-01 frames REQ,
// EVENT and CLOSE in; EVENT, EOSE, OK and NOTICE out), answered from and
// admitted into the stores, with every newly stored event sent live to the
// connection's matching subscriptions. No authentication and no time limit
// of its own; at most 64 connections at once.
#include <chrono>
#include <cstddef>
#include <functional>

namespace qs {
class WebSocket;
}

namespace qs::nostr {

inline constexpr size_t kMaxRelayConnections = 64;
// A text message above this gets a NOTICE; the socket's own limit (1 MiB)
// ends the connection.
inline constexpr size_t kRelayTextLimit = 262'144;
inline constexpr size_t kRelaySocketLimit = 1024 * 1024;

// Serves the connection until it ends.
void local_relay_server(WebSocket& ws);

// Open relay connections now.
size_t relay_connection_count();

// The monotonic clock of the per-connection channel budget (tests step it).
using RelayMonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void set_relay_monotonic_clock_for_tests(RelayMonotonicClock clock);  // empty restores

}  // namespace qs::nostr
