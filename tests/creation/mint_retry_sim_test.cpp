// Every call that mints, its answer held after the node made it, then the
// same call twice more: each retry answers the mint the node made, says it
// was already recorded, and never reaches the node (which would take a second
// unique mint into its mempool and refuse the others as already there).
#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_issue.h"
#include "assets/mint_journal.h"
#include "creation/create_issue.h"
#include "creation_test_support.h"
#include "support/asset_sim_support.h"

namespace qs::creation {
namespace {

using assets::test_support::AssetCommands;
using assets::test_support::count_of;
using test::take_calls;
using test_support::CreationCommands;

class MintRetrySim : public assets::test_support::AssetSimSuite {
 protected:
  void TearDown() override {
    env_->node.clear_faults();
    AssetSimSuite::TearDown();
  }
  CreationCommands wizard_;
};

TEST_F(MintRetrySim, ARetriedMintAnswersTheOneTheNodeMade) {
  open_wallet(600);
  const std::string own = test::fresh_address(*env_);
  env_->result("issue", R"(["RETRYR",10,"","",0,true,false,""])");
  env_->node.generate(1);
  const std::string again_text(assets::kMintLandedAgainText);
  struct Row {
    std::string command;
    std::string method;
    std::string lane;  // the name the call makes first
    Json args;
    std::string say;
    bool wizard = false;
    // Asked a third time: empty, answered as the second; "more", a reissue,
    // which adds more; else the name checks' refusal (the name is taken).
    std::string third = {};
  } rows[] = {
      {"issue_asset", "issue", "RETRYA", Json{{"name", "RETRYA"}, {"qty", 3}, {"units", 0}, {"reissuable", false}},
       again_text, false, "error: " + std::string(assets::kNameTakenText)},
      {"issue_many_unique", "issueunique", "GEM#R1", Json{{"root", "GEM"}, {"tags", {"R1", "R2"}}}, again_text},
      {"issue_qualifier", "issuequalifierasset", "#RETRYQ", Json{{"name", "#RETRYQ"}, {"qty", 1}}, again_text},
      {"issue_restricted", "issuerestrictedasset", "$RETRYR",
       Json{{"name", "$RETRYR"},
            {"qty", 5},
            {"verifier", "#KYC"},
            {"toAddress", own},
            {"units", 0},
            {"reissuable", false}},
       again_text},
      {"reissue", "reissue", "ORE", Json{{"asset", "ORE"}, {"qty", 2}, {"keepReissuable", true}},
       "직전 재발행이 이미 기록돼 있어 다시 보내지 않았어요. 거래 번호는 그때의 것이에요.", false, "more"},
      {"create_issue", "issue", "RETRYW",
       Json{{"step", "brand"}, {"brand", "RETRYW"}, {"names", Json::array()}, {"quantity", 0}}, again_text, true,
       // The brand the first call made is the wallet's now: used as it is.
       R"({"owner_token":null,"owner_pinned":null,"txid":"","say":")" + std::string(kBrandHeldText) + "\"}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const auto run = [&] {
      return row.wizard ? wizard_.outcome(row.command, row.args) : c_.outcome(row.command, row.args);
    };
    const std::set<std::string> before = mints_of(row.lane);
    fault(row.method, "drop_after");
    const std::string lost = run();
    env_->node.clear_faults();
    ASSERT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
    std::set<std::string> made = mints_of(row.lane);
    for (const std::string& t : before) made.erase(t);
    ASSERT_EQ(made.size(), 1u);

    take_calls(*env_);
    const std::string retried = run();
    const auto answer = json_parse(retried);
    ASSERT_TRUE(answer && answer->is_object()) << retried;
    EXPECT_EQ((*answer)["txid"], *made.begin()) << retried;
    EXPECT_EQ((*answer)["again"], true) << retried;
    EXPECT_EQ((*answer)["say"], row.say) << retried;
    EXPECT_EQ(count_of(take_calls(*env_), row.method), 0) << "sent again";
    EXPECT_FALSE(mint_pending_for(row.lane));
    std::set<std::string> after = mints_of(row.lane);
    for (const std::string& t : before) after.erase(t);
    EXPECT_EQ(after, made);

    // Once more, the mint still unconfirmed and its lane free: the same
    // answer, and still nothing sent.
    const std::string third = run();
    if (row.third == "more") {
      const auto more = json_parse(third);
      ASSERT_TRUE(more && more->is_object()) << third;
      EXPECT_NE((*more)["txid"], *made.begin()) << third;
      EXPECT_FALSE(more->contains("again")) << third;
      EXPECT_EQ(count_of(take_calls(*env_), row.method), 1) << third;
      continue;
    }
    EXPECT_EQ(count_of(take_calls(*env_), row.method), 0) << "sent a third time";
    after = mints_of(row.lane);
    for (const std::string& t : before) after.erase(t);
    EXPECT_EQ(after, made);
    if (!row.third.empty()) {
      EXPECT_TRUE(third.starts_with(row.third)) << third;
      continue;
    }
    const auto again = json_parse(third);
    ASSERT_TRUE(again && again->is_object()) << third;
    EXPECT_EQ((*again)["txid"], *made.begin()) << third;
    EXPECT_EQ((*again)["again"], true) << third;
    EXPECT_EQ((*again)["say"], row.say) << third;

    // Mined, the name is refused before anything is built.
    env_->node.generate(1);
    const std::string mined = run();
    EXPECT_TRUE(mined.starts_with("error: ")) << mined;
    after = mints_of(row.lane);
    for (const std::string& t : before) after.erase(t);
    EXPECT_EQ(after, made);
  }
}

// A unique batch's lane is named by its first tag only: a retry sharing
// that tag is answered as made only when it asks for the same tags; one
// whose later tags differ is refused naming the mint made, and its other
// tags are never reported made.
TEST_F(MintRetrySim, AUniqueBatchIsAnsweredAsMadeOnlyForTheSameTags) {
  open_wallet(600);
  const struct Row {
    std::string what;
    std::vector<std::string> tags, retry;
    bool same;
  } rows[] = {
      {"the same tags, later ones in another order", {"S1", "S2", "S3"}, {"S1", "S3", "S2"}, true},
      {"another later tag", {"D1", "D2"}, {"D1", "D3"}, false},
      {"one tag more", {"E1", "E2"}, {"E1", "E2", "E3"}, false},
      {"one tag fewer", {"F1", "F2"}, {"F1"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string lane = "GEM#" + row.tags.front();
    fault("issueunique", "drop_after");
    const std::string lost = c_.outcome("issue_many_unique", Json{{"root", "GEM"}, {"tags", row.tags}});
    env_->node.clear_faults();
    ASSERT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
    const std::set<std::string> made = mints_of(lane);
    ASSERT_EQ(made.size(), 1u);

    take_calls(*env_);
    const std::string retried = c_.outcome("issue_many_unique", Json{{"root", "GEM"}, {"tags", row.retry}});
    EXPECT_EQ(count_of(take_calls(*env_), "issueunique"), 0) << "sent again";
    if (row.same) {
      const auto answer = json_parse(retried);
      ASSERT_TRUE(answer && answer->is_object()) << retried;
      EXPECT_EQ((*answer)["txid"], *made.begin()) << retried;
      EXPECT_EQ((*answer)["again"], true) << retried;
    } else {
      EXPECT_TRUE(retried.starts_with("error: ")) << retried;
      EXPECT_NE(
          retried.find("직전 발행(거래 번호 " + *made.begin() + ")이 이미 기록돼 있어 이번 발행은 보내지 않았어요."),
          std::string::npos)
          << retried;
    }
    EXPECT_FALSE(mint_pending_for(lane));
    EXPECT_EQ(mints_of(lane), made);
    for (const std::string& tag : row.retry)
      if (std::find(row.tags.begin(), row.tags.end(), tag) == row.tags.end())
        EXPECT_TRUE(mints_of("GEM#" + tag).empty()) << tag;
  }
}

}  // namespace
}  // namespace qs::creation
