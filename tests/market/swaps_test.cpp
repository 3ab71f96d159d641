// Asset swaps against the simulated node: the program's offer taken by an
// outside wallet, an outside offer taken by the program, the checks on both
// sides, and the wallet locked again on every way out.
#include <gtest/gtest.h>

#include "crypto/base58.h"
#include "devfee/devfee_address.h"
#include "market/market_commands.h"
#include "market/swaps.h"
#include "payout/payout_journal.h"
#include "support/json_text.h"
#include "support/tx_states.h"
#include "support/unvouched_addresses.h"
#include "support/wallet_test_support.h"

namespace qs::market {
namespace {

using test::parse;
using test::take_calls;
using test::take_methods;
using Methods = std::vector<std::string>;

// Plays both sides of an asset swap against a simulated node. The output checks run first on
// hand-built decoded transactions; the other tests send commands through the shell with outcome(),
// while control() acts for the outside party by calling the node directly. The wallet and node are
// shared by the tests of a suite, so each test trades asset names of its own. take_methods returns
// the node calls in order and empties the record, so a test clears it before the step it measures.
Amount rvn(double v) { return *amount_from_rvn(v); }

// One output as a decoded transaction shows it. An empty address or asset leaves its key out
// altogether, which is how the cases get outputs without addresses; the amount counts only
// together with an asset.
Json swap_out(double value, const std::string& address, const std::string& asset = "", double amount = 0) {
  Json spk = Json::object();
  if (!address.empty()) spk["addresses"] = Json::array({address});
  if (!asset.empty()) spk["asset"] = Json{{"name", asset}, {"amount", amount}};
  return Json{{"value", value}, {"scriptPubKey", spk}};
}

TEST(SwapOutputChecks, OfferOutputZeroIsThePayment) {
  struct Case {
    Json vout;
    std::string error;
  } cases[] = {
      {Json::array({swap_out(1.5, "RPay")}), ""},
      {Json::array({swap_out(1.500000004, "RPay")}), ""},
      {Json::array({swap_out(1.50000001, "RPay")}),
       "0번 출력의 값이 1.5이 아니라 1.50000001입니다. 조립 순서가 어긋났습니다 — 이대로 서명하면 안 됩니다."},
      {Json::array({swap_out(1.49999999, "RPay")}),
       "0번 출력의 값이 1.5이 아니라 1.49999999입니다. 조립 순서가 어긋났습니다 — 이대로 서명하면 안 됩니다."},
      {Json::array({swap_out(1.5, "RElse"), swap_out(1.5, "RPay")}), std::string(kSwapNotMineText)},
      {Json::array({swap_out(1.5, "")}), std::string(kSwapNotMineText)},
      {Json::array(), std::string(kSwapNoOutputText)},
  };
  for (const auto& c : cases) {
    // The value is compared in whole satoshi: 1.500000004 rounds to 1.5 and passes, while
    // 1.50000001 and 1.49999999 are one satoshi off and fail. A right payment at output 1 does not
    // help when output 0 pays someone else.
    const Status s = check_offer_output(Json{{"vout", c.vout}}, "RPay", rvn(1.5));
    EXPECT_EQ(s ? std::string() : s.message(), c.error) << c.vout;
  }
}

TEST(SwapOutputChecks, TakeNeedsThePriceFirstAndTheAssetToMe) {
  Json no_addresses = swap_out(0, "", "QS.A", 3);
  Json by_asset_name = swap_out(0, "RTo");
  // The asset's name may also come under "asset_name"; this output carries that key alone, so the
  // check has to read both.
  by_asset_name["scriptPubKey"]["asset"] = Json{{"asset_name", "QS.A"}, {"amount", 3}};
  struct Case {
    const char* name;
    Json vout;
    std::string error;
  } cases[] = {
      {"seller then asset", Json::array({swap_out(12.5, "RSeller"), swap_out(0, "RTo", "QS.A", 3)}), ""},
      {"asset output without addresses", Json::array({swap_out(12.5, "RSeller"), no_addresses}), ""},
      {"asset under asset_name", Json::array({swap_out(12.5, "RSeller"), by_asset_name}), ""},
      {"order swapped", Json::array({swap_out(0, "RTo", "QS.A", 3), swap_out(12.5, "RSeller")}),
       std::string(kTakeSellerOutputText)},
      {"fee replaced the price", Json::array({swap_out(0.125, "RSeller"), swap_out(0, "RTo", "QS.A", 3)}),
       std::string(kTakeSellerOutputText)},
      {"asset to someone else", Json::array({swap_out(12.5, "RSeller"), swap_out(0, "RElse", "QS.A", 3)}),
       std::string(kTakeNoAssetOutputText)},
      {"less of the asset", Json::array({swap_out(12.5, "RSeller"), swap_out(0, "RTo", "QS.A", 2.9)}),
       std::string(kTakeNoAssetOutputText)},
      {"no outputs", Json::array(), std::string(kTakeNoOutputsText)},
  };
  for (const auto& c : cases) {
    // All cases ask for the same deal: 12.5 to RSeller at output 0 and 3 QS.A to RTo. With swapped
    // outputs the seller's place is judged first, so that text is the one reported; 2.9 of the
    // asset is too little.
    const Status s = check_take_outputs(Json{{"vout", c.vout}}, "RSeller", rvn(12.5), "RTo", "QS.A", rvn(3));
    EXPECT_EQ(s ? std::string() : s.message(), c.error) << c.name;
  }
}

// A well-formed address made from twenty equal bytes, so the tests know the fee's target without
// asking the wallet for one.
std::string swap_fee_address() { return base58check_encode(kMainP2pkhVersion, Bytes(20, 41)); }

class Swaps : public test::EncryptedWalletSuite {
 protected:
  // This hides the base's static function of the same name, so the base has to be called by hand
  // to bring up the node and wallet.
  static void SetUpTestSuite() {
    test::EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    // Two confirmed coins, 70 RVN together, pay for the takes in the tests below.
    for (const char* amount : {"40", "30"}) env_->node.receive(test::fresh_address(*env_), amount, 1);
  }
  Swaps() {
    register_market_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  void SetUp() override {
    test::EncryptedWalletSuite::SetUp();
    // Set again before every test, because one test empties the address and the others expect the
    // fee output.
    devfee::set_devfee_address_for_tests(swap_fee_address());
  }
  void TearDown() override { devfee::set_devfee_address_for_tests(std::nullopt); }

  std::string outcome(std::string_view command, Json payload) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static Json control(const std::string& name, const Json& arg) {
    return env_->result(name, "[" + json_write(arg) + "]");
  }
  // An asset the wallet does not hold is missing from the node's answer and counts as 0 here.
  static double held(const std::string& asset) {
    const Json r = env_->result("listmyassets", "[\"" + asset + "\"]");
    return r.contains(asset) ? r[asset].get<double>() : 0;
  }
  // Works on its own copy of the payload. Commands sent without this need a wallet that is already
  // open, or must end before the wallet is needed.
  static Json with_passphrase(Json payload) {
    payload["passphrase"] = std::string(test::kPassphrase);
    return payload;
  }

  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(Swaps, TheProgramsOfferTakenByAnOutsideWallet) {
  // The ten arrive as one lump. No coin holds exactly 4, so the offer is refused until a lot has
  // been made.
  control("sim_swap_give_asset", Json{{"address", test::fresh_address(*env_)}, {"asset", "QS.TEA"}, {"amount", 10}});
  env_->node.generate(1);
  const std::string lump =
      "4개짜리 묶음을 먼저 만들어야 합니다. 지금은 다른 크기로 뭉쳐 있어서, 그대로 팔면 사는 쪽이 남는 것까지 가져갈 수 "
      "있습니다. 「묶음 만들기」를 누르면 자기 지갑으로 4개를 보내 묶음을 만듭니다.";
  EXPECT_EQ(outcome("swap_ready", Json{{"asset", "QS.TEA"}, {"amount", 4}}),
            R"({"ready":false,"have":10.0,"why":")" + lump + "\"}");
  // Asking for 10.5 out of 10 fails on the amount held, which gives a different reason from the
  // lump's.
  EXPECT_EQ(outcome("swap_ready", Json{{"asset", "QS.TEA"}, {"amount", 10.5}}),
            R"({"ready":false,"have":10.0,"why":"가진 것이 10 개뿐입니다."})");
  EXPECT_EQ(outcome("swap_offer", with_passphrase(Json{{"asset", "QS.TEA"}, {"amount", 4}, {"price", 12.5}})),
            "error: " + std::string(kSwapNoLotText));

  // Making the lot: unlocked for the transfer only, to an address the node
  // calls the wallet's, and noted as our own.
  take_calls(*env_);
  const Json lot = parse(outcome("swap_make_lot", with_passphrase(Json{{"asset", "QS.TEA"}, {"amount", 4}})));
  ASSERT_EQ(lot["already"], false) << lot;
  EXPECT_EQ(lot["note"], std::string(kSwapLotNote));
  // The new address is checked as handed out, and again as the transfer's
  // own target.
  EXPECT_EQ(take_methods(*env_), (Methods{"listmyassets", "getwalletinfo", "walletpassphrase", "getnewaddress",
                                          "validateaddress", "validateaddress", "transfer", "walletlock"}));
  EXPECT_TRUE(wallet_locked());
  EXPECT_TRUE(payout::own_spend_txids().contains(lot["txid"].get<std::string>()));
  env_->node.generate(1);
  // Sent without a passphrase on purpose: with an exact lot of 4 in the wallet the command ends
  // after one listmyassets and never needs to unlock.
  EXPECT_EQ(outcome("swap_make_lot", Json{{"asset", "QS.TEA"}, {"amount", 4}}), R"({"already":true})");
  EXPECT_EQ(take_methods(*env_), Methods{"listmyassets"});
  EXPECT_EQ(outcome("swap_ready", Json{{"asset", "QS.TEA"}, {"amount", 4}}),
            R"({"ready":true,"have":10.0,"why":""})");

  const std::string answer =
      outcome("swap_offer", with_passphrase(Json{{"asset", "QS.TEA"}, {"amount", 4}, {"price", 12.5}}));
  const Json offer = parse(answer);
  ASSERT_TRUE(offer.contains("hex")) << answer;
  EXPECT_TRUE(wallet_locked());
  // The offer spends the very coin that swap_make_lot created.
  EXPECT_EQ(offer["txid"], lot["txid"]);
  const std::string pay_to = offer["pay_to"];

  // The buyer's side sees the offer priced, takes it with its own coins.
  const Json checked = parse(outcome("swap_check", Json{{"hex", offer["hex"]}}));
  // The figures follow from the price: the fee is 12.5 * 0.01 = 0.125, the total 12.5 + 0.125 =
  // 12.625, and each piece costs 12.5 / 4 = 3.125.
  EXPECT_EQ(json_write(checked), R"({"ok":true,"asset":"QS.TEA","amount":4.0,"price":12.5,"fee":0.125,)"
                                 R"("fee_rate":0.01,"fee_address":")" +
                                     swap_fee_address() + R"(","total":12.625,"seller":")" + pay_to +
                                     R"(","txid":)" + json_write(offer["txid"]) + R"(,"vout":)" +
                                     json_write(offer["vout"]) + R"(,"each":3.125})");
  const Json taken = control("sim_swap_outside_take", Json{{"hex", offer["hex"]}});
  ASSERT_TRUE(taken.contains("txid")) << taken;
  // Of the ten, the lot of 4 has gone and the remaining 6 are untouched.
  EXPECT_EQ(held("QS.TEA"), 6.0);
  // The 0 asks for payments without confirmations too, since no block has been mined after the
  // take.
  EXPECT_EQ(env_->result("getreceivedbyaddress", "[\"" + pay_to + "\", 0]"), Json(12.5));
  // The same hex is now refused, because the coin it offers has been spent.
  EXPECT_EQ(outcome("swap_check", Json{{"hex", offer["hex"]}}), R"({"ok":false,"why":")" + std::string(kSwapSoldText) + "\"}");
}

TEST_F(Swaps, AnOutsideOfferTakenByTheProgram) {
  const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.CAKE"}, {"amount", 3}, {"price", 12.5}});
  const std::string hex = offer["hex"];
  // Not sent: a finished transaction comes back and nothing moves.
  const std::string kept = outcome("swap_take", with_passphrase(Json{{"hex", hex}, {"broadcast", false}}));
  const Json k = parse(kept);
  ASSERT_EQ(k["sent"], false) << kept;
  std::vector<std::string> keys;
  for (const auto& [key, v] : k.items()) keys.push_back(key);
  // The order of the keys is part of the check, not just their presence.
  EXPECT_EQ(keys, (Methods{"sent", "hex", "asset", "amount", "price", "fee", "dev_fee", "change", "to"}));
  EXPECT_EQ(k["fee"], 0.1);
  EXPECT_EQ(k["dev_fee"], 0.125);
  const Methods methods = take_methods(*env_);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sendrawtransaction"), 0);
  // The one walletlock comes before this last call: joining the seller's part with ours needs no
  // keys, so the wallet is already locked by then.
  EXPECT_EQ(methods.back(), "combinerawtransaction");
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "walletlock"), 1);
  EXPECT_TRUE(wallet_locked());
  EXPECT_EQ(held("QS.CAKE"), 0.0);

  // The finished transaction pays the seller first, the asset to us, the
  // fee and the change, in that order.
  const Json decoded = env_->result("decoderawtransaction", "[" + json_write(k["hex"]) + "]");
  ASSERT_EQ(decoded["vout"].size(), 4u) << decoded;
  EXPECT_EQ(decoded["vout"][0]["value"], 12.5);
  EXPECT_EQ(decoded["vout"][0]["scriptPubKey"]["addresses"][0], offer["pay_to"]);
  EXPECT_EQ(decoded["vout"][1]["scriptPubKey"]["asset"]["name"], "QS.CAKE");
  EXPECT_EQ(decoded["vout"][1]["scriptPubKey"]["addresses"][0], k["to"]);
  EXPECT_EQ(decoded["vout"][2]["value"], 0.125);
  EXPECT_EQ(decoded["vout"][2]["scriptPubKey"]["addresses"][0], swap_fee_address());
  EXPECT_EQ(decoded["vout"][3]["value"], k["change"]);

  // Sent: the asset arrives and the spend is known as ours.
  const std::string sent = outcome("swap_take", with_passphrase(Json{{"hex", hex}, {"broadcast", true}}));
  const Json s = parse(sent);
  ASSERT_EQ(s["sent"], true) << sent;
  EXPECT_EQ(json_write(s), R"({"sent":true,"txid":)" + json_write(s["txid"]) +
                               R"(,"asset":"QS.CAKE","amount":3.0,"price":12.5})");
  EXPECT_TRUE(payout::own_spend_txids().contains(s["txid"].get<std::string>()));
  EXPECT_EQ(held("QS.CAKE"), 3.0);
  EXPECT_TRUE(wallet_locked());
  // A second take of the same offer is refused before the wallet is touched.
  take_calls(*env_);
  EXPECT_EQ(outcome("swap_take", with_passphrase(Json{{"hex", hex}, {"broadcast", true}})),
            "error: " + std::string(kSwapSoldText));
  // The refusal comes right after the offered coin is looked up. There is no getwalletinfo, so the
  // valid passphrase is not used.
  EXPECT_EQ(take_methods(*env_), (Methods{"decoderawtransaction", "gettxout"}));
}

// The wallet keeps the take it made whatever became of it: a lost answer is
// settled paid only while the mempool holds it; abandoned or conflicted by
// a mined spend of its coins it waits, and once the window has passed it is
// taken as never sent.
TEST_F(Swaps, ALostTakeSettlesPaidOnlyFromTheMempool) {
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    // Drops the journal of the state before, so the pending entry read below belongs to this
    // round's take.
    std::filesystem::remove_all(payout::payout_folder());
    // A take pays from confirmed coins only.
    env_->node.generate(1);
    const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.BUN"}, {"amount", 1}, {"price", 2}});
    // The broadcast's answer is what gets lost, so the program cannot tell whether the take was
    // sent and must report it as unknown.
    test::lose_next_broadcast(*env_);
    const std::string lost = outcome("swap_take", with_passphrase(Json{{"hex", offer["hex"]}, {"broadcast", true}}));
    // Faults must be gone before settling, which asks the node again.
    env_->node.clear_faults();
    EXPECT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kSwapKind);
    // Two checks in one: the journal could be read, and it holds an entry.
    ASSERT_TRUE(pending && *pending);
    // The txid was noted with the signed take, so the transaction can be found although the node's
    // answer never came.
    const std::string txid = (*pending)->signed_txid;
    test::put_tx_in_state(*env_, txid, state);
    test::expect_lost_payout_settles(payout::kSwapKind, txid, state);
  }
  // Mines what the last round left, so that later tests find confirmed coins.
  env_->node.generate(1);
}

// A take's bytes refused by the node count as sent only while the mempool
// holds the wallet's transaction: abandoned with its coins spent again or
// conflicted by a mined spend, the refusal stands and nothing waits.
TEST_F(Swaps, ARefusedTakeIsSentOnlyFromTheMempool) {
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    std::filesystem::remove_all(payout::payout_folder());
    env_->node.generate(1);
    const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.NUT"}, {"amount", 1}, {"price", 2}});
    std::string answer;
    // The helper runs the take inside the state it sets up and returns the txid; the command's own
    // answer comes out through the captured string.
    const std::string txid = test::broadcast_in_state(*env_, state, [&] {
      answer = outcome("swap_take", with_passphrase(Json{{"hex", offer["hex"]}, {"broadcast", true}}));
    });
    test::expect_broadcast_outcome(payout::kSwapKind, answer, txid, state);
  }
  env_->node.generate(1);
}

// The owner sees whole satoshi in the writer's shortest form, never the
// binary fractions of a division or a sum of doubles (0.21 / 3 and
// 0.0021 + 0.21 in doubles are 0.06999999999999999 and 0.21209999999999998;
// 4.2 / 3 is 1.4000000000000001).
TEST_F(Swaps, TheCheckShowsWholeSatoshi) {
  struct Case {
    const char* asset;
    double price;
    const char* fee;
    const char* total;
    const char* each;
  };
  // For QS.FIG the fee is 0.21 * 0.01 = 0.0021, the total 0.2121 and each of the three 0.07; for
  // QS.OAT they are 0.042, 4.242 and 1.4.
  const Case cases[] = {{"QS.FIG", 0.21, "0.0021", "0.2121", "0.07"}, {"QS.OAT", 4.2, "0.042", "4.242", "1.4"}};
  for (const Case& c : cases) {
    const Json offer = control("sim_swap_outside_offer", Json{{"asset", c.asset}, {"amount", 3}, {"price", c.price}});
    const Json checked = parse(outcome("swap_check", Json{{"hex", offer["hex"]}}));
    ASSERT_EQ(checked["ok"], true) << checked;
    EXPECT_EQ(json_write(checked["amount"]), "3.0");
    EXPECT_EQ(checked["price"], c.price);
    // Compared as written text, since the text is what must be free of stray digits:
    // 0.21209999999999998 would fail here.
    EXPECT_EQ(json_write(checked["fee"]), c.fee) << c.asset;
    EXPECT_EQ(json_write(checked["total"]), c.total) << c.asset;
    EXPECT_EQ(json_write(checked["each"]), c.each) << c.asset;
  }
}

TEST_F(Swaps, TheNodeRefusesAnOfferWhosePriceWasChanged) {
  const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.JAM"}, {"amount", 1}, {"price", 12.5}});
  std::string hex = offer["hex"];
  // 12.5 RVN as eight little-endian bytes, lowered to 1.25 RVN.
  const std::string price = "807c814a00000000", lowered = "4059730700000000";
  const auto at = hex.find(price);
  ASSERT_NE(at, std::string::npos);
  hex.replace(at, price.size(), lowered);
  // Opened beforehand, so the take goes without a passphrase and gets as far as the node's script
  // check, where the changed price no longer fits the seller's signature.
  open_wallet(3600);
  const std::string answer = outcome("swap_take", Json{{"hex", hex}, {"broadcast", true}});
  EXPECT_NE(answer.find("mandatory-script-verify-flag-failed"), std::string::npos) << answer;
  EXPECT_EQ(held("QS.JAM"), 0.0);
}

TEST_F(Swaps, EmptyFeeAddressAndShortfall) {
  // An empty address means no fee at all: the total equals the price of 2.5, and each of the five
  // costs 0.5.
  devfee::set_devfee_address_for_tests("");
  const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.PIE"}, {"amount", 5}, {"price", 2.5}});
  const Json checked = parse(outcome("swap_check", Json{{"hex", offer["hex"]}}));
  EXPECT_EQ(checked["fee"], 0.0);
  EXPECT_EQ(checked["total"], 2.5);
  EXPECT_EQ(checked["each"], 0.5);
  open_wallet(3600);
  const Json k = parse(outcome("swap_take", Json{{"hex", offer["hex"]}, {"broadcast", false}}));
  ASSERT_EQ(k["sent"], false) << k;
  EXPECT_EQ(k["dev_fee"], 0.0);
  const Json decoded = env_->result("decoderawtransaction", "[" + json_write(k["hex"]) + "]");
  EXPECT_EQ(decoded["vout"].size(), 3u) << decoded;  // seller, asset, change: no fee output

  // A rate that asks more than the wallet has names both sums.
  double confirmed = 0;
  // Adds up the coins with at least one confirmation, the same sum the refusal must name as
  // available.
  for (const Json& row : env_->result("listunspent", "[1]")) confirmed += row["amount"].get<double>();
  // The fee address has to be back, or the huge rate below would apply to nothing and the take
  // would be affordable.
  devfee::set_devfee_address_for_tests(swap_fee_address());
  take_calls(*env_);
  char have[64];
  std::snprintf(have, sizeof have, "%.8f", confirmed);
  // The rate multiplies the price: 2.5 for the seller, 1000 * 2.5 = 2500 as the fee and 0.1 for
  // the network make 2502.6.
  EXPECT_EQ(outcome("swap_take", Json{{"hex", offer["hex"]}, {"broadcast", false}, {"feeRate", 1000}}),
            std::string("error: RVN 이 모자랍니다. 2502.60000000 이 필요한데 쓸 수 있는 것이 ") + have + " 입니다.");
}

// The offer's payment goes only to an address the node vouches for as this
// wallet's receive address on its own chain: an answer naming none is
// refused before anything is signed; a padded one is used as the address
// it names.
TEST_F(Swaps, NoAddressTheNodeCannotVouchForIsUsed) {
  // Exactly the amount offered below, so the lot is already there and a refusal must come from the
  // address. Refused offers leave it unspent for the next round.
  control("sim_swap_give_asset", Json{{"address", test::fresh_address(*env_)}, {"asset", "QS.PEAR"}, {"amount", 2}});
  env_->node.generate(1);
  const Json payload = with_passphrase(Json{{"asset", "QS.PEAR"}, {"amount", 2}, {"price", 1}});
  for (const auto& [what, answer] : test::unvouched_addresses(test::fresh_address(*env_), true)) {
    SCOPED_TRACE(what);
    // Replaces a single getnewaddress answer with the bad one; the node's other calls go on as
    // usual.
    env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(answer)));
    take_calls(*env_);
    const std::string refused = outcome("swap_offer", payload);
    EXPECT_TRUE(refused.starts_with("error: ")) << refused;
    const Methods methods = take_methods(*env_);
    // Ending in an error is not enough: no signature may have been made for a payment to such an
    // address.
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "signrawtransaction"), 0);
    EXPECT_TRUE(wallet_locked());
    env_->node.clear_faults();
  }
  const std::string fresh = test::fresh_address(*env_);
  // A leading space and a trailing newline around a good address are dropped, and pay_to shows it
  // bare.
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":)" + json_write(Json(" " + fresh + "\n")));
  const Json offer = parse(outcome("swap_offer", payload));
  EXPECT_EQ(offer["pay_to"], fresh) << offer;
}

TEST_F(Swaps, TheWalletIsLockedAgainOnEveryWayOut) {
  control("sim_swap_give_asset", Json{{"address", test::fresh_address(*env_)}, {"asset", "QS.SALT"}, {"amount", 2}});
  // One offer serves all the swap_take cases, since each fails before sending and leaves the
  // offered coin unspent.
  const Json outside = control("sim_swap_outside_offer", Json{{"asset", "QS.OIL"}, {"amount", 1}, {"price", 1}});
  struct Case {
    const char* command;
    const char* failing;
  } cases[] = {
      {"swap_offer", "getnewaddress"},        {"swap_offer", "createrawtransaction"},
      {"swap_offer", "decoderawtransaction"}, {"swap_offer", "signrawtransaction"},
      {"swap_take", "listunspent"},           {"swap_take", "getnewaddress"},
      {"swap_take", "createrawtransaction"},  {"swap_take", "signrawtransaction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + c.failing + " failing");
    // Starts each case locked, so the command has to unlock the wallet itself and the lock seen
    // afterwards is its own doing.
    env_->result("sim_wallet", R"([{"lock":true}])");
    const Json payload = std::string(c.command) == "swap_offer"
                             ? with_passphrase(Json{{"asset", "QS.SALT"}, {"amount", 2}, {"price", 1}})
                             : with_passphrase(Json{{"hex", outside["hex"]}, {"broadcast", true}});
    // Fails one call at one step of the command; together the cases cover fetching the address,
    // building, decoding and signing.
    env_->node.fault("error", c.failing, 0, 1, R"("code":-1,"message":"부러진 호출")");
    take_calls(*env_);
    const std::string answer = outcome(c.command, payload);
    EXPECT_TRUE(answer.starts_with("error: ")) << answer;
    const Methods methods = take_methods(*env_);
    ASSERT_FALSE(methods.empty());
    // The lock has to be the very last call, so nothing more is asked of the node after a failure.
    EXPECT_EQ(methods.back(), "walletlock") << ::testing::PrintToString(methods);
    EXPECT_TRUE(wallet_locked());
    // Removes the fault even if it was not used up, so it cannot hit the next case.
    env_->node.clear_faults();
  }
  // A locked wallet without a passphrase is refused before anything else.
  take_calls(*env_);
  EXPECT_EQ(outcome("swap_take", Json{{"hex", outside["hex"]}, {"broadcast", true}}),
            "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  // The order shows that the offer is decoded and its coin looked up first, then the lock state is
  // read. No coins are listed and no address is asked for.
  EXPECT_EQ(take_methods(*env_), (Methods{"decoderawtransaction", "gettxout", "getwalletinfo"}));
}

}  // namespace
}  // namespace qs::market

namespace qs::market {
namespace {

// A wallet holding confirmed 5, 1 and 20 RVN, an unconfirmed 100 and an
// asset: the take picks the largest confirmed RVN first and stops.
class SwapFunding : public Swaps {
 protected:
  // Calls the encrypted suite's setup rather than that of Swaps, so the 40 and 30 RVN coins are
  // not added and the sums below hold: 5 + 1 + 20 = 26 confirmed.
  static void SetUpTestSuite() {
    test::EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    for (const char* amount : {"5", "1", "20"}) env_->node.receive(test::fresh_address(*env_), amount, 1);
    control("sim_swap_give_asset", Json{{"address", test::fresh_address(*env_)}, {"asset", "QS.GOLD"}, {"amount", 50}});
    env_->node.generate(1);
    // Must come after the block above; mined into it, the 100 would be confirmed and would count
    // as spendable.
    env_->node.receive(test::fresh_address(*env_), "100", 0);
    // Lets asset coins appear among the unspent ones the node lists, so the take has to pass over
    // them when it looks for RVN.
    control("sim_swap_settings", Json{{"assets_in_unspent", true}});
  }
};

TEST_F(SwapFunding, TakesTheLargestConfirmedRvnAndLeavesTheRest) {
  const Json offer = control("sim_swap_outside_offer", Json{{"asset", "QS.CUP"}, {"amount", 2}, {"price", 12.5}});
  const Json k = parse(outcome("swap_take", with_passphrase(Json{{"hex", offer["hex"]}, {"broadcast", false}})));
  ASSERT_EQ(k["sent"], false) << k;
  // From the 20 RVN coin: 20 - 12.5 for the seller - 0.125 fee - 0.1 for the network = 7.275.
  EXPECT_EQ(k["change"], 7.275);
  const Json decoded = env_->result("decoderawtransaction", "[" + json_write(k["hex"]) + "]");
  // One input is the offered lot and the other a single coin. Starting from the smallest would
  // have needed all three.
  ASSERT_EQ(decoded["vin"].size(), 2u) << decoded;
  EXPECT_EQ(decoded["vin"][0]["txid"], offer["lot"]);
  // The coin can still be looked up because the take was not sent, so its inputs remain unspent.
  const Json spent = env_->result("gettxout", "[" + json_write(decoded["vin"][1]["txid"]) + "," +
                                                  json_write(decoded["vin"][1]["vout"]) + "]");
  EXPECT_EQ(spent["value"], 20.0);
  std::vector<double> values;
  for (const Json& o : decoded["vout"]) values.push_back(o["value"].get<double>());
  // The asset output stands second and carries 0 RVN; its amount is kept in the script instead.
  EXPECT_EQ(values, (std::vector<double>{12.5, 0.0, 0.125, 7.275}));

  // Asking for more than the confirmed RVN: the unconfirmed 100 and the
  // asset do not count.
  EXPECT_EQ(outcome("swap_take", with_passphrase(Json{{"hex", offer["hex"]}, {"broadcast", false}, {"feeRate", 2}})),
            "error: RVN 이 모자랍니다. 37.60000000 이 필요한데 쓸 수 있는 것이 26.00000000 입니다.");
}

}  // namespace
}  // namespace qs::market
