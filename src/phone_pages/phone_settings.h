#pragma once
// Settings the server writes into the phone pages it serves, so tests can
// point them at loopback stand-ins.
#include <string>
#include <string_view>
#include <vector>

namespace qs::phone_pages {

// The HTTPS address of the product's web wallet (the maker's origin
// followed by "/wallet" unless set).
std::string web_wallet_url();
void set_web_wallet_url(std::string url);

}  // namespace qs::phone_pages
