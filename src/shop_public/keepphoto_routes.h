#pragma once
// POST /api/keepphoto: the owner's phone asks this computer to keep a copy
// of a photo from a public HTTPS address in its IPFS node.
#include "base/json.h"
#include "net/server_request.h"
#include "shop_server/server_state.h"

namespace qs::shop_public {

inline constexpr std::string_view kPhotoBusyText = "다른 사진 보관이 끝난 뒤 다시 시도해 주세요.";

// Owner only, from inside the shop; two photos at a time (a third is
// answered 429 at once); the body's `url` text is the address.
ServerResponse keep_photo_route(const shop_server::ServerState& state, ServerRequest& request, Json body);

void register_keepphoto_routes();

}  // namespace qs::shop_public
