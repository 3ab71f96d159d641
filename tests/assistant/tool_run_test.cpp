/*
 * Runs the assistant's tools against a test node and wallet, first straight through the commands
 * and then through a chat or greeting whose model is simulated. A request has its arguments
 * checked, then meets the wallet lock, the consent and the time limit, and what comes out is a
 * small set of facts plus a record in the audit log. Most tests therefore check the answer and the
 * log together, counting from the log's size at their start. Wallet tests begin locked and call
 * open_wallet when they need more. Shop settings and node faults outlive a single call, so the
 * tests that set them put them back at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "assistant/assistant_commands.h"
#include "assistant/consent_audit.h"
#include "assistant/day_summary.h"
#include "assistant/greeting.h"
#include "assistant/tool_data.h"
#include "assistant/tool_run.h"
#include "base/amounts.h"
#include "base/clock.h"
#include "base/json.h"
#include "home/paths.h"
#include "ledger/ledger_book.h"
#include "node/node_conf.h"
#include "process_usage.h"
#include "runtime/runtime.h"
#include "shop/shop_profile.h"
#include "support/ai_sim.h"
#include "support/data_home_test.h"
#include "support/fake_credential_store.h"
#include "support/outside_sims.h"
#include "support/price_sim.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::assistant {
namespace {

// Fixture for running tools through the same shell commands the window would send. The helpers
// turn answers and audit records into plain values that can be compared in one line.
class ToolRuns : public test::EncryptedWalletSuite {
 protected:
  // An error comes back as text with "fail:" in front, so one string comparison tells a refusal
  // from a result. A status such as "locked" is a result, not an error.
  std::string tool(const std::string& name, const Json& args, int64_t tz = 540) {
    auto a = shell_.run_json("tavik_tool", {{"name", name}, {"args", args}, {"tz", tz}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  }
  // Gives a null Json when the log can't be loaded or is empty; that never equals an expected
  // record, so the test fails without reading back() of an empty log.
  Json last_audit() {
    auto log = load_audit(app_home_dir());
    return log && !log->empty() ? Json{{"name", log->back().name}, {"success", log->back().success}} : Json();
  }
  // An unreadable log counts as 0, the same as an empty one.
  size_t audits() {
    auto log = load_audit(app_home_dir());
    return log ? log->size() : 0;
  }
  test::SubsystemShell shell_{assistant_subsystem()};
};

TEST_F(ToolRuns, TheWalletToolsAskTheLockFirst) {
  // The node's own call counter is the proof that a locked wallet is never asked for its balance;
  // the answer alone couldn't show that.
  const int balances = env_->calls_of("getbalance");
  auto lock = tavik_run_tool("lock", Json::object(), 0);
  ASSERT_TRUE(lock) << lock.message();
  EXPECT_EQ(json_write(*lock), R"({"encrypted":true,"unlocked":false,"unlocked_until":0})");
  EXPECT_EQ(tool("wallet_balance", Json::object()), R"({"status":"locked"})");
  // A locked answer is returned normally but audited as unsuccessful: success means that data was
  // really read.
  EXPECT_EQ(last_audit(), (Json{{"name", "wallet_balance"}, {"success", false}}));
  EXPECT_EQ(env_->calls_of("getbalance"), balances);

  open_wallet(600);
  const Json balance = *json_parse(tool("wallet_balance", Json::object()));
  EXPECT_EQ(balance["status"], "ok");
  // Amounts must be written as floating-point numbers even when they are whole, so the type is
  // checked and not the value.
  EXPECT_TRUE(balance["confirmed"].is_number_float());
  EXPECT_TRUE(balance["unconfirmed"].is_number_float());
  EXPECT_EQ(last_audit(), (Json{{"name", "wallet_balance"}, {"success", true}}));
  const Json recent = *json_parse(tool("recent_transactions", {{"count", 2}}));
  EXPECT_EQ(recent["status"], "ok");
  // The count is an upper limit; a wallet with fewer transactions gives a shorter list.
  EXPECT_LE(recent["recent"].size(), 2u);
  for (const Json& entry : recent["recent"]) EXPECT_EQ(entry.size(), 4u);  // no address or label
  EXPECT_EQ(tool("shop_sales", Json::object()), R"({"status":"no_data"})");   // no shop set up
}

TEST_F(ToolRuns, RefusalsAreAuditedToo) {
  const size_t before = audits();
  // Both the time zone and the null arguments are invalid here. The zone is judged first, and a
  // refusal at that point leaves no audit record.
  EXPECT_EQ(tool("node_status", nullptr, 841), "fail:도구 이름이나 인자가 올바르지 않아요.");
  EXPECT_EQ(tool("node_status", nullptr, -841), "fail:도구 이름이나 인자가 올바르지 않아요.");
  EXPECT_EQ(audits(), before);  // refused before anything else

  // 840 is the last accepted zone, so this call gets as far as the null arguments. The message is
  // the same as above, but now the refusal is audited.
  EXPECT_EQ(tool("node_status", nullptr, 840), "fail:도구 이름이나 인자가 올바르지 않아요.");
  EXPECT_EQ(last_audit(), (Json{{"name", "node_status"}, {"success", false}}));
  // The arguments are valid and -840 is the lower end of the range; the refusal is for the kind of
  // tool, since preparing tools can't be run directly.
  EXPECT_EQ(tool("open_screen", {{"screen", "wallet"}}, -840), "fail:준비 도구는 대화의 직접 요청으로만 사용할 수 있어요.");
  EXPECT_EQ(last_audit(), (Json{{"name", "open_screen"}, {"success", false}}));
  // A command name isn't a tool name. Unknown names are logged as "rejected", so text chosen by
  // the caller doesn't reach the log.
  EXPECT_EQ(tool("tavik_today", Json::object()), "fail:도구 이름이나 인자가 올바르지 않아요.");
  EXPECT_EQ(last_audit(), (Json{{"name", "rejected"}, {"success", false}}));

  const Json node = *json_parse(tool("node_status", Json::object()));
  EXPECT_EQ(node["status"], "ok");
  EXPECT_TRUE(node.contains("blocks"));
  EXPECT_EQ(last_audit(), (Json{{"name", "node_status"}, {"success", true}}));
  // The four are the null arguments, the preparing tool, the unknown name and the successful
  // node_status; the two bad zones add nothing.
  EXPECT_EQ(audits(), before + 4);
  // There is no shop either, but with the wallet locked the answer is "locked" and not "no_data",
  // which shows the order of the two checks.
  EXPECT_EQ(tool("shop_sales", Json::object()), R"({"status":"locked"})");  // a wallet tool: the lock first
}

TEST_F(ToolRuns, ConsentAndRelevanceGateTheLoopsRuns) {
  open_wallet(600);
  const int balances = env_->calls_of("getbalance");
  const Json empty = Json::object();
  // Calls run_tool directly, because the consent and the user's question are inputs of the chat
  // loop that the plain tool command doesn't take.
  const auto run = [&](std::string name, std::string question, Consent consent) {
    auto r = run_tool(ToolRun{std::move(name), empty, std::move(question), consent, 540});
    return r ? json_write(*r) : "fail:" + r.message();
  };
  // The question does ask about backups, and the other three flags are set, but without the first
  // flag the run stops at consent.
  EXPECT_EQ(run("backup_status", "백업", Consent{false, true, true, true}), R"({"status":"consent_required"})");
  // Consent is given, but an empty question doesn't call for a balance, so the tool is skipped as
  // not needed.
  EXPECT_EQ(run("wallet_balance", "", Consent{true, true, false, false}), R"({"status":"not_needed"})");
  // node_status passes with no consent and no question: neither gate applies to it.
  EXPECT_EQ(json_parse(run("node_status", "", Consent{false, false, false, false}))->value("status", ""), "ok");
  // The open wallet would have allowed a read, so the unchanged count shows that the gates stopped
  // wallet_balance before the node was asked.
  EXPECT_EQ(env_->calls_of("getbalance"), balances);
}

TEST_F(ToolRuns, TheDayOnlyWhenTheWalletIsOpen) {
  const auto today = [&](int64_t tz) {
    auto a = shell_.run_json("tavik_today", {{"tz", tz}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  };
  const size_t before = audits();
  EXPECT_EQ(today(841), "fail:도구 이름이나 인자가 올바르지 않아요.");
  // A locked wallet shortens the day to this one member. No tool is run, so the audit log stays as
  // it was.
  EXPECT_EQ(today(-840), R"({"wallet":"locked"})");
  EXPECT_EQ(audits(), before);
  open_wallet(600);
  const Json day = *json_parse(today(840));
  std::vector<std::string> keys;
  for (const auto& [key, value] : day.items()) keys.push_back(key);
  // The facts keep the order in which they were added, and the audit records below follow the same
  // order.
  EXPECT_EQ(keys, (std::vector<std::string>{"wallet", "wallet_balance", "shop_sales", "shop_orders", "backup_status",
                                            "node_status"}));
  EXPECT_EQ(day["wallet"], "open");
  EXPECT_EQ(day["shop_sales"], (Json{{"status", "no_data"}}));  // no shop
  EXPECT_EQ(day["wallet_balance"]["status"], "ok");
  auto log = *load_audit(app_home_dir());
  // Five tools make up the day and each leaves one record, including those without data. The check
  // is fatal because the lines below index up to before + 4.
  ASSERT_EQ(log.size(), before + 5);
  EXPECT_EQ(log[before].name, "wallet_balance");
  EXPECT_TRUE(log[before].success);
  EXPECT_EQ(log[before + 1].name, "shop_sales");
  EXPECT_FALSE(log[before + 1].success);
  EXPECT_EQ(log[before + 4].name, "node_status");
}

// Every string left in a tool's facts is one of the program's own words:
// no name, address, label or note of the raw data gets through.
void expect_only_own_words(const Json& facts, const std::string& tool) {
  static const std::set<std::string> own = {
      "ok",        "no_data",  "stale",     "very_stale",    "crypto51",      "exchanges",    "own_node",
      "rich_list", "asset_holders", "address_rank", "unknown", "not_seen", "receiving", "KRW",
      "USD",       "JPY",      "CNY",       "EUR",           "RVN",           "send",         "receive",
      "generate",  "immature", "orphan",    "sale",          "refund",        "awaiting_payment"};
  // Only string values are checked; numbers, booleans and null pass. Member names aren't looked at
  // here, as the caller compares those itself. A tool that gains a new status word must have it
  // added to the set above.
  if (facts.is_string()) {
    EXPECT_TRUE(own.contains(facts.get<std::string>())) << tool << ": " << facts;
  } else if (facts.is_structured()) {
    for (const Json& value : facts) expect_only_own_words(value, tool);
  }
}

TEST_F(ToolRuns, EveryReadToolOnTheNode) {
  // Prices and explorer data come from simulators, so the price and security tools can be expected
  // to answer "ok" without reaching outside services.
  ASSERT_TRUE(test::ExplorerSim::get().ok());
  test::ExplorerSim::get().use();
  ASSERT_TRUE(test::PriceSim::get().ok());
  test::PriceSim::get().reset();
  prices::set_price_services(test::PriceSim::get().services(std::chrono::milliseconds(1500)));
  // The shop and menu names are not in the list of own words, so a tool that let either through
  // would fail expect_only_own_words.
  ASSERT_TRUE(shop::save_shop_json(Json{{"name", "Cafe Secret Name"},
                                        {"currency", "KRW"},
                                        {"menu", Json::array({{{"name", "아메리카노"}, {"price", 4500}}})}}));
  ASSERT_TRUE(node::conf_write(Json{{"dbcache", 450}, {"maxconnections", 40}, {"upnp", 1}}));
  // Gives the wallet a transaction, so that the recent list has an entry to examine.
  env_->node.receive(test::fresh_address(*env_), "2.5", 3);
  open_wallet(600);
  const struct {
    std::string tool;
    Json args;
    std::string status;
    std::vector<std::string> members;  // beside "status", in order
  } cases[] = {
      {"wallet_balance", Json::object(), "ok", {"confirmed", "unconfirmed"}},
      {"recent_transactions", {{"count", 1}}, "ok", {"recent"}},
      {"rvn_price_krw", Json::object(), "ok", {"rate", "unstable", "direct", "as_of", "source"}},
      {"shop_sales", Json::object(), "ok", {"from", "to", "sales", "refunds", "total", "total_rvn", "mixed_currency", "unreadable_rows"}},
      {"shop_orders", {{"count", 3}}, "ok", {"counts", "recent"}},
      {"node_status", Json::object(), "ok", {"blocks", "headers", "progress", "peers", "synced", "behind_honest"}},
      {"backup_status", Json::object(), "no_data", {"last_success_at"}},
      {"fee_status", Json::object(), "ok", {"owed", "sent_total", "count", "rate", "ready"}},
      {"chain_overview", Json::object(), "ok", {"blocks", "headers", "progress", "synced", "peers", "tip_time", "hashrate_hs", "difficulty", "mempool_count", "mempool_bytes", "as_of", "source", "not_yet_readable"}},
      {"security_rank", Json::object(), "ok", {"attack_cost_usd_hour", "hashrate_hs", "market_cap_usd", "nicehash_ratio", "rank", "coin_count", "as_of", "fetched_at", "refresh_failed", "source"}},
      {"node_reach", Json::object(), "ok", {"inbound", "total", "state"}},
      {"settings_status", Json::object(), "ok", {"upnp", "maxconnections", "dbcache"}},
      {"groupbuy_status", Json::object(), "ok", {"items", "problems", "to_ship", "refund_due"}},
  };
  for (const auto& c : cases) {
    // A refusal would arrive as "fail:" text, which isn't JSON, so the fatal check below stops
    // there and prints it.
    const std::string said = tool(c.tool, c.args);
    auto facts = json_parse(said);
    ASSERT_TRUE(facts && facts->is_object()) << c.tool << ": " << said;
    std::vector<std::string> members;
    for (const auto& [key, value] : facts->items())
      if (key != "status") members.push_back(key);
    EXPECT_EQ((*facts)["status"], c.status) << c.tool << ": " << said;
    // Compares names and order, so a member that is added, lost or moved fails even if its value
    // is harmless.
    EXPECT_EQ(members, c.members) << c.tool << ": " << said;
    expect_only_own_words(*facts, c.tool);
    // The same bound that the tool definitions announce as max_result_bytes, measured in bytes of
    // written JSON.
    EXPECT_LE(said.size(), 4096u);
    // backup_status is the one case here with "no_data", and so the one audited as unsuccessful.
    EXPECT_EQ(last_audit(), (Json{{"name", c.tool}, {"success", c.status == "ok"}}));
  }
  auto lock = tavik_run_tool("lock", Json::object(), 0);
  ASSERT_TRUE(lock) << lock.message();
  // The same lock question as for a locked wallet, now after open_wallet.
  EXPECT_EQ((*lock)["unlocked"], true);
  EXPECT_EQ((*lock)["encrypted"], true);
  EXPECT_TRUE((*lock)["unlocked_until"].is_number_integer());
  ASSERT_TRUE(shop::save_shop_json(Json::object()));  // the suite's other tests have no shop
}

// A shop priced in RVN: sales of 10 and 5, and the first refunded. The
// tools, the day and the recent list say what the sales screen says.
TEST_F(ToolRuns, AnRvnShopsTakingsAndItsRefund) {
  ASSERT_TRUE(shop::save_shop_json(Json{{"name", "RVN 카페"},
                                        {"currency", "RVN"},
                                        {"menu", Json::array({{{"name", "1개월 자유이용"}, {"price", 10}}})}}));
  env_->node.receive(test::fresh_address(*env_), "50", 2);
  open_wallet(600);
  const int64_t now = now_unix();
  // Two sales with different made-up transaction ids, 64 times "a" for the 10 and 64 times "b" for
  // the 5. Amount and rate are null, so the takings have to come from the "rvn" member.
  for (double rvn : {10.0, 5.0})
    ASSERT_TRUE(ledger::ledger_append(Json{{"kind", "sale"},
                                           {"at", now},
                                           {"address", test::fresh_address(*env_)},
                                           {"txid", std::string(64, rvn > 9 ? 'a' : 'b')},
                                           {"amount", nullptr},
                                           {"currency", "RVN"},
                                           {"rvn", rvn},
                                           {"rate", nullptr},
                                           {"items", Json::array()}})
                    .ok());
  const std::string payer = env_->result("sim_outside_address", R"([{"seed":"tavik-payer"}])").get<std::string>();
  // The refund is a real payment from the wallet, and its transaction id goes into the ledger on
  // the next line. That entry is what lets the recent list call this send a refund.
  const std::string refund = env_->result("sendtoaddress", json_write(Json::array({payer, 10}))).get<std::string>();
  ASSERT_TRUE(ledger::ledger_append_refund(payer, refund, 0, "RVN", amount_from_rvn(10).value(), 0, "환불", now).ok());
  // A later payment to the same address with no ledger entry: it must stay an ordinary send, so
  // the address alone can't decide what a refund is.
  ASSERT_FALSE(env_->result("sendtoaddress", json_write(Json::array({payer, 1}))).is_null());

  const Json sales = *json_parse(tool("shop_sales", Json::object()));
  // 10 + 5 - 10 = 5. For a shop priced in RVN the total and the RVN total are the same figure.
  EXPECT_EQ(sales["total"], 5) << sales;
  EXPECT_EQ(sales["total_rvn"], 5) << sales;
  EXPECT_EQ(sales["currency"], "RVN") << sales;
  // The day's summary must agree with the tool, here with another time zone than the 540 used
  // above.
  auto day = shell_.run_json("tavik_today", {{"tz", 0}});
  ASSERT_FALSE(day.is_error()) << day.error;
  EXPECT_EQ(day.value["shop_sales"]["total"], 5) << day.value;

  const Json recent = *json_parse(tool("recent_transactions", {{"count", 10}}));
  std::vector<Json> sends;
  // Outgoing payments have negative amounts. The type is tested first because get<double> throws
  // on a value that isn't a number.
  for (const Json& t : recent["recent"])
    if (t["amount"].is_number() && t["amount"].get<double>() < 0) sends.push_back(t);
  // At least two, not exactly two, since earlier tests in the suite may have left sends in the
  // wallet. Newest first, the two made here are at the front.
  ASSERT_GE(sends.size(), 2u) << recent;
  EXPECT_EQ(sends[0]["category"], "send") << "the newest send is no refund: " << recent;
  EXPECT_EQ(sends[1]["category"], "refund") << recent;
  EXPECT_EQ(sends[1]["amount"], -10.0) << recent;
  ASSERT_TRUE(shop::save_shop_json(Json::object()));
}

TEST_F(ToolRuns, ADirectRunPastItsLimitIsAuditedAsFailed) {
  // The node's delay outlasts the 300 ms allowed below, so the caller gives up while the run is
  // still waiting for its answer.
  env_->node.fault("delay", "getblockchaininfo", 2);
  auto late = direct_tool("node_status", Json::object(), 0, std::chrono::milliseconds(300));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.message(), "도구 응답 시간이 지났어요.");
  EXPECT_EQ(last_audit(), (Json{{"name", "node_status"}, {"success", false}}));
  // The run given up on ends before the test does.
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
  env_->node.clear_faults();
}

TEST_F(ToolRuns, ASlowToolOfTheDayIsNoDataInItsPlace) {
  open_wallet(600);
  env_->node.fault("delay", "getblockchaininfo", 3);
  const size_t before = audits();
  // The delay again exceeds the limit, but the day as a whole succeeds; the late tool just has its
  // place filled with "no_data".
  auto day = gather_day_facts(540, std::chrono::milliseconds(600));
  ASSERT_TRUE(day) << day.message();
  EXPECT_EQ((*day)["node_status"], (Json{{"status", "no_data"}}));
  EXPECT_EQ((*day)["wallet_balance"]["status"], "ok");
  const auto log = *load_audit(app_home_dir());
  ASSERT_EQ(log.size(), before + 5);
  // Only the balance is read. With no shop and no backup the middle three have no data, and
  // node_status ran out of time, yet all five are logged in the usual order.
  const std::vector<std::pair<std::string, bool>> order = {
      {"wallet_balance", true}, {"shop_sales", false}, {"shop_orders", false}, {"backup_status", false}, {"node_status", false}};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(log[before + i].name, order[i].first);
    EXPECT_EQ(log[before + i].success, order[i].second) << order[i].first;
  }
  EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
  env_->node.clear_faults();
}

// The whole road: an open wallet, a reviewed consent with the balance, a key
// whose provider is the AI double.
class AgentOnNode : public test::EncryptedWalletSuite {
 protected:
  // The AI double is started once for the whole suite, after the wallet environment of the base
  // class; the tests share it through a static pointer.
  static void SetUpTestSuite() {
    EncryptedWalletSuite::SetUpTestSuite();
    test::place_process_usage_once();
    ai_ = new test::AiSim();
    ASSERT_TRUE(ai_->start());
  }
  // The service settings are put back to their defaults because they would otherwise still point
  // at the double that was just deleted. The base class is torn down last, mirroring the setup.
  static void TearDownTestSuite() {
    delete ai_;
    ai_ = nullptr;
    ai::set_ai_service_settings({});
    EncryptedWalletSuite::TearDownTestSuite();
  }
  // reset drops the answers and requests of the previous test, so request indexes start at 0 in
  // each test. The provider's key goes into the fake credential store, which is new for each test.
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    ASSERT_TRUE(ai_->reset());
    ai_->point_settings();
    store_->put(keystore::ai_credential_service(), "anthropic", "key-anthropic-0123456789abcdef");
  }
  static inline test::AiSim* ai_ = nullptr;
  test::ScopedFakeCredentialStore store_;
  test::SubsystemShell shell_{assistant_subsystem()};
};

TEST_F(AgentOnNode, TheBalanceQuestionRunsTheBalanceTool) {
  ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, true, false, false}));
  // Wraps a text in the shape of a Messages API reply, a content array with one text block.
  const auto says = [](std::string_view text) {
    return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
  };
  // The recorded request holds its body as a string, so that has to be parsed once more to reach
  // the user's message.
  const auto user_text = [&](size_t i) -> std::string {
    return json_parse(ai_->requests()[i]["body"].get<std::string>())->at("messages")[0]["content"];
  };
  // A locked wallet: the model is told so and asked again.
  ASSERT_TRUE(ai_->answer("/v1/messages", Json::array({says(R"({"tool":"wallet_balance","args":{}})"),
                                                       says(R"({"reply":"지갑이 잠겨 있어요."})")})));
  auto locked = shell_.run_json("tavik_agent_chat", {{"provider", "anthropic"}, {"message", "지갑 잔액 알려줘"}, {"tz", 540},
                                                     {"progress", "__CHANNEL__:7"}});
  ASSERT_FALSE(locked.is_error()) << locked.error;
  EXPECT_EQ(json_write(locked.value), R"({"reply":"지갑이 잠겨 있어요.","prepared":[]})");
  // Index 1 is the second request. The lock reaches the model as data, and the chat goes on
  // without failing.
  EXPECT_NE(user_text(1).find(R"([{"tool":"wallet_balance","data":{"status":"locked"}}])"), std::string::npos);
  EXPECT_FALSE(load_audit(app_home_dir())->back().success);
  // Clears the two recorded requests, so the count of 2 further down belongs to the open wallet
  // alone.
  ASSERT_TRUE(ai_->reset());

  open_wallet(600);
  ASSERT_TRUE(ai_->answer("/v1/messages", Json::array({says(R"({"tool":"wallet_balance","args":{}})"),
                                                       says(R"({"reply":"잔액을 읽었어요."})")})));
  const size_t before = load_audit(app_home_dir())->size();
  auto a = shell_.run_json("tavik_agent_chat",
                           {{"provider", "anthropic"}, {"message", "지갑 잔액 알려줘"}, {"tz", 540}, {"progress", "__CHANNEL__:7"}});
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(json_write(a.value), R"({"reply":"잔액을 읽었어요.","prepared":[]})");
  const Json asked = ai_->requests();
  ASSERT_EQ(asked.size(), 2u);
  const std::string second = json_parse(asked[1]["body"].get<std::string>())->at("messages")[0]["content"];
  // The match stops before the number, since the balance depends on what earlier tests did.
  EXPECT_NE(second.find(R"([{"tool":"wallet_balance","data":{"status":"ok","confirmed":)"), std::string::npos);
  const auto log = *load_audit(app_home_dir());
  // One question led to one tool run, so exactly one record is added.
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().name, "wallet_balance");
  EXPECT_TRUE(log.back().success);
  // Without the "progress" member the chat command is an error.
  EXPECT_TRUE(shell_.run_json("tavik_agent_chat", {{"provider", "anthropic"}, {"message", "q"}, {"tz", 540}}).is_error());
}

TEST_F(AgentOnNode, TheGreetingSeesOnlyWhatTheConsentAllows) {
  const auto greet = [&](int64_t tz) {
    auto a = shell_.run_json("tavik_greeting", {{"provider", "anthropic"}, {"tz", tz}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  };
  const auto says = [](std::string_view text) {
    return Json{{"body", {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}}};
  };
  // Cuts the day's JSON out of the user message by position: 16 bytes before it and 14 after it
  // are fixed wording. Changing that wording means changing these numbers too.
  const auto data_sent = [&](size_t i) {
    const std::string user = json_parse(ai_->requests()[i]["body"].get<std::string>())->at("messages")[0]["content"];
    return *json_parse(user.substr(16, user.size() - 16 - 14));
  };
  // The second flag, for the balance, is off and the last one, for the shop, is on; the keys
  // expected below follow from that.
  ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, false, false, true}));
  EXPECT_EQ(greet(841), "fail:도구 이름이나 인자가 올바르지 않아요.");
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "가";
  // Five answers for five greetings: one with outer spaces, one of exactly 100 characters, one of
  // 101, a server error and a blank one. "가" takes three bytes in UTF-8, so accepting 100 of them
  // shows that the limit counts characters and not bytes.
  ASSERT_TRUE(ai_->answer("/v1/messages", Json::array({says(" 문이 잠겨 있어요. "), says(hundred), says(hundred + "가"),
                                                       {{"status", 500}, {"body", {{"error", {{"message", "secret"}}}}}},
                                                       says(" \n ")})));
  // The outer spaces are kept; a reply isn't trimmed.
  EXPECT_EQ(greet(540), R"(" 문이 잠겨 있어요. ")");
  EXPECT_EQ(data_sent(0), (Json{{"wallet", "locked"}}));
  open_wallet(600);
  EXPECT_EQ(greet(540), json_write(Json(hundred)));
  const Json open_day = data_sent(1);
  std::vector<std::string> keys;
  for (const auto& [key, value] : open_day.items()) keys.push_back(key);
  // wallet_balance is missing although the wallet is open, because the consent leaves it out. The
  // other facts come in an order different from that of tavik_today.
  EXPECT_EQ(keys, (std::vector<std::string>{"wallet", "shop_sales", "shop_orders", "node_status", "backup_status"}));
  EXPECT_EQ(greet(540), "fail:정해진 인사를 사용해요.");
  // A failed request has a message of its own, and the provider's error text isn't repeated in it.
  // The replies that are too long or blank share the other one.
  EXPECT_EQ(greet(540), "fail:인사를 받지 못했어요.");
  EXPECT_EQ(greet(540), "fail:정해진 인사를 사용해요.");
  const std::string system = json_parse(ai_->requests()[0]["body"].get<std::string>())->at("system");
  EXPECT_EQ(system, std::string(kGreetingPrompt));

  ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, true, true, true}));
  // The counters are shared, so they are read under their lock. After two good and three failed
  // greetings none may still be counted as running.
  std::lock_guard lock(ai::ai_usage_counters().lock);
  EXPECT_EQ(ai::ai_usage_counters().state.owner_in_flight, 0u);
}

TEST_F(AgentOnNode, TheGreetingWaitsForReviewAndStopsOnAChange) {
  const auto greet = [&] {
    auto a = shell_.run_json("tavik_greeting", {{"provider", "anthropic"}, {"tz", 540}});
    return a.is_error() ? "fail:" + a.error : json_write(a.value);
  };
  const size_t before = load_audit(app_home_dir())->size();
  ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, true, true, true}));
  // Queued before the first greeting, which must not use it up. The delay holds the reply back
  // long enough for the second greeting's consent to change meanwhile.
  ASSERT_TRUE(ai_->answer("/v1/messages", Json::array({{{"delay", 2},
                                                        {"body", {{"content", Json::array({{{"text", "안녕"}}})}}}}})));
  open_wallet(600);
  // Revoked while the day's facts are gathered: the model is never asked.
  env_->node.fault("delay", "getbalance", 2);
  const int balances = env_->calls_of("getbalance");
  // Waiting for the getbalance count to rise places the change after the greeting has read its
  // consent and while it is still gathering facts.
  std::thread revoke([&] {
    test::wait_until([&] { return env_->calls_of("getbalance") > balances; });
    ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, false, true, true}));
  });
  EXPECT_EQ(greet(), "fail:동의가 바뀌었어요.");
  revoke.join();
  EXPECT_TRUE(ai_->requests().empty());
  // Granted while the model answers: the reply is dropped.
  std::thread grant([&] {
    test::wait_until([&] { return !ai_->requests().empty(); });
    ASSERT_TRUE(save_consent(app_home_dir(), Consent{true, true, true, true}));
  });
  EXPECT_EQ(greet(), "fail:정해진 인사를 사용해요.");
  grant.join();
  // The second greeting also ran wallet_balance although its consent excluded the balance: the
  // tools run first and the consent decides what is sent on.
  EXPECT_EQ(load_audit(app_home_dir())->size(), before + 10);  // five tool runs each time
  // Before the review nothing is gathered, asked or audited.
  test::touch(app_home_dir() / "tavik-consent.json", R"({"reviewed":false,"balance":true,"transactions":true,"shop":true})");
  EXPECT_EQ(greet(), "fail:정보 동의 전에는 정해진 인사를 사용해요.");
  fs::remove(app_home_dir() / "tavik-consent.json");
  EXPECT_EQ(greet(), "fail:정보 동의 전에는 정해진 인사를 사용해요.");
  // The one request is from the second greeting; the first stopped before asking and the last two
  // never got that far.
  EXPECT_EQ(ai_->requests().size(), 1u);
  EXPECT_EQ(load_audit(app_home_dir())->size(), before + 10);
  std::lock_guard lock(ai::ai_usage_counters().lock);
  EXPECT_EQ(ai::ai_usage_counters().state.owner_in_flight, 0u);
}

}  // namespace
}  // namespace qs::assistant
