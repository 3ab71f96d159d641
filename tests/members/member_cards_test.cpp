/*
 * Checks the text rules for asset names and links first, then the functions that compare the
 * member book with the cards on a simulated chain. The chain is built once for the suite: cards
 * under SHOP/M and OTHER/M are issued, and one SHOP/M card is sent out of the wallet. Each chain
 * test starts without a book, writes its own, and then calls the functions directly or through the
 * command shell. Node trouble is produced by injected answers or by pointing the program at a
 * folder without a node, which comes last in a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "members/fan_club.h"
#include "members/member_book.h"
#include "members/member_cards.h"
#include "members/members_commands.h"
#include "support/data_home_test.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"

namespace qs::members {
namespace {

using qs::test::parse;

// ---------------------------------------------------------------- checks

TEST(MemberCardNames, PrefixedNamesAndNamedRecords) {
  // A name ending in ! is left out although the prefix fits, and G/M fails because the prefix
  // includes the # sign.
  EXPECT_EQ(prefixed_asset_names(parse(R"({"G/M#1":1,"G/M#2!":1,"G/N#1":1,"G/M":1})"), "G/M#"),
            (std::vector<std::string>{"G/M#1"}));
  // A name made of blanks counts as no name, the same as a missing one.
  EXPECT_EQ(assets_of_named_records(
                qs::test::parse_list(R"([{"name":"   ","asset":"A"},{"name":"x","asset":"B"},{"asset":"C"}])")),
            (std::vector<std::string>{"B"}));
}

TEST(FanClubChecks, AssetNames) {
  // The message is kept in two parts because the first forbidden character stands between them and
  // the upper-cased input follows at the end.
  const std::string forbidden = "자산 이름에 쓸 수 없는 글자가 있습니다: ";
  const std::string rule =
      "\n자산 이름은 영문 대문자와 숫자, 그리고 . _ ! / # ~ ^ 만 됩니다. 빼기표(-)와 띄어쓰기, 한글은 쓸 수 없습니다.\n"
      "넣으신 것: ";
  const std::string a80(80, 'a'), a81(81, 'a');
  struct Case {
    std::string name, want;
  };
  // Trimming and upper-casing come before the checks, so abc-1 is quoted as ABC-1 and ß becomes
  // SS. 80 characters pass; 81 are refused, and that message quotes just the first 20.
  const std::vector<Case> cases = {
      {"  art/Single#1 \u3000", "ART/SINGLE#1"},
      {"straße", "STRASSE"},
      {"a._!/#~^9", "A._!/#~^9"},
      {a80, std::string(80, 'A')},
      {a81, "자산 이름이 너무 깁니다: " + std::string(20, 'A')},
      {"abc-1", forbidden + "-" + rule + "ABC-1"},
      {"$x", forbidden + "$" + rule + "$X"},
      {"팬클럽", forbidden + "팬" + rule + "팬클럽"},
      {"a b", forbidden + " " + rule + "A B"},
      {" \t\n", "자산 이름이 비어 있습니다."},
  };
  for (const Case& c : cases) {
    auto got = normalize_asset_name(c.name);
    EXPECT_EQ(got ? *got : got.message(), c.want) << c.name;
  }
}

TEST(FanClubChecks, LinksAndComposition) {
  const std::string spaced = "링크에 띄어쓰기나 줄바꿈이 들어 있습니다. 주소만 붙여넣어 주세요.";
  const std::string scheme = "링크는 http:// 또는 https:// 로 시작해야 합니다.\n넣으신 것: ";
  const std::string long_tail(500 - 8, 'a');
  struct Case {
    std::string link, want;
  };
  // An empty link is valid and means no link. The scheme matches in either case, but the link
  // keeps its own spelling. Blanks inside are refused, including U+00A0 and U+0085, which a plain
  // ASCII check would let through.
  const std::vector<Case> cases = {
      {"  \u3000 ", ""},
      {" HTTPS://A.B/c ", "HTTPS://A.B/c"},
      {"http://", "http://"},
      {"https://" + long_tail, "https://" + long_tail},
      {"https://" + long_tail + "a", "링크가 너무 깁니다. 500자 아래로 줄여 주세요."},
      {"ftp://a.b", scheme + "ftp://a.b"},
      {"a.b/c", scheme + "a.b/c"},
      {"http://a b", spaced},
      {"http://a\tb", spaced},
      {"http://a\nb", spaced},
      {"http://a\u00a0b", spaced},
      {"http://a\u0085b", spaced},
  };
  for (const Case& c : cases) {
    auto got = normalize_fan_link(c.link);
    EXPECT_EQ(got ? *got : got.message(), c.want) << c.link;
  }
  // The link goes on its own line after the trimmed text; without a link no line break is left
  // behind.
  EXPECT_EQ(compose_fan_announcement("  hello \n", "https://a.b"), "hello\nhttps://a.b");
  EXPECT_EQ(compose_fan_announcement(" hello ", ""), "hello");
  EXPECT_EQ(qs::test::json_keys(record_json(fan_room_limits())),
            (std::vector<std::string>{"no_expiry", "read_is_open", "other_apps", "room_claim"}));
}

// ---------------------------------------------------------------- on the chain

constexpr const char* kOutside = "RXissueAssetXXXXXXXXXXXXXXXXXhhZGt";

class MemberCardsOnChain : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    test::SimNodeOptions options = test::main_chain();
    // Holder counts come from listaddressesbyasset, which needs the node's asset index.
    options.conf_lines = {"assetindex=1"};
    env_ = new test::SimEnv(options);
    if (!env_->ok) return;
    const std::string mine = env_->result("getnewaddress", R"([""])").get<std::string>();
    // Issuing assets costs coins, so the wallet is funded before the first issue.
    env_->node.receive(mine, "2000", 1);
    env_->result("issue", R"(["SHOP",1,"","",0,false,false,""])");
    env_->result("issue", R"(["SHOP/M",1,"","",0,false,false,""])");
    env_->result("issue", R"(["OTHER",1,"","",0,false,false,""])");
    env_->node.generate(1);
    env_->result("issue", R"(["OTHER/M",1,"","",0,false,false,""])");
    env_->node.generate(1);
    env_->result("issueunique", R"(["SHOP/M",["ACDE","FGHJ","KLMN","PQRT"]])");
    env_->result("issueunique", R"(["OTHER/M",["ACDE"]])");
    env_->node.generate(1);
    // This card stays on the chain but leaves the wallet, which is what the tests expect to see
    // reported as sold. Blocks are mined before and after, so the card exists before it is sent.
    env_->result("transfer", std::string(R"(["SHOP/M#PQRT",1,")") + kOutside + R"("])");
    env_->node.generate(1);
  }
  // The chain is shared by the tests, but the book must not be: records left by one test would
  // change which cards the next one finds unclaimed or missing.
  void SetUp() override {
    SimSuite::SetUp();
    std::filesystem::remove(app_home_path("passes.json"));
    std::filesystem::remove(app_home_path("passes.json.bak"));
  }
  // Writes the file directly, so no backup appears. The temporary stream closes at the end of the
  // statement, which puts the text on disk before the next call reads it.
  static void put_book(const Json& records) {
    std::ofstream(app_home_path("passes.json"), std::ios::trunc) << json_write(Json{{"passes", records}});
  }
  // Makes the simulated node answer the given RPC method with this result, so odd replies can be
  // tested without changing the chain.
  static void fault_result(const std::string& method, const Json& result) {
    env_->result("sim_fault", Json::array({Json{{"method", method}, {"kind", "result"}, {"result", result}}}).dump());
  }
  // Points the program at a node folder where no node runs.
  void stop_node() { env_->home->point_at(gone_.path()); }
  test::TempDir gone_{"qs-no-node"};
  test::SubsystemShell shell_{members_subsystem()};
};

TEST_F(MemberCardsOnChain, UnclaimedNumbersSkipNamedCardsAndTellWhatLeftTheWallet) {
  // ACDE is taken by Kim. FGHJ has a blank name and stays unclaimed. KLMN has a redacted record
  // and one for Lee, and the named one is enough to claim it. PQRT has no record, so two numbers
  // remain.
  put_book(Json::array({Json{{"asset", "SHOP/M#ACDE"}, {"name", "Kim"}},
                        Json{{"asset", "SHOP/M#FGHJ"}, {"name", " "}},
                        Json{{"asset", "SHOP/M#KLMN"}, {"name", ""}, {"redacted", true}},
                        Json{{"asset", "SHOP/M#KLMN"}, {"name", "Lee"}}}));
  const std::string want =
      R"({"numbers":[{"asset":"SHOP/M#FGHJ","sold":false},{"asset":"SHOP/M#PQRT","sold":true}],"count":2})";
  // The root is trimmed, upper-cased and stripped of trailing slashes, so the three spellings give
  // the same answer.
  for (const char* root : {"shop", " SHOP// ", "shop/"}) EXPECT_EQ(write_record(unclaimed_numbers(root)), want) << root;

  put_book(Json::array({Json{{"asset", "SHOP/M#ACDE"}, {"name", ""}}}));
  auto answer = shell_.run("unclaimed_numbers", R"({"root":"shop"})");
  ASSERT_FALSE(answer.is_error()) << answer.error;
  // A nameless record claims nothing, so the four SHOP/M cards count; OTHER/M#ACDE belongs to
  // another root.
  EXPECT_EQ(answer.value["count"], 4);
  EXPECT_TRUE(shell_.run("unclaimed_numbers", R"({"root":7})").is_error());

  fault_result("listmyassets", nullptr);
  // Without a wallet list no card can be shown to be held, so the first number reads as sold.
  EXPECT_EQ(unclaimed_numbers("SHOP").numbers[0].sold, true);
  stop_node();
  // Without a node the answer is an empty list, not a failure.
  EXPECT_EQ(write_record(unclaimed_numbers("SHOP")), R"({"numbers":[],"count":0})");
}

TEST_F(MemberCardsOnChain, RebuildAppendsBareRecordsForHeldCardsOnce) {
  put_book(Json::array({Json{{"asset", "SHOP/M#ACDE"}, {"name", "Kim"}},
                        Json{{"asset", "SHOP/M#KLMN"}, {"name", ""}, {"redacted", true}}}));
  auto first = shell_.run("rebuild_members", R"({"root":"shop","nowUnix":1735689600})");
  ASSERT_FALSE(first.is_error()) << first.error;
  // The wallet holds ACDE, FGHJ and KLMN, so found is 3. ACDE and the redacted KLMN already have
  // records, which leaves FGHJ as the one restored; a redacted member must not come back as a
  // fresh record.
  EXPECT_EQ(first.value, parse(R"({"found":3,"restored":1,"today":20250101})"));
  const Json book = parse(test::read_text(app_home_path("passes.json")))["passes"];
  ASSERT_EQ(book.size(), 3u);
  EXPECT_EQ(book[2], parse(R"({"asset":"SHOP/M#FGHJ","name":"","phone":"","kind":"period","expires":0,)"
                           R"("visits_total":0,"visits_used":0,"frozen_at":0,)"
                           R"("note":"장부 복구 — 이름과 기간을 다시 넣어 주세요","issued":1735689600,)"
                           R"("updated":1735689600})"));
  const std::string backup = test::read_text(app_home_path("passes.json.bak"));
  auto again = rebuild_members("SHOP/", 1735689601);
  ASSERT_TRUE(again);
  EXPECT_EQ(write_record(*again), R"({"found":3,"restored":0,"today":20250101})");
  // A run that restores nothing does not write the book, otherwise the backup would now hold the
  // rebuilt one.
  EXPECT_EQ(test::read_text(app_home_path("passes.json.bak")), backup);

  std::ofstream(app_home_path("passes.json"), std::ios::trunc) << "{";
  EXPECT_EQ(rebuild_members("SHOP", 1).message(), kBookUnreadable);
  EXPECT_EQ(test::read_text(app_home_path("passes.json")), "{");
  stop_node();
  auto stopped = rebuild_members("SHOP", 1);
  ASSERT_FALSE(stopped);
  EXPECT_FALSE(stopped.message().empty());
  EXPECT_TRUE(shell_.run("rebuild_members", R"({"root":"shop"})").is_error());
}

TEST_F(MemberCardsOnChain, HoldersCountAndTheUncountedForms) {
  auto counted = shell_.run("fan_holders", R"({"asset":" shop/m#acde "})");
  ASSERT_FALSE(counted.is_error()) << counted.error;
  EXPECT_EQ(counted.value["asset"], "SHOP/M#ACDE");
  EXPECT_EQ(counted.value["holders"], 1);
  EXPECT_EQ(counted.value["say"], "SHOP/M#ACDE 을(를) 가진 주소가 1곳입니다.");
  EXPECT_EQ(test::json_keys(counted.value),
            (std::vector<std::string>{"asset", "holders", "say", "caveat", "privacy", "limits"}));

  const std::string index_off = "자산 색인이 꺼져 있어 몇 분이 가졌는지 셀 수 없습니다.";
  struct Case {
    Json result;
    std::string want;  // holders, or the failure's start
  };
  // A number is cut to a whole one, so 3.9 gives 3, and an object counts by its keys. A text that
  // mentions assetindex becomes a failure about the index being off.
  const std::vector<Case> cases = {
      {0, "0 ART 을(를) 가진 주소가 아직 없습니다."},
      {12, "12 ART 을(를) 가진 주소가 12곳입니다."},
      {3.9, "3 ART 을(를) 가진 주소가 3곳입니다."},
      {parse(R"({"a":1,"b":1,"c":1,"d":1,"e":1})"), "5 ART 을(를) 가진 주소가 5곳입니다."},
      {"_This rpc call is not functional unless -assetindex is enabled", index_off},
      {"needs assetindex", index_off},
  };
  for (const Case& c : cases) {
    fault_result("listaddressesbyasset", c.result);
    auto got = fan_holders("art");
    // Joins count and sentence on success, so one prefix comparison covers both outcomes.
    const std::string text = got ? std::to_string(*got->holders) + " " + got->say : got.message();
    EXPECT_TRUE(text.starts_with(c.want)) << c.result.dump() << " → " << text;
  }

  fault_result("listaddressesbyasset", nullptr);
  fault_result("getblockchaininfo", parse(R"({"verificationprogress":0.4567})"));
  // A null reply is still a success, but in the uncounted form: holders is null and why gives the
  // progress, here 0.4567 rounded to 46%.
  auto uncounted = fan_holders("art");
  ASSERT_TRUE(uncounted);
  EXPECT_TRUE(record_json(*uncounted)["holders"].is_null());
  EXPECT_EQ(record_json(*uncounted)["counted"], false);
  EXPECT_EQ(*uncounted->why, "노드가 숫자로 답하지 않았습니다. 지금 장부를 46%까지 훑었습니다. 다 훑으면 셀 수 있습니다.");
  EXPECT_EQ(test::json_keys(record_json(*uncounted)),
            (std::vector<std::string>{"asset", "holders", "counted", "say", "why", "ok_without", "limits"}));
  fault_result("getblockchaininfo", parse(R"({"verificationprogress":1.5})"));
  // Progress above 1 is capped, so 1.5 reads as 100% and not 150%.
  EXPECT_NE(fan_holders_uncounted("ART", "x").why->find("100%"), std::string::npos);

  env_->result("sim_fault", R"([{"method":"listaddressesbyasset","kind":"error","code":-1,)"
                            R"("message":"issue ...\nTHIS COMMAND IS NOT YET ACTIVE!"}])");
  auto inactive = fan_holders("art");
  ASSERT_TRUE(inactive);
  EXPECT_TRUE(inactive->why->starts_with("노드가 답하지 않았습니다: ")) << *inactive->why;

  // The name is checked before the node matters, so a bad one is a failure and not an uncounted
  // answer.
  EXPECT_TRUE(fan_holders("a-b").message().starts_with("자산 이름에 쓸 수 없는 글자가 있습니다: -"));
  stop_node();
  auto stopped = fan_holders("ART");
  ASSERT_TRUE(stopped);
  // With no node there is no progress to quote, so why ends with the general sentence instead of a
  // percentage.
  EXPECT_TRUE(stopped->why->starts_with("노드가 답하지 않았습니다: "));
  EXPECT_TRUE(stopped->why->ends_with(" 노드가 장부를 다 훑으면 셀 수 있습니다."));
}

}  // namespace
}  // namespace qs::members
