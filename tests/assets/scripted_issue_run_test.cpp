// One run through the commands as the window drives them: the owner's files
// kept in IPFS as a bundle, a root asset issued pointing at the bundle, then
// a sub-asset whose answer is lost after the node made it, settled as landed
// from the wallet's own transactions without a second burn.
#include "support/asset_sim_support.h"

#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_commands.h"
#include "node/node_process.h"
#include "support/file_text.h"
#include "support/sim_node.h"

namespace qs::assets {
namespace {

using namespace test_support;

class ScriptedIssueRun : public AssetSimSuite {
 protected:
  static void SetUpTestSuite() {
    AssetSimSuite::SetUpTestSuite();
    daemon_ = new qs::test::SimService();
    daemon_ok_ = daemon_->start("ipfs-sim", {"serve"});
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
    AssetSimSuite::TearDownTestSuite();
  }
  void SetUp() override {
    AssetSimSuite::SetUp();
    ASSERT_TRUE(daemon_ok_);
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(daemon_->port()));
    auto registry = std::make_shared<Registry>();
    ipfs::register_ipfs_commands(*registry);
    ipfs_shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    node::set_ipfs_api_root_for_tests("");
    AssetSimSuite::TearDown();
  }
  InvokeAnswer ipfs_command(std::string_view command, const Json& payload) {
    return ipfs_shell_.invoke("main", command, payload).wait();
  }

  static inline qs::test::SimService* daemon_ = nullptr;
  static inline bool daemon_ok_ = false;
  HeadlessShell ipfs_shell_;
};

TEST_F(ScriptedIssueRun, BundleThenRootAssetWithItsCidThenALostSubAssetSettledAsLanded) {
  // 1. The bundle: a photo and the metadata document, in one folder.
  Json photo = Json::object();
  photo["name"] = "cup.png";
  photo["bytes"] = Json::array({0x89, 'P', 'N', 'G'});
  const InvokeAnswer bundle = ipfs_command(
      "ipfs_add_bundle", Json{{"files", Json::array({photo})}, {"metadata", Json{{"name", "TEACUP"}}}});
  ASSERT_FALSE(bundle.is_error()) << bundle.error;
  const std::string cid = bundle.value["cid"];
  ASSERT_TRUE(cid.starts_with("Qm")) << cid;
  auto listed = ipfs::ipfs_api_post("ls?arg=" + cid);
  ASSERT_TRUE(listed.ok());
  EXPECT_NE(listed->body.find("metadata.json"), std::string::npos);

  // 2. The root asset points at it; the window opened the wallet first.
  open_wallet(600);
  take_calls(*env_);
  const std::string issued = c_.outcome(
      "issue_asset", Json{{"name", "TEACUP"}, {"qty", 100}, {"units", 0}, {"reissuable", true}, {"ipfsHash", cid}});
  ASSERT_TRUE(std::regex_match(issued, std::regex(kNoRight))) << issued;
  const Json root = env_->result("getassetdata", R"(["TEACUP"])");
  EXPECT_EQ(root["has_ipfs"], 1);
  EXPECT_EQ(root["ipfs_hash"], cid);
  EXPECT_EQ(count_of(take_calls(*env_), "issue"), 1);

  // 3. A sub-asset whose answer is lost after the node carried it out.
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "TEACUP/LID"}, {"kind", "sub"}, {"state", "sending"}}),
            "null");
  fault("issue", "drop_after");
  const std::string lost = c_.outcome(
      "issue_asset", Json{{"name", "TEACUP/LID"}, {"qty", 1}, {"units", 0}, {"reissuable", false}, {"ipfsHash", cid}});
  ASSERT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "TEACUP/LID"}, {"kind", "sub"}, {"state", "unknown"}}),
            "null");
  const Json settled =
      *json_parse(c_.outcome("issue_unknown_check", Json{{"name", "TEACUP/LID"}, {"kind", "sub"}}));
  EXPECT_EQ(settled["state"], "landed");
  EXPECT_EQ(*json_parse(file_text(app_home_dir() / "issue_unknown.json")), Json::array());
  // Landed once: the name is taken, and asking again burns nothing.
  EXPECT_EQ(env_->result("getassetdata", R"(["TEACUP/LID"])")["ipfs_hash"], cid);
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("issue_asset", Json{{"name", "TEACUP/LID"}, {"qty", 1}, {"units", 0}, {"reissuable", false}}),
            "error: " + std::string(kNameTakenText));
  EXPECT_EQ(count_of(take_calls(*env_), "issue"), 0);
}

}  // namespace
}  // namespace qs::assets
