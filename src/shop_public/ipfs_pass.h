#pragma once
// GET /ipfs/{*path}: files of the local IPFS node served from the shop
// server's own origin. Anyone may have published them and this origin also
// holds the customers' wallets, so every answer is sandboxed and never
// sniffed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

// How long the gateway may keep a pass waiting for its next byte.
inline constexpr std::chrono::milliseconds kIpfsPassTimeLimit{20000};
// A longer file is broken off.
inline constexpr size_t kIpfsPassMaxBytes = 256u * 1024 * 1024;
// What one pass holds of the gateway's answer: up to this much is gathered
// before the answer starts (a small file that breaks off is still answered
// 502); past it every piece goes on to the client before the next is read,
// so the gateway is read no faster than the client takes.
inline constexpr size_t kIpfsPassBufferBytes = 64 * 1024;
// What all passes hold together; a pass that finds no room starts its
// answer at once and holds nothing.
inline constexpr size_t kIpfsPassHeldMax = 8u * 1024 * 1024;

// Bytes the passes hold right now.
size_t ipfs_pass_held_bytes_for_tests();

// The query handed on to the gateway: only when every part's name is one of
// the gateway's own parameters, each value percent-encoded again; else none.
std::optional<std::string> ipfs_pass_query(std::string_view raw_query);

// The whole route; `path` is the decoded rest after "/ipfs/". The gateway
// is asked when the answer is written (a streamed answer).
ServerResponse ipfs_passthrough(std::string_view path, std::string_view raw_query,
                                std::chrono::milliseconds limit = kIpfsPassTimeLimit);

ServerResponse ipfs_pass_route(const shop_server::ServerState& state, ServerRequest& request);

}  // namespace qs::shop_public
