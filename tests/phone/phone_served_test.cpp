// The phone pages' bytes as the shop server answers them: every built entry
// with its route, the persona pictures by name, the wallet's gate and its
// integrity manifest.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "home/public_relays.h"
#include "page_policy.h"
#include "phone_pages/phone_files.h"
#include "phone_pages/phone_routes.h"
#include "phone_pages/phone_settings.h"
#include "shop_server/server_state.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_pages {
namespace {

using test::RawAnswer;

// Hashes the raw bytes and encodes the 32 digest bytes themselves, not their hex text, behind
// "sha256-". That is the form the integrity manifest holds for each script, so the two strings can
// be compared directly.
std::string sha256_b64(std::string_view bytes) {
  const Hash256 d = sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return "sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// Starts a new loopback server for each test from an empty shop state and stops it afterwards.
// Routes are registered once for the suite, before the first server starts, because the
// registration takes no server and so is not tied to one.
class PhoneServed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_phone_routes(); }
  void SetUp() override { server_.start(shop_server::empty_server_state()); }
  void TearDown() override {
    server_.stop();
    // The web wallet's address is set through a free function and would outlast the server.
    // Clearing it here keeps the address written by the wallet gate test from reaching the pages
    // of a later test.
    set_web_wallet_url("");
  }

  // One GET from this computer with the Host and extra header lines given.
  RawAnswer get(const std::string& target, const std::string& host = "", const std::string& headers = "") {
    test::RawHttpClient client(server_.port());
    EXPECT_TRUE(client.send(test::raw_request(
        "GET", target, host.empty() ? "127.0.0.1:" + std::to_string(server_.port()) : host, headers)));
    auto a = client.read_answer();
    EXPECT_TRUE(a) << target;
    // A missing answer has already been recorded as a failure above. The default answer lets the
    // caller's checks run on without dereferencing an empty optional.
    return a ? *a : RawAnswer{};
  }

  test::LoopbackShopServer server_;
};

TEST_F(PhoneServed, EveryRoutedEntryAnswersItsBytesTypeAndCacheHeader) {
  size_t routed = 0;
  for (const PhoneFile& f : phone_files()) {
    // An entry without a route has no address of its own to ask for. Such entries are looked up by
    // name in other tests.
    if (f.route.empty()) continue;
    ++routed;
    const RawAnswer a = get(std::string(f.route));
    EXPECT_EQ(a.status, 200) << f.route;
    EXPECT_EQ(a.header("content-type"), std::string(f.type)) << f.route;
    // An empty cache field means that the header must be absent, which is stricter than an empty
    // header value.
    if (f.cache.empty())
      EXPECT_FALSE(a.header("cache-control")) << f.route;
    else
      EXPECT_EQ(a.header("cache-control"), std::string(f.cache)) << f.route;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole bodies, some of them
    // bundles or pictures, into the test log.
    EXPECT_TRUE(a.body == f.body) << f.route << ": the served bytes differ from the built ones";
  }
  // Without this count, a table with no routed entries would pass the loop without checking
  // anything.
  EXPECT_GT(routed, 0u);
}

// The types and cache headers the phones rely on, for the entries built so
// far; a route the build does not hold yet answers the server's 501.
TEST_F(PhoneServed, RoutesCarryTheirContentTypesAndCacheHeaders) {
  const std::string js = "application/javascript; charset=utf-8";
  const std::string html = "text/html; charset=utf-8";
  struct Case {
    std::string route, type, cache;
  };
  const std::vector<Case> cases = {
      {"/admin", html, ""},
      {"/staff", html, ""},
      {"/scan", html, ""},
      {"/shops", html, ""},
      {"/wallet-integrity.js", js, "no-store"},
      {"/wallet-integrity.json", "application/json", "no-store"},
      {"/wallet.bundle.js", js, ""},
      {"/wallet-boot.js", js, ""},
      {"/customer.bundle.js", js, ""},
      {"/buy.bundle.js", js, ""},
      {"/admin.bundle.js", js, ""},
      {"/staff.bundle.js", js, ""},
      {"/scan.bundle.js", js, ""},
      {"/shop-seal.bundle.js", js, ""},
      {"/shops.bundle.js", js, ""},
      {"/i18n.js", js, "public, max-age=3600"},
      {"/help.js", js, ""},
      {"/tabs.js", js, ""},
      {"/report.js", js, ""},
      {"/tavik.js", js, ""},
      {"/manifest.json", "application/manifest+json; charset=utf-8", ""},
      {"/icon.svg", "image/svg+xml; charset=utf-8", ""},
      {"/favicon-32.png", "image/png", ""},
      {"/rvn-icon-192.png", "image/png", ""},
  };
  // Routes whose body the server fills in from a named entry.
  const std::map<std::string, std::string> filled = {{"/shops", "shops-page"}, {"/shops.bundle.js", "shops.bundle.js"}};
  for (const Case& c : cases) {
    // A route counts as built when its named entry exists or when some entry carries the route
    // itself. The answer must then be 200, and otherwise 501, so the same table holds for partial
    // and full builds.
    bool built = filled.contains(c.route) && find_phone_file(filled.at(c.route));
    for (const PhoneFile& f : phone_files()) built = built || f.route == c.route;
    const RawAnswer a = get(c.route);
    if (!built) {
      EXPECT_EQ(a.status, 501) << c.route;
      continue;
    }
    EXPECT_EQ(a.status, 200) << c.route;
    EXPECT_EQ(a.header("content-type"), c.type) << c.route;
    // An absent header and an empty one both read as "" here. The test above is the one that
    // insists on absence.
    EXPECT_EQ(a.header("cache-control").value_or(""), c.cache) << c.route;
  }
}

// The accepted names fit one order of stripping: repeated "dorod-" prefixes, then repeated ".webp"
// endings, then repeated ".png" endings. So "sleep.png.webp" loses ".webp", then ".png", and gives
// "sleep", while "sleep.webp.png" loses only ".png" and leaves "sleep.webp", which is no face.
// Changing the order would swap those two results. What remains must match a face name exactly, in
// lower case.
TEST_F(PhoneServed, FaceNamesFollowThePrefixAndSuffixRule) {
  const PhoneFile* sleep = find_phone_file("dorod-sleep.webp");
  ASSERT_TRUE(sleep);
  struct Case {
    const char* segment;
    const char* key;  // nullptr: 404
  };
  const Case cases[] = {
      {"sleep", "sleep"},
      {"sleep.png", "sleep"},
      {"dorod-sleep.webp", "sleep"},
      {"dorod-dorod-sleep.webp.webp", "sleep"},
      {"sleep.png.png", "sleep"},
      {"dorod-sleep.png", "sleep"},
      {"dorod-hello.webp", "hello"},
      {"head", "head"},
      {"Sleep", nullptr},
      {"dorod-", nullptr},
      {"sleep.webp.png", nullptr},
      {"sleep.png.webp", "sleep"},
      {"sleepy", nullptr},
      {"dorod-sleep.jpg", nullptr},
      {"xdorod-sleep", nullptr},
  };
  for (const Case& c : cases) {
    const RawAnswer a = get(std::string("/") + c.segment);
    // A name that is no face gets an empty plain-text 404 marked no-store, so a browser does not
    // keep the miss and hide a picture that a later build adds.
    if (!c.key) {
      EXPECT_EQ(a.status, 404) << c.segment;
      EXPECT_EQ(a.header("content-type"), "text/plain") << c.segment;
      EXPECT_EQ(a.header("cache-control"), "no-store") << c.segment;
      EXPECT_EQ(a.body, "") << c.segment;
      continue;
    }
    const PhoneFile* face = find_phone_file(std::string("dorod-") + c.key + ".webp");
    ASSERT_TRUE(face) << c.key;
    EXPECT_EQ(a.status, 200) << c.segment;
    // The type follows the stored picture and not the ending asked for: "/sleep.png" is also
    // answered as image/webp.
    EXPECT_EQ(a.header("content-type"), "image/webp") << c.segment;
    EXPECT_EQ(a.header("cache-control"), "public, max-age=604800, immutable") << c.segment;
    EXPECT_TRUE(a.body == face->body) << c.segment;
    // A WebP file is a RIFF container, so its first four bytes show that a picture came back and
    // not a text page.
    EXPECT_EQ(a.body.substr(0, 4), "RIFF") << c.segment;
  }
  // A segment that does not decode gets the server's plain path rejection.
  EXPECT_EQ(get("/sl%ZZeep").status, 400);
}

TEST_F(PhoneServed, SevenFacesAreBuiltAndDistinct) {
  std::vector<std::string_view> bodies;
  for (const char* key : {"face", "head", "hello", "wait", "happy", "worry", "sleep"}) {
    const PhoneFile* f = find_phone_file(std::string("dorod-") + key + ".webp");
    ASSERT_TRUE(f) << key;
    // In a RIFF file the form name stands at bytes 8 to 11, after "RIFF" and a four-byte size.
    EXPECT_EQ(f->body.substr(8, 4), "WEBP") << key;
    // Each picture is compared with those already collected, so all 21 pairs of the seven are
    // covered. This catches one picture built under two names.
    for (std::string_view other : bodies) EXPECT_NE(other, f->body) << key;
    bodies.push_back(f->body);
  }
}

// The refusal page, with the web wallet's address written in as an
// attribute value (quotes and ampersands escaped).
TEST_F(PhoneServed, WalletGateRefusesEveryRequestNotFromThisComputersBrowser) {
  // The query holds an ampersand and two quotes on purpose. In the expected page they appear as
  // &amp; and &quot;, so the quotes cannot end the href value early.
  const std::string web_wallet = "https://wallet.example/open?from=shop&x=\"1\"";
  set_web_wallet_url(web_wallet);
  const std::string refusal =
      "<h1>안전한 지갑 연결이 필요합니다</h1><p>가게 와이파이의 HTTP 주소에는 복구 단어를 넣지 마세요. 폰의 Quillstone 앱이나 "
      "<a href=\"https://wallet.example/open?from=shop&amp;x=&quot;1&quot;\" rel=\"noreferrer\">HTTPS Quillstone 지갑</a>"
      "을 열고 이 컴퓨터를 연결하세요. 이 컴퓨터에서는 http://127.0.0.1:8790/wallet 을 사용할 수 있습니다.</p>";
  // The page text is checked directly first. The same string is then expected as the body of each
  // 403 below, which also shows that the address set above reaches the served page.
  EXPECT_EQ(wallet_refusal_page(web_wallet), refusal);

  // This may be null when the wallet page is not built. Requests that pass the gate then get 501,
  // while the others still get 403, so the gate's refusal does not depend on the page being there.
  const PhoneFile* page = find_phone_file("wallet-page");
  struct Case {
    const char* path;
    const char* host;
    const char* headers;
    bool local;
  };
  const Case cases[] = {
      {"/wallet", "127.0.0.1:8790", "", true},
      {"/legacy-wallet", "localhost:8790", "sec-fetch-site: none\r\n", true},
      {"/wallet", "[::1]:8790", "origin: http://[::1]:8790\r\nsec-fetch-site: same-origin\r\n", true},
      {"/wallet", "192.168.0.5:8790", "", false},
      {"/legacy-wallet", "192.168.0.5:8790", "", false},
      {"/wallet", "127.0.0.1:8791", "", false},
      {"/wallet", "127.0.0.1:8790", "origin: http://192.168.0.5:8790\r\n", false},
      {"/wallet", "127.0.0.1:8790", "sec-fetch-site: cross-site\r\n", false},
      {"/wallet", "127.0.0.1:8790", "sec-fetch-site: same-site\r\n", false},
      {"/wallet", "127.0.0.1:8790", "via: 1.1 proxy\r\n", false},
      {"/wallet", "127.0.0.1:8790", "x-forwarded-for: 203.0.113.9\r\n", false},
      {"/legacy-wallet", "localhost:8790", "x-forwarded-proto: https\r\n", false},
  };
  for (const Case& c : cases) {
    const RawAnswer a = get(c.path, c.host, c.headers);
    SCOPED_TRACE(std::string(c.path) + " " + c.host + " " + c.headers);
    if (c.local) {
      EXPECT_EQ(a.status, page ? 200 : 501);
      if (page) {
        EXPECT_TRUE(a.body == page->body);
      }
      continue;
    }
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.header("content-type"), "text/html; charset=utf-8");
    EXPECT_FALSE(a.header("cache-control"));
    EXPECT_EQ(a.body, refusal);
  }
}

// Every page sends its policy as a header too, framing refused: a meta
// element's frame-ancestors does nothing. The wallet's refusal has no
// policy of its own but refuses framing all the same.
TEST_F(PhoneServed, EveryPageSendsItsPolicyAsAHeaderAndRefusesFraming) {
  // With a relay set, the directory page's policy is checked with an address written into it and
  // not with an empty list.
  set_public_relays({"wss://one.example"});
  size_t pages = 0;
  for (const std::string path : {"/admin", "/staff", "/scan", "/shops", "/wallet", "/legacy-wallet"}) {
    // The wallet is shown only to this computer's browser at the shop's port.
    const RawAnswer a = get(path, path.ends_with("wallet") ? "127.0.0.1:8790" : "");
    // A 501 is a page this build does not hold. The count checked after the loop keeps a build
    // without any page from passing unnoticed.
    if (a.status == 501) continue;
    ++pages;
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(test::page_policy_fault(a), "") << path;
  }
  set_public_relays({});
  EXPECT_GT(pages, 0u);
  const RawAnswer refusal = get("/wallet", "192.168.0.5:8790");
  EXPECT_EQ(refusal.status, 403);
  EXPECT_EQ(refusal.header("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_EQ(test::page_policy_fault(refusal), "");
}

// A phone on the shop network (a private peer) never counts as this
// computer, whatever it says in its headers.
TEST(PhoneWalletGate, OnlyALoopbackPeerCounts) {
  struct Case {
    const char* peer;
    bool local;
  };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"::1", true}, Case{"192.168.0.7", false}, Case{"10.0.0.2", false}}) {
    // The request is put together by hand because a real connection to the test server comes from
    // this computer. Host and Sec-Fetch-Site are ones the gate accepts, so the peer address alone
    // decides each row.
    ServerRequest r;
    r.method = "GET";
    r.target = "/wallet";
    r.peer = PeerAddress{c.peer, 50000};
    r.headers.add("host", "127.0.0.1:8790");
    r.headers.add("sec-fetch-site", "same-origin");
    EXPECT_EQ(wallet_request_local(r), c.local) << c.peer;
  }
}

// The directory's relays reach the page's policy and its script as given.
TEST(PhoneRelays, RelaysAreWrittenIntoThePolicyAndTheScript) {
  const std::vector<std::string> two = {"wss://one.example", "ws://127.0.0.1:1"};
  EXPECT_EQ(shops_page_text("connect-src 'self' {{relays}};", two), "connect-src 'self' wss://one.example ws://127.0.0.1:1;");
  EXPECT_EQ(shops_bundle_text("var r=\"__QS_RELAYS__\";", two),
            "var r=\"[\\\"wss://one.example\\\",\\\"ws://127.0.0.1:1\\\"]\";");
}

TEST_F(PhoneServed, ShopDirectoryIsServedWithTheRelaysWrittenIn) {
  set_public_relays({"wss://one.example", "ws://127.0.0.1:1"});
  const RawAnswer page = get("/shops");
  const RawAnswer bundle = get("/shops.bundle.js");
  // The relays are cleared after both answers are in and before the first ASSERT. An ASSERT that
  // fails leaves the test at once and would otherwise leave the relays set for later tests.
  set_public_relays({});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("connect-src 'self' wss://one.example ws://127.0.0.1:1;"), std::string::npos);
  EXPECT_EQ(page.body.find("{{relays}}"), std::string::npos);
  ASSERT_EQ(bundle.status, 200);
  EXPECT_EQ(bundle.header("content-type"), "application/javascript; charset=utf-8");
  // In this raw string the backslashes are literal: the served script must contain the escaped
  // quotes.
  EXPECT_NE(bundle.body.find(R"([\"wss://one.example\",\"ws://127.0.0.1:1\"])"), std::string::npos);
  EXPECT_EQ(bundle.body.find("__QS_RELAYS__"), std::string::npos);
}

// The manifest names the wallet's six scripts in the page's order, each
// with the digest of exactly the bytes its route answers. Until the wallet's
// own scripts are built there is no manifest and its route is not served.
TEST_F(PhoneServed, IntegrityManifestMatchesTheServedScripts) {
  const PhoneFile* manifest = find_phone_file("wallet-integrity.json");
  // The test does not just skip here. The route must answer 501, and at least one of the wallet's
  // two scripts must be missing, so a full build that lost its manifest fails.
  if (!manifest) {
    EXPECT_EQ(get("/wallet-integrity.json").status, 501);
    EXPECT_FALSE(find_phone_file("wallet.bundle.js") && find_phone_file("wallet-boot.js"))
        << "the wallet's scripts are built but no manifest was written";
    return;
  }
  auto parsed = json_parse(manifest->body);
  ASSERT_TRUE(parsed) << manifest->body;
  const Json& m = *parsed;
  EXPECT_EQ(m["version"], 1);
  ASSERT_TRUE(m["sourceDigest"].is_string());
  EXPECT_EQ(m["sourceDigest"].get<std::string>().size(), 64u);
  const std::vector<std::string> order = {"/report.js", "/i18n.js", "/shop-seal.bundle.js", "/wallet.bundle.js", "/help.js",
                                          "/wallet-boot.js"};
  std::vector<std::string> keys;
  for (const auto& [k, v] : m["assets"].items()) keys.push_back(k);
  // The vectors are compared in order, which relies on Json keeping keys as they were written. A
  // sorted object would put /help.js first and fail.
  EXPECT_EQ(keys, order);
  for (const std::string& route : order) {
    const RawAnswer a = get(route);
    ASSERT_EQ(a.status, 200) << route;
    // The digest is taken from the bytes that came over the connection, not from the built entry,
    // so a route that altered its script would be caught.
    EXPECT_EQ(m["assets"][route], sha256_b64(a.body)) << route;
  }
}

}  // namespace
}  // namespace qs::phone_pages
