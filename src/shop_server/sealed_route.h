#pragma once
// POST /api/scan/sealed: the one door of the owner's, staff and scanner
// phones. It opens the envelope, admits it (path, clock, nonce), runs the
// inner request in this process through a freshly built router as if the
// phone had called the route with that role's token, and seals the answer.
#include <cstddef>
#include <string_view>

#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

inline constexpr size_t kSealedEnvelopeMax = 200'000;
inline constexpr size_t kSealedAnswerMax = 1'000'000;
// A longer answer goes back as this error with status 500, never as an
// answer without its body.
inline constexpr std::string_view kSealedAnswerTooLargeText = "답이 너무 커서 보내지 못했습니다.";

ServerResponse sealed_request_route(const ServerState& state, ServerRequest& request);

// Registers the route with the server's route table.
void register_sealed_route();

}  // namespace qs::shop_server
