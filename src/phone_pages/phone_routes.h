#pragma once
// The shop server's GET routes of the phone pages, scripts and pictures.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/server_request.h"

namespace qs::phone_pages {

// The persona picture key a path segment names: leading "dorod-" and
// trailing ".webp", then ".png", each removed as often as repeated; nothing
// when the rest is not one of the seven keys.
std::optional<std::string_view> face_key(std::string_view segment);

// The wallet may be shown: a browser on this computer asking for a page of
// this server. An "origin" header, when sent, must name this server, and a
// "sec-fetch-site" header must say the request stays on this origin or was
// started by the user (a typed address).
bool wallet_request_local(const ServerRequest& request);

// The page's policy as a header too, since a meta element's
// frame-ancestors does nothing: its meta element's policy (none when it has
// none), with frame-ancestors 'none' where that lacks it, and X-Frame-Options
// DENY for browsers that read no policy header.
void add_page_policy(ServerResponse& page);

// The 403 page naming the web wallet at that address.
std::string wallet_refusal_page(std::string_view web_wallet_url);

// The shop directory's page with the relays in its policy's connect-src,
// and its script with them in its relay list.
std::string shops_page_text(std::string_view page, const std::vector<std::string>& relays);
std::string shops_bundle_text(std::string_view bundle, const std::vector<std::string>& relays);

// Registers every built entry that has a route, the persona pictures under
// GET "/{name}", GET "/wallet" and "/legacy-wallet", and the shop directory
// (GET "/shops" and "/shops.bundle.js").
void register_phone_routes();

}  // namespace qs::phone_pages
