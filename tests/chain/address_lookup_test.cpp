/*
 * Checks the lookup that turns a Ravencoin address into a balance, an asset map and a list of
 * unspent outputs. The first tests feed fixed replies to the parsers; the later ones run a
 * simulated node, an Electrum server and a public explorer. Control passes from the node to
 * Electrum and then to the explorer, and moves on only when a source fails, not when it answers
 * with nothing. The same lookup is reached as a command, chain_address, and as an HTTP route,
 * chain_address_lookup, which adds a length check and fixed error texts. The simulators outlive a
 * test, so counts are compared with a value taken beforehand.
 */
#include "chain/address_lookup.h"

#include <gtest/gtest.h>

#include <functional>

#include "chain/address_views.h"
#include "chain/public_explorer.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "support/answer_json.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/outside_sims.h"
#include "wallet/recovery_words.h"

namespace qs::chain {
namespace {

using test::parse;

// Encodes twenty equal bytes under the version, so each fill gives a valid address of its own.
// Tests use different fills to keep one test's coins out of another's balance.
std::string filled_address(std::uint8_t fill, std::uint8_t version = kMainP2pkhVersion) {
  return base58check_encode(version, Bytes(20, fill));
}

TEST(LookupFromNode, CountsRvnAndAssetEntries) {
  struct Case {
    const char* reply;
    const char* rvn;
    const char* assets;
  };
  // An entry counts as RVN when its name is RVN in either letter case, null or absent: in the
  // second row 5+5+5 satoshis make 1.5e-7, while RVN2 stays an asset. Asset names keep their case
  // and come out sorted. A negative, fractional or missing amount adds zero but still lists the
  // name, and a reply that is no array gives an empty answer.
  const Case cases[] = {
      {R"([{"assetName":"RVN","satoshis":100000000},{"assetName":"RVN","satoshis":50000000}])", "1.5", "{}"},
      {R"([{"assetName":"rvn","satoshis":5},{"assetName":null,"satoshis":5},{"satoshis":5},{"assetName":"RVN2","satoshis":5}])",
       "1.5e-7", R"({"RVN2":5e-8})"},
      {R"([{"assetName":"ZED","satoshis":100000000},{"assetName":"ABC","satoshis":1},{"assetName":"ZED","satoshis":100000000}])",
       "0.0", R"({"ABC":1e-8,"ZED":2.0})"},
      {R"([{"assetName":"NEG","satoshis":-5},{"assetName":"FRAC","satoshis":1.5},{"assetName":"NONE"},{"assetName":"abc","satoshis":3}])",
       "0.0", R"({"FRAC":0.0,"NEG":0.0,"NONE":0.0,"abc":3e-8})"},
      {R"({"assetName":"RVN","satoshis":5})", "0.0", "{}"},
      // No address holds more than the supply: a larger count stops there.
      {R"([{"satoshis":18446744073709551615},{"satoshis":1},{"assetName":"BIG","satoshis":2100000000000000001}])",
       "21000000000.0", R"({"BIG":21000000000.0})"},
  };
  for (const auto& c : cases) {
    // Comparing written JSON rather than numbers also pins the form: 0.0 and not 0, and the order
    // of the asset names.
    const Json o = qs::test::answer_json(lookup_from_node_entries("RAddr", parse(c.reply)));
    EXPECT_EQ(json_write(o["rvn"]), c.rvn) << c.reply;
    EXPECT_EQ(json_write(o["assets"]), c.assets) << c.reply;
  }
  // The entries are handed on as the node sent them, so fields the sum does not use, such as
  // extra, must survive in utxos.
  const std::string reply = R"([{"assetName":"RVN","satoshis":7,"txid":"t","outputIndex":2,"extra":[1]}])";
  EXPECT_EQ(json_write(qs::test::answer_json(lookup_from_node_entries("RAddr", parse(reply)))),
            R"({"address":"RAddr","rvn":7e-8,"assets":{},"utxos":)" + reply +
                R"(,"source":"이 가게 서버","trusted":true})");
  // A reply that is no array must still give utxos as an empty list, so a reader can loop over it
  // without a type check.
  EXPECT_EQ(json_write(qs::test::answer_json(lookup_from_node_entries("RAddr", parse("{}")))["utxos"]), "[]");
}

TEST(ExplorerReplies, SatoshiTextsAndOutputs) {
  // Only a JSON string of decimal digits with at most one leading plus is read; a bare number, a
  // space, a point or an exponent is not. The largest 64-bit value is taken, and one more,
  // 18446744073709551616, gives nothing instead of wrapping round to 0.
  const std::pair<const char*, std::uint64_t> sats[] = {
      {R"("+7")", 7},  {R"("150000000")", 150000000}, {R"("18446744073709551615")", UINT64_MAX},
      {R"("-7")", 0},  {R"("")", 0},  {R"("+")", 0},  {R"("1.5")", 0},  {R"("18446744073709551616")", 0},
      {"7", 0},        {R"(" 7")", 0}, {"null", 0},  {R"("1e5")", 0},  {R"("-0")", 0},  {R"("++7")", 0},
      {R"("7.0")", 0},
  };
  for (const auto& [text, expected] : sats) {
    const Json v = parse(text);
    // A refused text and a real zero look alike here, since value_or turns a missing value into 0.
    EXPECT_EQ(explorer_sats(&v).value_or(0), expected) << text;
  }
  // Explorer outputs are rewritten into the node's field names: vout becomes outputIndex, value
  // becomes satoshis, and the address comes from the argument. A field of the wrong type turns
  // into an empty text or 0 and its entry stays, so three entries in give three out.
  EXPECT_EQ(json_write(explorer_utxo_entries(
                parse(R"([{"txid":"t1","vout":1,"value":"+10"},{"txid":5,"vout":-1,"value":10},{}])"), "RA")),
            R"([{"txid":"t1","outputIndex":1,"satoshis":10,"address":"RA"},)"
            R"({"txid":"","outputIndex":0,"satoshis":0,"address":"RA"},)"
            R"({"txid":"","outputIndex":0,"satoshis":0,"address":"RA"}])");
  EXPECT_EQ(json_write(explorer_utxo_entries(parse("{}"), "RA")), "[]");
}

TEST(ExplorerReplies, HostNameOfTheBase) {
  // Scheme, user and password, port, path and query all fall away. An IPv6 host keeps its
  // brackets, because the colons inside them must not be taken for the start of a port.
  const std::pair<const char*, const char*> cases[] = {
      {"https://blockbook.ravencoin.org", "blockbook.ravencoin.org"},
      {"http://127.0.0.1:8080/base", "127.0.0.1"},
      {"https://user:pw@example.org:443?x", "example.org"},
      {"http://[::1]:9000", "[::1]"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(url_host_name(url), host) << url;
}

// The default node of the suite has no address index: its refusal sends the
// lookup on to the other sources.
class AddressLookupSim : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ASSERT_TRUE(explorer().ok());
    ASSERT_TRUE(electrum().ok());
    explorer().use();
    // The explorer simulator is shared between tests, so a fault set earlier and not yet used up
    // would otherwise spoil the next test's first request.
    explorer().clear_faults();
    electrum().use();
  }
  // Clears the endpoint chosen by use() or electrum_off(), so it does not carry over into the next
  // test.
  void TearDown() override { set_electrum_endpoint_for_tests(0); }
  static test::ExplorerSim& explorer() { return test::ExplorerSim::get(); }
  static test::ElectrumSimServer& electrum() { return test::ElectrumSimServer::get(); }
  // Points the client at a loopback port nobody listens on, so the Electrum step fails by a
  // refused connection and the lookup goes on to the explorer.
  static void electrum_off() { set_electrum_endpoint_for_tests(test::free_loopback_port()); }
};

TEST_F(AddressLookupSim, NodeWithoutIndexFallsToTheLocalServer) {
  const std::string addr = filled_address(41);
  electrum().control("sim.add_utxo", R"([")" + addr + R"(",25000000])");
  auto r = qs::test::answer_json(chain_address(addr));
  ASSERT_TRUE(r) << r.message();
  // When Electrum answers, the command returns the same JSON as wallet_view, byte for byte. That
  // is why there is no assets key at all, unlike the answers built from the node or the explorer.
  EXPECT_EQ(json_write(*r), json_write(*qs::test::answer_json(wallet_view(addr))));
  EXPECT_FALSE(r->contains("assets"));

  set_wallet_rescan_active(true);
  auto during_rescan = qs::test::answer_json(chain_address(addr));
  // The flag is cleared before the assertion: a failing ASSERT leaves the test at once and would
  // keep the rescan state on for the tests after it.
  set_wallet_rescan_active(false);
  ASSERT_TRUE(during_rescan) << during_rescan.message();
  // 25000000 satoshis are 0.25 RVN; the balance stays available from Electrum while the wallet
  // rescans.
  EXPECT_EQ((*during_rescan)["rvn"], 0.25);
}

TEST_F(AddressLookupSim, NodeAnswerOfAnotherKindStopsTheLookup) {
  const int before = electrum().requests();
  // Both of the node's queries (RVN, then the assets) answer so.
  env_->node.fault("result", "getaddressutxos", 0, 2, R"("result":{"balance":5})");
  auto r = qs::test::answer_json(chain_address(filled_address(42)));
  ASSERT_TRUE(r) << r.message();
  // An object where a list was expected still counts as the node's answer, so the result is an
  // empty address marked trusted, not a fall to the next source.
  EXPECT_EQ(json_write(*r), R"({"address":")" + filled_address(42) +
                                R"(","rvn":0.0,"assets":{},"utxos":[],"source":"이 가게 서버","trusted":true})");
  EXPECT_EQ(electrum().requests(), before);
}

TEST_F(AddressLookupSim, ExplorerIsTheLastSource) {
  const std::string addr = filled_address(43);
  explorer().set(R"({"address":{")" + addr +
                 R"(":{"balance":"150000000","utxos":[{"txid":"t1","vout":1,"value":"150000000","confirmations":3}]}}})");
  electrum_off();
  auto r = qs::test::answer_json(chain_address(addr));
  ASSERT_TRUE(r) << r.message();
  // The explorer's balance text 150000000 becomes 1.5. Its answer differs from the node's in two
  // marks: trusted is false, and assets_unknown tells that the empty asset map means not known
  // rather than none held.
  EXPECT_EQ(json_write(*r), R"({"address":")" + addr + R"(","rvn":1.5,"utxos":[{"txid":"t1","outputIndex":1,)" +
                                R"("satoshis":150000000,"address":")" + addr +
                                R"x("}],"assets":{},"assets_unknown":true,"source":"공개 조회처 (127.0.0.1)","trusted":false})x");
  // Address request first, then the unspent outputs.
  const Json seen = explorer().requests();
  // The request list also holds what earlier tests sent, so only its last two entries are looked
  // at.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2]["path"], "/api/v2/address/" + addr);
  EXPECT_EQ(seen[seen.size() - 1]["path"], "/api/v2/utxo/" + addr);
}

TEST_F(AddressLookupSim, WhenAllFailTheTextsOfTheLastTwo) {
  electrum_off();
  // The character 0 is not in the base58 alphabet, so replacing the second character spoils the
  // text while its length stays the same.
  const std::string with_zero = "R0" + filled_address(44).substr(2);
  auto r = qs::test::answer_json(chain_address(with_zero));
  ASSERT_FALSE(r);
  // The node's own refusal is left out of the message; only the Electrum and explorer texts are
  // joined.
  EXPECT_EQ(r.message(), std::string(kAddressBadCharText) + " / " + std::string(kExplorerBadAddressText));

  const std::string addr = filled_address(45);
  // The fault hits only the request for unspent outputs. A balance without its outputs is not
  // returned: the whole explorer step fails.
  explorer().set(R"({"fault":{"prefix":"/api/v2/utxo/","kind":"html","count":1}})");
  r = qs::test::answer_json(chain_address(addr));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.message().starts_with(std::string(kNoAssetServerText) + " / 공개 조회처의 답을 읽지 못했습니다: "))
      << r.message();

  set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  r = qs::test::answer_json(chain_address(addr));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.message().starts_with(std::string(kNoAssetServerText) + " / 공개 조회처에 닿지 못했습니다: "))
      << r.message();
}

TEST_F(AddressLookupSim, RouteChecksLengthAndHidesReasons) {
  const int node_before = env_->calls_of("getaddressutxos");
  // 25 and 36 lie just outside the accepted lengths, 26 and 35 below are the two ends of the
  // range. The refusal comes before the node is asked, as the unchanged call count shows.
  for (std::size_t n : {25u, 36u, 40u}) {
    const auto [status, body] = chain_address_lookup(std::string(n, 'R'));
    EXPECT_EQ(status, HttpStatus::bad_request) << n;
    EXPECT_EQ(json_write(body), R"({"error":"Check the Ravencoin address and retry."})");
  }
  EXPECT_EQ(env_->calls_of("getaddressutxos"), node_before);

  electrum_off();
  for (std::size_t n : {26u, 35u}) {
    // A text of zeros passes the length check but is no address, so every source fails. The route
    // then gives one fixed sentence with status 502, where the command would list the reasons.
    const auto [status, body] = chain_address_lookup(std::string(n, '0'));
    EXPECT_EQ(status, HttpStatus::bad_gateway) << n;
    EXPECT_EQ(json_write(body), R"({"error":"Check the local node or configured public address index, then retry."})");
  }
  // Two lookups, each asking the node for RVN and for the assets.
  EXPECT_EQ(env_->calls_of("getaddressutxos"), node_before + 4);

  // The command has no length check: a 40-byte text reaches the explorer.
  const int explorer_before = explorer().count("/api/v2/address/");
  auto r = qs::test::answer_json(chain_address(std::string(40, 'R')));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["trusted"], false);
  EXPECT_EQ(explorer().count("/api/v2/address/"), explorer_before + 1);
  const auto [status, body] = chain_address_lookup(filled_address(46));
  EXPECT_EQ(status, HttpStatus::ok);
  EXPECT_EQ(body["assets_unknown"], true);
}

// A node that keeps the address index answers first.
TEST(IndexedNodeLookupSim, ConfirmedCoinsOfTheAddress) {
  // This test starts a node of its own, since the one shared by the suite runs without an address
  // index.
  test::SimEnv env(test::main_chain({"-addressindex", "-simpeers=8"}));
  ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
  const std::string addr = filled_address(51);
  env.node.receive(addr, "1", 1);
  env.node.receive(addr, "0.5", 1);
  // An asset output: the node lists it only when asked for every asset.
  ASSERT_FALSE(env.node
                   .result("sim_receive", R"([{"address":")" + addr +
                                              R"(","amount":"0","asset":"TICKET","asset_amount":"2","confirmations":1}])")
                   .empty());
  env.node.receive(addr, "3", 0);  // not yet in a block
  const int electrum_before = test::ElectrumSimServer::get().requests();
  auto r = qs::test::answer_json(chain_address(addr));
  ASSERT_TRUE(r) << r.message();
  // 1 and 0.5 make 1.5; the unconfirmed 3 is left out. The asset output adds nothing to the RVN
  // sum, yet it is the third entry of utxos.
  EXPECT_EQ((*r)["rvn"], 1.5);
  EXPECT_EQ((*r)["source"], "이 가게 서버");
  EXPECT_EQ((*r)["trusted"], true);
  EXPECT_EQ(json_write((*r)["assets"]), R"({"TICKET":2.0})");
  ASSERT_EQ((*r)["utxos"].size(), 3u);
  EXPECT_EQ((*r)["utxos"][0]["address"], addr);
  EXPECT_EQ((*r)["utxos"][0]["satoshis"], 100000000);
  EXPECT_EQ(test::ElectrumSimServer::get().requests(), electrum_before);
  const auto [status, body] = chain_address_lookup(addr);
  EXPECT_EQ(status, HttpStatus::ok);
  // The route must return the command's answer unchanged, so the two ways in cannot drift apart.
  EXPECT_EQ(body, *r);

  // An address with RVN alone: "*" lists nothing for it, RVN comes from the
  // plain query.
  const std::string plain = filled_address(52);
  env.node.receive(plain, "7.25", 1);
  for (const Json& answer : {*qs::test::answer_json(chain_address(plain)), chain_address_lookup(plain).second}) {
    EXPECT_EQ(answer["rvn"], 7.25);
    EXPECT_EQ(json_write(answer["assets"]), "{}");
    EXPECT_EQ(answer["utxos"].size(), 1u);
  }
}

// The node's index is the chain's only while the node can know the chain:
// after an unclean stop ravend answers from the tip it last flushed, with
// no peer and its headers there too, its address index still listing the
// coins of the blocks it lost. The route says the node is catching up.
TEST(IndexedNodeLookupSim, ANodeThatCannotKnowTheChainIsCatchingUp) {
  test::SimEnv env(test::main_chain({"-addressindex", "-simpeers=8"}));
  ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
  const std::string addr = filled_address(53);
  env.node.receive(addr, "1", 1);
  env.node.receive(addr, "2", 1);
  const uint64_t tip = env.result("getblockcount").get<uint64_t>();
  // One step of the story: node changes the simulator before the lookup, and seen is the block
  // height the caller already knows of.
  struct Row {
    const char* name;
    std::function<void()> node;
    uint64_t seen;
    HttpStatus status;
  };
  // The rows run in order on one node and each starts from the state the last one left, so they
  // cannot be reordered. The peers taken away in the third row come back in the fourth, and the
  // blocks held back there return in the fifth.
  const Row rows[] = {
      {"at its tip with peers", [] {}, tip, HttpStatus::ok},
      {"below the tip the page saw", [] {}, tip + 1, HttpStatus::unavailable},
      {"no peer", [&] { env.node.set_peers(0); }, 0, HttpStatus::unavailable},
      {"its index ahead of its blocks, peers back",
       [&] {
         // Peers are restored first and seen is 0, so neither a lack of peers nor the caller's
         // height can be the cause of this row's refusal.
         env.node.set_peers(8);
         env.result("sim_behind", R"([{"blocks": 1, "headers": false}])");
       },
       0, HttpStatus::unavailable},
      {"its blocks connected again", [&] { env.result("sim_behind", R"([{"blocks": 0}])"); }, tip, HttpStatus::ok},
      // Its index listing nothing past its tip, with peers: only the
      // headers ahead say it has not heard the chain's end.
      {"its headers ahead of its blocks",
       [&] {
         // Headers five past the blocks, with peers present and seen equal to the tip, leave the
         // header gap as the one reason to refuse.
         env.result("sim_sync", json_write(Json::array({Json{{"headers", tip + 5}, {"stalled", true}}})));
       },
       tip, HttpStatus::unavailable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.node();
    const auto [status, body] = chain_address_lookup(addr, row.seen);
    EXPECT_EQ(status, row.status) << json_write(body);
    if (status == HttpStatus::unavailable) {
      EXPECT_EQ(body["catchingUp"], true);
      EXPECT_EQ(body["error"], kNodeCatchingUpText);
    } else {
      // The two coins received above, 1 and 2, must be counted in full whenever the route does
      // answer.
      EXPECT_EQ(body["rvn"], 3.0);
    }
  }
}

}  // namespace
}  // namespace qs::chain
