#pragma once
// The shop server's Nostr routes: GET /api/relay (the local relay over a
// WebSocket upgrade), POST /api/nostr/publish (an event the shop's own page
// or the owner's sealed phone signed, sent to every relay, under a rate
// limit per author) and POST /api/nostr/query (events by author or mention,
// read from every relay; open to everyone).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::nostr {

// The accepted publishes of the last minute: (Unix seconds, author).
struct RelayRateLog {
  std::deque<std::pair<int64_t, std::string>> entries;
};
// Forgets entries 60 s old or older (a later stamp counts as 0 s old), then
// refuses at 20 entries, or at 4 of the same author; otherwise records
// (now, author). The refusal text, or nothing. The caller holds the log's
// lock for the whole call.
std::optional<std::string> relay_rate_check(RelayRateLog& log, int64_t now, const std::string& author);
// Empties the publish route's log (tests).
void reset_relay_rate_log_for_tests();

ServerResponse relay_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse nostr_publish_route(const shop_server::ServerState& state, ServerRequest& request);
ServerResponse nostr_query_route(const shop_server::ServerState& state, ServerRequest& request);

void register_nostr_routes();

}  // namespace qs::nostr
