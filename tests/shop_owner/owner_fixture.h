#pragma once
// A shop server state with owner, staff and scanner tokens, the owner routes
// registered, the simulated node, and requests as the sealed route hands
// them on (opened, marked sealed, from a phone on the shop network).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "home/paths.h"
#include "net/router.h"
#include "shop_owner/owner_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/node_sim_env.h"
#include "support/order_views.h"

namespace qs::shop_owner::test {

inline const std::string kOwnerToken(64, '1');
inline const std::string kStaffToken(64, '2');
inline const std::string kScannerToken(64, '3');

struct OwnerReply {
  int status = 0;
  std::string body;
  std::string type;
  Json json() const {
    auto parsed = json_parse(body);
    return parsed ? *parsed : Json();
  }
};

class OwnerRoutesTest : public qs::test::SimSuite {
 protected:
  void SetUp() override {
    qs::test::SimSuite::SetUp();
    std::error_code ec;
    for (const char* name : {"pending.json", "ledger", "order-state.json", "shop.json", "shop.json.bak"})
      std::filesystem::remove_all(app_home_dir() / name, ec);
    state_ = shop_server::empty_server_state();
    state_.owner_token->set(kOwnerToken);
    state_.role_tokens->set({{"staff", kStaffToken}, {"scanner", kScannerToken}});
    state_.expires_at->set(now_unix() + 86'400);
    register_owner_routes();
  }
  void TearDown() override { clear_test_clock(); }

  // An inner request of the sealed route. `forwarded`: the outer request
  // came through the tunnel.
  OwnerReply call(const std::string& method, const std::string& target, const std::string& token,
                  const std::optional<std::string>& body = std::nullopt, bool forwarded = false,
                  const std::string& type = "application/json") {
    ServerRequest r;
    r.method = method;
    r.target = target;
    // The tunnel client connects from this computer.
    r.peer = PeerAddress{forwarded ? "127.0.0.1" : "192.168.0.20", 50000};
    r.headers.add("host", "192.168.0.12:8790");
    if (!token.empty()) r.headers.add("x-quorn-token", token);
    r.marks.sealed = true;
    r.marks.outer_forwarded = forwarded;
    if (body) {
      r.headers.add("content-type", type);
      r.body = body_from_text(*body);
    }
    Router router = shop_server::build_router_with(state_, shop_server::registered_route_handlers(), {}, {});
    ServerResponse out = serve_in_process(router, r);
    return {http_status_code(out.status), out.body, std::string(out.header("content-type").value_or(""))};
  }

  void put_order(const std::string& address, const std::string& state, int64_t at, uint32_t ticket) {
    qs::test::edit_till(state_, [&](auto& t) { t[address] = orders::OrderProgress{state, at, ticket}; });
  }
  std::optional<orders::OrderProgress> order(const std::string& address) {
    auto t = qs::test::till_of(state_);
    auto it = t.find(address);
    if (it == t.end()) return std::nullopt;
    return it->second;
  }

  shop_server::ServerState state_;
};

}  // namespace qs::shop_owner::test
