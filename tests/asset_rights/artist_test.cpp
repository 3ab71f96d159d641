// The artist's profile and the check that an asset's metadata names this
// computer's artist key: the profile text rules, and the commands through
// the command entry against the simulated node (known words), the relay
// double and a gateway stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "asset_rights/artist.h"
#include "asset_rights/asset_rights_commands.h"
#include "base/clock.h"
#include "base/text.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "ipfs/ipfs_gateway.h"
#include "nostr/events.h"
#include "platform/headless_shell.h"
#include "support/loopback_server.h"
#include "support/node_sim_env.h"
#include "support/relay_sim.h"
#include "support/relay_sim_list.h"

namespace qs::asset_rights {
namespace {

using namespace qs::test;

// The suite's node is started with these words, so the key the commands derive is fixed and can be
// compared as text. kArtistPub belongs to this phrase, and changing the words means deriving it
// again.
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// m/44'/175'/7'/2'/0' of kWords, from a plain Python derivation.
constexpr const char* kArtistPub = "8c6eb42e02d007d60e52ae2ef50de7066a3ec27ca4b37b55e00126ba566b338a";
// Used to sign a profile event by hand where the program itself would not produce one, namely a
// profile whose content is no JSON.
constexpr const char* kArtistSecret = "6a174d1a9b272d1e87a20df1a97c89922d4e3c59a0482454eb3610580f2919bc";
// Put both into the asset data and into the gateway path, since the check has to build that path
// from the hash it reads.
constexpr const char* kCid = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";

// Each row goes straight to artist_profile_text, with no node or relay. The content is compared as
// exact text, so the member order name, about, picture, website is part of the rule.
TEST(ArtistProfileText, EachRule) {
  // Each of these characters takes three bytes in UTF-8, so 40 of them are 120 bytes. That row
  // passes and one more character fails, which shows that the limit counts characters and not
  // bytes.
  std::string korean40;
  for (int i = 0; i < 40; ++i) korean40 += "가";
  struct Case {
    std::string name, about, picture, website;
    // A null outcome asks for success without comparing the content.
    const char* outcome;  // the content or the message
  };
  const std::vector<Case> cases = {
      {"", "", "", "", R"({"name":"","about":"","picture":"","website":""})"},
      {korean40, "", "", "", nullptr},
      {korean40 + "가", "", "", "", "이름이 너무 깁니다. 40자 아래로 줄여 주세요."},
      {"", std::string(301, 'a'), "", "", "소개가 너무 깁니다. 300자 아래로 줄여 주세요."},
      {"a", "", "", "  https://x.example/me  ", R"({"name":"a","about":"","picture":"","website":"https://x.example/me"})"},
      {"", "", "", "HTTPS://X.example", R"({"name":"","about":"","picture":"","website":"HTTPS://X.example"})"},
      {"", "", "", "https://x.example/a b", "링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요."},
      {"", "", "", "https://x.example/\xe3\x80\x80" "a", "링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요."},
      {"", "", "", std::string(301, 'a'), "링크가 너무 깁니다."},
      {"", "", "", "http://x.example", "링크는 https:// 로 시작해야 합니다."},
      {"", "", "https://p.example/a\nb", "", "사진 주소에 띄어쓰기가 들어 있습니다."},
      {"", "", "http://p.example", "", "사진 주소는 https:// 로 시작해야 합니다."},
      {"", "", "https://p.example/" + std::string(390, 'a'), "", "사진 주소가 너무 깁니다."},
      {"", "", "http://p.example", "http://x.example", "링크는 https:// 로 시작해야 합니다."},
      {korean40 + "가", "", "", "http://x", "이름이 너무 깁니다. 40자 아래로 줄여 주세요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "|" + c.website + "|" + c.picture);
    auto text = artist_profile_text(c.name, c.about, c.picture, c.website);
    if (!c.outcome) {
      EXPECT_TRUE(text.ok());
      continue;
    }
    // Content and message share one comparison, so a row that is wrongly accepted shows its
    // content in the failure.
    EXPECT_EQ(text.ok() ? *text : text.message(), c.outcome);
  }
}

// The node, the relays and the gateway live for the whole suite, while the shell and its command
// registry are new for each test. What a test leaves in the shared parts is undone in SetUp and
// TearDown.
class Artist : public ::testing::Test {
 protected:
  // A failed start is only remembered here. SetUp asserts on it, so the tests stop there instead
  // of running against a missing service.
  static void SetUpTestSuite() {
    env_ = new SimEnv(main_chain({std::string("-mnemonic=") + kWords}));
    relays_ = new RelaySim();
    relays_ok_ = relays_->start();
    // The handler answers from files_ by the exact request target, and a target without an entry
    // gets a 404. It still holds its map entry during the stall, so that entry has to stay in
    // files_ until the late answer is written.
    gateway_ = new qs::testing::LoopbackServer([](qs::testing::Connection& c) {
      while (auto r = c.read_request()) {
        // Counted before the lookup, so a request that ends in a 404 counts as asking the gateway
        // too.
        ++requests_;
        const auto it = files_.find(r->target);
        if (it != files_.end() && it->second == kStall) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        c.write(it == files_.end() ? qs::testing::http_answer(404, "no link") : qs::testing::http_answer(200, it->second));
      }
    });
  }
  static void TearDownTestSuite() {
    delete gateway_;
    delete relays_;
    delete env_;
  }
  // Faults are cleared before the test as well, so one left unused by an earlier test cannot
  // answer a call of this one.
  void SetUp() override {
    ASSERT_TRUE(env_->ok && relays_ok_);
    env_->home->point_at(env_->node.datadir());
    env_->node.clear_faults();
    point_relay_list_at(*relays_);
    // The port is known only from the running server, so the base address is put together here and
    // not written as a constant.
    ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(gateway_->port()));
    auto registry = std::make_shared<Registry>();
    asset_rights_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // These three settings lie outside the fixture and would outlast it. Without this step a later
  // test could run with the shortened limit or ask a gateway that is gone.
  void TearDown() override {
    set_artist_metadata_limit_for_tests({});
    restore_relay_list();
    ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase));
  }
  // Runs a command through the same handler the program uses and waits for its answer. Failure and
  // success both come back as one string, the failure marked with "error: ", so a test needs a
  // single comparison.
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // The text is set in right behind the name, so it has to be empty or start with a comma. For
  // example, ,"ipfs_hash":"" gives {"name":"ART","ipfs_hash":""}.
  static void asset_data(const std::string& members) {
    env_->node.fault("result", "getassetdata", 0, 1, R"("result":{"name":"ART")" + members + "}");
  }

  static inline SimEnv* env_ = nullptr;
  static inline RelaySim* relays_ = nullptr;
  static inline bool relays_ok_ = false;
  static inline qs::testing::LoopbackServer* gateway_ = nullptr;
  // Maps a request target to the body served for it. Tests fill it directly and the gateway's
  // handler reads it.
  static inline std::map<std::string, std::string> files_;
  // Atomic because the handler raises it while serving and the test reads it from its own thread.
  // It runs on over the whole suite and is not set back.
  static inline std::atomic<int> requests_{0};
  // A body with this text is a signal to the handler to wait before it answers.
  static constexpr const char* kStall = "<stall>";
  HeadlessShell shell_;
};

TEST_F(Artist, CheckOfEachMetadata) {
  const std::string path = std::string("/ipfs/") + kCid + "/metadata.json";
  // Takes the key as raw JSON and not as a string, so that a row can put a number where the key
  // text belongs.
  const auto meta = [](const std::string& key_json) {
    return R"({"rip0014":{"metadata":{"other_data":{"nostr_pubkey":)" + key_json + "}}}}";
  };
  struct Case {
    const char* name;
    std::string members;   // of the asset data
    std::string metadata;  // empty: the gateway has no such file
    std::string answer;
    bool asks_gateway;
  };
  const std::string mine = kArtistPub;
  // The same key in capitals. The comparison is exact, so this spelling counts as a different key,
  // and the answer repeats it as the metadata wrote it.
  const std::string upper = "8C6EB42E02D007D60E52AE2EF50DE7066A3EC27CA4B37B55E00126BA566B338A";
  // A missing hash, an empty one and one that is no content id share one answer and send no
  // request, so a text such as ../../etc does not become part of a gateway path. A key given as
  // the number 5 reads as a key that is not there.
  const std::vector<Case> cases = {
      {"no hash", "", "", R"({"ok":false,"mine":")" + mine + R"(","chain":"","why":"이 자산에는 아직 프로필이 안 붙어 있습니다."})", false},
      {"empty hash", R"(,"ipfs_hash":"")", "",
       R"({"ok":false,"mine":")" + mine + R"(","chain":"","why":"이 자산에는 아직 프로필이 안 붙어 있습니다."})", false},
      {"bad content id", R"(,"ipfs_hash":"../../etc")", "",
       R"({"ok":false,"mine":")" + mine + R"(","chain":"","why":"이 자산에는 아직 프로필이 안 붙어 있습니다."})", false},
      {"key missing", std::string(R"(,"ipfs_hash":")") + kCid + "\"", meta("5"),
       R"({"ok":false,"mine":")" + mine + R"(","chain":"","why":"공개 장부 프로필에 열쇠가 안 적혀 있습니다."})", true},
      {"upper-case key", std::string(R"(,"ipfs_hash":")") + kCid + "\"", meta("\"" + upper + "\""),
       R"({"ok":false,"mine":")" + mine + R"(","chain":")" + upper +
           R"(","why":"공개 장부가 가리키는 열쇠와 이 컴퓨터의 열쇠가 다릅니다. 12단어가 같은지 확인해 주세요."})",
       true},
      {"this key", std::string(R"(,"ipfs_hash":")") + kCid + "\"", meta("\"" + mine + "\""),
       R"({"ok":true,"mine":")" + mine + R"(","chain":")" + mine + R"(","why":""})", true},
      {"not JSON", std::string(R"(,"ipfs_hash":")") + kCid + "\"", "<html>", "error: 프로필이 JSON 이 아닙니다 — ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.clear();
    if (!c.metadata.empty()) files_[path] = c.metadata;
    asset_data(c.members);
    // The counter also holds the requests of earlier rows, so only its growth during this command
    // tells whether the gateway was asked.
    const int before = requests_.load();
    const std::string got = outcome("artist_check", Json{{"asset", " ART "}});
    // Only the beginning is compared, because the message for metadata that is no JSON goes on
    // with the parser's own detail.
    EXPECT_TRUE(got.starts_with(c.answer)) << got;
    EXPECT_EQ(requests_.load() > before, c.asks_gateway);
  }
  // A gateway that does not answer within the limit (15 s, shortened here).
  set_artist_metadata_limit_for_tests(std::chrono::milliseconds(300));
  files_[path] = kStall;
  asset_data(std::string(R"(,"ipfs_hash":")") + kCid + "\"");
  EXPECT_TRUE(outcome("artist_check", Json{{"asset", "ART"}}).starts_with("error: 프로필을 못 읽었습니다 — "));
  // The node refusing is the node's text.
  env_->node.fault("error", "getassetdata", 0, 1, R"("code":-8,"message":"Asset not found")");
  // The message is the method name, a colon and the node's own text, while the code -8 does not
  // appear.
  EXPECT_EQ(outcome("artist_check", Json{{"asset", "NONE"}}), "error: getassetdata: Asset not found");
}

// Takes one profile through publishing and reading. Each phase resets the relays and gives every
// one of them a new script, so no answer from the phase before is served again.
TEST_F(Artist, ProfilePublishedAndReadBack) {
  EXPECT_EQ(outcome("artist_pubkey"), std::string(R"({"pubkey":")") + kArtistPub + "\"}");
  ASSERT_TRUE(relays_->reset());
  // The relay waits for one message and then accepts it. In the Nostr protocol an OK names the
  // event it answers, and $id holds that place until the relay has the event.
  const Json accept = Json::parse(R"({"steps":[{"recv":1},{"send":["OK","$id",true,""]}]})");
  for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, accept));
  // The name is sent with blanks around it. The published content has them cut off, while the one
  // inside the name stays.
  const Json set = Json::parse(outcome("artist_profile_set", Json{{"name", " 가게 주인 "}, {"about", "그림"},
                                                                  {"picture", ""}, {"website", "https://x.example"}}));
  ASSERT_TRUE(set.contains("event")) << set;
  // Kind 0 is the Nostr event kind for a user's profile.
  EXPECT_EQ(set["event"]["kind"], 0);
  EXPECT_EQ(set["event"]["pubkey"], kArtistPub);
  EXPECT_EQ(set["event"]["content"], R"({"name":"가게 주인","about":"그림","picture":"","website":"https://x.example"})");
  // Four relays were scripted to accept, so all four have to be listed here and none under failed.
  EXPECT_EQ(set["ok"].size(), 4u);
  EXPECT_TRUE(set["failed"].empty());
  // Read back: the relays serve what was published; a key without a
  // profile reads as empty texts.
  ASSERT_TRUE(relays_->reset());
  // The script is used again by the two phases below, which replace only the events of its second
  // step. That step has to stay at index 1.
  Json serve = Json::object();
  serve["steps"] = Json::array({Json{{"recv", 1}}, Json{{"serve", Json{{"events", Json::array({set["event"]})}}}}});
  for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, serve));
  EXPECT_EQ(outcome("artist_profile_get"), std::string(R"({"pubkey":")") + kArtistPub +
                                               R"(","name":"가게 주인","about":"그림","picture":"","website":"https://x.example"})");
  ASSERT_TRUE(relays_->reset());
  // With no event served, the answer still carries this wallet's key, and the four texts are empty
  // instead of an error.
  serve["steps"][1]["serve"]["events"] = Json::array();
  for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, serve));
  EXPECT_EQ(outcome("artist_profile_get"),
            std::string(R"({"pubkey":")") + kArtistPub + R"(","name":"","about":"","picture":"","website":""})");
  // A profile whose content is no JSON reads as empty texts too.
  ASSERT_TRUE(relays_->reset());
  auto secret = SecretKey::from(ByteView(*hex_decode(kArtistSecret)));
  ASSERT_TRUE(secret);
  // The event is properly signed and of the right kind, so that the content is the one thing about
  // it that cannot be read.
  serve["steps"][1]["serve"]["events"] =
      Json::array({*nostr::sign_nostr_event(*secret, 0, Json::array(), "이름: 민지", now_unix())});
  for (const std::string& n : relay_sim_names()) ASSERT_TRUE(relays_->script(n, serve));
  EXPECT_EQ(outcome("artist_profile_get"),
            std::string(R"({"pubkey":")") + kArtistPub + R"(","name":"","about":"","picture":"","website":""})");
  // A locked wallet: the words error, nothing published.
  env_->node.fault("error", "getmywords", 0, 1, R"("code":-13,"message":"locked")");
  // The key was read several times before in this test and the command still fails now, so the
  // words are asked of the node anew. The answer starts with a tag in brackets and not, as for
  // getassetdata, with the method name.
  EXPECT_TRUE(outcome("artist_pubkey").starts_with("error: [SEED_LOCKED] "));
}

}  // namespace
}  // namespace qs::asset_rights
