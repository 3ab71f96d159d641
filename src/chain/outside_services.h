#pragma once
// Base addresses of the outside services the chain facts come from: the
// public block explorer (its "/api/v2/" routes) and the chain-attack-cost
// service (its "/coins.json" list). Settings held for the process; the
// defaults are the public services.
#include <string>
#include <string_view>

namespace qs::chain {

inline constexpr std::string_view kDefaultPublicExplorerBase = "https://blockbook.ravencoin.org";
inline constexpr std::string_view kDefaultAttackCostBase = "https://www.crypto51.app";

// An address without a trailing slash.
std::string public_explorer_base();
void set_public_explorer_base(std::string base);

std::string attack_cost_service_base();
void set_attack_cost_service_base(std::string base);

// The host name of an http(s) address ("blockbook.ravencoin.org"), without
// user information or port; IPv6 hosts keep their brackets.
std::string url_host_name(std::string_view url);

}  // namespace qs::chain
