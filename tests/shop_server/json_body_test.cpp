// The body step of the JSON routes: the Content-Type test, the read under the
// route's limit and the decoding, each with its plain-text refusal, all
// before the handler (and so before any caller check) runs.
#include "shop_server/json_body.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/clock.h"
#include "net/http_server.h"
#include "orders/order_bodies.h"
#include "phone_api/phone_bodies.h"
#include "shop_server/device_roles.h"
#include "shop_server/request_bodies.h"
#include "shop_server/routes.h"
#include "support/raw_http_client.h"

namespace qs::shop_server {
namespace {

using orders::StateBody;
using phone_api::SendBody;

// A record without required members.
struct JbodyLoose {
  // Stays unset when the body has no such member, which the handler below turns into "-". That
  // lets a test tell an accepted body without a note from one whose text got through.
  std::optional<std::string> note;
};
// The form is built on the first call and lives until the process ends, so the returned reference
// stays valid. Its member name "note" is also the one the 422 texts are expected to give.
const RecordForm<JbodyLoose>& record_form(Tag<JbodyLoose>) {
  static const RecordForm<JbodyLoose> form{"JbodyLoose", {{"note", &JbodyLoose::note}}};
  return form;
}

// Counts reads, so a refused type shows the body was never read.
class JbodyCountingSource final : public BodySource {
 public:
  JbodyCountingSource(std::string text, BodyError error) : text_(std::move(text)), error_(error) {}
  // The count goes up before anything else, so a failing read is counted too. A preset error wins
  // over the limit, and a text exactly as long as the limit still passes.
  BodyResult read_all(size_t limit) override {
    ++reads;
    if (error_ != BodyError::none) return {error_, {}};
    if (text_.size() > limit) return {BodyError::too_large, {}};
    return {BodyError::none, text_};
  }
  int reads = 0;

 private:
  std::string text_;
  BodyError error_;
};

// A nullopt type leaves the content-type header out altogether, which is a different case from
// sending it with an empty value.
ServerRequest jbody_post(const std::string& path, std::optional<std::string> type, std::string body) {
  ServerRequest r;
  r.method = "POST";
  r.target = path;
  r.peer = PeerAddress{"192.168.0.20", 50000};
  r.headers.add("host", "192.168.0.12:8790");
  if (type) r.headers.add("content-type", *type);
  r.body = body_from_text(std::move(body));
  return r;
}

// The accepted rows show that case is ignored, that well-formed parameters are allowed and that a
// "+json" ending is enough, even with nothing before the plus. A parameter lacking its name or
// value, a comma-joined list, a control byte or a non-ASCII byte makes the whole header count as
// not JSON.
TEST(JsonBody, ContentTypeMustNameJson) {
  struct Case {
    std::optional<std::string> type;
    bool json;
  } cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"Application/JSON", true},
      {"application/vnd.api+json", true},
      {"application/ld+json; profile=x", true},
      {std::nullopt, false},
      {"", false},
      {"text/plain", false},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/xml", false},
      {"application/+json", true},
      {"application", false},
      {"application/", false},
      {"/json", false},
      {"application/json; charset", false},
      {"application/json; =utf-8", false},
      {"application/json, text/plain", false},
      {"application/json\x01", false},
      {"application/json; name=\"caf\xc3\xa9\"", false},
  };
  for (const auto& c : cases) {
    HttpHeaders h;
    if (c.type) h.add("content-type", *c.type);
    EXPECT_EQ(json_content_type(h), c.json) << c.type.value_or("(none)");
  }
}

class JsonBodyRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = empty_server_state();
    state_.owner_token->set(std::string(64, 'a'));
    // The expiry lies 1000 seconds ahead, so it cannot pass while a test runs and change an
    // answer.
    state_.expires_at->set(now_unix() + 1000);
    // A route a subsystem adds (the order intake's path).
    RouteHandler loose = json_route<JbodyLoose>([this](const ServerState&, ServerRequest&, JbodyLoose body) {
      // Counted on entry: a count of zero after a request shows that the body step stopped it
      // before the handler.
      ++handled_;
      return ServerResponse::text(HttpStatus::ok, body.note.value_or("-"));
    });
    add_route(RouteGroup::main, "POST", "/api/order", gate::open, answers<RawBytes>(), loose);
    // Listed; the handlers below answer them.
    add_route(RouteGroup::companion, "POST", "/api/chain/send", gate::open, answers<RawBytes>(), {});
    add_route(RouteGroup::owner, "POST", "/api/admin/state", gate::sealed_for(DeviceRole::staff), answers<RawBytes>(),
              {});
    handlers_.set("POST", "/api/order", loose);
    handlers_.set("POST", "/api/chain/send",
                  json_route<SendBody>([this](const ServerState&, ServerRequest&, SendBody body) {
                    ++handled_;
                    return ServerResponse::text(HttpStatus::ok, std::to_string(body.hex.size()));
                  }));
    // A caller-checked route: the refusals of the body come first.
    handlers_.set("POST", "/api/admin/state",
                  json_route<StateBody>([this](const ServerState& s, ServerRequest& r, StateBody) {
                    ++handled_;
                    // The caller check sits inside the handler, so it can only run once json_route
                    // has decoded a StateBody. That order is what
                    // BodyRefusalsComeBeforeTheCallerCheck relies on.
                    if (auto deny = role_request_denied(s, r, "/api/admin/state")) return deny_reply(*deny);
                    return ServerResponse::text(HttpStatus::ok, "moved");
                  }));
  }
  // Builds a new router from the fixture's current state and handlers for each request and answers
  // without a socket. The handlers capture the fixture's `this`, so a router must not be used
  // after the fixture is gone.
  ServerResponse run(ServerRequest& r) {
    Router router = build_router_with(state_, handlers_, {}, {});
    return serve_in_process(router, r);
  }
  ServerState state_;
  RouteHandlers handlers_;
  // Shared by all three handlers, so a test that loops over cases must reset it before each
  // request if it wants a count per case.
  int handled_ = 0;
};

// The statuses separate three stages: 415 for the declared type, 400 for text that is not exactly
// one JSON value, and 422 for valid JSON of the wrong shape. So "7" gives 422 because it parses,
// while an empty body gives 400 and is not taken as an empty record.
TEST_F(JsonBodyRoutes, RefusalsAndTheirTexts) {
  const std::string json = "application/json";
  struct Case {
    const char* what;
    std::optional<std::string> type;
    std::string body;
    int status;
    std::string text;  // whole text, or its start when `prefix`
    bool prefix;
  } cases[] = {
      {"plain text type", "text/plain", "{}", 415, "Expected request with `Content-Type: application/json`", false},
      {"no type", std::nullopt, "{}", 415, "Expected request with `Content-Type: application/json`", false},
      {"object and white space", json, "{} \t\r\n", 200, "-", false},
      {"charset parameter", "application/json; charset=utf-8", R"({"note":"x"})", 200, "x", false},
      {"+json type", "application/problem+json", R"({"note":"y"})", 200, "y", false},
      {"unknown member skipped", json, R"({"other":[1,2]})", 200, "-", false},
      {"letter after the object", json, "{} x", 400, "Failed to parse the request body as JSON: ", true},
      {"second value", json, "{}{}", 400, "Failed to parse the request body as JSON: ", true},
      {"empty body", json, "", 400, "Failed to parse the request body as JSON: ", true},
      {"broken text", json, R"({"note":)", 400, "Failed to parse the request body as JSON: ", true},
      {"wrong member kind", json, R"({"note":5})", 422,
       "Failed to deserialize the JSON body into the target type: note", true},
      {"not an object", json, "7", 422, "Failed to deserialize the JSON body into the target type: ", true},
  };
  for (const auto& c : cases) {
    handled_ = 0;
    ServerRequest r = jbody_post("/api/order", c.type, c.body);
    ServerResponse out = run(r);
    EXPECT_EQ(http_status_code(out.status), c.status) << c.what << ": " << out.body;
    // For prefix rows the decoder's own wording is left open; the body only has to be longer than
    // the fixed start, so some detail must follow it.
    if (c.prefix) {
      EXPECT_TRUE(out.body.starts_with(c.text)) << c.what << ": " << out.body;
      EXPECT_GT(out.body.size(), c.text.size()) << c.what << ": the decoder's message follows";
    } else {
      EXPECT_EQ(out.body, c.text) << c.what;
    }
    // Holds for the 200 rows as well, because the handler answers with ServerResponse::text.
    EXPECT_EQ(out.header("content-type").value_or(""), "text/plain; charset=utf-8") << c.what;
    EXPECT_EQ(handled_, c.status == 200 ? 1 : 0) << c.what;
  }
}

TEST_F(JsonBodyRoutes, WrongTypeIsRefusedWithoutReadingTheBody) {
  ServerRequest r = jbody_post("/api/order", "text/plain", "");
  // The text would decode without trouble, so only the content type can cause the refusal. The
  // test keeps its own shared pointer in order to look at the count after the request has run.
  auto source = std::make_shared<JbodyCountingSource>("{}", BodyError::none);
  r.body = source;
  EXPECT_EQ(run(r).status, HttpStatus::unsupported_media_type);
  EXPECT_EQ(source->reads, 0);
}

TEST_F(JsonBodyRoutes, BrokenReadIs400) {
  ServerRequest r = jbody_post("/api/order", "application/json", "");
  // The source reports a failure whatever the limit is, so this must come out as 400 and not as
  // the 413 of an oversized body.
  r.body = std::make_shared<JbodyCountingSource>("", BodyError::failed);
  ServerResponse out = run(r);
  EXPECT_EQ(out.status, HttpStatus::bad_request);
  EXPECT_TRUE(out.body.starts_with("Failed to buffer the request body: ")) << out.body;
  EXPECT_EQ(handled_, 0);
}

// Both limits are inclusive: a body of exactly the limit passes and one byte more gives 413. The
// two routes differ, 2'097'152 bytes against 210'000, so a limit applied to the wrong route would
// fail a row.
TEST_F(JsonBodyRoutes, LimitsAtTheirBoundaries) {
  // {"note":"xxx..."} padded to the exact size.
  auto sized = [](size_t n) { return R"({"note":")" + std::string(n - 11, 'x') + "\"}"; };
  // The frame {"hex":""} takes 10 bytes, so hex(210'000) holds 209'990 letters and is 210'000
  // bytes in total. The size n must be at least 10, or the unsigned subtraction wraps round.
  auto hex = [](size_t n) { return R"({"hex":")" + std::string(n - 10, 'a') + "\"}"; };
  struct Case {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {"/api/order", sized(2'097'152), 200},
      {"/api/order", sized(2'097'153), 413},
      {"/api/chain/send", hex(210'000), 200},
      {"/api/chain/send", hex(210'001), 413},
  };
  for (const auto& c : cases) {
    ServerRequest r = jbody_post(c.path, "application/json", c.body);
    ServerResponse out = run(r);
    EXPECT_EQ(http_status_code(out.status), c.status) << c.path << " " << c.body.size();
    if (c.status == 413) {
      EXPECT_EQ(out.body, "Failed to buffer the request body: length limit exceeded");
    }
  }
}

// No row carries a token, so a check made too early would turn the first three answers into 401.
// The last row shows that the check does run once the body is good.
TEST_F(JsonBodyRoutes, BodyRefusalsComeBeforeTheCallerCheck) {
  const std::string good = R"({"address":"Rx","state":"ready"})";
  struct Case {
    const char* what;
    std::optional<std::string> type;
    std::string body;
    int status;
  } cases[] = {
      {"malformed, no token", "application/json", "{", 400},
      {"no state member, no token", "application/json", R"({"address":"Rx"})", 422},
      {"not declared as JSON, no token", "text/plain", good, 415},
      {"good body, no token", "application/json", good, 401},
  };
  for (const auto& c : cases) {
    ServerRequest r = jbody_post("/api/admin/state", c.type, c.body);
    r.marks.sealed = true;  // past the token gate, as an opened sealed request
    ServerResponse out = run(r);
    EXPECT_EQ(http_status_code(out.status), c.status) << c.what << ": " << out.body;
  }
}


// Calls collect_request_body directly, without router or handler. Neither the type nor the syntax
// matters here, so "{not json" comes back byte for byte; only the size can refuse it.
TEST_F(JsonBodyRoutes, RawBodyIsReadWhateverItsType) {
  for (std::optional<std::string> type : {std::optional<std::string>("text/plain"), std::optional<std::string>()}) {
    ServerRequest r = jbody_post("/api/scan/member", type, "{not json");
    CollectedBody body = collect_request_body(r);
    EXPECT_FALSE(body.refusal);
    EXPECT_EQ(body.bytes, "{not json");
  }
  // One byte past the default limit, the smallest body that must be refused.
  ServerRequest big = jbody_post("/api/scan/member", std::nullopt, std::string(kDefaultBodyLimit + 1, ' '));
  CollectedBody refused = collect_request_body(big);
  // ASSERT ends the test here if there is no refusal, since the next line dereferences it.
  ASSERT_TRUE(refused.refusal);
  EXPECT_EQ(refused.refusal->status, HttpStatus::payload_too_large);
}

// Repeats the main refusals over a socket, where the length comes from a header or from chunks.
// The chunk size 200001 is hexadecimal, 2'097'153 in decimal and so one byte over the limit; "zz"
// is no hexadecimal number, which makes the read itself fail with 400.
TEST_F(JsonBodyRoutes, OverRealHttp) {
  // Port 0 lets the system pick a free port, so parallel runs do not collide.
  HttpListener listener = HttpListener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener.ok()) << listener.error_text();
  // Must be read before the listener is moved into the server below.
  const uint16_t port = listener.port();
  auto server = HttpServer::serve(std::move(listener),
                                  std::make_shared<const Router>(build_router_with(state_, handlers_, {}, {})));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string json = "content-type: application/json\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string text;  // the start of the body
  } cases[] = {
      {"declared too long", test::raw_request("POST", "/api/order", host, json, std::string(2'097'153, ' ')), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"chunked past the limit",
       "POST /api/order HTTP/1.1\r\nhost: " + host + "\r\n" + json +
           "transfer-encoding: chunked\r\n\r\n200001\r\n" + std::string(0x200001, ' ') + "\r\n0\r\n\r\n",
       413, "Failed to buffer the request body: length limit exceeded"},
      {"broken chunk", "POST /api/order HTTP/1.1\r\nhost: " + host + "\r\n" + json +
                           "transfer-encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       400, "Failed to buffer the request body: "},
      {"plain text", test::raw_request("POST", "/api/order", host, "content-type: text/plain\r\n", "{}"), 415,
       "Expected request with `Content-Type: application/json`"},
      {"trailing letter", test::raw_request("POST", "/api/order", host, json, "{} x"), 400,
       "Failed to parse the request body as JSON: "},
      {"wrong kind", test::raw_request("POST", "/api/order", host, json, R"({"note":[]})"), 422,
       "Failed to deserialize the JSON body into the target type: note"},
      {"fits", test::raw_request("POST", "/api/order", host, json, R"({"note":"ok"})"), 200, "ok"},
  };
  for (const auto& c : cases) {
    // A new connection for each case keeps unread bytes or a close after a refused body from
    // disturbing the next one.
    test::RawHttpClient client(port);
    ASSERT_TRUE(client.send(c.request)) << c.what;
    auto answer = client.read_answer();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
    EXPECT_TRUE(answer->body.starts_with(c.text)) << c.what << ": " << answer->body;
    EXPECT_EQ(answer->header("content-type").value_or(""), "text/plain; charset=utf-8") << c.what;
  }
  // Stopped while the fixture is still alive, because the served handlers write to its counter.
  server->stop();
}

}  // namespace
}  // namespace qs::shop_server
