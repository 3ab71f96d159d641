/*
 * Checks the wallet's read queries and address creation: how raw node answers become balances,
 * transaction lists, asset entries, lock state and node status. Tests on the fixture run against a
 * simulated node and inject single faulty replies to see which failures are passed on and which
 * turn into a default or a null. Two plain tests feed the asset and status rules directly with
 * built values, without a node. The last two go through the command registry and a headless shell,
 * so argument decoding and error kinds are covered as well.
 */
#include "wallet/wallet_queries.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/gate.h"
#include "commands/registry.h"
#include "node_rpc/node_rpc.h"
#include "support/node_sim_env.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/json_text.h"

namespace qs::wallet {
namespace {

using test::parse;

// Adds shorthand for the simulator: one canned reply, one canned failure, or one incoming payment.
// Canned replies are set just before the query they are meant for, since each covers a single
// call.
class WalletQueriesSim : public test::SimSuite {
 protected:
  // The next call of `method` answers `result` (JSON text) without the node
  // doing anything.
  void answer(const std::string& method, const std::string& result) {
    // The result is pasted into the reply as raw JSON, so a string answer must bring its own
    // quotes, as "\"7\"" does further down.
    env_->node.fault("result", method, 0, 1, "\"result\":" + result);
  }
  // The message is pasted between quotes without escaping, so it must not contain quotes or
  // backslashes that would break the JSON.
  void fail_next(const std::string& method, const std::string& message = "boom") {
    env_->node.fault("error", method, 0, 1, "\"code\":-1,\"message\":\"" + message + "\"");
  }
  // Takes the inside of one JSON object, without the braces, and wraps it into the one-element
  // list that sim_receive gets.
  std::string receive(const std::string& extra) {
    return json_write(env_->result("sim_receive", "[{" + extra + "}]"));
  }
};

TEST_F(WalletQueriesSim, BalanceFollowsTheWallet) {
  auto first = qs::test::answer_json(wallet_balance());
  ASSERT_TRUE(first) << first.message();
  // The wallet may already hold funds, so the starting figures are kept and the later checks look
  // at the difference only.
  const double confirmed0 = (*first)["confirmed"].get<double>();
  const double unconfirmed0 = (*first)["unconfirmed"].get<double>();

  const std::string to = *node_new_address("shop");
  receive("\"address\":\"" + to + "\",\"amount\":\"12.5\",\"confirmations\":1");
  receive("\"address\":\"" + to + "\",\"amount\":\"1.25\",\"confirmations\":0");
  auto after = *qs::test::answer_json(wallet_balance());
  EXPECT_EQ(after.begin().key(), "confirmed");
  EXPECT_DOUBLE_EQ(after["confirmed"].get<double>(), confirmed0 + 12.5);
  EXPECT_DOUBLE_EQ(after["unconfirmed"].get<double>(), unconfirmed0 + 1.25);

  // With a minimum of one confirmation only the 12.5 payment counts; with zero the unconfirmed
  // 1.25 joins it, giving 13.75.
  EXPECT_DOUBLE_EQ(received_by_address(to, 1)->rvn(), 12.5);
  EXPECT_DOUBLE_EQ(received_by_address(to, 0)->rvn(), 13.75);
}

TEST_F(WalletQueriesSim, BalanceWithFailures) {
  // The two halves are not equal: a failed unconfirmed figure becomes 0.0 and the answer stands,
  // while a failed confirmed figure, tried next, fails the whole query with the node's text.
  answer("getbalance", "12.5");
  fail_next("getunconfirmedbalance");
  EXPECT_EQ(json_write(*qs::test::answer_json(wallet_balance())), R"({"confirmed":12.5,"unconfirmed":0.0})");

  fail_next("getbalance", "no wallet");
  answer("getunconfirmedbalance", "1");
  auto r = qs::test::answer_json(wallet_balance());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "getbalance: no wallet");

  // A reply that arrives but is not a number is no failure: the string "7" reads as 0.0, not as 7,
  // and the integer 3 is written as 3.0.
  answer("getbalance", "\"7\"");
  answer("getunconfirmedbalance", "3");
  EXPECT_EQ(json_write(*qs::test::answer_json(wallet_balance())), R"({"confirmed":0.0,"unconfirmed":3.0})");
}

TEST_F(WalletQueriesSim, NumberRuleOfReceived) {
  // The same number rule holds for received amounts: null gives 0.0, and an integer still comes
  // out in decimal form. An address the node rejects remains an error.
  answer("getreceivedbyaddress", "null");
  EXPECT_EQ(json_write(test::answer_json(*received_by_address("x", 0))), "0.0");
  answer("getreceivedbyaddress", "3");
  EXPECT_EQ(json_write(test::answer_json(*received_by_address("x", 0))), "3.0");
  auto bad = received_by_address("not-an-address", 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message().rfind("getreceivedbyaddress: ", 0), 0u);
}

TEST_F(WalletQueriesSim, SinceBlockAndRecent) {
  const std::string to = *node_new_address("");
  receive("\"address\":\"" + to + "\",\"amount\":\"2\",\"confirmations\":1");
  // A missing block and an empty block string mean the same thing, the whole history, so the two
  // answers must be equal.
  const Json whole = *wallet_since(std::nullopt);
  ASSERT_TRUE(whole.contains("transactions"));
  EXPECT_EQ(*wallet_since(std::string()), whole);

  // The tip is read between the two payments. Only the payment of 3 comes after it, so the listing
  // since that block has exactly one transaction.
  const std::string tip = node_rpc("getbestblockhash", Json::array())->get<std::string>();
  receive("\"address\":\"" + to + "\",\"amount\":\"3\",\"confirmations\":1");
  const Json since = *wallet_since(tip);
  ASSERT_EQ(since["transactions"].size(), 1u);
  EXPECT_DOUBLE_EQ(since["transactions"][0]["amount"].get<double>(), 3.0);

  const Json recent = *recent_transactions(2);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_DOUBLE_EQ(recent[1]["amount"].get<double>(), 3.0);  // newest last, as the node lists them
  // Asking for zero transactions gives an empty list, not an error.
  EXPECT_EQ(recent_transactions(0)->size(), 0u);
}

TEST_F(WalletQueriesSim, NewAddress) {
  auto a = qs::test::answer_json(new_address(""));
  ASSERT_TRUE(a) << a.message();
  EXPECT_TRUE(a->get<std::string>().starts_with('R'));
  // A null reply must not pass for an address; it ends in a text of its own.
  answer("getnewaddress", "null");
  EXPECT_EQ(qs::test::answer_json(new_address("x")).message(), kNoAddressText);
  // An address of the wallet's change chain handed out as a new one is
  // never given to a payer: the node must confirm it a receive address.
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  // Json(change) is written out to put the address in quotes, as the canned reply needs. The fault
  // covers one call, which is why the second request below succeeds.
  answer("getnewaddress", json_write(Json(change)));
  EXPECT_EQ(node_new_address("order").message(), kNotReceiveAddressText);
  EXPECT_TRUE(node_new_address("order").ok()) << "the next address is the node's own again";
}

TEST_F(WalletQueriesSim, AssetsHeldByTheWallet) {
  const std::string to = *node_new_address("");
  // The optional last argument is appended behind the confirmations field, so it has to start with
  // a comma.
  auto held = [&](const std::string& name, const std::string& amount, const std::string& more = "") {
    receive("\"address\":\"" + to + "\",\"asset\":\"" + name + "\",\"asset_amount\":\"" + amount +
            "\",\"confirmations\":1" + more);
  };
  held("ZED", "5", ",\"units\":2,\"ipfs_hash\":\"QmZed\"");
  held("ABC", "1");
  held("ABC!", "1");
  held("ABC/SUB", "2");
  held("Abc#TAG", "1");
  held("$ABC", "4");

  auto list = qs::test::answer_json(list_assets());
  ASSERT_TRUE(list) << list.message();
  // Six assets are held but five are listed: the owner token ABC! is left out and instead marks
  // ABC, $ABC and ABC/SUB as mine. Abc#TAG stays false because its root Abc differs from ABC in
  // case, and ZED has no owner token. The order follows the lower-cased names, where '$' sorts
  // before letters and '#' before '/'.
  EXPECT_EQ(json_write(*list),
            R"([{"name":"$ABC","amount":4.0,"ipfs_hash":null,"mine":true,"root":"ABC","units":0,"reissuable":false},)"
            R"({"name":"ABC","amount":1.0,"ipfs_hash":null,"mine":true,"root":"ABC","units":0,"reissuable":false},)"
            R"({"name":"Abc#TAG","amount":1.0,"ipfs_hash":null,"mine":false,"root":"Abc","units":0,"reissuable":false},)"
            R"({"name":"ABC/SUB","amount":2.0,"ipfs_hash":null,"mine":true,"root":"ABC","units":0,"reissuable":false},)"
            R"({"name":"ZED","amount":5.0,"ipfs_hash":"QmZed","mine":false,"root":"ZED","units":2,"reissuable":false}])");

  // A failed asset-data question leaves that asset's facts unknown.
  fail_next("getassetdata");
  // The asset is still listed when its data cannot be read. Exactly one of the five entries has no
  // units, so the failure neither drops the entry nor spreads to the others.
  auto partly = *list_my_assets();
  ASSERT_EQ(partly.size(), 5u);
  EXPECT_EQ(std::count_if(partly.begin(), partly.end(), [](const AssetEntry& e) { return !e.units; }), 1);

  auto records = list_asset_transactions();
  ASSERT_TRUE(records) << records.message();
  // Six payments were made above; the lower bound leaves room for records the wallet had before.
  EXPECT_GE(records->size(), 6u);
}

TEST_F(WalletQueriesSim, AssetAnswersOfTheWrongKind) {
  // An array is refused even when empty, while an empty object is a valid answer that means no
  // assets.
  answer("listmyassets", "[]");
  EXPECT_EQ(qs::test::answer_json(list_assets()).message(), kAssetsNotObjectText);
  answer("listmyassets", "{}");
  EXPECT_EQ(json_write(*qs::test::answer_json(list_assets())), "[]");
  // The asset_transactions key has to be present. A reply with only plain transactions is an
  // error, whereas an empty asset list is a normal result.
  answer("listsinceblock", R"({"transactions":[]})");
  EXPECT_EQ(list_asset_transactions().message(), kAssetRecordsText);
  answer("listsinceblock", R"({"asset_transactions":[]})");
  EXPECT_EQ(json_write(*list_asset_transactions()), "[]");
  // This node message is replaced by a text of its own, unlike other node errors, which are passed
  // on behind the method name.
  env_->node.fault("error", "listmyassets", 0, 1, R"("code":-1,"message":"THIS COMMAND IS NOT YET ACTIVE!")");
  EXPECT_EQ(qs::test::answer_json(list_assets()).message(), kAssetsNotActiveText);
}

TEST_F(WalletQueriesSim, LockObjectOfOddAnswers) {
  struct Case {
    const char* info;
    const char* lock;
  };
  // Only a usable whole number in unlocked_until marks the wallet as encrypted: 0 means locked,
  // and 1700000000 means open until that time. A missing field, null, 5.5, the string "0" and
  // 18446744073709551615, the largest unsigned 64-bit value, all read as a wallet without
  // encryption.
  const Case cases[] = {
      {R"({"balance":1})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":null})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":5.5})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":"0"})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":18446744073709551615})", R"({"encrypted":false,"unlocked":true,"unlocked_until":null})"},
      {R"({"unlocked_until":0})", R"({"encrypted":true,"unlocked":false,"unlocked_until":0})"},
      {R"({"unlocked_until":1700000000})", R"({"encrypted":true,"unlocked":true,"unlocked_until":1700000000})"},
  };
  for (const auto& c : cases) {
    answer("getwalletinfo", c.info);
    EXPECT_EQ(json_write(test::answer_json(*wallet_lock_state())), c.lock) << c.info;
  }
  // A call that fails is kept apart from an odd answer: it gives an error and must not be read as
  // an unencrypted wallet.
  fail_next("getwalletinfo", "down");
  EXPECT_EQ(wallet_lock_state().message(), "getwalletinfo: down");
}

TEST(WalletQueries, AssetEntriesRules) {
  // The keys are deliberately unsorted. abc, Abc and ABC are equal once lower-cased, so their
  // order in the result depends on the parser keeping the key order and on a sort that leaves ties
  // alone.
  const Json listing = parse(R"({"abc":1,"ABC/SUB":2.5,"ABC/SUB!":1,"Abc":3,"#TAG":1,"ABC":"x","B!!":1,"B":7})");
  std::map<std::string, Json> data;
  // The flag reissuable is expected as a number: 1 gives true and 0 gives false, but the JSON
  // value true gives null. An empty ipfs_hash becomes null, and units too large for the entry's
  // type are left unset, while -3 is kept as it came.
  data["ABC"] = parse(R"({"ipfs_hash":"","units":0,"reissuable":1})");
  data["Abc"] = parse(R"({"ipfs_hash":"Qm","units":-3,"reissuable":true})");
  data["abc"] = parse(R"({"units":18446744073709551615,"reissuable":0})");
  auto entries = asset_entries_of(listing, data);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // By lower-cased name; abc, Abc and ABC keep the node's order.
  EXPECT_EQ(names, (std::vector<std::string>{"#TAG", "abc", "Abc", "ABC", "ABC/SUB", "B"}));
  // The amount "x" is not a number and becomes 0.0. The asset is not mine although ABC/SUB! is
  // held, because the owner token of a sub-asset says nothing about its root.
  EXPECT_EQ(json_write(asset_entry_json(entries[3])),
            R"({"name":"ABC","amount":0.0,"ipfs_hash":null,"mine":false,"root":"ABC","units":0,"reissuable":true})");
  EXPECT_TRUE(entries[4].mine);  // through its own owner token
  // The root is the text before the first '#' or '/', so a name that starts with '#' has an empty
  // one.
  EXPECT_EQ(entries[0].root, "");
  EXPECT_TRUE(entries[0].mine);  // a qualifier held is the shop's own
  EXPECT_EQ(json_write(asset_entry_json(entries[2])),
            R"({"name":"Abc","amount":3.0,"ipfs_hash":"Qm","mine":false,"root":"Abc","units":-3,"reissuable":null})");
  EXPECT_TRUE(entries[5].mine);  // "B!!" owns B
  EXPECT_FALSE(entries[1].units);
  EXPECT_EQ(entries[1].reissuable, false);
  // Leading '$' signs are stripped however many there are, then the name is cut at the first
  // separator of either kind.
  EXPECT_EQ(asset_root("$$X/Y#Z"), "X");
  EXPECT_EQ(asset_root("A#B/C"), "A");
}

TEST(WalletQueries, NodeStatusRules) {
  struct Case {
    std::uint64_t blocks, headers;
    double progress;
    std::uint64_t behind;
    bool honest, synced;
  };
  // The gap is headers minus blocks and never goes below zero, so 500 against 400 gives 0. Synced
  // needs a gap of at most 2, progress of at least 0.99 and some headers: 1002 passes where 1003
  // fails, and 0.99 passes where 0.98 fails. The gap counts as not honest when progress is low but
  // the gap is small and above zero, as with 2 at 0.5 or 50 at 0.2; a gap of 110 at 0.2 is
  // believed.
  const Case cases[] = {
      {1000, 1002, 0.999, 2, true, true},  {1000, 1003, 0.999, 3, true, false}, {500, 400, 0.999, 0, true, true},
      {1000, 1002, 0.5, 2, false, false},  {100, 150, 0.2, 50, false, false},   {100, 150, 0.95, 50, true, false},
      {40, 150, 0.2, 110, true, false},    {1000, 1000, 0.98, 0, true, false},  {1000, 1000, 0.99, 0, true, true},
      // A fresh node at genesis without peers knows no headers: not synced.
      {0, 0, 1.2e-9, 0, true, false},      {0, 0, 1.0, 0, true, false},
      // Regtest reports full progress once it has blocks.
      {5, 5, 1.0, 0, true, true},
  };
  for (const auto& c : cases) {
    Json o = node_status_of(ChainInfo{c.blocks, c.headers, c.progress, std::nullopt}, 8);
    SCOPED_TRACE(json_write(o));
    EXPECT_EQ(o["behind"], c.behind);
    EXPECT_EQ(o["behind_honest"], c.honest);
    EXPECT_EQ(o["synced"], c.synced);
    EXPECT_TRUE(o["tip_time"].is_null());
  }
  // A null peer count is carried through and does not affect the synced verdict. The gap is 9 - 7
  // = 2, just inside the limit.
  Json full = node_status_of(ChainInfo{7, 9, 1, 1700000000}, nullptr);
  EXPECT_EQ(json_write(full),
            R"({"peers":null,"blocks":7,"headers":9,"progress":1.0,"behind":2,"behind_honest":true,"tip_time":1700000000,"synced":true})");
  // Headers are required, while mediantime may be null. Negative or fractional counts are refused
  // rather than rounded.
  EXPECT_FALSE(read_chain_info(parse(R"({"blocks":1,"verificationprogress":1})")));
  EXPECT_TRUE(read_chain_info(parse(R"({"blocks":1,"headers":2,"verificationprogress":1,"mediantime":null})")));
  // Median time is an unsigned count of seconds; the array form has exactly four places.
  EXPECT_FALSE(read_chain_info(parse(R"({"blocks":1,"headers":2,"verificationprogress":1,"mediantime":-1})")));
  EXPECT_FALSE(read_chain_info(parse(R"({"blocks":12.5,"headers":2,"verificationprogress":1})")));
  // In the array form position replaces names: blocks, headers, progress, median time. The last
  // place may be null but cannot be left out, as the three-element case shows.
  auto arr = read_chain_info(parse(R"([1,2,1,null])"));
  ASSERT_TRUE(arr) << arr.message();
  EXPECT_EQ(arr->verificationprogress, 1.0);
  EXPECT_FALSE(arr->mediantime);
  auto short_arr = read_chain_info(parse(R"([1,2,1])"));
  ASSERT_FALSE(short_arr);
  EXPECT_NE(short_arr.message().find("invalid length 3, expected struct ChainInfo with 4 elements"), std::string::npos)
      << short_arr.message();
}

TEST_F(WalletQueriesSim, NodeStatusFromTheNode) {
  env_->node.set_peers(3);
  auto s = qs::test::answer_json(node_status_query());
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ((*s)["peers"], 3);
  EXPECT_EQ((*s)["blocks"], node_rpc("getblockcount", Json::array())->get<std::uint64_t>());
  EXPECT_TRUE((*s)["tip_time"].is_number_integer());

  // The peer count is optional information: when its call fails, or answers 3.0 instead of a whole
  // number, peers is null and the rest of the status still stands.
  fail_next("getconnectioncount");
  EXPECT_TRUE((*qs::test::answer_json(node_status_query()))["peers"].is_null());
  answer("getconnectioncount", "3.0");
  EXPECT_TRUE((*qs::test::answer_json(node_status_query()))["peers"].is_null());

  // Chain info is essential, so here the whole query fails. The prefix tells a reply of the wrong
  // shape from a call that the node itself refused, which keeps the method name in front.
  answer("getblockchaininfo", R"({"blocks":1})");
  auto bad = qs::test::answer_json(node_status_query());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.message().rfind("Unexpected chain info: ", 0), 0u) << bad.message();
  fail_next("getblockchaininfo", "Loading block index...");
  EXPECT_EQ(qs::test::answer_json(node_status_query()).message(), "getblockchaininfo: Loading block index...");
}

// The entries decode their arguments before any node call.
TEST_F(WalletQueriesSim, CommandEntries) {
  auto registry = std::make_shared<Registry>();
  // The subsystem fills the registry, the invoke handler looks commands up in it, and the shell
  // calls that handler. The run helper below therefore takes the full path from command name and
  // JSON payload to answer.
  wallet_subsystem().register_commands(*registry);
  EXPECT_TRUE(registry->problems().empty());
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  auto run = [&](std::string_view command, Json payload) { return shell.invoke("main", command, payload).wait(); };

  // The count must be a whole number that fits 32 unsigned bits: 4294967296 is one past the
  // largest. Negative, fractional, quoted and missing values fail too, and the error has to name
  // the argument.
  for (const char* bad : {R"({"count":-1})", R"({"count":1.5})", R"({"count":4294967296})", R"({"count":"1"})", "{}"}) {
    auto a = run("recent_transactions", parse(bad));
    EXPECT_TRUE(a.is_error()) << bad;
    EXPECT_NE(a.error.find("`count`"), std::string::npos) << a.error;
  }
  EXPECT_FALSE(run("recent_transactions", parse(R"({"count":0})")).is_error());
  // The payload key is minConf in camel case, and a negative value is refused.
  EXPECT_TRUE(run("received_by_address", parse(R"({"address":"x","minConf":-1})")).is_error());
  EXPECT_TRUE(run("new_address", parse("{}")).is_error());
  // The block argument is optional but typed: a number is an error, while leaving it out, null and
  // an empty string all give the whole history.
  EXPECT_TRUE(run("wallet_since", parse(R"({"block":5})")).is_error());
  for (const char* fine : {"{}", R"({"block":null})", R"({"block":""})"})
    EXPECT_TRUE(run("wallet_since", parse(fine)).value.contains("transactions")) << fine;

  auto lock = run("wallet_lock_state", Json::object());
  EXPECT_EQ(json_write(lock.value), R"({"encrypted":false,"unlocked":true,"unlocked_until":null})");
  auto balance = run("wallet_balance", Json::object());
  EXPECT_TRUE(balance.value.contains("confirmed"));
  auto status = run("node_status", Json::object());
  EXPECT_TRUE(status.value.contains("synced"));
  // A node failure reaches the command's caller with the same text that the direct query gives.
  fail_next("getbalance", "busy");
  EXPECT_EQ(run("wallet_balance", Json::object()).error, "getbalance: busy");
}

// A node that turns our login down says so in the owner's words, of a kind
// whose text is not the node's (the call path still holds it refused).
TEST_F(WalletQueriesSim, LoginTurnedDownThroughACommand) {
  auto registry = std::make_shared<Registry>();
  wallet_subsystem().register_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  const auto cookie = env_->node.datadir() / ".cookie";
  // The stream is a temporary that closes at the end of this statement, so the wrong login is
  // fully written before the command runs.
  std::ofstream(cookie) << "sim:wrong\n";
  const InvokeAnswer a = shell.invoke("main", "wallet_balance", Json::object()).wait();
  // Removed before the first assertion, because a failing ASSERT_TRUE returns at once and would
  // leave the wrong login behind. The final call also relies on the file being gone.
  std::filesystem::remove(cookie);
  ASSERT_TRUE(a.is_error());
  EXPECT_EQ(a.error, kNodeLoginRefusedText);
  // The kind is checked apart from the text, since a caller that sorts errors by kind would not
  // notice a change in wording alone.
  EXPECT_EQ(a.error_kind, ErrorKind::Upstream);
  // With the node's own credentials again the same command answers.
  EXPECT_FALSE(shell.invoke("main", "wallet_balance", Json::object()).wait().is_error());
}

}  // namespace
}  // namespace qs::wallet
