// Where the owner token an issue spends sits, told on the assets screen
// before the owner confirms, in the browser against the real core; the
// answer is held for the issue that follows.
#include "browser_flows.h"
#include "support/fixture_node_call.h"

namespace qs::test {
namespace {

using BrowserOwnerPin = BrowserFlows;

TEST_F(BrowserOwnerPin, AnIssueSaysWhereItsOwnerTokenSitsBeforeItIsConfirmed) {
  ASSERT_NO_FATAL_FAILURE(boot_in_wallet_mode());
  ASSERT_FALSE(funded_own_address("2000").empty());
  ASSERT_TRUE(fixture_node_call("issue", Json::array({"CANDLE", 10})).ok());
  ASSERT_TRUE(node_rpc("sim_generate", Json::array({1})).ok());
  const InvokeAnswer where = ask("owner_tokens_where", Json::object());
  ASSERT_FALSE(where.is_error()) << where.error;
  ASSERT_EQ(where.value["tokens"].size(), 1u) << json_write(where.value);
  const std::string holder = where.value["tokens"][0]["addresses"][0].get<std::string>();

  struct Case {
    const char* form;
    const char* command;
    Json fields;
    std::string line;
  } cases[] = {
      {"unique", "issue_many_unique", Json{{"root", "CANDLE"}, {"tags", "A1\nA2"}},
       "소유권 토큰 CANDLE!이(가) 지갑의 주소 " + holder + " 한 곳에 있습니다. 이 주소로 만듭니다."},
      {"unique", "issue_many_unique", Json{{"root", "BEESWAX"}, {"tags", "A1"}},
       "지갑에 소유권 토큰 BEESWAX!이(가) 없습니다."},
      // A root qualifier spends no right: nothing is said.
      {"qualifier", "issue_qualifier", Json{{"name", "VIP"}, {"qty", "1"}}, ""},
      {"restricted", "issue_restricted",
       Json{{"name", "CANDLE"}, {"qty", "5"}, {"verifier", "#KYC"}, {"toAddress", holder}},
       "소유권 토큰 CANDLE!이(가) 지갑의 주소 " + holder + " 한 곳에 있습니다. 이 주소로 만듭니다."},
  };
  Json asked = Json::array();
  for (const Case& c : cases) asked.push_back(Json{{"form", c.form}, {"command", c.command}, {"fields", c.fields}});
  const Json seen = run_flow("owner_pin.mjs", {json_write(asked)});
  ASSERT_TRUE(seen.is_object()) << json_write(seen);
  ASSERT_EQ(seen["lines"].size(), std::size(cases)) << json_write(seen);
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(seen["lines"][i], cases[i].line) << i;
  // Every issue was refused at its question: nothing was made.
  EXPECT_EQ(seen["questions"].size(), std::size(cases));
  const auto held = node_rpc("listmyassets", Json::array());
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(json_write(*held).find("CANDLE#"), std::string::npos) << json_write(*held);
}

}  // namespace
}  // namespace qs::test
