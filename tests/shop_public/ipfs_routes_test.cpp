#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipfs/daemon_client.h"
#include "net/http_server.h"
#include "net/router.h"
#include "shop_public/ipfs_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/answer_json.h"
#include "support/ipfs_daemon_fixture.h"
#include "support/shop_server_loopback.h"

namespace qs::shop_public {
namespace {

// The shop server with the two content routes, against the IPFS stand-in.
class IpfsRoutes : public ipfs::test::IpfsDaemon {
 protected:
  void SetUp() override {
    IpfsDaemon::SetUp();
    register_ipfs_routes();
    state_ = shop_server::empty_server_state();
    server_.start(state_);
    port_ = server_.port();
  }
  void TearDown() override {
    server_.stop();
    IpfsDaemon::TearDown();
  }
  qs::test::HttpReply get(const std::string& target) { return qs::test::http_request(port_, "GET", target, ""); }
  // Stores the bytes and returns their cid. On failure the test is marked as failed and the cid is
  // empty, which the routes refuse with 400.
  std::string added(std::string_view name, std::string_view bytes) {
    auto a = qs::test::answer_json(ipfs::ipfs_add_pinned(name, bytes));
    EXPECT_TRUE(a.ok()) << a.message();
    return a.ok() ? (*a)["cid"].get<std::string>() : "";
  }

  shop_server::ServerState state_;
  qs::test::LoopbackShopServer server_;
  uint16_t port_ = 0;
};

TEST_F(IpfsRoutes, KindOfEachContent) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;  // the gateway's answer; empty: its own
    std::string kind;
  };
  // A parameter after the type is ignored, as "application/pdf; q=1" shows, but letter case
  // counts: "Image/PNG" is not an image. Rows without a type rely on what the gateway makes of the
  // bytes.
  const std::vector<Case> cases = {
      {"a.mp3", "ID3a", "audio/mpeg", "audio"},     {"v", "mp4", "video/mp4", "video"},
      {"p", "\x89PNG\r\n\x1a\nx", "", "image"},     {"d", "%PDF-1.7", "application/pdf; q=1", "book"},
      {"h", "<html>page</html>", "", "web"},        {"j", "{}", "application/json", "other"},
      {"t", "plain words", "", "other"},            {"u", "x", "Image/PNG", "other"},
  };
  for (const Case& c : cases) {
    // The name is appended to the bytes, so the JSON row stores "{}j": its kind follows from the
    // declared type, not from a body that parses.
    const std::string cid = added(c.name, c.bytes + c.name);
    if (!c.type.empty()) { ASSERT_EQ(sim("/sim/types", json_write(Json{{cid, c.type}})).status, 200); }
    auto r = get("/api/ipfs-kind?cid=" + cid);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"kind":")" + c.kind + "\"}") << c.name;
  }
  ipfs::MultipartForm form;
  form.add_file("file", "a.png", "1");
  auto reply = ipfs::ipfs_post_json("pin=true&cid-version=0&wrap-with-directory=true", std::move(form));
  ASSERT_TRUE(reply.ok());
  std::string folder;  // the reply's last line is the folder
  // The reply is one JSON object per line, and each turn overwrites folder, so the last one stays.
  // A line counts only if it ends in a newline.
  for (size_t start = 0, end; (end = reply->find('\n', start)) != std::string::npos; start = end + 1)
    folder = (*json_parse(reply->substr(start, end - start)))["Hash"];
  EXPECT_EQ(get("/api/ipfs-kind?cid=" + folder).body, R"({"kind":"other"})");
  EXPECT_EQ(get("/api/ipfs-kind?cid=QmMissing").body, R"({"kind":"other"})");

  point_at_nothing();
  auto down = get("/api/ipfs-kind?cid=" + folder);
  // With the gateway unreachable the route still answers 200 and falls back to "image", even for
  // the folder it called "other" just before.
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.body, R"({"kind":"image"})");
}

TEST_F(IpfsRoutes, ShopProfilePassesTheDescriptionOn) {
  const std::string doc = added("shop.json", R"({"name":"찻집"})");
  ASSERT_EQ(sim("/sim/types", json_write(Json{{doc, "application/json"}})).status, 200);
  // The cid is given twice on purpose: a repeated parameter is accepted.
  auto r = get("/api/shop-profile?cid=" + doc + "&cid=" + doc);
  EXPECT_EQ(r.status, 200);
  Json got = *json_parse(r.body);
  EXPECT_EQ(json_write(got["metadata"]), R"({"name":"찻집"})");
  EXPECT_EQ(got["url"], ipfs::ipfs_gateway_base() + "/ipfs/" + doc);
  EXPECT_EQ(get("/api/shop-profile?cid=QmMissing").body, R"({"available":false})");
  point_at_nothing();
  auto down = get("/api/shop-profile?cid=" + doc);
  // Unlike the kind route, this one has no fallback and reports the failure as 502. Only the start
  // of the text is compared, as the rest depends on the connection error.
  EXPECT_EQ(down.status, 502);
  EXPECT_TRUE(json_parse(down.body)->value("error", "").starts_with("Could not reach the local gateway: ")) << down.body;
}

TEST_F(IpfsRoutes, BadCidsAreRefusedBeforeTheGateway) {
  // Requests are counted from here, so the final check compares a difference and not a total.
  const size_t before = requests().size();
  for (std::string route : {"/api/ipfs-kind", "/api/shop-profile"}) {
    // Covers a missing, empty and overlong cid, and characters other than plain letters and
    // digits. "a%2Fb" shows that the check sees the decoded slash.
    for (const std::string& query : {std::string(""), std::string("?cid="), "?cid=" + std::string(81, 'a'),
                                     std::string("?cid=a-b"), std::string("?cid=a%2Fb"), std::string("?cid=a+b"),
                                     std::string("?cid=%ED%95%9C"), std::string("?other=Qm1")}) {
      auto r = get(route + query);
      EXPECT_EQ(r.status, 400) << route << query;
      EXPECT_EQ(r.body, R"({"error":"cid 없음"})") << route << query;
    }
    // 80 characters are the longest accepted and 81 are refused. The content does not exist, yet
    // the answer is 200, because the cid itself is well formed.
    auto longest = get(route + "?cid=" + std::string(80, 'a'));
    EXPECT_EQ(longest.status, 200) << route;
  }
  // A broken percent escape is refused as well, and like the others without a request to the
  // gateway.
  EXPECT_EQ(get("/api/shop-profile?cid=%zz").status, 400);
  // Only the two 80-letter probes reached the gateway.
  EXPECT_EQ(requests().size(), before + 2);
}

}  // namespace
}  // namespace qs::shop_public
