// Which phone reaches which staff and door route, and the caller check that
// puts the outside test, the token and the role list in that order.
#include "shop_server/device_roles.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/json.h"
#include "support/program_routes.h"

namespace qs::shop_server {
namespace {

// The roles come from the routes' gates (each topic's route table holds
// which route takes which); the check compares the path byte for byte.
TEST(DeviceRoles, RolesByTheRoutesExactPath) {
  // Roles are looked up in the route table, so the program's routes must be in it before the first
  // question.
  test::add_program_routes_once();
  struct Case {
    const char* role;
    const char* path;
    bool allowed;
  } cases[] = {
      {"owner", "/api/admin/shop", true},
      {"owner", "/anything/at/all", true},
      {"owner", "", true},
      {"Owner", "/api/admin/orders", false},
      {"OWNER", "/api/admin/orders", false},
      {"", "/api/admin/orders", false},
      {"admin", "/api/admin/orders", false},
      {"Staff", "/api/admin/orders", false},
      {"owner ", "/api/admin/orders", false},
      {"staff", "/api/admin/orders", true},
      {"staff", "/api/staff/refund", true},
      {"staff", "/api/scan/member-search", true},
      {"staff", "/api/admin/orders/", false},
      {"staff", "/api/admin/orders?x=1", false},
      {"staff", "/API/admin/orders", false},
      {"staff", "/api/admin/order", false},
      {"staff", "/api/admin/shop", false},
      {"staff", "/api/admin/publish", false},
      {"staff", "/api/scan/in", false},
      {"staff", "/move/{code}", false},
      {"staff", "/move/abc", false},
      {"scanner", "/api/scan/check", true},
      {"scanner", "/api/scan/in", true},
      {"scanner", "/api/scan/member-info", false},
      {"scanner", "/api/admin/orders", false},
      {"scanner", "/api/staff/refund", false},
      {"scanner", "/api/scan/check/", false},
  };
  // The owner is let in without regard to the table, even for "/anything/at/all" and "", while the
  // role name itself is matched exactly: "Owner" and "owner " get nowhere.
  for (const auto& c : cases) EXPECT_EQ(device_role_allows_path(c.role, c.path), c.allowed) << c.role << " " << c.path;
}

TEST(DeviceRoles, PathWithEmbeddedNulIsNotTheListedPath) {
  test::add_program_routes_once();
  // Asked first, so that the refusal below can only come from the extra byte.
  ASSERT_TRUE(device_role_allows_path("staff", "/api/admin/orders"));
  // The listed path has 17 characters, and the length 18 keeps the NUL after it. Without the
  // length the string would end at the NUL and equal the listed path.
  const std::string path("/api/admin/orders\0", 18);
  EXPECT_FALSE(device_role_allows_path("staff", path));
}

// Calls role_request_denied on a state that knows one token per role, with no router around it, so
// a test picks the caller, the token and the path separately.
class RoleCallerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    test::add_program_routes_once();
    state_ = empty_server_state();
    state_.owner_token->set(kOwner);
    state_.role_tokens->set({{"staff", kStaff}, {"scanner", kScanner}});
    state_.expires_at->set(now_unix() + 1000);
  }
  // The path to judge is passed apart from the request, so the target here stays the same. A
  // forwarded request comes from loopback with a cf-connecting-ip header, as one through a tunnel
  // client on this computer does; an empty token adds no header at all.
  static ServerRequest roles_request(const std::string& token, bool forwarded = false) {
    ServerRequest r;
    r.method = "GET";
    r.target = "/api/admin/orders";
    r.peer = PeerAddress{forwarded ? "127.0.0.1" : "192.168.0.20", 50000};
    r.headers.add("host", "192.168.0.12:8790");
    if (forwarded) r.headers.add("cf-connecting-ip", "203.0.113.9");
    if (!token.empty()) r.headers.add("x-quorn-token", token);
    return r;
  }
  static inline const std::string kOwner = std::string(64, 'a');
  static inline const std::string kStaff = std::string(64, 'b');
  static inline const std::string kScanner = std::string(64, 'c');
  ServerState state_;
};

TEST_F(RoleCallerCheck, RefusalsComeInTheirOrder) {
  struct Case {
    const char* what;
    std::string token;
    bool forwarded;
    bool remote_on;
    bool expired;
    const char* path;
    // Nothing means that the caller is let through.
    std::optional<DenyCode> want;
  } cases[] = {
      {"owner", kOwner, false, false, false, "/api/admin/orders", std::nullopt},
      {"staff", kStaff, false, false, false, "/api/admin/orders", std::nullopt},
      {"scanner on the door check", kScanner, false, false, false, "/api/scan/check", std::nullopt},
      {"scanner on the order list", kScanner, false, false, false, "/api/admin/orders", DenyCode::FORBIDDEN_ROLE},
      {"no token", "", false, false, false, "/api/admin/orders", DenyCode::BAD_TOKEN},
      {"unknown token", std::string(64, 'd'), false, false, false, "/api/admin/orders", DenyCode::BAD_TOKEN},
      {"owner after the expiry", kOwner, false, false, true, "/api/admin/orders", DenyCode::BAD_TOKEN},
      {"owner through the tunnel", kOwner, true, false, false, "/api/admin/orders", DenyCode::REMOTE_OFF},
      {"tunnel beats a missing token", "", true, false, false, "/api/admin/orders", DenyCode::REMOTE_OFF},
      {"tunnel with outside access on", kStaff, true, true, false, "/api/admin/orders", std::nullopt},
      {"scanner through open tunnel", kScanner, true, true, false, "/api/admin/states", DenyCode::FORBIDDEN_ROLE},
  };
  for (const auto& c : cases) {
    state_.remote_admin->set(c.remote_on);
    // The expiry is set to this very second, not to a past one, so the row shows that a token is
    // already refused when the clock reaches it. Both values are set for each row because the rows
    // share one state.
    state_.expires_at->set(c.expired ? now_unix() : now_unix() + 1000);
    ServerRequest r = roles_request(c.token, c.forwarded);
    // "tunnel beats a missing token" could be refused for two reasons and must name the first,
    // REMOTE_OFF. The scanner through the open tunnel passes the outside test and the token and
    // fails only on the role.
    EXPECT_EQ(role_request_denied(state_, r, c.path), c.want) << c.what;
  }
}

TEST(DeviceRoles, DenyReplyIs401WhateverTheCode) {
  for (DenyCode code : {DenyCode::REMOTE_OFF, DenyCode::BAD_TOKEN, DenyCode::FORBIDDEN_ROLE}) {
    ServerResponse r = deny_reply(code);
    EXPECT_EQ(r.status, HttpStatus::unauthorized);
    // The raw text stops after the opening quote of the code, so BAD_TOKEN, for example, gives
    // {"error":"권한 없음","code":"BAD_TOKEN"}.
    EXPECT_EQ(r.body, R"({"error":"권한 없음","code":")" + std::string(deny_code_name(code)) + "\"}");
    EXPECT_EQ(r.header("content-type").value_or(""), "application/json");
  }
}

}  // namespace
}  // namespace qs::shop_server
