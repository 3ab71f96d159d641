// Market purchases: the amount and shape checks, the examination of the
// funded transaction, and the two steps against the simulated node: what
// the node is asked, the 300 seconds, the chain, the wallet's lock and a
// purchase sent at most once.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "base/clock.h"
#include "crypto/base58.h"
#include "market/market_commands.h"
#include "market/market_helpers.h"
#include "market/market_purchase.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "refunds/foreign_spends.h"
#include "support/answer_json.h"
#include "support/json_text.h"
#include "support/tx_states.h"
#include "support/wallet_test_support.h"

namespace qs::market {
namespace {

using test::Calls;
using test::parse;
using test::take_calls;

// Spaces and tabs around the digits and a single leading plus are accepted. The largest amount is
// 2100000000000000000 atoms, which is 21 billion coins of 100000000 atoms; one more is refused.
// 18446744073709551616 is 2 to the power 64, one past what std::uint64_t holds, and must end in
// the same refusal and not in a wrapped number.
TEST(ParseAtoms, Table) {
  struct Case {
    const char* text;
    bool zero_allowed;
    std::optional<std::uint64_t> atoms;
  } cases[] = {
      {"1", false, 1},
      {" +150000000\t", false, 150000000},
      {"2100000000000000000", false, 2100000000000000000ULL},
      {"2100000000000000001", false, std::nullopt},
      {"18446744073709551616", false, std::nullopt},
      {"0", false, std::nullopt},
      {"0", true, 0},
      {"+", true, std::nullopt},
      {"", true, std::nullopt},
      {"-1", true, std::nullopt},
      {"1.5", true, std::nullopt},
      {"1 000", true, std::nullopt},
      {"++1", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_atoms(c.text, c.zero_allowed);
    // Tests whether an amount is expected, not whether it is nonzero: the "0" case with zero
    // allowed holds an optional containing 0 and takes this branch.
    if (c.atoms) {
      ASSERT_TRUE(r) << c.text << ": " << r.message();
      EXPECT_EQ(*r, *c.atoms) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.message(), kBadAmountText);
    }
  }
}

// Builds one output in the shape decoderawtransaction gives. The value is in coins, so 1.5 stands
// for 150000000 atoms. An empty address leaves the addresses member out, as for a nulldata output.
Json out(double value, const std::string& type, const std::string& address, const std::string& hex = "") {
  Json spk = Json::object();
  spk["hex"] = hex;
  spk["type"] = type;
  if (!address.empty()) spk["addresses"] = Json::array({address});
  Json o = Json::object();
  o["value"] = value;
  o["scriptPubKey"] = spk;
  return o;
}

TEST(ExaminePurchase, Table) {
  // 1000 atoms match the 0.00001 of the fee output below. The terms without a fee carry no fee
  // address either, so an output to RFee is then just an output to somebody else and gets the
  // change refusal.
  const PurchaseTerms with_fee{"RSeller", "6a02abcd", std::string("RFee"), 150000000, 1000};
  const PurchaseTerms no_fee{"RSeller", "6a02abcd", std::nullopt, 150000000, 0};
  // Stands in for asking the wallet whether an address is its own. Two addresses qualify, so the
  // "two changes" case fails for the number of change outputs and not for their owner.
  const auto mine = [](const std::string& a) { return a == "RMine" || a == "RMine2"; };
  const Json seller = out(1.5, "pubkeyhash", "RSeller");
  const Json fee = out(0.00001, "pubkeyhash", "RFee");
  const Json memo = out(0, "nulldata", "", "6a02abcd");
  const Json change = out(3.25, "pubkeyhash", "RMine");
  // Amounts are held to the atom: 1.49999999 is one atom short and 0.00000001 on the memo is one
  // atom too many. The refusals differ by cause: a fee output with the wrong amount gives the fee
  // text, a fee output that is absent gives the output set text. The wallet's own address in a
  // scripthash output is still refused, and so are two addresses in one output even when both are
  // the seller's.
  struct Case {
    const char* name;
    const PurchaseTerms* terms;
    Json vout;
    std::string answer;  // the rows' roles and atoms, or the refusal
  } cases[] = {
      {"all four", &with_fee, Json::array({change, seller, fee, memo}),
       "change RMine 325000000,seller RSeller 150000000,fee RFee 1000,memo null 0"},
      {"no change", &no_fee, Json::array({seller, memo}), "seller RSeller 150000000,memo null 0"},
      {"seller short", &no_fee, Json::array({out(1.49999999, "pubkeyhash", "RSeller"), memo}),
       std::string(kSellerAmountText)},
      {"memo differs", &no_fee, Json::array({seller, out(0, "nulldata", "", "6a02abce")}), std::string(kMemoDiffersText)},
      {"memo carries value", &no_fee, Json::array({seller, out(0.00000001, "nulldata", "", "6a02abcd")}),
       std::string(kMemoDiffersText)},
      {"change elsewhere", &no_fee, Json::array({seller, memo, out(1, "pubkeyhash", "RStranger")}),
       std::string(kChangeElsewhereText)},
      {"fee wrong", &with_fee, Json::array({seller, out(0.00002, "pubkeyhash", "RFee"), memo}),
       std::string(kFeeAmountText)},
      {"fee address without fee", &no_fee, Json::array({seller, memo, out(0.00001, "pubkeyhash", "RFee")}),
       std::string(kChangeElsewhereText)},
      {"fee missing", &with_fee, Json::array({seller, memo}), std::string(kOutputSetText)},
      {"two changes", &no_fee, Json::array({seller, memo, change, out(1, "pubkeyhash", "RMine2")}),
       std::string(kOutputSetText)},
      {"two memos", &no_fee, Json::array({seller, memo, memo}), std::string(kOutputSetText)},
      {"script hash", &no_fee, Json::array({seller, memo, out(1, "scripthash", "RMine")}),
       std::string(kUnexpectedOutputText)},
      {"negative value", &no_fee, Json::array({out(-1, "pubkeyhash", "RSeller"), memo}),
       std::string(kTxAmountUnreadableText)},
      {"two addresses", &no_fee, Json::array({memo, parse(R"({"value":1.5,"scriptPubKey":{"type":"pubkeyhash",
         "addresses":["RSeller","RSeller"]}})")}), std::string(kOutputAddressText)},
      {"no script", &no_fee, Json::array({Json{{"value", 1}}}), std::string(kTxUnreadableText)},
  };
  for (const auto& c : cases) {
    Json decoded = Json::object();
    decoded["vout"] = c.vout;
    auto rows = examine_purchase_transaction(decoded, *c.terms, mine);
    std::string answer;
    if (!rows) {
      answer = rows.message();
    } else {
      // Flattens the rows to "role address atoms" in the order returned. In "all four" the change
      // comes first because it is first in the transaction, so roles are found by content and not
      // by position.
      for (const Json& r : *rows) {
        if (!answer.empty()) answer += ",";
        answer += r["role"].get<std::string>() + " " +
                  (r["address"].is_null() ? std::string("null") : r["address"].get<std::string>()) + " " +
                  r["atoms"].get<std::string>();
      }
    }
    EXPECT_EQ(answer, c.answer) << c.name;
  }
  EXPECT_EQ(examine_purchase_transaction(Json::object(), no_fee, mine).message(), kTxUnreadableText);
}

// A checksummed main-chain address that belongs to nobody in the wallet.
std::string outside_address(int fill) {
  // Twenty equal bytes take the place of a public key hash, so each fill value gives its own
  // address with a valid checksum.
  return base58check_encode(kMainP2pkhVersion, Bytes(20, static_cast<std::uint8_t>(fill)));
}

// The node and wallet in env_ are shared by the tests of the suite, so coins, payout records and
// an unlocked wallet can carry over from one test to the next. The registry, shell and addresses
// are made anew for each test.
class Purchase : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    test::EncryptedWalletSuite::SetUpTestSuite();
    // A base setup that failed leaves nothing to fund, and going on would dereference an
    // environment that is absent or not ready.
    if (!env_ || !env_->ok) return;
    // These 50 coins pay for the purchases of 1 to 1.5 coins below, and leave the request for
    // 10000000000 atoms, 100 coins, out of reach.
    env_->node.receive(test::fresh_address(*env_), "50", 1);
  }
  Purchase() {
    register_market_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  // The replaced clock outlives the fixture object. Without this reset the time held still in the
  // window test would also govern the tests after it.
  void TearDown() override { set_purchase_clock_for_tests(nullptr); }

  // Waits for the command and folds both results into one string, so that a refusal is compared as
  // "error: " plus its text and a success as JSON.
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // The defaults describe a purchase of 1.5 coins with no fee and a null fee address; tests change
  // single members to provoke one refusal at a time.
  Json request(const std::string& seller_atoms = "150000000", const std::string& fee_atoms = "0",
               Json fee_address = nullptr) {
    Json r = Json::object();
    r["asset"] = "QS.TEA";
    r["sellerAddress"] = seller_;
    r["sellerAtoms"] = seller_atoms;
    r["feeAddress"] = std::move(fee_address);
    r["feeAtoms"] = fee_atoms;
    r["memoScript"] = "6a02abcd";
    return r;
  }
  // Prepares and answers the summary (the record of calls emptied).
  Json prepare(Json r) {
    const std::string answer = outcome("market_purchase_prepare", std::move(r));
    take_calls(*env_);
    // A refused prepare is not JSON, so it is turned into null here and the callers' is_object
    // checks can tell the two apart.
    return parse(answer.starts_with("error: ") ? "null" : answer);
  }
  std::string send(const Json& summary, std::optional<std::string> passphrase = std::nullopt) {
    Json p = Json::object();
    // A null summary has no id to read, so a placeholder is sent. The passphrase member is left
    // out entirely when none is given, which is how the locked wallet case is reached.
    p["id"] = summary.is_object() ? summary["id"] : Json("none");
    if (passphrase) p["passphrase"] = *passphrase;
    return outcome("market_purchase_send", std::move(p));
  }

  std::string seller_ = outside_address(31);
  std::string fee_ = outside_address(32);
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(Purchase, PreparesExactlyTheAgreedOutputs) {
  const std::string answer = outcome("market_purchase_prepare", request("150000000", "1000", fee_));
  const Json s = parse(answer);
  ASSERT_TRUE(s.is_object()) << answer;
  const Calls calls = take_calls(*env_);
  // The size is asserted before the indexing below, since a shorter list would be read past its
  // end.
  ASSERT_EQ(calls.size(), 7u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0], "getblockchaininfo []");
  EXPECT_EQ(calls[1], "validateaddress [\"" + seller_ + "\"]");
  EXPECT_EQ(calls[2], "validateaddress [\"" + fee_ + "\"]");
  // Atoms become coins, 150000000 to 1.5 and 1000 to 0.00001. The data is "abcd" without the
  // leading 6a02, because the node puts the opcode and length in front itself. The input list is
  // empty and is left to fundrawtransaction.
  EXPECT_EQ(calls[3], "createrawtransaction [[],{\"" + seller_ + "\":1.5,\"" + fee_ + "\":0.00001,\"data\":\"abcd\"}]");
  EXPECT_TRUE(calls[4].starts_with("fundrawtransaction [\"")) << calls[4];
  // With lockUnspents false the chosen coins are not reserved, so a purchase that is prepared and
  // then dropped ties up nothing in the wallet.
  EXPECT_TRUE(calls[4].ends_with("{\"lockUnspents\":false}]")) << calls[4];
  EXPECT_TRUE(calls[5].starts_with("decoderawtransaction")) << calls[5];
  // This comes after decoding, when the seller and fee addresses have already been asked about:
  // the address still open is that of the change output.
  EXPECT_TRUE(calls[6].starts_with("validateaddress")) << calls[6];

  ASSERT_EQ(s["id"].get<std::string>().size(), 24u);
  EXPECT_EQ(s["id"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
  const Json& rows = s["outputs"];
  ASSERT_EQ(rows.size(), 4u) << answer;
  EXPECT_EQ(json_write(rows[0]), R"({"role":"seller","address":")" + seller_ + R"(","atoms":"150000000"})");
  EXPECT_EQ(json_write(rows[1]), R"({"role":"fee","address":")" + fee_ + R"(","atoms":"1000"})");
  EXPECT_EQ(json_write(rows[2]), R"({"role":"memo","address":null,"atoms":"0"})");
  EXPECT_EQ(rows[3]["role"], "change");
  const std::uint64_t network = std::stoull(s["network_fee_atoms"].get<std::string>());
  EXPECT_GT(network, 0u);
  // The total is what leaves the wallet: 150000000 + 1000 = 150001000 atoms plus the network fee.
  // The change is not part of it.
  EXPECT_EQ(s["total_atoms"], std::to_string(150001000 + network));
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // The order of the members is compared too, so moving one in the summary fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "asset", "outputs", "network_fee_atoms", "total_atoms",
                                            "seller_atoms", "fee_atoms", "chain", "expires_secs"}));
  EXPECT_EQ(s["chain"], "main");
  EXPECT_EQ(s["expires_secs"], 300);
}

// The methods column shows how far each request gets. Faults that can be seen in the request
// itself stop after getblockchaininfo. An empty fee address passes those checks and is refused
// only once validateaddress has been asked, while a bogus one is not looked at when the fee is 0.
// Shortage of funds shows up at fundrawtransaction.
TEST_F(Purchase, RefusalsBeforeAndAtTheNode) {
  struct Case {
    const char* name;
    Json request;
    std::string error;
    std::vector<std::string> methods;  // the node calls made
  } cases[] = {
      {"name", [&] { Json r = request(); r["asset"] = "qs.TEA"; return r; }(), std::string(kBadAssetNameText),
       {"getblockchaininfo"}},
      {"seller zero", request("0"), std::string(kBadAmountText), {"getblockchaininfo"}},
      {"fee not digits", request("1", "1e3"), std::string(kBadAmountText), {"getblockchaininfo"}},
      {"memo upper case", [&] { Json r = request(); r["memoScript"] = "6A02ABCD"; return r; }(),
       std::string(kMemoShapeText), {"getblockchaininfo"}},
      {"fee is the seller, even without a fee", request("1", "0", seller_), std::string(kFeeIsSellerText),
       {"getblockchaininfo"}},
      {"fee without its address", request("1", "100"), std::string(kNoFeeAddressText), {"getblockchaininfo"}},
      {"fee address not a node address", request("1", "100", ""), std::string(kBadAddressText),
       {"getblockchaininfo", "validateaddress", "validateaddress"}},
      {"no fee: the fee address is not asked", request("100000000", "0", "bogus"), "",
       {"getblockchaininfo", "validateaddress", "createrawtransaction", "fundrawtransaction", "decoderawtransaction",
        "validateaddress"}},
      {"more than the wallet holds", request("10000000000"), std::string(kShortOfFundsText),
       {"getblockchaininfo", "validateaddress", "createrawtransaction", "fundrawtransaction"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = outcome("market_purchase_prepare", c.request);
    // An empty error text marks a case that is expected to succeed.
    if (c.error.empty())
      EXPECT_FALSE(answer.starts_with("error: ")) << answer;
    else
      EXPECT_EQ(answer, "error: " + c.error);
    // Taking the methods also empties the record, so each case sees only its own calls.
    EXPECT_EQ(test::take_methods(*env_), c.methods);
  }
}

TEST_F(Purchase, SendsOnceInsideTheWindowAndRelocks) {
  const Json s = prepare(request());
  ASSERT_TRUE(s.is_object());
  // Locked without a passphrase, then a wrong one: the purchase stays ready.
  EXPECT_EQ(send(s), "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.");
  EXPECT_EQ(send(s, "틀린암호틀린암호틀린"), "error: 암호가 맞지 않습니다.");
  // Drops the calls of the two refused attempts, so the list below belongs to the successful send
  // alone.
  take_calls(*env_);
  const std::string answer = send(s, std::string(test::kPassphrase));
  const Json sent = parse(answer);
  ASSERT_TRUE(sent.contains("txid")) << answer;
  EXPECT_EQ(json_write(sent["summary"]), json_write(s));
  // The chain is asked again before anything is unlocked, and walletlock closes the wallet after
  // the broadcast because this send was the one that opened it.
  EXPECT_EQ(test::take_methods(*env_), (std::vector<std::string>{"getblockchaininfo", "getwalletinfo",
                                                                 "walletpassphrase", "signrawtransaction",
                                                                 "sendrawtransaction", "walletlock"}));
  EXPECT_TRUE(wallet_locked());
  // The txid is entered among the program's own spends, which is what later keeps it out of the
  // foreign spends.
  EXPECT_TRUE(payout::own_spend_txids().contains(sent["txid"].get<std::string>()));
  // Sent once: the same id again moves nothing.
  EXPECT_EQ(send(s, std::string(test::kPassphrase)), "error: " + std::string(kNothingReadyText));
  // The second attempt is refused without asking the node anything, since the purchase left the
  // slot with the first.
  EXPECT_EQ(test::take_methods(*env_), std::vector<std::string>{});
}

// A purchase whose answer was lost: its record holds the txid it was sent
// under from before the broadcast; the next purchase waits for it; the
// settle asks the node for that txid and finds it.
TEST_F(Purchase, ALostAnswerIsSettledByTheTxidItWentUnder) {
  // A record still waiting from another test would hold this purchase back, so the folder starts
  // out empty.
  std::filesystem::remove_all(payout::payout_folder());
  // The wallet is opened for an hour, so the sends below need no passphrase.
  open_wallet(3600);
  const Json s = prepare(request());
  ASSERT_TRUE(s.is_object());
  const std::string missing = R"("code":-5,"message":"No such mempool transaction")";
  // The node takes the transaction and only its answer is lost. The two lookups are made to answer
  // -5 as well, so send cannot find out by itself and has to report the outcome as unknown.
  env_->node.fault("drop_after", "sendrawtransaction", 0, 1);
  env_->node.fault("error", "getrawtransaction", 0, 1, missing);
  env_->node.fault("error", "gettransaction", 0, 1, missing);
  const std::string lost = send(s);
  env_->node.clear_faults();
  EXPECT_TRUE(lost.starts_with("error: " + std::string(kSentUnknownPrefix))) << lost;
  auto pending = payout::payout_pending(payout::payout_folder(), payout::kPurchaseKind);
  // There are two layers to check: the lookup may fail, and it may succeed with no record waiting.
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->id, "buy-" + s["id"].get<std::string>());
  const std::string txid = (*pending)->signed_txid;
  ASSERT_EQ(txid.size(), 64u);
  // Another purchase meanwhile sends nothing.
  const Json next = prepare(request());
  // Preparing is still allowed while a purchase waits; it is the send that is refused, and the
  // count below shows that no broadcast was tried.
  EXPECT_TRUE(send(next).starts_with("error: " + std::string(payout::kUnconfirmedPayoutText)));
  const auto methods = test::take_methods(*env_);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sendrawtransaction"), 0);
  auto settled = payout::payout_send_ack_or_settle("any", payout::kPurchaseKind);
  ASSERT_TRUE(settled && *settled) << (settled ? "none" : settled.message());
  EXPECT_EQ((*settled)->settled, "paid");
  EXPECT_EQ((*settled)->txid, std::optional<std::string>(txid));
  // One lookup by the recorded txid is enough to settle the purchase as paid.
  EXPECT_EQ(test::take_methods(*env_), (std::vector<std::string>{"getrawtransaction"}));
  EXPECT_FALSE(*payout::payout_pending(payout::payout_folder(), payout::kPurchaseKind));
}

// The wallet keeps the purchase it took whatever became of it: the lost
// answer is settled paid only while the mempool holds it; abandoned or
// conflicted by a mined spend of its coins it waits, and once the window has
// passed it is taken as never sent.
TEST_F(Purchase, ALostAnswerSettlesPaidOnlyFromTheMempool) {
  open_wallet(3600);
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    // Each state needs a fresh folder: a record left waiting by the state before would make the
    // next send refuse.
    std::filesystem::remove_all(payout::payout_folder());
    const Json s = prepare(request());
    ASSERT_TRUE(s.is_object());
    test::lose_next_broadcast(*env_);
    EXPECT_TRUE(send(s).starts_with("error: " + std::string(kSentUnknownPrefix)));
    // The faults end here so that putting the transaction in its state and settling it both reach
    // the node undisturbed.
    env_->node.clear_faults();
    auto pending = payout::payout_pending(payout::payout_folder(), payout::kPurchaseKind);
    ASSERT_TRUE(pending && *pending);
    // The txid is read from the record because the answer to send gave only an error.
    const std::string txid = (*pending)->signed_txid;
    test::put_tx_in_state(*env_, txid, state);
    test::expect_lost_payout_settles(payout::kPurchaseKind, txid, state);
  }
}

// The purchase's bytes refused by the node: looked for by its txid, the
// wallet's transaction counts as sent only in the mempool; abandoned with
// its coins spent again (-26) or conflicted by a mined spend (-25) the
// refusal stands and nothing is left waiting.
TEST_F(Purchase, ARefusedPurchaseIsSentOnlyFromTheMempool) {
  open_wallet(3600);
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    std::filesystem::remove_all(payout::payout_folder());
    const Json s = prepare(request());
    ASSERT_TRUE(s.is_object());
    std::string answer;
    // The send runs inside the helper, which returns the txid, while the command's own answer
    // comes out through the captured string. Both are needed to judge the outcome.
    const std::string txid = test::broadcast_in_state(*env_, state, [&] { answer = send(s); });
    test::expect_broadcast_outcome(payout::kPurchaseKind, answer, txid, state);
  }
}

TEST_F(Purchase, WindowChainAndIdRules) {
  // The clock function shares ownership of this time point, so it stays valid as long as the clock
  // is installed. The test passes the 300 seconds by adding to it, without sleeping.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  set_purchase_clock_for_tests([now] { return *now; });
  open_wallet(3600);
  // The window includes its end: 300 seconds exactly still sends, one nanosecond more does not.
  // The time keeps adding up over the cases, but each one prepares anew at the time then reached,
  // so its delay counts from its own prepare.
  struct Case {
    const char* name;
    std::chrono::nanoseconds after;
    bool other_id;
    const char* chain;  // the chain the node answers at send time; nullptr: unchanged
    bool sent;
    std::string error;
  } cases[] = {
      {"exactly 300 s", std::chrono::seconds(300), false, nullptr, true, ""},
      {"just over", std::chrono::seconds(300) + std::chrono::nanoseconds(1), false, nullptr, false,
       std::string(kNothingReadyText)},
      {"another id", std::chrono::seconds(1), true, nullptr, false, std::string(kNothingReadyText)},
      {"chain changed", std::chrono::seconds(1), false, "test", false, std::string(kChainChangedText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json s = prepare(request());
    ASSERT_TRUE(s.is_object());
    *now += c.after;
    // The altered answer is set up after the prepare, so the purchase was made on "main" and only
    // the send sees "test".
    if (c.chain)
      env_->node.fault("result", "getblockchaininfo", 0, 1, std::string(R"("result":{"chain":")") + c.chain + "\"}");
    // A foreign id uses the purchase up as well: the following send with the right id finds
    // nothing. This differs from a locked wallet or a wrong passphrase, after which the purchase
    // stays ready.
    const std::string answer = send(c.other_id ? Json{{"id", "0123456789abcdef01234567"}} : s);
    if (c.sent)
      EXPECT_TRUE(parse(answer).contains("txid")) << answer;
    else
      EXPECT_EQ(answer, "error: " + c.error);
    // Whatever happened, the slot is empty now.
    EXPECT_EQ(send(s), "error: " + std::string(kNothingReadyText));
    const auto methods = test::take_methods(*env_);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "sendrawtransaction"), c.sent ? 1 : 0);
  }
}

TEST_F(Purchase, ANewPrepareReplacesTheOldAndCancelForgets) {
  open_wallet(3600);
  const Json first = prepare(request());
  const Json second = prepare(request("120000000"));
  ASSERT_TRUE(first.is_object() && second.is_object());
  // The second prepare took the slot, so the first id no longer matches. The mismatch empties the
  // slot too, which is why the steps below begin with a new prepare.
  EXPECT_EQ(send(first), "error: " + std::string(kNothingReadyText));
  const Json third = prepare(request());
  EXPECT_EQ(outcome("market_purchase_cancel"), "null");
  EXPECT_EQ(send(third), "error: " + std::string(kNothingReadyText));
  // A failed prepare leaves a ready purchase usable.
  const Json fourth = prepare(request());
  // The zero amount is refused before anything is stored, so the fourth purchase is still there
  // for the send below.
  EXPECT_EQ(prepare(request("0")), Json(nullptr));
  EXPECT_TRUE(parse(send(fourth)).contains("txid"));
}

// Both threads present the same valid id. Taking the purchase out of the slot has to be one
// indivisible step, or both could find it and pay the seller twice.
TEST_F(Purchase, TwoSendsAtOnceBroadcastOnce) {
  open_wallet(3600);
  const Json s = prepare(request());
  ASSERT_TRUE(s.is_object());
  auto a = std::async(std::launch::async, [&] { return send(s); });
  auto b = std::async(std::launch::async, [&] { return send(s); });
  // Both answers are collected before the record of calls is read, so no send is still running
  // when the broadcasts are counted.
  const std::string x = a.get(), y = b.get();
  // A refusal is not JSON and is replaced by an empty object before parsing. The two tests then
  // add up to the number of sends that returned a txid, which must be exactly one.
  EXPECT_EQ(static_cast<int>(parse(x.starts_with("error") ? "{}" : x).contains("txid")) +
                static_cast<int>(parse(y.starts_with("error") ? "{}" : y).contains("txid")),
            1)
      << x << " / " << y;
  const auto methods = test::take_methods(*env_);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sendrawtransaction"), 1);
}

// The whole purchase: prepared, sent, on the chain with the agreed outputs,
// and kept out of the wallet's foreign spends as the program's own, while a
// spend made at the node behind the program's back is listed.
TEST_F(Purchase, SentPurchaseLandsAndIsNoForeignSpend) {
  const Json s = prepare(request("150000000", "1000", fee_));
  ASSERT_TRUE(s.is_object());
  const Json sent = parse(send(s, std::string(test::kPassphrase)));
  ASSERT_TRUE(sent.contains("txid")) << sent;
  const std::string txid = sent["txid"];
  // One block puts the purchase on the chain, which gives the single confirmation checked next.
  env_->node.generate(1);

  const Json in_wallet = env_->result("gettransaction", json_write(Json::array({txid})));
  EXPECT_EQ(in_wallet["confirmations"], 1);
  const Json tx = env_->result("decoderawtransaction", json_write(Json::array({in_wallet["hex"]})));
  ASSERT_TRUE(tx.contains("vout")) << in_wallet;
  // Amounts are added up per address and memo scripts gathered separately. The change lands in the
  // map too but is not checked, as its address and amount are not fixed by the request.
  std::map<std::string, double> paid;
  std::vector<std::string> data;
  for (const Json& out : tx["vout"]) {
    const Json& script = out["scriptPubKey"];
    if (script.value("type", "") == "nulldata") data.push_back(script.value("hex", ""));
    else if (script.contains("addresses")) paid[script["addresses"][0].get<std::string>()] += out["value"].get<double>();
  }
  // Comparing doubles exactly works because a single output is added to 0.0, which leaves the
  // value as it was parsed.
  EXPECT_EQ(paid[seller_], 1.5) << tx;
  EXPECT_EQ(paid[fee_], 0.00001) << tx;
  EXPECT_EQ(data, std::vector<std::string>{"6a02abcd"}) << tx;

  // A withdrawal the program never made, straight at the node.
  open_wallet(60);
  // This pays the same seller as the purchase, so the two spends can be told apart only by txid
  // and not by where the money went.
  const std::string behind = env_->result("sendtoaddress", json_write(Json::array({seller_, 0.5}))).get<std::string>();
  auto spends = qs::test::answer_json(refunds::foreign_spends(1, now_unix()));
  ASSERT_TRUE(spends) << spends.message();
  std::set<std::string> listed;
  for (const Json& e : (*spends)["spends"]) listed.insert(e["txid"].get<std::string>());
  // Both directions are checked: a list that is merely empty would pass this line but fail the
  // next.
  EXPECT_FALSE(listed.contains(txid)) << json_write(*spends);
  EXPECT_TRUE(listed.contains(behind)) << json_write(*spends);
}

}  // namespace
}  // namespace qs::market
