#pragma once
// How the route table's tests print a route's gate: "public", "shop",
// "sealed", "sealed staff scanner", "public sealed or own page".
#include <string>

#include "shop_server/routes.h"

namespace qs::test {

inline std::string route_gate_text(const shop_server::RouteGate& gate) {
  using shop_server::DeviceRole;
  using Token = shop_server::RouteGate::Token;
  std::string out = gate.outside ? "public" : "shop";
  if (gate.token == Token::sealed) out = gate.outside ? "public sealed" : "sealed";
  if (gate.token == Token::sealed_or_own_page) out += " sealed or own page";
  if (gate.takes(DeviceRole::staff)) out += " staff";
  if (gate.takes(DeviceRole::scanner)) out += " scanner";
  return out;
}

}  // namespace qs::test
