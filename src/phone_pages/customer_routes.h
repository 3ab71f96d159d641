#pragma once
// The customer's pages: GET "/" (the shop page with its ordering app) and
// GET "/buy" (one published offer), each an embedded template whose title
// and link preview are written per request.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::phone_pages {

void register_customer_page_routes();

// The shop page for a profile: its link preview, and the web wallet page's
// address (empty: the page offers none) in the body's data-wallet.
std::string customer_page_text(std::string_view page, const Json& profile, const std::optional<std::string>& public_base,
                               std::string_view page_path, std::string_view web_wallet);

}  // namespace qs::phone_pages
