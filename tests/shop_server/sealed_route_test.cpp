// POST /api/scan/sealed over real HTTP on a loopback port, with envelopes
// from the test sealer and the owner's status route on the simulated node.
#include "shop_server/sealed_route.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "home/paths.h"
#include "net/http_server.h"
#include "net/router.h"
#include "shop_server/core_routes.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"
#include "shop_server/seal_check.h"
#include "shop_server/shop_seal.h"
#include "shop_server/tokens.h"
#include "support/file_text.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/shop_sealer.h"
#include "support/shop_server_loopback.h"

namespace qs::shop_server {
namespace {

// Posts sealed envelopes to a shop server running on a loopback port and checks what comes back,
// both outside and inside the seal. The fixture fills a ServerState with three role tokens and a
// fixed clock, starts the server on it, and offers helpers that seal a call, post it and open the
// answer. Small echo and sizing routes stand behind the sealed one, so a test can see what the
// inner request looked like or whether it ran. A refusal before the envelope opens comes back in
// clear with its own HTTP status, while a later one comes back as outer status 200 with the real
// status sealed inside. Tests also change the state after the start, and the running server must
// see those changes.
const std::string kRouteOwner(64, '1');
const std::string kRouteStaff(64, '2');
const std::string kRouteScanner(64, '3');
constexpr int64_t kRouteNow = 1'800'000'000;

// Counts entries into sealroute_echo, so a test can show that a refused call never ran the inner
// route. It is atomic because the handler and the test body may run on different threads, and
// SetUp zeroes it because it outlives a single test.
std::atomic<int> g_route_echo_calls{0};

// Tells what reached the route: the role of the token, the headers, the
// marks, the body text.
ServerResponse sealroute_echo(const ServerState& state, ServerRequest& req) {
  ++g_route_echo_calls;
  Json out = Json::object();
  auto role = token_header_valid(state, req.headers);
  // A token that gives no role is reported as JSON null, so the handler still answers and the test
  // can tell the difference.
  out["role"] = role ? Json(*role) : Json();
  Json names = Json::array();
  // Names are kept in the order the request holds them, and the tests compare the whole list, so
  // an extra, missing or moved header fails them.
  for (const auto& [name, value] : req.headers.entries()) names.push_back(name);
  out["headers"] = names;
  out["content_type"] = std::string(req.headers.first("content-type").value_or(""));
  out["host"] = std::string(req.headers.first("host").value_or(""));
  out["target"] = req.target;
  out["sealed"] = req.marks.sealed;
  out["forwarded"] = req.marks.outer_forwarded;
  out["peer"] = req.peer ? req.peer->ip : "";
  out["body_text"] = req.read_body().bytes;
  return json_value_render(out);
}

// An answer of `size` bytes: a JSON text, or plain text when "plain".
ServerResponse sealroute_sized(const ServerState&, ServerRequest& req) {
  const Json asked = json_parse(req.read_body().bytes).value_or(Json::object());
  const size_t size = asked.value("size", size_t{10});
  if (asked.value("plain", false)) return ServerResponse::text(HttpStatus::accepted, std::string(size, 'p'));
  // The two quotes count towards the size: 1,000,000 gives 999,998 letters plus 2. The size must
  // be at least 2, because the subtraction is unsigned.
  return ServerResponse::json_text(HttpStatus::ok, "\"" + std::string(size - 2, 'a') + "\"");
}

class SealedRoute : public test::SimSuite {
 protected:
  // Routes are added once for the whole suite, before any SetUp starts a server. Each test then
  // gets a new state and server over the same routes.
  static void SetUpTestSuite() {
    test::SimSuite::SetUpTestSuite();
    register_core_route_handlers();
    register_sealed_route();
    add_route(RouteGroup::main, "POST", "/api/owner-ask", gate::sealed_for(DeviceRole::staff), answers<FreeJson>(),
              sealroute_echo);
    add_route(RouteGroup::main, "GET", "/api/ai-status", gate::open, answers<FreeJson>(), sealroute_echo);
    add_route(RouteGroup::main, "POST", "/api/nostr/publish", gate::open_sealed_or_own_page, answers<FreeJson>(),
              sealroute_sized);
    add_route(RouteGroup::main, "POST", "/api/keepphoto", gate::sealed, answers<RawBytes>(), sealroute_sized);
    // Listed, not answered here.
    add_route(RouteGroup::owner, "GET", "/api/admin/machine", gate::sealed, answers<FreeJson>(), {});
  }

  void SetUp() override {
    test::SimSuite::SetUp();
    // The clock takes milliseconds while kRouteNow, the expiry and the envelope times are in
    // seconds.
    set_test_clock_ms(kRouteNow * 1000);
    std::error_code ec;
    // Nonces spent by an earlier test must not be found by this one, and some tests check that
    // this file does not exist. The error code overload keeps an absent file from throwing.
    fs::remove_all(app_home_path(kSealReplayFile), ec);
    state_ = empty_server_state();
    state_.owner_token->set(kRouteOwner);
    state_.role_tokens->set({{"staff", kRouteStaff}, {"scanner", kRouteScanner}});
    // Expiry lies 1,000 s ahead, beyond the 300 s that an envelope's time may differ, so clock
    // tests do not run into expired tokens.
    state_.expires_at->set(kRouteNow + 1000);
    auto desk = shop_seal_public_key();
    // A failure here ends SetUp and skips the test body, but TearDown still runs.
    ASSERT_TRUE(desk) << desk.message();
    desk_ = hex_encode(*desk);  // the phone link's `k`
    server_.start(state_);
    port_ = server_.port();
    g_route_echo_calls = 0;
  }
  void TearDown() override {
    // The server stops first, so no request is still being handled when the clock goes back to
    // real time.
    server_.stop();
    clear_test_clock();
  }

  // A null Json stands for no body, which is what a sealed GET must have. The time can be moved to
  // try the edges of the clock window.
  test::SealedCall get(std::string path, int64_t ts = kRouteNow) const {
    return test::SealedCall{"GET", std::move(path), Json(), ts, ""};
  }
  test::SealedCall post(std::string path, Json body) const {
    return test::SealedCall{"POST", std::move(path), std::move(body), kRouteNow, ""};
  }
  // Seals the call anew each time, so repeated use is no replay. The result holds the outer status
  // and text, plus a reply that is empty when the answer was not a sealed one, as with refusals in
  // clear.
  test::SealedHttpResult sealed(const std::string& token, const test::SealedCall& call,
                                std::string_view extra = "") const {
    return test::sealed_http_call(port_, desk_, token, call, extra);
  }
  // Any bytes as the body of POST /api/scan/sealed.
  test::RawAnswer post_raw(std::string_view body, std::string_view extra = "Content-Type: application/json\r\n") {
    test::RawHttpClient client(port_);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(client.send(
        test::raw_request("POST", "/api/scan/sealed", "127.0.0.1:" + std::to_string(port_), extra, body)));
    auto answer = client.read_answer();
    EXPECT_TRUE(answer);
    // With no answer the caller gets an empty one, so its own checks fail instead of reading an
    // empty optional.
    return answer.value_or(test::RawAnswer{});
  }
  // A sealed answer carrying {"code": code} with the status.
  static void expect_sealed_code(const test::SealedHttpResult& r, int status, const char* code,
                                 const std::string& what) {
    EXPECT_EQ(r.http_status, 200) << what << ": " << r.body;
    // This leaves the helper alone, not the calling test. It is needed because the next lines read
    // through the reply.
    ASSERT_TRUE(r.reply) << what << ": " << r.body;
    EXPECT_EQ(r.reply->status, status) << what;
    EXPECT_EQ(r.reply->body, (Json{{"code", code}})) << what;
  }

  ServerState state_;
  std::string desk_;
  uint16_t port_ = 0;
  qs::test::LoopbackShopServer server_;
};

TEST_F(SealedRoute, AnOwnerEnvelopeReachesTheStatusRouteAndCannotBeReplayed) {
  // Sealed once and kept, so the very same bytes can be posted a second time below.
  const test::SealedRequest request = test::seal_call(desk_, kRouteOwner, get("/api/admin/status"));
  const test::SealedHttpResult r = test::post_sealed(port_, request);
  ASSERT_EQ(r.http_status, 200) << r.body;
  ASSERT_TRUE(r.reply) << r.body;
  EXPECT_EQ(r.reply->status, 200);
  ASSERT_TRUE(r.reply->body && r.reply->body->is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.reply->body->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"node", "balance", "lock", "ai"}));
  EXPECT_TRUE((*r.reply->body)["node"].contains("blocks"));
  // The outer answer is only the envelope: nothing of the token or answer in it.
  const Json outer = *json_parse(r.body);
  keys.clear();
  for (const auto& [k, v] : outer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "n", "ct"}));
  EXPECT_EQ(r.body.find("balance"), std::string::npos);

  // The replay is noticed after opening, so the 409 travels inside a sealed answer whose outer
  // status is 200.
  expect_sealed_code(test::post_sealed(port_, request), 409, "SEAL_REPLAY", "same envelope again");

  // The same route asked in the clear is turned away by the token gate.
  test::RawHttpClient plain(port_);
  ASSERT_TRUE(plain.send(test::raw_request("GET", "/api/admin/status", "127.0.0.1:" + std::to_string(port_),
                                           "x-quorn-token: " + kRouteOwner + "\r\n")));
  auto refused = plain.read_answer();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

TEST_F(SealedRoute, TheInnerRouteJudgesTheRoleAndItsRefusalComesBackSealed) {
  struct Case {
    const std::string& token;
    int status;
    std::optional<Json> body;
  };
  // Both tokens are known to the server, so their envelopes open. The refusal then comes from the
  // status route's own gate, unlike an unknown token, which is refused in clear.
  const Case cases[] = {
      {kRouteStaff, 401, Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}}},
      {kRouteScanner, 401, Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}}},
  };
  for (const Case& c : cases) {
    const test::SealedHttpResult r = sealed(c.token, get("/api/admin/status"));
    ASSERT_EQ(r.http_status, 200) << r.body;
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(r.reply->status, c.status);
    EXPECT_EQ(r.reply->body, c.body);
  }
}

TEST_F(SealedRoute, TheInnerRequestCarriesOnlyTheTokenTheJsonTypeAndTheHost) {
  // Text outside ASCII and a fraction make the later comparison of the body text a check on how it
  // was written out again.
  const Json body = Json{{"question", "오늘 몇 잔?"}, {"n", 1.5}};
  // No Content-Type on the outer request at all, and headers that must not pass.
  const test::SealedRequest request = test::seal_call(desk_, kRouteScanner, post("/api/owner-ask?x=1", body));
  // These headers replace the default argument, which is why no Content-Type goes out. The content
  // type seen inside must therefore have been added by the sealed route.
  const test::RawAnswer raw = post_raw(request.envelope, "Cookie: a=b\r\nX-Extra: 1\r\n");
  ASSERT_EQ(raw.status, 200) << raw.body;
  auto reply = request.open(raw.body);
  ASSERT_TRUE(reply) << raw.body;
  ASSERT_EQ(reply->status, 200);
  const Json& seen = *reply->body;
  EXPECT_EQ(seen["role"], "scanner");
  EXPECT_EQ(seen["headers"], (Json::array({"x-quorn-token", "content-type", "host"})));
  EXPECT_EQ(seen["content_type"], "application/json");
  EXPECT_EQ(seen["host"], "127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(seen["target"], "/api/owner-ask?x=1");
  EXPECT_EQ(seen["sealed"], true);
  EXPECT_EQ(seen["forwarded"], false);
  EXPECT_EQ(seen["peer"], "127.0.0.1");
  EXPECT_EQ(seen["body_text"], json_write(body));

  // A GET carries no body.
  const test::SealedHttpResult g = sealed(kRouteOwner, get("/api/ai-status?lang=ko"));
  ASSERT_TRUE(g.reply) << g.body;
  EXPECT_EQ((*g.reply->body)["body_text"], "");
  EXPECT_EQ((*g.reply->body)["role"], "owner");
}

TEST_F(SealedRoute, AForwardedOuterRequestMarksTheInnerOne) {
  const std::string fwd = "X-Forwarded-For: 203.0.113.9\r\n";
  // From outside the shop network the route is closed while remote access is off.
  auto closed = sealed(kRouteOwner, get("/api/ai-status"), fwd);
  // This refusal is in clear, so there is no reply to open and the outer status itself is 401.
  EXPECT_EQ(closed.http_status, 401);
  EXPECT_EQ(closed.body, R"({"error":"권한 없음","code":"REMOTE_OFF"})");
  EXPECT_EQ(g_route_echo_calls, 0);

  // The server is already running. The next call is let through, which shows the setting is read
  // for each request and not just at the start.
  state_.remote_admin->set(true);
  auto open = sealed(kRouteOwner, get("/api/ai-status"), fwd);
  ASSERT_TRUE(open.reply) << open.body;
  EXPECT_EQ((*open.reply->body)["forwarded"], true);
  // The forwarding header itself is not copied.
  EXPECT_EQ((*open.reply->body)["headers"], (Json::array({"x-quorn-token", "content-type", "host"})));
}

TEST_F(SealedRoute, RefusalsInTheClearBeforeTheEnvelopeOpens) {
  const std::string good = test::seal_call(desk_, kRouteOwner, get("/api/ai-status")).envelope;
  // Spaces after a JSON value are still valid JSON, so the envelope can be brought to exactly the
  // limit without changing what it says. One more space, in the first case, makes it too long.
  const std::string padded_ok = good + std::string(kSealedEnvelopeMax - good.size(), ' ');
  Json v2 = *json_parse(good);
  v2["v"] = 2;
  std::array<uint8_t, 32> low_order{};
  // The first byte is 1 and the rest stay zero. The sealer takes this as the fixed 32-byte value
  // of the "low-order eph" case, which must be refused like a malformed envelope.
  low_order[0] = 1;
  const std::string low = test::seal_plaintext(desk_, kRouteOwner, "{}", low_order).envelope;
  // The envelope is well formed, but its token is not one the server holds. It therefore gets 401
  // BAD_TOKEN instead of the 400 given for a bad shape.
  const std::string rotated = test::seal_call(desk_, std::string(64, '9'), get("/api/ai-status")).envelope;
  const std::string bad_seal = R"({"code":"SEAL_BAD"})";
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"200,001 bytes", padded_ok + " ", 400, bad_seal},
      {"not JSON", "{\"v\":", 400, bad_seal},
      {"empty", "", 400, bad_seal},
      {"an array", "[1,2,3,4]", 400, bad_seal},
      {"v 2", json_write(v2), 400, bad_seal},
      {"low-order eph", low, 400, bad_seal},
      {"rotated token", rotated, 401, R"({"error":"권한 없음","code":"BAD_TOKEN"})"},
  };
  for (const Case& c : cases) {
    const test::RawAnswer a = post_raw(c.body);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.answer) << c.what;
  }
  EXPECT_EQ(g_route_echo_calls, 0);
  // 200,000 bytes are read and served.
  const test::RawAnswer edge = post_raw(padded_ok);
  EXPECT_EQ(edge.status, 200) << edge.body;
  EXPECT_EQ(g_route_echo_calls, 1);
  // Past the server's general body limit the read itself refuses.
  const test::RawAnswer huge = post_raw(std::string(kDefaultBodyLimit + 1, ' '));
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(huge.body, "Failed to buffer the request body: length limit exceeded");
}

TEST_F(SealedRoute, ARotatedTokenNoLongerOpensTheNewOneDoes) {
  // Sealed before the rotation and posted after it, like a phone that still holds the old token.
  const test::SealedRequest before = test::seal_call(desk_, kRouteStaff, get("/api/ai-status"));
  ASSERT_TRUE(rotate_role_token(state_, "staff"));
  const std::string fresh = state_.role_tokens->get().at("staff");
  ASSERT_NE(fresh, kRouteStaff);
  const test::RawAnswer old = post_raw(before.envelope);
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(old.body, R"({"error":"권한 없음","code":"BAD_TOKEN"})");
  const test::SealedHttpResult now = sealed(fresh, get("/api/ai-status"));
  ASSERT_TRUE(now.reply) << now.body;
  EXPECT_EQ((*now.reply->body)["role"], "staff");
  EXPECT_EQ(g_route_echo_calls, 1);
}

TEST_F(SealedRoute, ExpiredTokensAreRefusedBeforeAnyOpening) {
  // Expiry equal to the present second already counts as expired.
  state_.expires_at->set(kRouteNow);
  // The second body is no envelope and would otherwise be a 400 SEAL_BAD. Getting SESSION_EXPIRED
  // for both shows that expiry is judged before the body.
  for (const std::string& body :
       {test::seal_call(desk_, kRouteOwner, get("/api/ai-status")).envelope, std::string("{}")}) {
    const test::RawAnswer a = post_raw(body);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, R"({"code":"SESSION_EXPIRED"})");
  }
  EXPECT_EQ(g_route_echo_calls, 0);
}

TEST_F(SealedRoute, AnUnreadableSealKeyIsUnavailable) {
  const fs::path key_file = app_home_path("shop-seal-key.json");
  const std::string saved = file_text(key_file);
  ASSERT_FALSE(saved.empty());
  // Puts the key back even when a check ends the test early, since the next SetUp reads it. The
  // two references stay valid because their targets are declared earlier and so are destroyed
  // later.
  struct Restore {
    const fs::path& file;
    const std::string& text;
    ~Restore() { std::ofstream(file, std::ios::trunc) << text; }
  } restore{key_file, saved};
  const std::string envelope = test::seal_call(desk_, kRouteOwner, get("/api/ai-status")).envelope;
  // The temporary stream closes at the end of this statement, so the broken text is on disk before
  // the request goes out. The key was readable at SetUp, so the 500 depends on the file being read
  // again.
  std::ofstream(key_file, std::ios::trunc) << "{";
  const test::RawAnswer a = post_raw(envelope);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, R"({"code":"SEAL_UNAVAILABLE"})");
}

TEST_F(SealedRoute, SealedRefusalsOfTheOpenedRequest) {
  struct Case {
    const char* what;
    test::SealedCall call;
    int status;
    const char* code;
  };
  // The times lie one second past the 300 s window on either side. The last two cases break the
  // rule that a GET has no body and a POST has one.
  const Case cases[] = {
      {"a sealed request inside a sealed one", get("/api/scan/sealed"), 404, "SEAL_PATH"},
      {"a customer route", post("/api/order", Json::object()), 404, "SEAL_PATH"},
      {"trailing slash", get("/api/ai-status/"), 404, "SEAL_PATH"},
      {"301 s behind", get("/api/ai-status", kRouteNow - 301), 401, "SEAL_CLOCK"},
      {"301 s ahead", get("/api/ai-status", kRouteNow + 301), 401, "SEAL_CLOCK"},
      {"GET with a body", test::SealedCall{"GET", "/api/ai-status", Json::object(), kRouteNow, ""}, 400,
       "SEAL_BAD"},
      {"POST without one", test::SealedCall{"POST", "/api/owner-ask", Json(), kRouteNow, ""}, 400, "SEAL_BAD"},
  };
  for (const Case& c : cases) expect_sealed_code(sealed(kRouteOwner, c.call), c.status, c.code, c.what);
  EXPECT_EQ(g_route_echo_calls, 0);
  // None of these refusals wrote the replay file, so a call turned away here leaves no stored
  // nonce.
  EXPECT_FALSE(fs::exists(app_home_path(kSealReplayFile)));

  // Exactly 300 s off in either direction is still accepted, so the window includes both ends.
  for (int64_t ts : {kRouteNow - 300, kRouteNow + 300}) {
    const test::SealedHttpResult r = sealed(kRouteOwner, get("/api/ai-status", ts));
    ASSERT_TRUE(r.reply) << ts;
    EXPECT_EQ(r.reply->status, 200) << ts;
  }
  EXPECT_EQ(g_route_echo_calls, 2);
}

TEST_F(SealedRoute, ReplayStorageFaultsStopTheInnerRequest) {
  // The failed state of an untrusted file at start.
  state_.seal_replay->set({{std::string(kReplayStorageError), SealSeen{std::numeric_limits<int64_t>::max(), ""}}});
  expect_sealed_code(sealed(kRouteOwner, get("/api/ai-status")), 503, "SEAL_STORAGE", "failed state");
  EXPECT_FALSE(fs::exists(app_home_path(kSealReplayFile)));

  // A file that cannot be written: refused, but the nonce is spent.
  state_.seal_replay->set({});
  // A directory in the file's place makes the write fail.
  fs::create_directory(app_home_path(kSealReplayFile));
  const test::SealedRequest request = test::seal_call(desk_, kRouteOwner, get("/api/ai-status"));
  expect_sealed_code(test::post_sealed(port_, request), 503, "SEAL_STORAGE", "unwritable");
  // The nonce stays in memory although saving it failed. Otherwise the same envelope could be sent
  // again once the disk recovers.
  EXPECT_TRUE(state_.seal_replay->get().contains(request.nonce));
  // With the path free again storage works, so the 409 that follows comes from the nonce kept in
  // memory and not from the fault.
  fs::remove_all(app_home_path(kSealReplayFile));
  expect_sealed_code(test::post_sealed(port_, request), 409, "SEAL_REPLAY", "after the fault");

  // A full cache.
  SealReplayCache full;
  // The keys must differ, or emplace would drop the repeats and the cache would not be full. The
  // empty role keeps these entries out of any named role's share, so this tries the total bound.
  for (int i = 0; i < 4096; ++i) full.emplace(std::to_string(1'000'000 + i), SealSeen{kRouteNow, ""});
  state_.seal_replay->set(full);
  expect_sealed_code(sealed(kRouteOwner, get("/api/ai-status")), 429, "SEAL_BUSY", "full");
  EXPECT_EQ(g_route_echo_calls, 0);
}

TEST_F(SealedRoute, AScannerThatFilledItsShareLeavesTheOwnerRunning) {
  SealReplayCache scanner_full;
  // Fills exactly the scanner's share, so its next call is one too many. The cache as a whole
  // still has room, which the owner and staff calls below rely on.
  for (size_t i = 0; i < kSealReplayRoleShare; ++i)
    scanner_full.emplace(std::to_string(1'000'000 + i), SealSeen{kRouteNow, "scanner"});
  state_.seal_replay->set(scanner_full);
  expect_sealed_code(sealed(kRouteScanner, get("/api/ai-status")), 429, "SEAL_BUSY", "the scanner's own share");
  for (const std::string* token : {&kRouteOwner, &kRouteStaff}) {
    const test::SealedHttpResult r = sealed(*token, get("/api/ai-status"));
    ASSERT_TRUE(r.reply);
    EXPECT_EQ(r.reply->status, 200);
  }
  EXPECT_EQ(g_route_echo_calls, 2);
}

TEST_F(SealedRoute, InnerAnswersThatAreNotJsonHaveNoBodyAndTooLargeOnesAreAnError) {
  struct Case {
    const char* what;
    test::SealedCall call;
    int status;
    bool body;
  };
  // The limit is tried at its edge: 1,000,000 bytes pass and one more becomes a 500. Plain text
  // within the limit keeps its status but loses its body, while too much of it gets the JSON error
  // body. The last route was added with an empty handler and answers 501.
  const Case cases[] = {
      {"plain text", post("/api/keepphoto", Json{{"size", 20}, {"plain", true}}), 202, false},
      {"1,000,000 bytes of JSON", post("/api/nostr/publish", Json{{"size", 1'000'000}}), 200, true},
      {"1,000,001 bytes of JSON", post("/api/nostr/publish", Json{{"size", 1'000'001}}), 500, true},
      {"1,000,001 bytes of text", post("/api/keepphoto", Json{{"size", 1'000'001}, {"plain", true}}), 500, true},
      {"a waiting route", get("/api/admin/machine"), 501, false},
  };
  for (const Case& c : cases) {
    const test::SealedHttpResult r = sealed(kRouteOwner, c.call);
    ASSERT_EQ(r.http_status, 200) << c.what;
    ASSERT_TRUE(r.reply) << c.what;
    EXPECT_EQ(r.reply->status, c.status) << c.what;
    EXPECT_EQ(r.reply->body.has_value(), c.body) << c.what;
    if (!c.body) {
      // Two entries mean the body is left out of the sealed answer altogether, not sent as null.
      EXPECT_EQ(r.reply->inner.size(), 2u) << c.what;
    }
    // The body is tested again because the EXPECT above does not stop the test, and reading an
    // empty optional would be undefined.
    if (c.status == 500 && r.reply->body) {
      EXPECT_EQ(*r.reply->body, (Json{{"error", std::string(kSealedAnswerTooLargeText)}})) << c.what;
    }
  }
}

}  // namespace
}  // namespace qs::shop_server
