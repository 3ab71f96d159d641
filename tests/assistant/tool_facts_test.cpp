/*
 * Checks how a tool's raw answer is reduced to the facts passed on. For each tool only certain
 * keys survive, and only with the right type; when the value that matters is missing, the result
 * is a bare no_data or carries null. Results are mostly compared as JSON text, so the order of the
 * members and the form of numbers count too. The last test covers the separate limit on a result's
 * size.
 */
#include <gtest/gtest.h>

#include "assistant/tool_facts.h"
#include "assistant/tool_run.h"
#include "base/json.h"

namespace qs::assistant {
namespace {

std::string shaped(std::string_view name, std::string_view raw, std::string_view args = "{}") {
  return json_write(shape_tool_facts(name, *json_parse(raw), *json_parse(args)));
}

// Names, labels, paths and the rpcpassword value must not come through, whatever else is kept. A
// sales total is a number only while it means one currency: mixed_currency makes it null, while a
// lower-case "krw" merely loses the currency member.
TEST(ToolFacts, OnlyNumbersAndFlagsOfTheKeptKeys) {
  // In the long shop_orders row the note and the order quoted at 1.5 drop out. The other three are
  // sorted newest first, 7, 5, 5, with the sale ahead of the unpaid order of the same time; the
  // refund count of -1 becomes null.
  const struct {
    std::string name, raw, args, facts;
  } cases[] = {
      {"wallet_balance", R"({"status":"no_data","confirmed":1})", "{}", R"({"status":"no_data"})"},
      {"wallet_balance", R"({"confirmed":"1.5"})", "{}", R"({"status":"no_data"})"},
      {"wallet_balance", R"({"unconfirmed":0.5,"confirmed":2,"label":"내 지갑"})", "{}",
       R"({"status":"ok","confirmed":2,"unconfirmed":0.5})"},
      {"shop_sales", R"({"sales":3,"total":1000,"currency":"KRW","mixed_currency":true,"shop":"빵집"})", "{}",
       R"({"status":"ok","sales":3,"total":null,"mixed_currency":true,"currency":"KRW"})"},
      {"shop_sales", R"({"sales":3,"total":1000,"currency":"krw","unreadable_rows":0})", "{}",
       R"({"status":"ok","sales":3,"total":1000,"unreadable_rows":0})"},
      {"shop_sales", R"({"sales":3,"total":1000,"currency":"GBP","unreadable_rows":2})", "{}",
       R"({"status":"ok","sales":3,"total":null,"unreadable_rows":2})"},
      {"shop_orders", "{}", "{}",
       R"({"status":"ok","counts":{"paid_today":null,"refunded_today":null,"awaiting_payment":null},"recent":[]})"},
      {"shop_orders",
       R"({"sales":2,"refunds":-1,"rows":[{"kind":"sale","at":5,"buyer":"김"},{"kind":"note","at":9},{"kind":"refund","at":7}],)"
       R"("pending":{"count":1,"orders":[{"quoted_at":5,"memo":"빨리"},{"quoted_at":1.5}]}})",
       R"({"count":3})",
       R"({"status":"ok","counts":{"paid_today":2,"refunded_today":null,"awaiting_payment":1},)"
       R"("recent":[{"status":"refund","at":7},{"status":"sale","at":5},{"status":"awaiting_payment","at":5}]})"},
      {"backup_status", R"({"folder":"/home/x"})", "{}", R"({"status":"no_data","last_success_at":null})"},
      {"backup_status", R"({"last":{"at":1700000000,"path":"/x"}})", "{}", R"({"status":"ok","last_success_at":1700000000})"},
      {"recent_transactions", R"({"txid":"a"})", "{}", R"({"status":"no_data"})"},
      {"recent_transactions", "[]", R"({"count":0})", R"({"status":"ok","recent":[]})"},
      {"security_rank", R"({"status":"stale","coin":"RVN"})", "{}", R"({"status":"no_data"})"},
      {"security_rank", R"({"status":"very_stale","rank":12,"coin":"RVN"})", "{}",
       R"({"status":"very_stale","rank":12,"source":"crypto51"})"},
      {"node_reach", R"({"state":"receiving"})", "{}", R"({"status":"ok","state":"receiving"})"},
      {"node_reach", R"({"state":"listed"})", "{}", R"({"status":"no_data"})"},
      {"chain_overview", R"({"blocks":10,"chain":"main"})", "{}",
       R"({"status":"ok","blocks":10,"source":"own_node","not_yet_readable":["rich_list","asset_holders","address_rank"]})"},
      {"settings_status", R"({"upnp":1,"rpcpassword":"secret","dbcache":450})", "{}",
       R"({"status":"ok","upnp":1,"dbcache":450})"},
      {"groupbuy_status", R"({"items":2,"problems":null,"to_ship":1,"refund_due":0})", "{}",
       R"({"status":"ok","items":2,"to_ship":1,"refund_due":0})"},
      {"node_status", "null", "{}", R"({"status":"no_data"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(shaped(c.name, c.raw, c.args), c.facts) << c.name << " " << c.raw;
}

TEST(ToolFacts, PriceAndTransactionsGainTheirOwnMembers) {
  const Json price = shape_tool_facts("rvn_price_krw", *json_parse(R"({"rate":25.5,"market":"upbit"})"), Json::object());
  EXPECT_EQ(price["source"], "exchanges");
  // The input has no time, so as_of is added while shaping. Only a lower bound in Unix seconds can
  // be checked, and a machine whose clock is set before it fails here.
  EXPECT_GT(price["as_of"].get<int64_t>(), 1'700'000'000);
  EXPECT_FALSE(price.contains("market"));

  Json list = Json::array();
  for (int i = 0; i < 12; ++i)
    list.push_back({{"category", i == 11 ? "move" : "receive"}, {"amount", i}, {"confirmations", i}, {"time", 100 + i},
                    {"address", "RAddr"}, {"label", "친구"}});
  // The times run from 100 to 111 with the newest last. Without a count the five newest are kept
  // and turned round, so index 0 is 111 and index 4 is 107. The unlisted category "move" becomes
  // "unknown".
  const Json facts = shape_tool_facts("recent_transactions", list, Json::object());
  ASSERT_EQ(facts["recent"].size(), 5u);
  EXPECT_EQ(json_write(facts["recent"][0]), R"({"category":"unknown","amount":11.0,"confirmations":11,"time":111})");
  EXPECT_EQ(facts["recent"][4]["time"], 107);
  // In a single transaction a missing or wrongly typed number stays as null, so the four members
  // are present either way.
  EXPECT_EQ(json_write(summarize_transaction(*json_parse(R"({"category":"send","amount":"1","time":1.5})"))),
            R"({"category":"send","amount":null,"confirmations":null,"time":null})");
}

TEST(ToolFacts, ResultsUpTo4096BytesPass) {
  // {"status":"ok","n":"…"} is 22 bytes around the text.
  const auto sized = [](size_t bytes) { return Json{{"status", "ok"}, {"n", std::string(bytes - 22, 'x')}}; };
  // Checks the helper's own arithmetic, 22 + 4074 = 4096; if it were off, the two limits below
  // would test the wrong sizes.
  ASSERT_EQ(json_write(sized(4096)).size(), 4096u);
  EXPECT_TRUE(within_result_cap(sized(4096)));
  // The cap is inclusive: 4096 bytes pass and one more is refused.
  auto over = within_result_cap(sized(4097));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.message(), "도구 결과 크기 상한을 넘었어요.");
}

}  // namespace
}  // namespace qs::assistant
