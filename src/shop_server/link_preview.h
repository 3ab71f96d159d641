#pragma once
// Link previews: the Open Graph and Twitter card tags that chat apps and
// social sites read from a page's head (their robots run no scripts), built
// for the shop's home page and for a buy page and spliced into the page
// between "<!--og-->" and "<!--/og-->", with the page title.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "net/server_request.h"

namespace qs::shop_server {

// An attribute-safe value: tab, line feed and carriage return become a
// space, other control characters are dropped, & " ' < > are escaped.
std::string og_text_escape(std::string_view text);
// Trimmed; beyond `limit` characters the first `limit` and "…".
std::string og_clip(std::string_view text, std::size_t limit);
// 46 bytes, "Qm", the Base58 alphabet.
bool is_cid_v0(std::string_view text);

// The tag block: og:type, og:title (60 characters), og:description and
// description (110), og:url and og:image when given, twitter:card. One tag
// a line; four spaces end the block so the page keeps its indentation.
std::string link_preview_tags(std::string_view title, std::string_view description,
                              const std::optional<std::string>& page_address,
                              const std::optional<std::string>& image_address);

// The page with the block between its markers and its title replaced, each
// only where the page has the pair in order.
std::string og_splice(std::string_view page, std::string_view title, std::string_view block);

// The buy page for an offer ({asset, qty, shop, image}); without an offer
// or an asset the page as it is.
std::string buy_page_preview(std::string_view page, const Json* offer, const std::optional<std::string>& public_base,
                             std::string_view page_path);
// The home page for the shop profile ({name, description, icon}); without
// a name the page as it is.
std::string home_page_preview(std::string_view page, const Json& profile,
                              const std::optional<std::string>& public_base, std::string_view page_path);

// The address the shop's pages are reached at from outside: a saved base
// that holds no path, else the request's host with a scheme (http for a
// local host unless the forwarded scheme says otherwise).
std::optional<std::string> public_base_rule(const std::optional<std::string>& saved_base,
                                            const std::optional<std::string>& host,
                                            const std::optional<std::string>& forwarded_proto);

// The rule for a page request: the tunnel's public address while it runs
// (the shop's public base), else the request's Host (only when every byte
// is visible ASCII or a tab) and X-Forwarded-Proto.
std::optional<std::string> public_base_url(const HttpHeaders& headers);

}  // namespace qs::shop_server
