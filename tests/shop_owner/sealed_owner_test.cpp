// The owner's and staff routes as the phones reach them: sealed envelopes
// from the test sealer over real HTTP on a loopback port, opened by the
// server and run through its router.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/text.h"
#include "net/http_server.h"
#include "owner_fixture.h"
#include "shop_server/sealed_route.h"
#include "shop_server/shop_seal.h"
#include "support/shop_sealer.h"
#include "support/shop_server_loopback.h"

namespace qs::shop_owner::test {
namespace {

// Seconds, while the test clock takes milliseconds, hence the factor of 1000 in SetUp. The same
// value stamps each sealed call, so the time in the envelope and the server's clock agree.
constexpr int64_t kSealedNow = 1'800'000'000;

class SealedOwnerRoutes : public OwnerRoutesTest {
 protected:
  // Order matters: the base fixture prepares state_ first, the sealed route is registered and the
  // clock set before the server starts, and the port can only be read after the start. If the key
  // is not available the ASSERT ends SetUp, the test body is skipped, and TearDown still runs.
  void SetUp() override {
    OwnerRoutesTest::SetUp();
    set_test_clock_ms(kSealedNow * 1000);
    // Expiry lies 1000 seconds past the frozen clock, so it never falls due while a test runs.
    state_.expires_at->set(kSealedNow + 1000);
    shop_server::register_sealed_route();
    auto desk = shop_server::shop_seal_public_key();
    ASSERT_TRUE(desk) << desk.message();
    desk_ = hex_encode(*desk);
    server_.start(state_);
    port_ = server_.port();
  }
  // The server was started on state_, so it stops before the base fixture takes its own parts
  // down.
  void TearDown() override {
    server_.stop();
    OwnerRoutesTest::TearDown();
  }

  // The inner answer of one sealed call; the outer one must be a sealed 200.
  qs::test::SealedAnswer sealed(const std::string& token, const std::string& method, const std::string& path,
                                Json body = Json()) {
    qs::test::SealedCall call{method, path, std::move(body), kSealedNow, ""};
    qs::test::SealedHttpResult r = qs::test::sealed_http_call(port_, desk_, token, call);
    // EXPECT rather than ASSERT, because ASSERT macros return nothing and cannot be used in a
    // function with a result. A call without a reply falls through to a default SealedAnswer, so
    // the caller's own checks report the failure instead of an empty optional being read.
    EXPECT_EQ(r.http_status, 200) << path << ": " << r.body;
    return r.reply.value_or(qs::test::SealedAnswer{});
  }

  std::string desk_;
  uint16_t port_ = 0;
  qs::test::LoopbackShopServer server_;
};

TEST_F(SealedOwnerRoutes, RoleTableThroughSealedRequests) {
  // A wrong role is answered with 401, and the code in the body tells it from other refusals. The
  // whole object is compared, so an extra member would fail too.
  const Json forbidden = Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}};
  struct Case {
    const char* what;
    const std::string& token;
    const char* path;
    int status;
  } cases[] = {
      {"staff on the shop", kStaffToken, "/api/admin/shop", 401},
      {"scanner on the payments", kScannerToken, "/api/admin/orders", 401},
      {"scanner on the states", kScannerToken, "/api/admin/states", 401},
      {"staff on the assets", kStaffToken, "/api/admin/assets", 401},
      {"staff on the states", kStaffToken, "/api/admin/states", 200},
      {"staff on the payments", kStaffToken, "/api/admin/orders", 200},
      {"owner on the shop", kOwnerToken, "/api/admin/shop", 200},
  };
  for (const auto& c : cases) {
    qs::test::SealedAnswer a = sealed(c.token, "GET", c.path);
    EXPECT_EQ(a.status, c.status) << c.what;
    // Only the refusals have a fixed body; for the rows with 200 the status is enough here.
    if (c.status == 401) {
      EXPECT_EQ(a.body, forbidden) << c.what;
    }
  }
  // A write is tried as well as the reads. The profile is then looked up directly in the server
  // state, because the 401 alone would not show whether something was stored before the refusal.
  qs::test::SealedAnswer staff_publish =
      sealed(kStaffToken, "POST", "/api/admin/publish", Json{{"shop", Json::object()}});
  EXPECT_EQ(staff_publish.status, 401);
  EXPECT_EQ(staff_publish.body, forbidden);
  EXPECT_EQ(state_.shop_profile->get(), Json::object());
}

// One order goes paid, making, ready, done, with refused moves in between. Each later step names
// the state the order should have, so it also proves that the refusal before it changed nothing.
TEST_F(SealedOwnerRoutes, AnOrderMovesThroughTheKitchen) {
  put_order("Rorder", "paid", kSealedNow - 60, 12);
  put_order("Rwaiting", "waiting", kSealedNow - 30, 0);
  auto move = [&](const std::string& token, const std::string& address, const std::string& to,
                  const std::optional<std::string>& from) {
    Json body = Json{{"address", address}, {"state", to}};
    // "from" is the state the phone believes the order is in. With nullopt the member is left out
    // altogether, not sent as null, and the server has nothing to compare.
    if (from) body["from"] = *from;
    return sealed(token, "POST", "/api/admin/state", body);
  };
  const Json moved = Json{{"ok", true}, {"ticket", 12}};

  qs::test::SealedAnswer a = move(kStaffToken, "Rorder", "making", "paid");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, moved);
  // Another phone still thinks the order is paid.
  a = move(kOwnerToken, "Rorder", "ready", "paid");
  EXPECT_EQ(a.status, 409);
  // The refusal carries the stored state, "making", so the phone can correct its screen without
  // asking again.
  EXPECT_EQ(a.body, (Json{{"code", "STALE"}, {"state", "making"}}));
  a = move(kOwnerToken, "Rorder", "ready", "making");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, moved);
  // The order is ready and paid lies two steps back, past making. Without "from" the move cannot
  // be called stale, so the answer comes from the step rule.
  a = move(kStaffToken, "Rorder", "paid", std::nullopt);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, (Json{{"error", "한 단계씩만 옮길 수 있습니다."}, {"code", "SKIPPED_STATE"}}));
  a = move(kStaffToken, "Rorder", "done", "ready");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, moved);
  // The step itself would be the right size if the order were paid; it is the missing payment that
  // stops it, and the reply names the state it is still in.
  a = move(kStaffToken, "Rwaiting", "making", std::nullopt);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body,
            (Json{{"error", "결제가 확인된 주문만 처리할 수 있습니다."}, {"code", "NOT_PAID"}, {"state", "waiting"}}));
  // A scanner cannot move orders at all.
  a = move(kScannerToken, "Rorder", "ready", "done");
  // "done" is the order's true state, so staleness cannot be the reason for this refusal. The list
  // below confirms that the order stayed done.
  EXPECT_EQ(a.status, 401);

  qs::test::SealedAnswer list = sealed(kStaffToken, "GET", "/api/admin/states");
  ASSERT_EQ(list.status, 200);
  ASSERT_TRUE(list.body);
  // A map makes the comparison independent of the order of the rows, and it also fails if the list
  // holds another address.
  std::map<std::string, std::string> states;
  for (const auto& row : (*list.body)["orders"]) states[row["address"].get<std::string>()] = row["state"];
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"Rorder", "done"}, {"Rwaiting", "waiting"}}));
}

// A key repeated in a sealed body is refused as it is in an unsealed one:
// the route reads the body as the phone wrote it.
TEST_F(SealedOwnerRoutes, ARepeatedKeyInASealedBodyIsRefusedAsUnsealed) {
  put_order("Rorder", "paid", kSealedNow - 10, 4);
  const std::string twice = R"({"address":"Rother","address":"Rorder","state":"making"})";
  const OwnerReply plain = call("POST", "/api/admin/state", kOwnerToken, twice);
  EXPECT_EQ(plain.status, 422) << plain.body;

  // sealed() cannot send this request: a Json object holds one value per key. The call is
  // therefore written out as text with its own nonce, edited, and sealed by hand.
  qs::test::SealedCall c{"POST", "/api/admin/state", Json{{"address", "Rorder"}, {"state", "making"}}, kSealedNow,
                         qs::test::random_seal_nonce()};
  std::string text = qs::test::inner_request_text(c);
  const std::string once = R"("body":{"address":"Rorder")";
  // Without this check a change in how the text is written would make find() return npos, and
  // replace() would throw instead of giving a readable failure.
  ASSERT_NE(text.find(once), std::string::npos) << text;
  text.replace(text.find(once), once.size(), R"("body":{"address":"Rother","address":"Rorder")");
  qs::test::SealedRequest sealed_twice = qs::test::seal_plaintext(desk_, kOwnerToken, text);
  qs::test::SealedHttpResult r = qs::test::post_sealed(port_, sealed_twice);
  ASSERT_EQ(r.http_status, 200) << r.body;
  ASSERT_TRUE(r.reply);
  // The outer 200 means the envelope was opened; the 422 is the inner answer, equal to the
  // unsealed one.
  EXPECT_EQ(r.reply->status, plain.status);
  // Rorder comes last of the two addresses, so a parser that keeps the last value would have moved
  // it.
  EXPECT_EQ(order("Rorder")->state, "paid");

  // The same body once per key moves the order.
  EXPECT_EQ(sealed(kOwnerToken, "POST", "/api/admin/state", Json{{"address", "Rorder"}, {"state", "making"}}).status,
            200);
}

}  // namespace
}  // namespace qs::shop_owner::test
