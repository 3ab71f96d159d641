// The directory of shops on the chain and one shop's history, asked over
// HTTP of the started server against the simulated node and the gateway
// stand-in.
#include "shop_public/shop_directory.h"

#include <algorithm>

#include "shop/shop_chain.h"
#include "public_server.h"

namespace qs::shop_public::test {
namespace {

// Asks the started server for the shop directory and for one shop's history, with the node's
// replies queued and the gateway's files set before each request. A directory build uses two
// listassets replies, which listings() queues in order, so a test queues one pair for each build
// it expects. shop_document() writes the profile a gateway file holds, and assets_of() and
// card_of() pick the cards out of an answer. Where age matters, the test clock is moved by hand
// and the count of listassets calls tells a kept answer from a new build.
std::string shop_document(const std::string& name, const std::string& order_url) {
  // The blanks round the description are there to be trimmed: the card is expected to say just "동네
  // 가게".
  Json asset = {{"name", name}, {"description", " 동네 가게 "}};
  // Two entries make a menu_count of 2; they are bare numbers, so the count does not depend on
  // what an entry holds.
  Json other = {{"order_url", order_url}, {"menu", Json::array({1, 2})}};
  Json metadata = {{"asset_data", asset}, {"other_data", other}};
  Json doc = Json::object();
  doc["rip0014"]["metadata"] = metadata;
  return json_write(doc);
}

// Keeps the order of the answer, so comparing the result checks the sorting as well as the names.
std::vector<std::string> assets_of(const Json& answer) {
  std::vector<std::string> out;
  for (const Json& card : answer["shops"]) out.push_back(card["asset"]);
  return out;
}

// Points into the answer it was given, so that answer must outlive the pointer; nullptr means the
// asset is not listed.
const Json* card_of(const Json& answer, const std::string& asset) {
  for (const Json& card : answer["shops"])
    if (card["asset"] == asset) return &card;
  return nullptr;
}

class ShopDirectory : public PublicServer {
 protected:
  // The two listings of one directory build: "QS.S.*", then "SHOP.*".
  void listings(const std::string& qs_shops, const std::string& old_shops) {
    // Each reply serves one call, so the order of these two lines decides which listing gets which
    // reply.
    node_answers("listassets", qs_shops);
    node_answers("listassets", old_shops);
  }
};

TEST_F(ShopDirectory, CardsAreSortedAndHostileDocumentsGiveNoProfile) {
  // Ten assets: six hashes are plain letters and digits, three hold "?", "/" or "..", and
  // SHOP.NONE has no hash. The six are asked of the gateway, and of these only ALPHA, ZED and EDGE
  // end up with a profile.
  listings(R"({"QS.S.ZED":{"ipfs_hash":"QmZed"},"QS.S.ALPHA":{"ipfs_hash":"QmAlpha"},)"
           R"("QS.S.BIG":{"ipfs_hash":"QmBig"},"QS.S.EDGE":{"ipfs_hash":"QmEdge"}})",
           R"({"SHOP.Q":{"ipfs_hash":"Qm?x=1"},"SHOP.SLASH":{"ipfs_hash":"QmA/b"},)"
           R"("SHOP.DOTS":{"ipfs_hash":"Qm..x"},"SHOP.GONE":{"ipfs_hash":"QmGone"},)"
           R"("SHOP.TEXT":{"ipfs_hash":"QmText"},"SHOP.NONE":{"units":0}})");
  // EDGE and BIG share this document, so the padded size alone decides between them; the limit is
  // 256 KiB.
  const std::string edge = shop_document("Edge", "https://edge.example/order");
  serve_files({{"QmAlpha", {{"type", "application/json"}, {"body", shop_document("Alpha Cafe", "javascript:alert(1)")}}},
               {"QmZed", {{"type", "application/json"}, {"body", shop_document("Zed", " https://zed.example/o ")}}},
               // Exactly the limit is read; one byte more is not.
               {"QmEdge", {{"body", edge}, {"pad_to", 262'144}}},
               {"QmBig", {{"body", edge}, {"pad_to", 262'145}}},
               {"QmText", {{"body", "not json"}}}});

  const Json answer = get_json("/api/shops");
  EXPECT_EQ(json_keys(answer), (std::vector<std::string>{"shops", "count"}));
  EXPECT_EQ(assets_of(answer),
            (std::vector<std::string>{"QS.S.ALPHA", "QS.S.BIG", "QS.S.EDGE", "QS.S.ZED", "SHOP.DOTS", "SHOP.GONE",
                                      "SHOP.NONE", "SHOP.Q", "SHOP.SLASH", "SHOP.TEXT"}));
  EXPECT_EQ(answer["count"], 10);

  const Json& alpha = *card_of(answer, "QS.S.ALPHA");
  EXPECT_EQ(alpha["profile_ok"], true);
  EXPECT_EQ(alpha["offline"], false);
  EXPECT_EQ(alpha["title"], "Alpha Cafe");
  EXPECT_EQ(alpha["description"], "동네 가게");
  EXPECT_EQ(alpha["menu_count"], 2);
  EXPECT_TRUE(alpha["order_url"].is_null()) << "a script address never reaches a card";
  // The address was served with a blank on either side and reaches the card without them.
  EXPECT_EQ((*card_of(answer, "QS.S.ZED"))["order_url"], "https://zed.example/o");
  EXPECT_EQ((*card_of(answer, "QS.S.EDGE"))["profile_ok"], true);

  for (const char* without : {"QS.S.BIG", "SHOP.DOTS", "SHOP.GONE", "SHOP.NONE", "SHOP.Q", "SHOP.SLASH", "SHOP.TEXT"}) {
    const Json& card = *card_of(answer, without);
    EXPECT_EQ(card["profile_ok"], false) << without;
    EXPECT_EQ(card["offline"], true) << without;
    EXPECT_EQ(card["menu_count"], 0) << without;
  }
  // Without a profile the title falls back to the asset's name less its QS.S. prefix.
  EXPECT_EQ((*card_of(answer, "QS.S.BIG"))["title"], "BIG");

  // Only plain CIDs went to the gateway, each once.
  auto asked = gateway_paths();
  // The check is about which files were asked for, not in what order; sorting still leaves a
  // repeated request visible.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/ipfs/QmAlpha", "/ipfs/QmBig", "/ipfs/QmEdge", "/ipfs/QmGone",
                                             "/ipfs/QmText", "/ipfs/QmZed"}));
}

TEST_F(ShopDirectory, KeptForAMinuteAlsoWhenTheClockWentBack) {
  const int64_t t = 1'800'000'000;
  set_test_clock_ms(t * 1000);
  listings(R"({"QS.S.ONE":{}})", "{}");
  const Json first = get_json("/api/shops");
  EXPECT_EQ(assets_of(first), (std::vector<std::string>{"QS.S.ONE"}));
  const int built = env_->calls_of("listassets");

  // The first build is at t, so t + 59 is still served from it and t + 60 builds again. At t - 940
  // the kept answer is 1000 seconds in the future and is still used. It lasts until t + 119, 59
  // seconds after its build, and t + 120 builds the empty directory, which is kept in turn.
  struct Step {
    int64_t at;
    std::vector<std::string> shops;
    bool asks_node;
  } steps[] = {
      {t + 59, {"QS.S.ONE"}, false},
      {t + 60, {"QS.S.ONE", "SHOP.TWO"}, true},
      {t - 940, {"QS.S.ONE", "SHOP.TWO"}, false},  // clock set back: kept
      {t + 119, {"QS.S.ONE", "SHOP.TWO"}, false},
      {t + 120, {}, true},                         // no shop at all is kept like any answer
      {t + 179, {}, false},
  };
  // Answers waiting in the node for the next two builds.
  listings(R"({"QS.S.ONE":{}})", R"({"SHOP.TWO":{}})");
  // This second pair is for the build at t + 120; the pair before it is used at t + 60.
  listings("{}", "{}");
  int calls = built;
  for (const Step& s : steps) {
    set_test_clock_ms(s.at * 1000);
    // Both paths share the handler and the kept answer.
    const Json answer = get_json(s.at % 2 ? "/api/chain/shops" : "/api/shops");
    EXPECT_EQ(assets_of(answer), s.shops) << s.at - t;
    EXPECT_EQ(answer["count"], s.shops.size()) << s.at - t;
    const int now_calls = env_->calls_of("listassets");
    EXPECT_EQ(now_calls > calls, s.asks_node) << s.at - t;
    calls = now_calls;
  }
}

TEST_F(ShopDirectory, GatewayDownLeavesEveryShopListedWithoutProfile) {
  // Nothing listens on a port just found free, so each card's read fails to connect.
  ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(qs::test::free_loopback_port()));
  listings(R"({"QS.S.B":{"ipfs_hash":"QmB"},"QS.S.A":{"ipfs_hash":"QmA"}})", R"({"SHOP.C":{"ipfs_hash":"QmC"}})");
  const Json answer = get_json("/api/chain/shops");
  EXPECT_EQ(assets_of(answer), (std::vector<std::string>{"QS.S.A", "QS.S.B", "SHOP.C"}));
  for (const Json& card : answer["shops"]) {
    EXPECT_EQ(card["profile_ok"], false) << card["asset"];
    EXPECT_EQ(card["offline"], true) << card["asset"];
  }
}

TEST_F(ShopDirectory, FailedListingsAnswer502AndAreNotKept) {
  // The first listing's failure is dropped; the second's is the answer.
  env_->node.fault("error", "listassets", 0, 2, R"("code":-1,"message":"assets busy")");
  const Json down = get_json("/api/shops", 502);
  EXPECT_EQ(json_keys(down), (std::vector<std::string>{"error"}));
  EXPECT_NE(down["error"].get<std::string>().find("assets busy"), std::string::npos) << down;

  // The second listing is valid JSON but a list, which has an error text of its own, apart from a
  // failing node.
  listings("{}", "[]");
  EXPECT_EQ(get_json("/api/shops", 502), Json({{"error", std::string(shop::kListingNotObjectText)}}));

  // Nothing was kept: the next request builds afresh.
  listings(R"({"QS.S.UP":{}})", "{}");
  EXPECT_EQ(assets_of(get_json("/api/shops")), (std::vector<std::string>{"QS.S.UP"}));
}

// With no node, the credentials failure is told without this computer's
// folders: the path of the node's cookie is cut to its name.
TEST_F(ShopDirectory, AFailureNamesNoLocalFolder) {
  // The empty folder holds neither of the two files the message names.
  qs::test::TempDir empty("qs-no-node");
  env_->home->point_at(empty.path());
  const Json down = get_json("/api/shops", 502);
  EXPECT_EQ(down, Json({{"error", "Could not read .cookie, and dorod.conf has no rpcuser/rpcpassword. The node is "
                                  "probably not running, or was started without server=1."}}));
  EXPECT_EQ(json_write(down).find(empty.path().string()), std::string::npos);
}

TEST_F(ShopDirectory, CardReadsStopAtTheTimeLimitAndABrokenBody) {
  serve_files({{"QmSlow", {{"kind", "delay"}, {"seconds", 3}, {"body", shop_document("Slow", "")}}},
               {"QmCut", {{"kind", "cut"}, {"body", shop_document("Cut", "")}}},
               {"QmFine", {{"body", shop_document("Fine", "")}}}});
  struct Case {
    const char* cid;
    bool profile;
  } cases[] = {{"QmSlow", false}, {"QmCut", false}, {"QmFine", true}};
  for (const Case& c : cases) {
    // The row is built by hand and the card fetched directly, so the limit can be 500 ms: QmSlow
    // answers only after 3 seconds. A card whose profile could not be read must still carry its
    // asset name.
    Json row = {{"asset", "QS.S.X"}, {"ipfs_hash", c.cid}, {"units", 0}, {"reissuable", 1}, {"block", 5}};
    Json card = fetch_shop_card(row, std::chrono::milliseconds(500));
    EXPECT_EQ(card["profile_ok"], c.profile) << c.cid;
    EXPECT_EQ(card["asset"], "QS.S.X") << c.cid;
  }
}

TEST_F(ShopDirectory, HistoryOfOneShop) {
  const std::string not_found = json_write(Json{{"error", std::string(shop::kShopNotFoundText)}});
  const std::string no_name = R"({"error":"가게 이름이 없습니다."})";
  // The name may have up to 40 bytes: 41 is refused without asking the node, 40 goes through. In
  // the first listed case the later of two "a" values counts, and " qs.s.cafe " is trimmed and
  // upper-cased to find QS.S.CAFE. A block height of -1 with an empty hash reads as pending.
  struct Case {
    const char* what;
    std::string target;
    // Replies queued for this case in the order given; an empty list also says that the node must
    // not be asked.
    std::vector<std::pair<std::string, std::string>> node;  // method, result
    int status;
    std::string body;
  } cases[] = {
      {"no name", "/api/shop-history", {}, 400, no_name},
      {"empty name", "/api/shop-history?a=", {}, 400, no_name},
      {"41 bytes", "/api/shop-history?a=" + std::string(41, 'a'), {}, 400, no_name},
      {"14 Korean syllables", "/api/shop-history?a=" + std::string(14, 'x'), {}, 400, no_name},
      {"40 bytes asked", "/api/shop-history?a=" + std::string(40, 'a'), {{"listassets", "{}"}}, 502, not_found},
      {"listed with a block",
       "/api/shop-history?a=x&a=+qs.s.cafe+",
       {{"listassets", R"({"QS.S.CAFE":{"block_height":12,"blockhash":"00ab"}})"}, {"getblock", R"({"time":1700000000})"}},
       200,
       R"({"asset":"QS.S.CAFE","block":12,"since":1700000000,"pending":false})"},
      {"block without a time",
       "/api/shop-history?a=cafe",
       {{"listassets", R"({"SHOP.CAFE":{"blockhash":"00ab"}})"}, {"getblock", "{}"}},
       200,
       R"({"asset":"SHOP.CAFE","block":null,"since":0,"pending":false})"},
      {"not yet in a block",
       "/api/shop-history?a=new",
       {{"listassets", R"({"SHOP.NEW":{"block_height":-1,"blockhash":""}})"}},
       200,
       R"({"asset":"SHOP.NEW","pending":true})"},
  };
  // Fourteen three-byte syllables: 42 bytes once decoded.
  std::string korean;
  for (int i = 0; i < 14; ++i) korean += "%EA%B0%80";
  // The index must follow the case's place in the table. Fourteen characters would fit a limit of
  // 40, but their 42 bytes do not, so the limit counts bytes.
  cases[3].target = "/api/shop-history?a=" + korean;
  for (const Case& c : cases) {
    for (const auto& [method, result] : c.node) node_answers(method, result);
    const int before = env_->calls_of("listassets");
    RawAnswer a = get(c.target);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, c.body) << c.what;
    EXPECT_EQ(env_->calls_of("listassets") > before, !c.node.empty()) << c.what;
    // A reply left unused would otherwise answer the next case.
    env_->node.clear_faults();
  }

  // A failing node shares status 502 with a shop not found, so the text is what tells them apart.
  env_->node.fault("error", "listassets", 0, 1, R"("code":-8,"message":"index off")");
  const Json failed = get_json("/api/shop-history?a=cafe", 502);
  EXPECT_NE(failed["error"].get<std::string>().find("index off"), std::string::npos) << failed;
}

}  // namespace
}  // namespace qs::shop_public::test
