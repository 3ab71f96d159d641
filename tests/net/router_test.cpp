/*
 * Drives the router with requests built in memory, so matching, captures, layers, body limits and
 * target parsing are checked without a socket. Most tests register handlers that answer with their
 * own name and captures, then read the response body to learn which route ran. Layers record what
 * they see in a shared list, which shows their order and reach. The last tests leave the router
 * aside and check how a raw target is taken, split into path and query, and decoded.
 */
#include "net/router.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "runtime/runtime.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A frame read after its function returned is reported, not read stale.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=1"; }
#endif
#endif

namespace qs {
namespace {

// The target goes in exactly as given, without passing through take_target_as_path. That is how
// the routing tests can hand the router targets such as "" or "api/shop", which that function
// refuses.
ServerRequest in_process(std::string method, std::string target, std::string body = "") {
  ServerRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers.add("host", "127.0.0.1:8790");
  r.peer = PeerAddress{"127.0.0.1", 50000};
  r.body = body_from_text(std::move(body));
  return r;
}

// Answers which route ran and what it captured.
HttpHandler named(std::string name) {
  // The name is captured by value because the handler outlives this call. For "/move/a%2Fb" the
  // route named "move" answers "move code=a/b", so a single string comparison checks both the
  // route and the decoded capture.
  return [name](ServerRequest& r) {
    std::string out = name;
    for (const auto& [k, v] : r.params) out += " " + k + "=" + v;
    return ServerResponse::text(HttpStatus::ok, out);
  };
}

// The patterns overlap on purpose: "/shops" also fits "/{name}", and "/api/wait" has one handler
// for GET and another for POST. That makes nine handlers on eight paths, which the counts in the
// merge test build on.
Router shop_like_router() {
  Router r;
  r.get("/", named("home"));
  r.get("/shops", named("shops"));
  r.get("/{name}", named("page"));
  r.get("/ipfs/{*path}", named("ipfs"));
  r.get("/api/shop", named("shop"));
  r.get("/move/{code}", named("move"));
  r.get("/api/admin/orders", named("orders"));
  r.get("/api/wait", named("wait-get"));
  r.post("/api/wait", named("wait-post"));
  return r;
}

// A null body skips the body check for that row, while "" requires an empty body.
struct RouteCase {
  const char* method;
  const char* target;
  int status;
  const char* body;
};

// Segments are split and compared raw, and only captures are decoded. "/move/a%2Fb" therefore
// stays two segments and captures "a/b", whereas "/api/%61dmin/orders" misses the literal "admin"
// and gets 404.
TEST(Router, MatchesLiteralFirstCapturesDecodedAndRawPathsOnly) {
  const Router router = shop_like_router();
  const RouteCase cases[] = {
      {"GET", "/", 200, "home"},
      {"GET", "", 200, "home"},  // an empty path is "/"
      {"GET", "/shops", 200, "shops"},
      {"GET", "/myshop", 200, "page name=myshop"},
      {"GET", "/my%20shop", 200, "page name=my shop"},
      {"GET", "/%EA%B0%80%EA%B2%8C", 200, "page name=가게"},
      {"GET", "/myshop?x=1", 200, "page name=myshop"},
      {"GET", "/ipfs/QmAbc/dir/file.png", 200, "ipfs path=QmAbc/dir/file.png"},
      {"GET", "/ipfs/", 404, ""},  // the rest must not be empty
      {"GET", "/move/a%2Fb", 200, "move code=a/b"},
      {"GET", "/a/b", 404, ""},
      {"GET", "/shops/", 404, ""},
      {"GET", "/api/%61dmin/orders", 404, ""},  // never decoded before matching
      {"GET", "/api//admin/orders", 404, ""},
      {"GET", "/api/admin/../admin/orders", 404, ""},
      {"GET", "/API/shop", 404, ""},
      {"GET", "/api/wait", 200, "wait-get"},
      {"POST", "/api/wait", 200, "wait-post"},
      {"GET", "/%ff", 400, nullptr},       // a capture that is not UTF-8
      {"GET", "/move/%zz", 400, nullptr},  // nor percent-encoding
      {"GET", "http://example.com/api/shop", 200, "shop"},
      {"GET", "api/shop", 404, ""},  // only a path is routed
      {"GET", "myshop", 404, ""},
      {"GET", "*", 404, ""},
  };
  for (const auto& c : cases) {
    ServerRequest req = in_process(c.method, c.target);
    ServerResponse res = router.handle(req);
    EXPECT_EQ(http_status_code(res.status), c.status) << c.method << " " << c.target;
    if (c.body) {
      EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
    }
  }
}

TEST(Router, HeadRunsGetWithoutBodyAndWrongMethodIs405) {
  const Router router = shop_like_router();
  ServerRequest head = in_process("HEAD", "/api/shop");
  // This goes through serve_in_process rather than handle, and the body is gone from the result.
  // Content-Length still tells the size GET would have sent: 4, for "shop".
  ServerResponse res = serve_in_process(router, head);
  EXPECT_EQ(res.status, HttpStatus::ok);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.header("content-length").value_or(""), "4");

  ServerRequest post = in_process("POST", "/api/shop");
  res = router.handle(post);
  EXPECT_EQ(res.status, HttpStatus::method_not_allowed);
  EXPECT_EQ(res.body, "");
  // HEAD is listed although only GET was registered, since the GET route answers it too.
  EXPECT_EQ(res.header("allow").value_or(""), "GET, HEAD");

  ServerRequest del = in_process("DELETE", "/api/wait");
  EXPECT_EQ(router.handle(del).status, HttpStatus::method_not_allowed);
  ServerRequest lower = in_process("get", "/api/shop");  // methods are case-sensitive
  EXPECT_EQ(router.handle(lower).status, HttpStatus::method_not_allowed);
}

// A merged router's layers wrap just its own routes, while the parent's layers wrap every request,
// including those that end in 404 or 405.
TEST(Router, SubRouterLayersSeeTheirPathsBeforeMethodsAndParentLayersSeeAll) {
  std::vector<std::string> seen;
  Router sub;
  sub.get("/api/network", named("network"));
  sub.post("/api/chain/send", [](ServerRequest& r) {
    const BodyResult& b = r.read_body();
    if (b.error == BodyError::too_large) return ServerResponse::text(HttpStatus::payload_too_large, "too large");
    return ServerResponse::text(HttpStatus::ok, std::to_string(b.bytes.size()));
  });
  // The limit has to be set before the handler calls read_body, which is where an oversized body
  // is reported as too_large.
  sub.layer([](ServerRequest& r, const HttpNext& next) {
    r.body_limit = 210'000;
    return next(r);
  });
  sub.layer([&seen](ServerRequest& r, const HttpNext& next) {
    seen.push_back("cors " + r.method + " " + std::string(r.path()));
    // Answering here without calling next is what lets OPTIONS succeed on a path that has only a
    // GET handler. The method is checked after the layers have run.
    if (r.method == "OPTIONS") return ServerResponse::empty(HttpStatus::no_content);
    return next(r);
  });
  Router main = shop_like_router();
  main.merge(std::move(sub));
  main.layer([&seen](ServerRequest& r, const HttpNext& next) {
    seen.push_back("gate " + std::string(r.path()));
    return next(r);
  });

  ServerRequest preflight = in_process("OPTIONS", "/api/network");
  EXPECT_EQ(main.handle(preflight).status, HttpStatus::no_content);
  ServerRequest other = in_process("OPTIONS", "/api/shop");
  EXPECT_EQ(main.handle(other).status, HttpStatus::method_not_allowed);
  ServerRequest unknown = in_process("GET", "/x/y");
  EXPECT_EQ(main.handle(unknown).status, HttpStatus::not_found);
  // The gate entry comes before the cors entry because parent layers run outside the sub-router's.
  // "/api/shop" belongs to the parent and "/x/y" to no route, so neither leaves a cors entry.
  EXPECT_EQ(seen, (std::vector<std::string>{"gate /api/network", "cors OPTIONS /api/network", "gate /api/shop",
                                            "gate /x/y"}));

  // The sub-router's limit holds for its routes at n and n+1 bytes.
  ServerRequest at = in_process("POST", "/api/chain/send", std::string(210'000, 'a'));
  EXPECT_EQ(main.handle(at).body, "210000");
  ServerRequest over = in_process("POST", "/api/chain/send", std::string(210'001, 'a'));
  EXPECT_EQ(main.handle(over).status, HttpStatus::payload_too_large);
  // Eight paths and nine handlers from the parent, plus two of each from the merged router, give
  // 10 and 11.
  EXPECT_EQ(main.path_count(), 10u);
  EXPECT_EQ(main.handler_count(), 11u);
}

// No layer sets a limit here, so the default applies: a body of exactly kDefaultBodyLimit bytes is
// accepted and one byte more is refused.
TEST(Router, DefaultBodyLimitHoldsAtTheBoundary) {
  Router router;
  router.post("/api/order", [](ServerRequest& r) {
    const BodyResult& b = r.read_body();
    return ServerResponse::text(b.ok() ? HttpStatus::ok : HttpStatus::payload_too_large, "");
  });
  ServerRequest at = in_process("POST", "/api/order", std::string(kDefaultBodyLimit, 'x'));
  EXPECT_EQ(router.handle(at).status, HttpStatus::ok);
  ServerRequest over = in_process("POST", "/api/order", std::string(kDefaultBodyLimit + 1, 'x'));
  EXPECT_EQ(router.handle(over).status, HttpStatus::payload_too_large);
}

TEST(Router, APatternGivenTwiceIsAConstructionFault) {
  Router r;
  r.get("/a/{x}", named("a"));
  EXPECT_THROW(r.get("/a/{x}", named("again")), std::logic_error);
  // Capture names don't tell patterns apart: "/a/{x}" and "/a/{y}" match the same paths, so the
  // second GET is refused. A different method on the same path is fine, and merge applies the same
  // check as direct registration.
  EXPECT_THROW(r.get("/a/{y}", named("other name")), std::logic_error);
  EXPECT_NO_THROW(r.post("/a/{x}", named("post")));
  Router other;
  other.get("/a/{x}", named("dup"));
  EXPECT_THROW(r.merge(std::move(other)), std::logic_error);
}

// The one match travels with the request: every layer sees the route that
// will serve (its pattern and word), a path no route holds none, also after
// a request that matched.
TEST(Router, LayersSeeTheRouteMatchedOnce) {
  std::vector<std::string> seen;
  Router r;
  r.route("GET", "/ipfs/{*path}", named("ipfs"), 7);
  r.route("POST", "/api/wait", named("wait-post"), 3);
  r.route("GET", "/api/wait", named("wait-get"), 3);
  // The word belongs to the path, not to the method: GET and POST share 3 on "/api/wait", so
  // adding PUT with 4 throws.
  EXPECT_THROW(r.route("PUT", "/api/wait", named("put"), 4), std::logic_error);  // one word a path
  r.layer([&seen](ServerRequest& req, const HttpNext& next) {
    seen.push_back(req.route ? std::string(req.route->pattern) + " " + std::to_string(req.route->word) : "none");
    return next(req);
  });
  for (const char* target : {"/ipfs/Qm/a.png", "/api/wait", "/a/b", "api/wait"}) {
    ServerRequest req = in_process("GET", target);
    // A leftover route is planted before each call. The "none" entries prove that handle clears it
    // when nothing matches, so a layer can't mistake an earlier match for the current one.
    req.route = MatchedRoute{"/stale", 9};
    (void)r.handle(req);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/ipfs/{*path} 7", "/api/wait 3", "none", "none"}));
}

// A layer that answers at once and runs the rest of the chain on a task
// later, as a gate with a time limit does: the copy of `next` it handed on
// owns what it runs, so the task finds the inner layer, the route and its
// handler after the request's frames and the router itself are gone.
TEST(Router, ANextHandedToATaskRunsTheChainAfterTheRequestAndTheRouterAreGone) {
  // Shared by the test, the layer and the task, and guarded by mu. The test sets go to release the
  // task, and the task sets answer to report back.
  struct Late {
    std::mutex mu;
    std::condition_variable cv;
    bool go = false;
    std::optional<std::string> answer;
  };
  auto late = std::make_shared<Late>();
  {
    auto router = std::make_unique<Router>();
    router->get("/api/chain/coins/{address}", named("coins"));
    router->layer([](ServerRequest& r, const HttpNext& next) {
      r.headers.set("x-inner", "seen");
      return next(r);
    });
    router->layer([late](ServerRequest& r, const HttpNext& next) {
      // Unmatched requests pass straight through, so the later "/nothing/here" request gets the
      // router's own 404 and starts no task.
      if (!r.route) return next(r);
      // The request is copied to the heap because the original is a local of the test's inner
      // block and is destroyed before the task uses it. Capturing next by value keeps the chain
      // alive in the same way.
      auto inner = std::make_shared<ServerRequest>(r);
      rt_spawn([late, inner, next] {
        {
          std::unique_lock lock(late->mu);
          // The task is held here until go is set, which happens only after the router's block has
          // ended. Without this wait the chain could run while the router still existed, and the
          // test would prove nothing.
          late->cv.wait(lock, [&] { return late->go; });
        }
        // The layer added last runs outermost, so next continues with the one added first. That
        // layer sets x-inner on the copied request, and the header read below shows it ran.
        ServerResponse res = next(*inner);
        std::lock_guard lock(late->mu);
        late->answer = res.body + " " + std::string(inner->headers.first("x-inner").value_or("-"));
        late->cv.notify_all();
      });
      return ServerResponse::text(HttpStatus::unavailable, "too long");
    });
    ServerRequest req = in_process("GET", "/api/chain/coins/R1");
    EXPECT_EQ(router->handle(req).status, HttpStatus::unavailable);
    // Other requests take the frames the first one left.
    ServerRequest other = in_process("GET", "/nothing/here");
    EXPECT_EQ(router->handle(other).status, HttpStatus::not_found);
  }
  std::unique_lock lock(late->mu);
  late->go = true;
  late->cv.notify_all();
  // Waiting releases the mutex, which the task needs in order to wake and later store its answer.
  // The time limit turns a task that never finishes into a failure instead of a hang.
  ASSERT_TRUE(late->cv.wait_for(lock, std::chrono::seconds(30), [&] { return late->answer.has_value(); }));
  EXPECT_EQ(*late->answer, "coins address=R1 seen");
}

TEST(Router, MatchingTakesAtMostEightCaptures) {
  Router r;
  EXPECT_NO_THROW(r.get("/{a}/{b}/{c}/{d}/{e}/{f}/{g}/{*h}", named("eight")));
  // The limit is enforced at registration, not while matching. The catch-all counts as a capture:
  // the pattern above holds exactly eight, and its last one takes "8/9" from the nine-segment
  // path.
  EXPECT_THROW(r.get("/x/{a}/{b}/{c}/{d}/{e}/{f}/{g}/{h}/{i}", named("nine")), std::logic_error);
  ServerRequest req = in_process("GET", "/1/2/3/4/5/6/7/8/9");
  EXPECT_EQ(r.handle(req).body, "eight a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8/9");
}

// What a connection takes as a request target: a path, or nothing.
TEST(ServerRequestPath, ATargetIsTakenAsAPathOrRefused) {
  struct Case {
    const char* method;
    const char* target;
    const char* taken;  // nullptr: refused
  } cases[] = {
      {"GET", "/api/shop?x=1", "/api/shop?x=1"},
      {"POST", "lan/push", nullptr},
      {"GET", "api/admin/states", nullptr},
      {"GET", "", nullptr},
      {"OPTIONS", "*", "*"},
      {"GET", "*", nullptr},
      {"CONNECT", "shop.example.com:443", nullptr},
      {"GET", "http://evil.example.com/lan/push", "/lan/push"},
      {"GET", "HTTPS://h:8790/a/b?t=1", "/a/b?t=1"},
      {"GET", "http://h:8790?t=1", "/?t=1"},
      {"GET", "http://h", "/"},
      {"GET", "ftp://h/a", nullptr},
      {"GET", "//api/shop", "//api/shop"},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    const bool taken = take_target_as_path(c.method, target);
    EXPECT_EQ(taken, c.taken != nullptr) << c.method << " " << c.target;
    if (c.taken && taken) EXPECT_EQ(target, c.taken) << c.method << " " << c.target;
  }
}

TEST(QueryDecoding, PlusIsSpaceAndUndecodableIsRefused) {
  auto q = decode_query("a=b+c&t&x=%EA%B0%80&&empty=&t2=1");
  ASSERT_TRUE(q);
  // The empty piece between "&&" yields no pair, while "t" without "=" is kept with an empty
  // value. Pairs stay in the order of the query.
  EXPECT_EQ(*q, (QueryPairs{{"a", "b c"}, {"t", ""}, {"x", "가"}, {"empty", ""}, {"t2", "1"}}));
  EXPECT_EQ(query_value(*q, "t").value_or("none"), "");
  // An absent key gives no value at all, which callers can tell from a key present with an empty
  // value, such as "t".
  EXPECT_FALSE(query_value(*q, "tt"));
  // Broken escapes and bytes that aren't UTF-8 refuse the whole query, in keys as well as values.
  // In "%C3%28" the first byte opens a two-byte sequence that the second doesn't continue.
  for (const char* bad : {"a=%zz", "a=%e", "a=%ff", "%ff=1", "a=%C3%28"}) EXPECT_FALSE(decode_query(bad)) << bad;
  EXPECT_TRUE(decode_query("")->empty());
}

TEST(ServerRequestPath, QueryAndAbsoluteTargets) {
  ServerRequest r;
  r.target = "/api/order?x=1?y";
  EXPECT_EQ(r.path(), "/api/order");
  // The first "?" ends the path, and later ones belong to the query.
  EXPECT_EQ(r.query(), "x=1?y");
  r.target = "http://h:8790?t=1";
  EXPECT_EQ(r.path(), "/");
  EXPECT_EQ(r.query(), "t=1");
  r.target = "*";
  EXPECT_EQ(r.path(), "*");
}

}  // namespace
}  // namespace qs
