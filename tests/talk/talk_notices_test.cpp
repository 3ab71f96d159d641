// GET /api/notices over a real socket: the node's messages on the shop's
// asset, each turned into a notice from its document on the IPFS stand-in's
// gateway; never anything but 200.
#include "talk/talk_notices.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"
#include "node/node_process.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/shop_server_loopback.h"
#include "talk/talk_commands.h"
#include "talk/talk_extras.h"
#include "talk_fixture.h"

namespace qs::talk::test {
namespace {

using namespace qs::test;

class TalkNotices : public SimSuite {
 protected:
  static void SetUpTestSuite() {
    SimSuite::SetUpTestSuite();
    ipfs_ = new IpfsStandIn();
    ipfs_ok_ = ipfs_->start();
    gateway_port_ = ipfs_->gateway_port();
    talk_subsystem().add_routes();
  }
  static void TearDownTestSuite() {
    delete ipfs_;
    ipfs_ = nullptr;
    SimSuite::TearDownTestSuite();
  }
  void SetUp() override {
    SimSuite::SetUp();
    ASSERT_TRUE(ipfs_ok_);
    // The reset also empties the request log, so the counts in a test start at zero.
    ASSERT_TRUE(ipfs_->reset());
    ipfs_->point_at();
    // A fresh registry for each test, while the routes are added once per suite.
    auto registry = std::make_shared<Registry>();
    talk_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // Waits for the command to finish and gives its value as JSON text, or "error: " and the
  // message, so that tests compare one string.
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  void TearDown() override {
    // The server stops first, so no request is being answered while the IPFS addresses, which are
    // shared by the whole process, are put back.
    server_.stop();
    IpfsStandIn::point_away();
  }

  // The shop server with this profile, and what GET /api/notices answers.
  std::string notices_for(const Json& profile) {
    shop_server::ServerState state = shop_server::empty_server_state();
    state.shop_profile->set(profile);
    // Without this a list kept from an earlier call could answer for the new profile.
    forget_shop_notices_for_tests();
    // Stopping first lets a test call this several times. The last server is left running, so a
    // test can send it more requests.
    server_.stop();
    server_.start(state);
    const HttpReply r = http_request(server_.port(), "GET", "/api/notices", "");
    EXPECT_EQ(r.status, 200);
    return r.body;
  }
  static std::string stored(const std::string& text) {
    auto added = ipfs::ipfs_add_pinned("notice.json", text);
    EXPECT_TRUE(added.ok());
    return added ? added->cid : "";
  }
  // Counts only document reads through the gateway; the log also holds API calls such as the adds
  // made by stored().
  static int gateway_requests() {
    int n = 0;
    for (const Json& r : ipfs_->requests())
      if (r.value("path", "").starts_with("/ipfs/")) ++n;
    return n;
  }

  static inline IpfsStandIn* ipfs_ = nullptr;
  static inline bool ipfs_ok_ = false;
  static inline int gateway_port_ = 0;
  LoopbackShopServer server_;
  HeadlessShell shell_;
};

TEST_F(TalkNotices, MessagesOfTheShopsAsset) {
  // Four shapes of document: plain; wrapped in "quorn_notice", where the inner title must win over
  // the outer; valid JSON that is not an object; and a title that is not a string.
  const std::string a = stored(R"({"title":"가","body":"본문","image":"https://i/x.png"})");
  const std::string b = stored(R"({"quorn_notice":{"title":"안","body":"쪽"},"title":"밖"})");
  const std::string c = stored("42");
  const std::string d = stored(R"({"title":7,"body":"d"})");
  const std::string missing = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
  // SHOP itself, its owner mark, its sub-assets and its "~" channel belong to the shop; SHOPX and
  // SHO only share letters with it. The rows also vary the member names for asset, hash and time,
  // all of which must be understood.
  Json messages = Json::array({
      {{"Asset Name", "SHOP"}, {"Message", a}, {"Time", "2026-01-02 03:04:05"}, {"Block Height", 9}, {"Status", "READ"}},
      {{"Asset Name", "SHOP!"}, {"IPFS Hash", b}, {"Time", 5}},
      {{"Asset Name", "SHOPX"}, {"Message", a}},
      {{"Asset Name", "SHO"}, {"Message", a}},
      {{"Asset Name", "SHOP"}, {"Message", "../../api/v0/shutdown"}},
      {{"Asset Name", "SHOP/SUB"}, {"Message", missing}},
      {{"Asset Name", "SHOP~news"}, {"ipfs_hash", c}},
      {{"asset_name", "SHOP/SUB"}, {"Message", d}, {"time", "t"}},
  });
  env_->node.fault("result", "viewallmessages", 0, 1, "\"result\":" + json_write(messages));
  // The profile's " SHOP! " is trimmed and loses its mark before the matching. Six rows match: the
  // bad hash and the missing document are dropped, which leaves four. The document 42 still gives
  // a notice with empty fields. The time is passed on as it came, string or number, and is null
  // when absent.
  EXPECT_EQ(notices_for({{"asset", " SHOP! "}}),
            R"({"notices":[{"title":"가","body":"본문","image":"https://i/x.png","time":"2026-01-02 03:04:05"},)"
            R"({"title":"안","body":"쪽","image":"","time":5},{"title":"","body":"","image":"","time":null},)"
            R"({"title":"","body":"d","image":"","time":"t"}]})");
  // Four documents and the missing one were asked for; the bad hash never.
  EXPECT_EQ(gateway_requests(), 5);
}

TEST_F(TalkNotices, EmptyWhereNothingCanBeSaid) {
  // The first three profiles give no asset name: none set, only marks, and a number. They must be
  // answered without asking the node.
  const int asked = env_->calls_of("viewallmessages");
  EXPECT_EQ(notices_for(Json::object()), R"({"notices":[]})");
  EXPECT_EQ(notices_for({{"asset", "!!"}}), R"({"notices":[]})");
  EXPECT_EQ(notices_for({{"asset", 5}}), R"({"notices":[]})");
  EXPECT_EQ(env_->calls_of("viewallmessages"), asked);
  env_->node.fault("drop", "viewallmessages", 0, -1);
  EXPECT_EQ(notices_for({{"asset", "SHOP"}}), R"({"notices":[]})");
  // A result that is not a list is treated like a node that does not answer.
  env_->node.fault("result", "viewallmessages", 0, 1, R"("result":{"x":1})");
  EXPECT_EQ(notices_for({{"asset", "SHOP"}}), R"({"notices":[]})");
}

TEST_F(TalkNotices, AtMostTenFromTheNodesOwnMessages) {
  // The channel as the node lists it after a real subscription.
  ASSERT_FALSE(env_->result("subscribetochannel", R"(["SHOP!"])").is_string());
  // Twelve are sent and the first ten in the node's order come back, titles 0 to 9; 10 and 11 are
  // left out.
  for (int i = 0; i < 12; ++i) {
    const std::string cid = stored("{\"title\":\"" + std::to_string(i) + "\"}");
    env_->result("sim_message", R"([{"channel":"SHOP!","ipfs_hash":")" + cid + "\"}]");
  }
  const Json got = *json_parse(notices_for({{"asset", "SHOP"}}));
  ASSERT_EQ(got["notices"].size(), 10u) << got;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got["notices"][i]["title"], std::to_string(i));
  EXPECT_TRUE(got["notices"][0]["time"].is_string());
}

TEST_F(TalkNotices, ManyAsksMeetOneNodeCallAndOneFetchEach) {
  const std::string a = stored(R"({"title":"가"})");
  env_->node.fault("result", "viewallmessages", 0, -1,
                   "\"result\":" + json_write(Json::array({{{"Asset Name", "SHOP"}, {"Message", a}}})));
  const int asked = env_->calls_of("viewallmessages");
  const std::string first = notices_for({{"asset", "SHOP"}});
  EXPECT_EQ(first, R"({"notices":[{"title":"가","body":"","image":"","time":null}]})");
  // Asked directly and not through notices_for, which would forget the kept answer and start the
  // server again each time.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(http_request(server_.port(), "GET", "/api/notices", "").body, first);
  // 101 requests may cost at most two node calls and two fetches, which leaves room for the kept
  // answer to be renewed once on the way.
  EXPECT_LE(env_->calls_of("viewallmessages") - asked, 2);
  EXPECT_LE(gateway_requests(), 2);
  // Another asset is asked afresh.
  EXPECT_EQ(notices_for({{"asset", "OTHER"}}), R"({"notices":[]})");
  env_->node.clear_faults();
}

using TalkChannels = TalkNotices;

TEST_F(TalkChannels, OwnerChannelsAndSubscribing) {
  // Only names with the owner mark give a channel, and the marks are cut off: "GOLD!" gives GOLD
  // and "TOKEN!!" gives TOKEN. GOLD and SILVER/COIN add nothing of their own.
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":{"GOLD":1,"GOLD!":1,"SILVER/COIN":1,"TOKEN!!":1})");
  EXPECT_EQ(outcome("my_channels"), R"({"channels":["GOLD","TOKEN"]})");
  env_->node.fault("result", "listmyassets", 0, 1, R"("result":[1])");
  EXPECT_EQ(outcome("my_channels"), R"({"channels":[]})");
  EXPECT_EQ(outcome("subscribe", {{"channel", "GOLD"}}), "null");
  EXPECT_EQ(outcome("subscribe", {{"channel", "GOLD!"}}), "null");
  const std::string followed = env_->node.result("viewallmessagechannels");
  // Subscribing puts one "!" after the name as given, so "GOLD" follows "GOLD!" and "GOLD!"
  // follows "GOLD!!". The bare names from my_channels are what fits here.
  EXPECT_NE(followed.find("\"GOLD!\""), std::string::npos) << followed;
  EXPECT_NE(followed.find("\"GOLD!!\""), std::string::npos) << followed;
}

TEST_F(TalkChannels, BroadcastWritesTheNoticeThenSends) {
  // Title and body are both blank once trimmed. The refusal comes before anything is stored, as
  // the empty request log shows.
  EXPECT_EQ(outcome("broadcast", {{"channel", "GOLD!"}, {"title", "  "}, {"body", "\n"}}), "error: 내용이 비어 있습니다.");
  EXPECT_EQ(ipfs_->requests().size(), 0u);

  const std::string picture = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
  env_->node.fault("result", "sendmessage", 0, 1, R"("result":["ab12"])");
  // An empty title is fine when the body has text. The outer spaces of the body and the picture's
  // CID are cut, the line break inside the body stays, and the txid is the first entry of the
  // node's list.
  const Json sent = *json_parse(outcome(
      "broadcast", {{"channel", "GOLD!"}, {"title", ""}, {"body", " 새 \"소식\"\n둘째 줄 "}, {"imageCid", " " + picture + " "}}));
  EXPECT_EQ(sent["txid"], "ab12");
  // As Python's json.dumps(obj, indent=2, ensure_ascii=False) writes it.
  const std::string want = "{\n  \"quorn_notice\": {\n    \"version\": 1,\n    \"title\": \"\",\n    \"body\": \"새 "
                           "\\\"소식\\\"\\n둘째 줄\",\n    \"image\": \"" + picture + "\"\n  }\n}";
  // Read back through the gateway by the answered CID, so the stored bytes themselves are
  // compared.
  EXPECT_EQ(http_request(gateway_port_, "GET", "/ipfs/" + sent["cid"].get<std::string>(), "").body, want);

  // Short or foreign pictures are dropped; the notice still goes.
  for (const std::string& bad : {picture.substr(0, 45), "zb2" + std::string(56, 'x')}) {
    // A result that is not a list leaves the txid empty but is no error: the document is already
    // stored and its CID is answered.
    env_->node.fault("result", "sendmessage", 0, 1, R"("result":"not a list")");
    const Json plain = *json_parse(outcome("broadcast", {{"channel", "GOLD!"}, {"title", "t"}, {"body", ""}, {"imageCid", bad}}));
    EXPECT_EQ(plain["txid"], "");
    const Json doc = *json_parse(http_request(gateway_port_, "GET", "/ipfs/" + plain["cid"].get<std::string>(), "").body);
    EXPECT_TRUE(doc["quorn_notice"]["image"].is_null());
  }
  // The node's refusal is the answer, unchanged.
  const std::string refused = outcome("broadcast", {{"channel", "NOPE"}, {"title", "t"}, {"body", ""}});
  EXPECT_TRUE(refused.starts_with("error: ") && refused.find("Channel Name is not valid") != std::string::npos) << refused;
}

TEST_F(TalkChannels, InboxReadsFortyWithTheirNotices) {
  const std::string doc = stored(R"({"quorn_notice":{"version":1,"title":"t"}})");
  Json messages = Json::array();
  for (int i = 0; i < 55; ++i)
    messages.push_back({{"Asset Name", "GOLD!"}, {"Message", doc}, {"Time", "2026-01-01 00:00:0" + std::to_string(i % 10)},
                        {"Block Height", i}, {"Status", "UNREAD"}});
  // "IPFS Hash" is there but null, and the search for a hash ends with it: the good "ipfs_hash"
  // beside it is not used, so the CID is empty.
  messages[1] = {{"asset_name", "X"}, {"IPFS Hash", nullptr}, {"ipfs_hash", doc}};
  // A text that is not a CID is shown as it came but is not fetched.
  messages[2] = {{"Message", "../../api/v0/shutdown"}, {"Expire Time", "later"}};
  env_->node.fault("result", "viewallmessages", 0, 1, "\"result\":" + json_write(messages));
  const Json got = *json_parse(outcome("inbox"));
  ASSERT_EQ(got["messages"].size(), 40u);
  // The document is handed on whole, wrapper included, unlike /api/notices, which opens it.
  EXPECT_EQ(json_write(got["messages"][0]),
            R"({"channel":"GOLD!","cid":")" + doc + R"(","time":"2026-01-01 00:00:00","expires":null,"notice":{"quorn_notice":{"version":1,"title":"t"}}})");
  EXPECT_EQ(json_write(got["messages"][1]), R"({"channel":"X","cid":"","time":null,"expires":null,"notice":null})");
  EXPECT_EQ(json_write(got["messages"][2]),
            R"({"channel":null,"cid":"../../api/v0/shutdown","time":null,"expires":"later","notice":null})");
  // 40 messages less the two without a usable hash. The other 38 name the same document, and it is
  // fetched for each of them.
  EXPECT_EQ(gateway_requests(), 38);
}

using TalkPubsub = TalkNotices;

TEST_F(TalkPubsub, ReadinessByWhatTheDaemonSays) {
  // No capture is needed because ipfs_ is static. A failed assertion here leaves only the lambda,
  // not the test.
  auto set_pubsub = [](bool on) {
    const std::string q = std::string("/api/v0/config?arg=Pubsub.Enabled&arg=") + (on ? "true" : "false") + "&bool=true";
    ASSERT_EQ(http_request(ipfs_->port(), "POST", q, "").status, 200);
  };
  set_pubsub(false);
  EXPECT_EQ(outcome("pubsub_ready"), R"({"ready":false,"how":")" + std::string(kPubsubOffText) + R"("})");
  EXPECT_EQ(outcome("pubsub_send", {{"topic", "t"}, {"from", "me"}, {"text", "x"}}),
            "error: IPFS 파일창고가 거부했습니다: 500 Internal Server Error");
  set_pubsub(true);
  EXPECT_EQ(outcome("pubsub_ready"), R"({"ready":true,"how":""})");
  // An error status on the topic list does not by itself mean that pubsub is off, so the answer
  // stays ready.
  ASSERT_EQ(http_request(ipfs_->port(), "POST", "/sim/fault", R"({"path":"pubsub/ls","kind":"status","status":503})").status, 200);
  EXPECT_EQ(outcome("pubsub_ready"), R"({"ready":true,"how":""})");
  // Nothing listens on this port, so the connection itself fails, which has its own text. TearDown
  // puts the address back.
  node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(free_loopback_port()));
  EXPECT_EQ(outcome("pubsub_ready"), R"({"ready":false,"how":"IPFS 파일창고가 꺼져 있습니다."})");
  EXPECT_TRUE(outcome("pubsub_send", {{"topic", "t"}, {"from", "me"}, {"text", "x"}}).starts_with("error: 보내지 못했습니다: "));
}

TEST_F(TalkPubsub, PublishedMessagesAndTopics) {
  ASSERT_EQ(http_request(ipfs_->port(), "POST", "/api/v0/config?arg=Pubsub.Enabled&arg=true&bool=true", "").status, 200);
  // Clears the config request from the log, which is compared entry by entry below. The pubsub
  // setting survives the reset, or the sends would be refused.
  ASSERT_EQ(http_request(ipfs_->port(), "POST", "/sim/reset", "{}").status, 200);
  // Blank text is refused before the daemon is asked, so it leaves no entry in the log either.
  EXPECT_EQ(outcome("pubsub_send", {{"topic", "t"}, {"from", ""}, {"text", " \n "}}), "error: 내용이 비어 있습니다.");
  struct Case {
    const char* topic;
    const char* query;
  };
  // Topics are percent-encoded byte by byte with capital hex digits: "/" becomes %2F and "한" its
  // three UTF-8 bytes. Letters, digits and "-._~" stay as they are, and an empty topic is still
  // sent.
  const Case cases[] = {{"a b", "arg=a%20b"}, {"a/b", "arg=a%2Fb"}, {"한", "arg=%ED%95%9C"}, {"", "arg="}, {"A-z._~9", "arg=A-z._~9"}};
  for (const Case& c : cases)
    EXPECT_EQ(outcome("pubsub_send", {{"topic", c.topic}, {"from", "가게"}, {"text", " 말 \"따옴\"\n끝 "}}), "null") << c.topic;
  const Json log = ipfs_->requests();
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["path"], "/api/v0/pubsub/pub");
    EXPECT_EQ(log[i]["query"], cases[i].query);
    // The message goes out as JSON with its outer spaces cut, the inner line break escaped and the
    // Korean left as UTF-8.
    EXPECT_EQ(log[i]["data"], R"({"from":"가게","text":"말 \"따옴\"\n끝"})");
  }
  // The refusal names the status with its standard phrase; 599 has none and gets a placeholder.
  for (const auto& [status, text] : {std::pair{500, "500 Internal Server Error"}, {404, "404 Not Found"}, {599, "599 <unknown status code>"}}) {
    ASSERT_EQ(http_request(ipfs_->port(), "POST", "/sim/fault",
                           R"({"path":"pubsub/pub","kind":"status","status":)" + std::to_string(status) + "}").status, 200);
    EXPECT_EQ(outcome("pubsub_send", {{"topic", "t"}, {"from", "f"}, {"text", "x"}}),
              std::string("error: IPFS 파일창고가 거부했습니다: ") + text);
  }
}

}  // namespace
}  // namespace qs::talk::test
