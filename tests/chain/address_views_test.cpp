/*
 * Checks the path from an address text to what is known about it: base58check decoding, the output
 * script its version byte calls for, the Electrum script hash, and the balances listed under that
 * hash. wallet_view decodes the address itself, while address_assets and holds_asset take the
 * script from the node's validateaddress and then ask Electrum. Other tests cover the summary of
 * past sends, the wallet's ownership check, and the same functions called as commands through a
 * shell. Refusals are checked together with request counts, because a bad address must be turned
 * down before any server is asked.
 */
#include "chain/address_views.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "chain/chain_commands.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "node_rpc/node_rpc.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/fixture_node_call.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/outside_sims.h"
#include "wallet/address_checks.h"
#include "wallet/recovery_words.h"
#include "wallet/wallet_commands.h"

namespace qs::chain {
namespace {

using test::parse;

// Twenty bytes is the length of the hash inside an address; the tests build expected payloads from
// it.
Bytes hash_of(std::uint8_t fill) { return Bytes(20, fill); }

// An address of the given version over `size` bytes of `fill`.
std::string address(std::uint8_t version, std::uint8_t fill, std::size_t size = 20) {
  // A size other than 20 still gets a correct checksum from the encoder, so such an address passes
  // decoding and reaches the length check behind it.
  const Bytes payload(size, fill);
  return base58check_encode(version, payload);
}

TEST(AddressText, DecodeFailures) {
  const std::string good = address(kMainP2pkhVersion, 7);
  std::string altered = good;
  // Swaps one character for another of the base58 alphabet, and picks b when an a is already
  // there, so the text surely changes and only the checksum can object.
  altered[10] = altered[10] == 'a' ? 'b' : 'a';
  // The checks have an order that these rows pin down. 1111 decodes to four zero bytes, no more
  // than a checksum takes up. A 0 or a leading space is a bad character, as the decoder does not
  // trim. A text of 3000 characters is decoded to the end and fails by its checksum, not by its
  // length.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", kAddressTooShortText},
      {"1111", kAddressTooShortText},
      {good.substr(0, 10) + "0" + good.substr(11), kAddressBadCharText},
      {" " + good, kAddressBadCharText},
      {altered, kAddressChecksumText},
      {std::string(3000, 'z'), kAddressChecksumText},
  };
  for (const auto& [text, expected] : cases) {
    auto r = decode_base58check_address(text);
    ASSERT_FALSE(r) << text;
    // The text is cut to 40 characters in the failure output because one of the rows is 3000 long.
    EXPECT_EQ(r.message(), expected) << text.substr(0, 40);
  }
  auto ok = decode_base58check_address(good);
  ASSERT_TRUE(ok) << ok.message();
  // The decoded form keeps the version byte in front of the hash and drops the checksum, 21 bytes
  // in all. address_output_script takes this form.
  Bytes expected{kMainP2pkhVersion};
  const Bytes h = hash_of(7);
  expected.insert(expected.end(), h.begin(), h.end());
  EXPECT_EQ(*ok, expected);
}

TEST(AddressText, ScriptFollowsTheVersionByte) {
  const std::string h(40, '1');  // hex of twenty 0x11 bytes
  // Main and test versions of a kind share one script form. A key hash is wrapped as 76a914, hash,
  // 88ac, and a script hash as a914, hash, 87; the 14 is the hash length, 20, in hex.
  const std::pair<std::uint8_t, std::string> kinds[] = {
      {kMainP2pkhVersion, "76a914" + h + "88ac"},
      {kTestP2pkhVersion, "76a914" + h + "88ac"},
      {kMainP2shVersion, "a914" + h + "87"},
      {kTestP2shVersion, "a914" + h + "87"},
  };
  for (const auto& [version, script] : kinds) {
    Bytes payload{version};
    const Bytes hash = hash_of(0x11);
    payload.insert(payload.end(), hash.begin(), hash.end());
    auto s = address_output_script(payload);
    ASSERT_TRUE(s) << int(version);
    EXPECT_EQ(hex_encode(*s), script) << int(version);
  }
  Bytes other{0x00};
  // resize keeps the zero version byte and appends twenty bytes, so the length is right and only
  // the unknown version is left to be refused.
  other.resize(21, 0x11);
  EXPECT_EQ(address_output_script(other).message(), kAddressInvalidText);
  // One byte short and one byte long of the expected 21; both must get the length text.
  EXPECT_EQ(address_output_script(Bytes(20, 60)).message(), kAddressLengthText);
  EXPECT_EQ(address_output_script(Bytes(22, 60)).message(), kAddressLengthText);
}

class WalletViewSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(electrum().ok());
    // Sends the client to the simulated server; TearDown sets the endpoint back to 0 so the next
    // test does not inherit it.
    electrum().use();
  }
  void TearDown() override { set_electrum_endpoint_for_tests(0); }
  static test::ElectrumSimServer& electrum() { return test::ElectrumSimServer::get(); }
};

TEST_F(WalletViewSim, SumsWholeSatoshiValuesAndKeepsEveryEntry) {
  const std::string addr = address(kMainP2pkhVersion, 21);
  electrum().control("sim.add_utxo", R"([")" + addr + R"(",100000000])");
  electrum().control("sim.add_utxo", R"([")" + addr + R"(",100000000])");
  auto v = qs::test::answer_json(wallet_view(addr));
  ASSERT_TRUE(v) << v.message();
  EXPECT_EQ((*v)["address"], addr);
  // Two outputs of 100000000 satoshis each. They must stay two entries and not be merged, even
  // though address and value are equal.
  EXPECT_EQ((*v)["rvn"], 2.0);
  ASSERT_EQ((*v)["utxos"].size(), 2u);
  // The entries keep the field names of the Electrum protocol, tx_pos and tx_hash, and are not
  // renamed to the node's outputIndex and txid.
  EXPECT_EQ((*v)["utxos"][0]["tx_pos"], 0);
  EXPECT_TRUE((*v)["utxos"][1].contains("tx_hash"));
  EXPECT_EQ((*v)["source"], electrum_source());
  EXPECT_TRUE(electrum_source().starts_with("127.0.0.1:"));
  EXPECT_EQ((*v)["trusted"], true);
  const std::string keys = json_write(*v);
  // The order of keys in the written JSON is part of what is checked, which a lookup by name would
  // not show.
  EXPECT_LT(keys.find("\"address\""), keys.find("\"rvn\""));
  EXPECT_LT(keys.find("\"utxos\""), keys.find("\"source\""));
}

TEST_F(WalletViewSim, OddValuesAddNothing) {
  const std::string addr = address(kMainP2pkhVersion, 22);
  auto script = address_output_script(*decode_base58check_address(addr));
  // The server knows no addresses, only hashes of output scripts. The test computes the same hash
  // as wallet_view does so that the prepared listing is found under it.
  const std::string sh = electrum_script_hash(*script);
  const std::string listing = R"([{"value":1.5},{"tx_hash":"x"},{"value":-3},{"value":50000000}])";
  electrum().control("sim.set_result", R"(["blockchain.scripthash.listunspent",")" + sh + "\"," + listing + "]");
  auto v = qs::test::answer_json(wallet_view(addr));
  ASSERT_TRUE(v) << v.message();
  // A fraction, a missing value and a negative one add nothing, which leaves 50000000 satoshis, or
  // 0.5. All four entries are still handed on unchanged.
  EXPECT_EQ((*v)["rvn"], 0.5);
  EXPECT_EQ(json_write((*v)["utxos"]), listing);

  // An object in place of the list is treated as no outputs: the view succeeds with 0.0 and an
  // empty list, not with an error.
  electrum().control("sim.set_result", R"(["blockchain.scripthash.listunspent",")" + sh + R"(",{"value":7}])");
  v = qs::test::answer_json(wallet_view(addr));
  ASSERT_TRUE(v) << v.message();
  EXPECT_EQ(json_write((*v)["utxos"]), "[]");
  EXPECT_EQ((*v)["rvn"], 0.0);
}

TEST_F(WalletViewSim, ScriptHashAddressesAskForTheirOwnScript) {
  const std::string p2sh = address(kMainP2shVersion, 23);
  const std::string p2pkh = address(kMainP2pkhVersion, 23);  // same hash, other kind
  electrum().control("sim.add_utxo", R"([")" + p2sh + R"(",70000000])");
  // The coin belongs to the script, not to the bare hash: 70000000 satoshis show up as 0.7 under
  // the script hash address, while the key hash address over the same twenty bytes stays at 0.0.
  EXPECT_EQ((*qs::test::answer_json(wallet_view(p2sh)))["rvn"], 0.7);
  EXPECT_EQ((*qs::test::answer_json(wallet_view(p2pkh)))["rvn"], 0.0);
}

TEST_F(WalletViewSim, RefusalsAskNoServer) {
  const int before = electrum().requests();
  // The addresses over 19 and 21 bytes have a valid checksum and fail by length; the one with
  // version 0 has the right length and fails by its version.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", kAddressTooShortText},
      {address(kMainP2pkhVersion, 1, 19), kAddressLengthText},
      {address(kMainP2pkhVersion, 1, 21), kAddressLengthText},
      {address(0, 1), kAddressInvalidText},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(qs::test::answer_json(wallet_view(text)).message(), expected) << text;
  // Refusing takes no request, so a mistyped address costs no round trip and gets its own text
  // even when the server is down.
  EXPECT_EQ(electrum().requests(), before);
}

TEST_F(WalletViewSim, AnyServerFailureIsTheFixedText) {
  const std::string addr = address(kMainP2pkhVersion, 24);
  electrum().control("sim.fault", R"([{"method":"blockchain.scripthash.listunspent","kind":"error","count":1}])");
  // An error reply from the server and, below, a refused connection give the same fixed text.
  // address_assets and holds_asset differ here: they pass the cause on.
  EXPECT_EQ(qs::test::answer_json(wallet_view(addr)).message(), kNoAssetServerText);
  set_electrum_endpoint_for_tests(test::free_loopback_port());
  EXPECT_EQ(qs::test::answer_json(wallet_view(addr)).message(), kNoAssetServerText);
}

// Views that start from the node's own reading of the address.
class AddressAssetsSim : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ASSERT_TRUE(electrum().ok());
    electrum().use();
  }
  void TearDown() override { set_electrum_endpoint_for_tests(0); }
  static test::ElectrumSimServer& electrum() { return test::ElectrumSimServer::get(); }
  // Asks the node's wallet for an address, so the tests get one that the node holds to be valid
  // and its own.
  static std::string new_address() { return node_rpc("getnewaddress", parse(R"([""])"))->get<std::string>(); }
  static void answer(const std::string& method, const std::string& result) {
    // Replaces the result of the next call of the method, once; later calls reach the simulated
    // node again. The text goes in as raw JSON, so a caller can give values of the wrong type.
    env_->node.fault("result", method, 0, 1, "\"result\":" + result);
  }
};

TEST_F(AddressAssetsSim, BalancesOfTheNodesScript) {
  const std::string addr = new_address();
  // The arguments after the address are the RVN value, the height, the asset name and its amount.
  // Height 1000 puts GOLD among the confirmed balances; height 0 below leaves SILVER unconfirmed.
  electrum().control("sim.add_utxo", R"([")" + addr + R"(",0,1000,"GOLD",100000000])");
  electrum().control("sim.add_utxo", R"([")" + addr + R"(",0,0,"SILVER",500])");
  auto a = qs::test::answer_json(address_assets(addr));
  ASSERT_TRUE(a) << a.message();
  EXPECT_EQ(json_write(*a), R"({"address":")" + addr +
                                R"(","assets":{"confirmed":{"GOLD":100000000},"unconfirmed":{"SILVER":500}}})");

  // Holding counts confirmed amounts only, so SILVER gives 0 and false although 500 are on the
  // way. Names are compared with their case, so gold is not GOLD, and an asset never seen is a
  // plain no, not an error.
  const std::tuple<const char*, double, bool> holds[] = {
      {"GOLD", 100000000.0, true}, {"gold", 0.0, false}, {"SILVER", 0.0, false}, {"NONE", 0.0, false}};
  for (const auto& [asset, amount, held] : holds) {
    auto h = qs::test::answer_json(holds_asset(addr, asset));
    ASSERT_TRUE(h) << h.message();
    // The amount is written as a decimal number, 100000000.0, while address_assets gives the same
    // balance as the integer 100000000. Neither is divided by the satoshi factor.
    EXPECT_EQ(json_write(*h), R"({"address":")" + addr + R"(","asset":")" + asset + R"(","amount":)" +
                                  json_write(Json(amount)) + R"(,"holds":)" + (held ? "true" : "false") +
                                  R"(,"source":"chain"})");
  }
}

TEST_F(AddressAssetsSim, NodeVerdictsComeFirst) {
  const std::string addr = new_address();
  const int before = electrum().requests();
  EXPECT_EQ(qs::test::answer_json(address_assets("nonsense")).message(), kAddressInvalidText);
  // An error of the node is passed on with the method name in front, so a node that is still
  // loading is not reported as a bad address.
  env_->node.fault("error", "validateaddress", 0, 1, R"("code":-1,"message":"Loading wallet...")");
  EXPECT_EQ(qs::test::answer_json(address_assets(addr)).message(), "validateaddress: Loading wallet...");
  // isvalid must be the JSON value true; the text "true" or a missing field means invalid. Only
  // then is scriptPubKey looked at: it must be a text, and one of whole hex bytes. 76zz fails by
  // its characters and 76a by its odd length.
  const std::pair<const char*, std::string_view> odd[] = {
      {R"({"isvalid":"true","scriptPubKey":"76a9"})", kAddressInvalidText},
      {R"({"scriptPubKey":"76a9"})", kAddressInvalidText},
      {R"({"isvalid":true})", kNoScriptPubKeyText},
      {R"({"isvalid":true,"scriptPubKey":7})", kNoScriptPubKeyText},
      {R"({"isvalid":true,"scriptPubKey":"76zz"})", kBadScriptHexText},
      {R"({"isvalid":true,"scriptPubKey":"76a"})", kBadScriptHexText},
  };
  for (const auto& [reply, expected] : odd) {
    // One prepared reply serves one lookup, so it has to be set again for each row.
    answer("validateaddress", reply);
    EXPECT_EQ(qs::test::answer_json(holds_asset(addr, "GOLD")).message(), expected) << reply;
  }
  EXPECT_EQ(electrum().requests(), before);
}

TEST_F(AddressAssetsSim, ServerFailureTextsPassUnchanged) {
  const std::string addr = new_address();
  electrum().control("sim.fault", R"([{"method":"blockchain.scripthash.get_asset_balance","kind":"no_result","count":1}])");
  // The method name and the reason of the Electrum failure reach the caller as they are, where
  // wallet_view would put its fixed text.
  EXPECT_EQ(qs::test::answer_json(address_assets(addr)).message(),
            "blockchain.scripthash.get_asset_balance: 결과가 없습니다");
  set_electrum_endpoint_for_tests(test::free_loopback_port());
  EXPECT_EQ(qs::test::answer_json(holds_asset(addr, "GOLD")).message(), kElectrumOffText);
}

TEST(SendHistory, SummaryOfSendsToTheAddress) {
  const std::string a = "RAddr";
  struct Case {
    const char* entries;
    const char* expected;
  };
  // Only entries of category send whose address matches exactly are counted. The latest time wins,
  // and of two equal times the first listed: at time 9 the entry of -2 is kept over -7 and shown
  // as 2.0. A time that is missing, fractional or too large for a signed 64-bit number still
  // counts as a send but cannot be the last one. If the latest entry has an unusable amount,
  // last_amount is null and no older amount takes its place.
  const Case cases[] = {
      {"[]", R"({"known":false,"count":0,"last_time":null,"last_amount":null,"label":null})"},
      {R"({"address":"RAddr"})", R"({"known":false,"count":0,"last_time":null,"last_amount":null,"label":null})"},
      {R"([{"address":"RAddr","category":"send","time":5,"amount":-1.5,"label":""},
           {"address":"RAddr","category":"send","time":9,"amount":-2,"label":"shop"},
           {"address":"RAddr","category":"send","time":9,"amount":-7,"label":"later"},
           {"address":"RAddr","category":"receive","time":99,"amount":3},
           {"address":"raddr","category":"send","time":99,"amount":-3},
           {"address":"RAddr ","category":"send","time":99,"amount":-3}])",
       R"({"known":true,"count":3,"last_time":9,"last_amount":2.0,"label":"shop"})"},
      {R"([{"address":"RAddr","category":"send","amount":-1},
           {"address":"RAddr","category":"send","time":5.5,"amount":-1},
           {"address":"RAddr","category":"send","time":18446744073709551615,"amount":-1}])",
       R"({"known":true,"count":3,"last_time":null,"last_amount":null,"label":null})"},
      {R"([{"address":"RAddr","category":"send","time":4,"amount":-1},
           {"address":"RAddr","category":"send","time":-2,"amount":-3},
           {"address":"RAddr","category":"send","time":6,"amount":"-9"}])",
       R"({"known":true,"count":3,"last_time":6,"last_amount":null,"label":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_write(qs::test::answer_json(wallet::send_history_of(parse(c.entries), a))), c.expected) << c.entries;
}

TEST_F(AddressAssetsSim, AddressChecksAgainstTheWallet) {
  const std::string own = new_address();
  const std::string foreign = address(kMainP2pkhVersion, 31);
  // Valid and mine are separate answers: a well-formed address of somebody else is valid but not
  // ours, and an invalid one is a normal result, not a failure.
  const std::pair<std::string, const char*> cases[] = {
      {own, R"({"valid":true,"is_mine":true})"},
      {foreign, R"({"valid":true,"is_mine":false})"},
      // The node skips white space around an address, not inside it.
      {" " + own, R"({"valid":true,"is_mine":true})"},
      {own + " ", R"({"valid":true,"is_mine":true})"},
      {own + "\n", R"({"valid":true,"is_mine":true})"},
      {own.substr(0, 4) + " " + own.substr(4), R"({"valid":false,"is_mine":false})"},
  };
  for (const auto& [addr, expected] : cases) {
    auto r = wallet::validate_address_is_mine(addr);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(json_write(*r), expected) << addr;
  }
  // Both flags must be JSON true. The text "true" and the number 1 count as false, so an odd reply
  // never makes an address look like the wallet's own.
  answer("validateaddress", R"({"isvalid":"true","ismine":1})");
  EXPECT_EQ(json_write(*wallet::validate_address_is_mine(own)), R"({"valid":false,"is_mine":false})");
  env_->node.fault("error", "validateaddress", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(wallet::validate_address_is_mine(own).message(), "validateaddress: busy");

  // Two real sends from the wallet to the foreign address.
  ASSERT_TRUE(env_->node.receive(own, "5", 1).size() > 0);
  // The 5 RVN received just above pay for both sends and their fees; without them the wallet would
  // have nothing to spend.
  ASSERT_TRUE(qs::test::fixture_node_call("sendtoaddress", Json::array({foreign, 1.0})));
  ASSERT_TRUE(qs::test::fixture_node_call("sendtoaddress", Json::array({foreign, 0.25})));
  auto h = qs::test::answer_json(wallet::address_send_history(foreign));
  ASSERT_TRUE(h) << h.message();
  EXPECT_EQ((*h)["known"], true);
  EXPECT_EQ((*h)["count"], 2);
  EXPECT_TRUE((*h)["last_time"].is_number_integer());
  // Both sends can fall into the same second, and then the order of the node's list decides, so
  // either amount is accepted.
  EXPECT_TRUE((*h)["last_amount"] == 1.0 || (*h)["last_amount"] == 0.25) << json_write(*h);
  // The wallet's own address has received coins but was never sent to, and receiving is not part
  // of this history.
  EXPECT_EQ((*qs::test::answer_json(wallet::address_send_history(own)))["count"], 0);
}

TEST_F(AddressAssetsSim, CommandEntriesDecodeBeforeAsking) {
  auto registry = std::make_shared<Registry>();
  // Both subsystems go into one registry, as the commands tested below come from both; problems()
  // must stay empty after that.
  chain_subsystem().register_commands(*registry);
  wallet::wallet_subsystem().register_commands(*registry);
  EXPECT_TRUE(registry->problems().empty());
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  // Runs a command by its name through the shell and waits for the answer, so argument decoding is
  // tested along with the function behind it.
  auto run = [&](std::string_view command, Json payload) { return shell.invoke("main", command, payload).wait(); };

  const int before = env_->calls_of("validateaddress");
  // A number where a text is expected must be refused with an error that names both the argument
  // and the command, so the caller can tell which call was wrong.
  for (const char* command : {"check_address", "address_history", "address_assets", "wallet_view", "chain_address"}) {
    auto a = run(command, parse(R"({"address":5})"));
    ASSERT_TRUE(a.is_error()) << command;
    EXPECT_NE(a.error.find("`address`"), std::string::npos) << a.error;
    EXPECT_NE(a.error.find(command), std::string::npos) << a.error;
  }
  // With both arguments missing only the first is reported: decoding stops at address and does not
  // get as far as asset.
  auto both_bad = run("holds_asset", Json::object());
  EXPECT_NE(both_bad.error.find("`address`"), std::string::npos) << both_bad.error;
  EXPECT_EQ(both_bad.error.find("`asset`"), std::string::npos) << both_bad.error;
  EXPECT_TRUE(run("wallet_send_signed", parse(R"({"hex":null})")).is_error());
  // None of the calls above may have reached the node: the arguments are decoded in full before a
  // command starts its work.
  EXPECT_EQ(env_->calls_of("validateaddress"), before);

  const std::string own = new_address();
  auto checked = run("check_address", parse(R"({"address":")" + own + R"("})"));
  EXPECT_EQ(json_write(checked.value), R"({"valid":true,"is_mine":true})");
  // With no server listening, electrum_status still succeeds and reports running as false. Being
  // off is an answer to this command, not an error.
  set_electrum_endpoint_for_tests(test::free_loopback_port());
  auto status = run("electrum_status", Json::object());
  EXPECT_FALSE(status.is_error());
  EXPECT_EQ(status.value["running"], false);
}

}  // namespace
}  // namespace qs::chain
