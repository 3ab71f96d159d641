// The coins of one address: the asset list from the balance index, each
// asset's outputs with their proofs, and every bound and cross-check, on a
// small made-up chain; then once end to end over HTTP against the
// simulated node.
#include <gtest/gtest.h>

#include "companion_fixtures.h"

#include <map>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "chain/tx_walk.h"
#include "phone_api/chain_reads.h"
#include "phone_api/phone_api_commands.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_api {
namespace {

// These twenty bytes feed both the address in CoinWorld and kScript, so the fake node's script
// pays the very address the tests ask for.
const std::string kKeyHash = "00112233445566778899aabbccddeeff00112233";
// The script is 3 + 20 + 2 = 25 bytes long. pay() writes that length as 0x19 in front of it, so a
// script of another length needs that byte changed too.
const std::string kScript = "76a914" + kKeyHash + "88ac";

// Lowest byte first, as a transaction stores an amount: 100 becomes "6400000000000000".
std::string le64_hex(uint64_t v) {
  std::string raw;
  for (int i = 0; i < 8; ++i) raw += static_cast<char>((v >> (8 * i)) & 0xFF);
  return hex_encode(raw);
}

// A chain of one-output transactions paying the address, listed by asset.
struct CoinWorld {
  // The span points into the temporary that hex_decode returns. That lives until the end of this
  // full expression, so the bytes must be used within it.
  std::string address = chain::p2pkh_address(std::span<const uint8_t, 20>(hex_decode(kKeyHash)->data(), 20));
  std::map<std::string, std::string> raw;
  Json balances = Json::array();
  std::map<std::string, Json> utxos;
  // Block hashes given to successive getblockchaininfo calls, the last one repeating. A single
  // entry is a chain that stands still; the list must not be empty, or the index in call() wraps.
  std::vector<std::string> tips{std::string(64, 'b')};
  size_t tip_reads = 0;
  std::vector<std::string> calls;
  int serial = 0;

  // A new transaction paying `sats` to the address; its index entry under `asset`.
  std::string pay(uint64_t sats, const std::string& asset = "RVN", Json height = 10) {
    // One input and one output, with no input script. The serial byte fills the four bytes of the
    // spent output's index (3 gives "03030303"), so payments of equal amount still get different
    // txids, for up to 256 payments in one world.
    const std::string hex = "01000000" "01" + std::string(64, '1') + hex_encode(std::string(4, static_cast<char>(serial++))) +
                            "00" "ffffffff" "01" + le64_hex(sats) + "19" + kScript + "00000000";
    // Computed from the bytes themselves, so the index entry and the raw transaction agree unless
    // a test alters one.
    const std::string txid = *chain::txid_from_hex(hex);
    raw[txid] = hex;
    Json entry = {{"address", address}, {"txid", txid}, {"outputIndex", 0}, {"satoshis", sats}};
    if (!height.is_null()) entry["height"] = height;
    if (!utxos.contains(asset)) utxos[asset] = Json::array();
    utxos[asset].push_back(entry);
    return txid;
  }
  // Adds a balance entry only. Outputs come from pay(), so a test can list an asset without
  // outputs, or list the same name twice.
  void hold(const std::string& asset, double balance) {
    balances.push_back({{"assetName", asset}, {"balance", balance}});
  }

  // The returned call holds a pointer to this world, which must outlive it. Each method name is
  // recorded before it is answered.
  CompanionCall call() {
    return [this](std::string_view method, const Json& params) -> Result<Json> {
      calls.emplace_back(method);
      if (method == "getblockchaininfo") {
        // With tips {b, c} the first read gives b and each later one c.
        const std::string tip = tips[std::min(tip_reads++, tips.size() - 1)];
        return Json{{"chain", "main"}, {"blocks", 10}, {"headers", 10}, {"initialblockdownload", false},
                    {"bestblockhash", tip}};
      }
      if (method == "getconnectioncount") return Json(8);
      if (method == "getaddressbalance") return balances;
      if (method == "getaddressutxos") {
        // A query that names no asset is taken as one for RVN.
        const std::string asset = params[0].contains("assetName") ? params[0]["assetName"].get<std::string>() : "RVN";
        // Extends the entry just recorded, so that utxo_calls() shows which assets were asked for
        // and in what order.
        calls.back() += " " + asset;
        return utxos.contains(asset) ? utxos[asset] : Json::array();
      }
      const std::string txid = params[0].get<std::string>();
      if (method == "gettxout")
        return raw.contains(txid) ? Json{{"confirmations", 5}, {"scriptPubKey", {{"hex", kScript}}}} : Json();
      if (method == "getrawtransaction") return Json(raw[txid]);
      return fail("unexpected call");
    };
  }
  std::vector<std::string> utxo_calls() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.starts_with("getaddressutxos")) out.push_back(c);
    return out;
  }
};

TEST(CoinsLookup, ListsRvnThenEachHeldAssetOnceWithProofs) {
  CoinWorld w;
  const std::string a = w.pay(100);
  const std::string b = w.pay(200);
  const std::string c = w.pay(300, "CAT");
  w.pay(400, "RVN", 0);  // not yet in a block as the index sees it
  w.hold("RVN", 300);
  // A zero balance must not lead to a query for DOG's outputs.
  w.hold("DOG", 0);
  w.hold("CAT", 1.5);
  // The second CAT entry must not cause a second query, which would list c twice.
  w.hold("CAT", 2);
  auto r = address_coins(w.call(), w.address);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ((*r)["address"], w.address);
  std::vector<std::string> ids;
  for (const Json& coin : (*r)["coins"]) ids.push_back(coin["txid"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(w.utxo_calls(), (std::vector<std::string>{"getaddressutxos RVN", "getaddressutxos CAT"}));

  CoinWorld empty;
  auto none = address_coins(empty.call(), empty.address);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(json_write(*none), R"({"address":")" + empty.address + R"(","coins":[],"height":10})");
  // RVN is asked for even when the balance index lists nothing.
  EXPECT_EQ(empty.utxo_calls(), (std::vector<std::string>{"getaddressutxos RVN"}));
}

TEST(CoinsLookup, EveryBoundAndCrossCheckEndsTheLookup) {
  struct Row {
    const char* name;
    std::function<void(CoinWorld&)> make;
    std::string text;
  };
  const Row rows[] = {
      {"201 balance entries",
       [](CoinWorld& w) {
         // All balances are zero, so it is the number of entries that fails here, not the number
         // of assets held.
         for (int i = 0; i < 201; ++i) w.hold("A" + std::to_string(i), 0);
       },
       "Enable the address and asset indexes, then refresh."},
      {"200 assets besides RVN",
       [](CoinWorld& w) {
         // One entry fewer than the row above, but all are held: with RVN that makes 201 assets.
         for (int i = 0; i < 200; ++i) w.hold("A" + std::to_string(i), 1);
       },
       "Too many assets for one lookup; use the Desktop wallet."},
      {"the any-asset entry", [](CoinWorld& w) { w.hold("*", 0); },
       "Too many assets for one lookup; use the Desktop wallet."},
      {"a name out of form", [](CoinWorld& w) { w.hold("C T", 1); }, "Invalid asset index response; refresh."},
      {"a negative balance", [](CoinWorld& w) { w.hold("CAT", -1); }, "Invalid asset index balance; refresh."},
      {"150 RVN and 51 CAT outputs",
       [](CoinWorld& w) {
         // Neither asset passes 200 outputs alone. The sum of 201 does, so the bound has to count
         // across assets.
         for (int i = 0; i < 150; ++i) w.pay(1);
         for (int i = 0; i < 51; ++i) w.pay(1, "CAT");
         w.hold("CAT", 51);
       },
       "Too many inputs for one lookup; use the Desktop wallet."},
      {"one output under two assets",
       [](CoinWorld& w) {
         w.pay(1, "CAT");
         // The same txid and output index now appear under both names, so duplicates must be
         // looked for across assets, not just within one.
         w.utxos["DOG"] = w.utxos["CAT"];
         w.hold("CAT", 1);
         w.hold("DOG", 1);
       },
       "Duplicate or mismatched address index output; refresh."},
      {"an entry for another address",
       [](CoinWorld& w) {
         w.pay(1);
         // Only the entry's address changes; the transaction behind it still pays the address
         // asked for.
         w.utxos["RVN"][0]["address"] = "RXissueSo1eTooLongAddressForAnyone";
       },
       "Duplicate or mismatched address index output; refresh."},
      {"an output index out of range",
       [](CoinWorld& w) {
         w.pay(1);
         // This is 2^32, one more than a 32-bit output index can hold.
         w.utxos["RVN"][0]["outputIndex"] = 4294967296ull;
       },
       "Invalid index output; refresh."},
      // After an unclean stop the index holds blocks the node has not
      // connected again.
      {"an entry of a block past the node's tip", [](CoinWorld& w) { w.pay(1, "RVN", 11); },
       std::string(kCatchingUpText)},
      {"a block found during the lookup",
       [](CoinWorld& w) {
         w.pay(1);
         // The lookup can notice this only by reading the tip again after its first read.
         w.tips = {std::string(64, 'b'), std::string(64, 'c')};
       },
       "A block changed during lookup; refresh again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new world for each row, so that no payments, tip reads or recorded calls carry over.
    CoinWorld w;
    row.make(w);
    auto r = address_coins(w.call(), w.address);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), row.text);
  }
}

// End to end: a payment the simulated node mined, listed over a socket.
class CoinsOverHttp : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    // The node runs with the address and asset indexes that the lookup reads its balances and
    // outputs from.
    env_ = new test::SimEnv(test::main_chain({"-txindex=1", "-addressindex=1", "-assetindex=1", "-simpeers=8"}));
  }
};

TEST_F(CoinsOverHttp, ListsAMinedPaymentWithItsProof) {
  phone_api_subsystem().add_routes();
  const std::string address = env_->result("getnewaddress").get<std::string>();
  // The answer is the payment's txid as a JSON string, compared with the listed coin below.
  auto paid = json_parse(env_->node.receive(address, "2", 1));
  ASSERT_TRUE(paid && paid->is_string());
  shop_server::ServerState s = companion_server_state();
  test::LoopbackShopServer server;
  server.start(s);
  test::RawHttpClient c(server.port());
  ASSERT_TRUE(c.send(test::raw_request("GET", "/api/chain/coins?address=" + address,
                                       "127.0.0.1:" + std::to_string(server.port()))));
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->status, 200) << a->body;
  auto body = json_parse(a->body);
  ASSERT_TRUE(body);
  ASSERT_EQ((*body)["coins"].size(), 1u);
  EXPECT_EQ((*body)["coins"][0]["txid"], *paid);
  // 2 coins of 100,000,000 satoshis each.
  EXPECT_EQ((*body)["coins"][0]["satoshis"], 200'000'000);
  // The gate's tests check this header in process; here it has to arrive over a real socket.
  EXPECT_EQ(a->header("cache-control"), std::optional<std::string>("no-store"));
}

}  // namespace
}  // namespace qs::phone_api
