/*
 * Pins the tool table that the assistant offers a model: which tools there are, in what order, and
 * the exact JSON written for their arguments. The specs are built from a name and a list of screen
 * ids, and the same list is passed in throughout, so that the one screen-dependent tool,
 * open_screen, has a known enum. The last test covers where such a list comes from, reading the
 * ids out of a screens document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/tool_registry.h"
#include "base/json.h"

namespace qs::assistant {
namespace {

// The order matters: the open_screen enum is expected to repeat these ids exactly as listed here.
const std::vector<std::string> kScreens = {"assets", "wallet", "create", "shop", "orders", "sales", "settings", "talk"};

TEST(ToolRegistry, EighteenDefinitionsInTableOrder) {
  const auto defs = agent_tool_definitions(kScreens);
  const std::vector<std::string> names = {
      "wallet_balance", "recent_transactions", "rvn_price_krw",   "shop_sales",   "shop_orders",   "node_status",
      "backup_status",  "fee_status",          "chain_overview",  "security_rank", "node_reach",   "settings_status",
      "groupbuy_status", "prepare_send",       "open_screen",     "prepare_promo", "prepare_node", "prepare_setting"};
  // A fatal check, because the loop below indexes defs by the positions of names.
  ASSERT_EQ(defs.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(defs[i]["name"], names[i]);
    EXPECT_EQ(defs[i]["max_result_bytes"], 4096);
    EXPECT_EQ(defs[i]["args"]["additionalProperties"], false);
    // Index 13 is prepare_send, so of the 18 names the positions 13 to 17 must carry prepare_only
    // and 0 to 12 must not.
    EXPECT_EQ(defs[i]["prepare_only"], i >= 13) << "the last five only prepare";
  }
}

// Comparing the written text rather than parsed values also fixes the order of the members, so
// moving a field in a spec fails here.
TEST(ToolRegistry, ExactWrittenForms) {
  EXPECT_EQ(json_write(tool_spec("prepare_promo", kScreens)),
            R"({"name":"prepare_promo","args":{"type":"object","properties":{},"required":[],)"
            R"("additionalProperties":false},"max_result_bytes":4096,"prepare_only":true})");
  EXPECT_EQ(json_write(tool_spec("node_status", kScreens)),
            R"({"name":"node_status","args":{"type":"object","properties":{},"required":[],)"
            R"("additionalProperties":false},"max_result_bytes":4096,"prepare_only":false})");
  // Both dates are described but neither is required.
  EXPECT_EQ(json_write(tool_spec("shop_sales", kScreens)),
            R"({"name":"shop_sales","args":{"type":"object","properties":{"from":{"type":"integer",)"
            R"("description":"YYYYMMDD; both dates required for a period, maximum 31 days"},)"
            R"("to":{"type":"integer"}},"required":[],"additionalProperties":false},)"
            R"("max_result_bytes":4096,"prepare_only":false})");
  EXPECT_EQ(json_write(tool_spec("recent_transactions", kScreens)["args"]["properties"]),
            R"({"count":{"type":"integer","minimum":1,"maximum":10}})");
  // exclusiveMinimum makes an amount of 0 invalid, while the maximum itself is still allowed.
  EXPECT_EQ(json_write(tool_spec("prepare_send", kScreens)["args"]),
            R"({"type":"object","properties":{"address":{"type":"string","maxLength":35},)"
            R"("amount":{"type":"number","exclusiveMinimum":0,"maximum":21000000000}},)"
            R"("required":["address","amount"],"additionalProperties":false})");
  EXPECT_EQ(json_write(tool_spec("open_screen", kScreens)["args"]),
            R"({"type":"object","properties":{"screen":{"type":"string","enum":["assets","wallet","create",)"
            R"("shop","orders","sales","settings","talk"]}},"required":["screen"],"additionalProperties":false})");
  EXPECT_EQ(json_write(tool_spec("prepare_node", kScreens)["args"]["properties"]),
            R"({"action":{"type":"string","enum":["start","stop","restart"]}})");
  // The middle piece needs the x delimiter: its text contains a closing parenthesis followed by a
  // quote, after MB, which would end a plain raw string early.
  EXPECT_EQ(json_write(tool_spec("prepare_setting", kScreens)["args"]),
            R"({"type":"object","properties":{"key":{"type":"string","enum":["upnp","maxconnections","dbcache"]},)"
            R"x("value":{"type":"integer","description":"upnp: 0 or 1; maxconnections: 8-125; dbcache: 100-4096 (MB)"}},)x"
            R"("required":["key","value"],"additionalProperties":false})");
}

// A name outside the table still yields a well-formed spec with no arguments and prepare_only
// false, so getting a spec back doesn't prove that the tool exists.
TEST(ToolRegistry, UnknownNameAndNoScreens) {
  EXPECT_EQ(json_write(tool_spec("send_everything", kScreens)),
            R"({"name":"send_everything","args":{"type":"object","properties":{},"required":[],)"
            R"("additionalProperties":false},"max_result_bytes":4096,"prepare_only":false})");
  // With no screens the enum is written as an empty array and isn't left out.
  EXPECT_EQ(json_write(tool_spec("open_screen", {})["args"]["properties"]),
            R"({"screen":{"type":"string","enum":[]}})");
}

TEST(ToolRegistry, ScreenIdsInDocumentOrder) {
  // The ids are the keys of "screens", not the page values: "orders" is returned although its page
  // is "shop". Wallet coming before assets shows that the keys aren't sorted.
  EXPECT_EQ(screen_ids_of(R"({"version":1,"screens":{"wallet":{"page":"wallet"},"assets":{"page":"assets"},)"
                          R"("orders":{"page":"shop","tab":"orders"}}})"),
            (std::vector<std::string>{"wallet", "assets", "orders"}));
  // A missing, wrongly typed or unparsable document gives an empty list instead of an error.
  EXPECT_TRUE(screen_ids_of(R"({"version":1})").empty());
  EXPECT_TRUE(screen_ids_of(R"({"screens":["wallet"]})").empty());
  EXPECT_TRUE(screen_ids_of("{not json").empty());
  EXPECT_TRUE(screen_ids_of(R"(["screens"])").empty());
}

}  // namespace
}  // namespace qs::assistant
