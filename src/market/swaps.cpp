/*
 * Trades a lot of an asset for RVN in one transaction that seller and buyer each sign in part. The
 * seller first gets an outpoint of exactly the offered amount (swap_make_lot), then signs that one
 * input against one payment output (swap_offer). The buyer prices the resulting hex
 * (check_swap_offer); swap_take adds coins and outputs around it, signs them and merges both
 * signatures. Each side decodes its unsigned transaction and checks the outputs before signing.
 * The steps share no variables: the offer's hex is what passes between the two sides.
 */
#include "market/swaps.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "base/record_describe.h"
#include "devfee/devfee_address.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "records/orderings.h"
#include "wallet/unlocked_wallet.h"
#include "wallet/wallet_queries.h"

namespace qs::market {

namespace {

constexpr Amount kSwapNetworkFee = Amount::from_sats(10'000'000);  // 0.1 RVN per take
constexpr Amount kSwapMinFee = Amount::from_sats(1'000'000);       // a fee output from 0.01 RVN
constexpr Amount kSwapMinChange = Amount::from_sats(10'000);       // a change output above 0.0001 RVN

// Shared by the three wallet sessions below, so making a lot, offering and taking unlock the
// wallet under the same rules.
wallet::UnlockRules swap_unlock_rules() {
  wallet::UnlockRules rules;
  rules.seconds = 60;
  rules.incorrect_is_wrong_passphrase = false;
  return rules;
}

// A number of the node's in whole satoshi; anything else (or a number past
// the supply cap) counts as 0.
Amount swap_amount(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return {};
  return amount_from_json(*it).value_or(Amount());
}
// A missing member or one that is not a string reads as "", which the callers test for with
// empty().
std::string swap_text(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Returns a reference into `o` or to a static null, so `o` must outlive the result. Null in gives
// null out, which lets calls be chained over a reply that lacks a level.
const Json& swap_member(const Json& o, const char* key) {
  static const Json null_value;
  if (!o.is_object()) return null_value;
  auto it = o.find(key);
  return it != o.end() ? *it : null_value;
}
// Gives an empty array for anything that is not one, so loops over a malformed reply run zero
// times. The lifetime rule of swap_member holds here too.
const Json& swap_list(const Json& o, const char* key) {
  static const Json empty = Json::array();
  const Json& v = swap_member(o, key);
  return v.is_array() ? v : empty;
}
bool swap_addresses_hold(const Json& output, const std::string& address) {
  for (const Json& a : swap_list(swap_member(output, "scriptPubKey"), "addresses"))
    if (a.is_string() && a.get_ref<const std::string&>() == address) return true;
  return false;
}
// The asset an output carries: `name`, else `asset_name`.
// An empty `name` stays empty: it is not replaced by `asset_name`.
std::string swap_asset_name(const Json& asset) {
  const Json& name = swap_member(asset, "name");
  if (name.is_string()) return name.get<std::string>();
  return swap_text(asset, "asset_name");
}

// A fresh address of this wallet that the node vouches for as a receive
// address on its own chain: a swap's payment and asset land only there.
Result<std::string> swap_new_address() {
  auto a = wallet::node_new_address("");
  // Only the missing-address error is reworded for swaps; other errors of the wallet go on
  // unchanged.
  if (!a && a.message() == wallet::kNoAddressText) return fail(std::string(kSwapNoAddressText));
  return a;
}

// The fee setting: an empty address prices the fee at 0.
struct SwapFee {
  double rate = 0;  // a fraction, not an amount
  std::string address;
};
// An override replaces the rate alone; the address still comes from devfee_address().
SwapFee swap_fee_setting(std::optional<double> rate_override) {
  return {rate_override.value_or(devfee::kDevfeeRate), devfee::devfee_address()};
}

// A refusal is a successful result that holds SwapRefused: the offer was read but cannot be
// bought. A failed result means that the check itself did not get through.
SwapCheck swap_refusal(std::string_view why) { return SwapRefused{false, std::string(why)}; }

}  // namespace

// Tells three cases apart: an error when the node did not answer, an empty optional when no
// outpoint fits, and the first outpoint that holds exactly `amount`. A larger one will not do,
// because the seller's signature gives up the whole input while fixing only the payment. An offer
// of 10 made from an outpoint of 25 would leave the other 15 to the buyer.
Result<std::optional<Json>> find_exact_lot(const std::string& asset, Amount amount) {
  auto listed = node_rpc("listmyassets", Json::array({asset, true}));
  if (!listed) return std::move(listed).take_error();
  for (const Json& o : swap_list(swap_member(*listed, asset.c_str()), "outpoints"))
    if (swap_amount(o, "amount") == amount) return std::optional<Json>(o);
  return std::optional<Json>();
}

// Boost.Describe knows only the members listed in these macros, so a field added to one of the
// structs has to be added to its list too.
BOOST_DESCRIBE_STRUCT(SwapReady, (), (ready, have, why))
const RecordForm<SwapReady>& record_form(Tag<SwapReady>) {
  static const RecordForm<SwapReady> form = described_form<SwapReady>("SwapReady");
  return form;
}

BOOST_DESCRIBE_STRUCT(SwapRefused, (), (ok, why))
const RecordForm<SwapRefused>& record_form(Tag<SwapRefused>) {
  static const RecordForm<SwapRefused> form = described_form<SwapRefused>("SwapRefused");
  return form;
}

BOOST_DESCRIBE_STRUCT(SwapPriced, (),
                      (ok, asset, amount, price, fee, fee_rate, fee_address, total, seller, txid, vout, each))
const RecordForm<SwapPriced>& record_form(Tag<SwapPriced>) {
  static const RecordForm<SwapPriced> form = described_form<SwapPriced>("SwapPriced");
  return form;
}

// swap_make_lot answers in one of two shapes, this one or LotStarted, and `already` tells which.
BOOST_DESCRIBE_STRUCT(LotAlready, (), (already))
const RecordForm<LotAlready>& record_form(Tag<LotAlready>) {
  static const RecordForm<LotAlready> form = described_form<LotAlready>("LotAlready");
  return form;
}

BOOST_DESCRIBE_STRUCT(LotStarted, (), (already, txid, note))
const RecordForm<LotStarted>& record_form(Tag<LotStarted>) {
  static const RecordForm<LotStarted> form = described_form<LotStarted>("LotStarted");
  return form;
}

BOOST_DESCRIBE_STRUCT(SwapOffered, (), (hex, asset, amount, price, pay_to, txid, vout))
const RecordForm<SwapOffered>& record_form(Tag<SwapOffered>) {
  static const RecordForm<SwapOffered> form = described_form<SwapOffered>("SwapOffered");
  return form;
}

// `fee` here is the fixed network fee and `dev_fee` the one worked out from the rate; in
// SwapPriced it is `fee` that comes from the rate.
BOOST_DESCRIBE_STRUCT(SwapHeld, (), (sent, hex, asset, amount, price, fee, dev_fee, change, to))
const RecordForm<SwapHeld>& record_form(Tag<SwapHeld>) {
  static const RecordForm<SwapHeld> form = described_form<SwapHeld>("SwapHeld");
  return form;
}

BOOST_DESCRIBE_STRUCT(SwapSent, (), (sent, txid, asset, amount, price))
const RecordForm<SwapSent>& record_form(Tag<SwapSent>) {
  static const RecordForm<SwapSent> form = described_form<SwapSent>("SwapSent");
  return form;
}

// Separates holding too little from holding enough in the wrong pieces. With 30 held as 10 and 20,
// asking for 40 reports the 30 held, asking for 25 advises making a lot first, and asking for 20
// is ready.
Result<SwapReady> swap_ready(const std::string& asset, Amount amount) {
  auto lot = find_exact_lot(asset, amount);
  if (!lot) return std::move(lot).take_error();
  // Without the verbose flag the node answers with totals by asset name, not with outpoints.
  auto balance = node_rpc("listmyassets", Json::array({asset, false}));
  const Amount have = balance ? swap_amount(*balance, asset.c_str()) : Amount();
  if (amount > have) return SwapReady{false, have, "가진 것이 " + have.plain() + " 개뿐입니다."};
  const std::string n = amount.plain();
  return SwapReady{
      lot->has_value(), have,
      lot->has_value()
          ? std::string()
          : n +
                "개짜리 묶음을 먼저 만들어야 합니다. 지금은 다른 크기로 뭉쳐 있어서, 그대로 팔면 사는 쪽이 남는 것까지 "
                "가져갈 수 있습니다. 「묶음 만들기」를 누르면 자기 지갑으로 " +
                n + "개를 보내 묶음을 만듭니다."};
}

// Looks at output 0 because the offer's only input is input 0, and a SINGLE signature covers the
// output at the same index as its input. A missing or unreadable value counts as 0 and so fails
// against the positive price that swap_offer insists on.
Status check_offer_output(const Json& decoded, const std::string& pay_to, Amount price) {
  const Json& vout = swap_list(decoded, "vout");
  if (vout.empty()) return fail(std::string(kSwapNoOutputText));
  // One satoshi off is off.
  const Amount value = swap_amount(vout[0], "value");
  if (value != price)
    return fail("0번 출력의 값이 " + price.plain() + "이 아니라 " + value.plain() +
                "입니다. 조립 순서가 어긋났습니다 — 이대로 서명하면 안 됩니다.");
  if (!swap_addresses_hold(vout[0], pay_to)) return fail(std::string(kSwapNotMineText));
  return {};
}

// Reads the price and the seller from the offer, but the asset and its amount from the node's
// record of the outpoint being spent, so those two do not rest on what the offer's sender says.
// Signs and sends nothing.
Result<SwapCheck> check_swap_offer(const std::string& hex, std::optional<double> rate_override) {
  auto decoded = node_rpc("decoderawtransaction", Json::array({hex}));
  if (!decoded) return std::move(decoded).take_error();
  const Json& vin = swap_list(*decoded, "vin");
  const Json& vout = swap_list(*decoded, "vout");
  // An offer made by swap_offer has one input and one output; other shapes are turned away before
  // the outpoint is looked up.
  if (vin.size() != 1 || vout.size() != 1) return fail(std::string(kSwapShapeText));
  const std::string txid = swap_text(vin[0], "txid");
  const Json& n = swap_member(vin[0], "vout");
  const std::uint64_t index = n.is_number_unsigned()                              ? n.get<std::uint64_t>()
                              : n.is_number_integer() && n.get<std::int64_t>() >= 0 ? n.get<std::uint64_t>()
                                                                                   : 0;
  // The last argument makes the node count its mempool as well: a lot already spent by an
  // unconfirmed transaction gives null and is reported as sold.
  auto out = node_rpc("gettxout", Json::array({txid, index, true}));
  if (!out) return std::move(out).take_error();
  if (out->is_null()) return swap_refusal(kSwapSoldText);
  const Json& asset = swap_member(swap_member(*out, "scriptPubKey"), "asset");
  const std::string name = swap_asset_name(asset);
  const Json& held = swap_member(asset, "amount");
  const Amount amount = held.is_number() ? amount_from_json(held).value_or(Amount()) : Amount();
  // An outpoint that holds plain RVN has no asset member, so its name is empty and it is refused
  // here. Past this line `amount` is above 0, which the divisions by it below need.
  if (name.empty() || !amount.is_positive()) return swap_refusal(kSwapNotAssetText);

  const Amount price = swap_amount(vout[0], "value");
  const Json& first = swap_list(swap_member(vout[0], "scriptPubKey"), "addresses");
  const std::string seller = !first.empty() && first[0].is_string() ? first[0].get<std::string>() : std::string();
  const SwapFee setting = swap_fee_setting(rate_override);
  // A rate that gives no amount in range (not finite, or far too large)
  // prices no fee.
  const Amount fee = setting.address.empty() ? Amount() : price.times(setting.rate).value_or(Amount());
  // The price of one unit in whole satoshi; only an amount of a few
  // satoshi's worth of units can put it past the cap.
  const std::optional<Amount> each = price.per_unit(amount);

  SwapPriced o;
  o.asset = name;
  o.amount = amount;
  o.price = price;
  o.fee = fee;
  o.fee_rate = setting.rate;
  o.fee_address = setting.address;
  // With a fee address set, a price of 200 RVN at a rate of 0.01 gives a fee of 2 and a total of
  // 202. The network fee is not in this figure; swap_take_signed adds it to what the buyer needs.
  o.total = fee + price;
  o.seller = seller;
  o.txid = txid;
  o.vout = index;
  // When the whole-satoshi unit price is out of range, a floating-point quotient stands in; this
  // figure is for information, and the take does not calculate with it.
  o.each = each ? each->rvn() : price.rvn() / amount.rvn();
  return SwapCheck(std::move(o));
}

// Checks the decoded transaction rather than the outputs that were asked for, so it also catches
// an order of outputs other than the one intended.
Status check_take_outputs(const Json& decoded, const std::string& seller, Amount price, const std::string& to,
                          const std::string& asset, Amount amount) {
  const Json& vout = swap_list(decoded, "vout");
  if (vout.empty()) return fail(std::string(kTakeNoOutputsText));
  // The seller signed input 0 together with output 0. If any other output stood first, or its
  // value were one satoshi off, that signature would no longer fit the transaction.
  if (swap_amount(vout[0], "value") != price || !swap_addresses_hold(vout[0], seller))
    return fail(std::string(kTakeSellerOutputText));
  for (const Json& out : vout) {
    const Json& spk = swap_member(out, "scriptPubKey");
    const Json& carried = swap_member(spk, "asset");
    // The asset may arrive at any index, but name and amount must both match in one output; two
    // outputs that only add up to the amount do not count.
    if (swap_asset_name(carried) != asset || swap_amount(carried, "amount") != amount) continue;
    if (!swap_member(spk, "addresses").is_array() || swap_addresses_hold(out, to)) return {};
  }
  return fail(std::string(kTakeNoAssetOutputText));
}

// Sends `amount` of the asset to a fresh address of the same wallet, which leaves one outpoint of
// exactly that size. If such a lot exists already, nothing is sent and the wallet is not unlocked.
void swap_make_lot(std::string asset, Amount amount, wallet::SharedPassphrase passphrase, wallet::Done done) {
  auto lot = find_exact_lot(asset, amount);
  if (!lot || lot->has_value()) {
    // No wallet session will take over the passphrase on these early ways out, so it is wiped here
    // before `done` is called.
    passphrase->wipe();
    if (!lot) return done(std::move(lot).take_error());
    Json o = Json::object();
    o["already"] = true;
    return done(std::move(o));
  }
  wallet::with_unlocked_wallet(
      std::move(passphrase), swap_unlock_rules(),
      [asset, amount](const wallet::WalletSession&) -> Result<Json> {
        auto address = swap_new_address();
        if (!address) return std::move(address).take_error();
        auto sent = node_transfer_to_own(asset, amount_json(amount), *address).take();
        if (!sent) return std::move(sent).take_error();
        // The node answers a transfer with an array of txids; the first is taken, or "" if the
        // reply has another form.
        const std::string txid =
            sent->is_array() && !sent->empty() && (*sent)[0].is_string() ? (*sent)[0].get<std::string>() : "";
        payout::note_own_spend_txid(txid);
        Json o = Json::object();
        o["already"] = false;
        o["txid"] = txid;
        o["note"] = std::string(kSwapLotNote);
        return o;
      },
      std::move(done));
}

// Builds the seller's half: one input, the exact lot, and one output, the price to a fresh
// address. Nothing is broadcast; the signed hex is the offer itself and is handed back to the
// caller.
void swap_offer(std::string asset, Amount amount, Amount price, wallet::SharedPassphrase passphrase,
                wallet::Done done) {
  if (!amount.is_positive() || !price.is_positive()) {
    passphrase->wipe();
    return done(fail(std::string(kSwapNotPositiveText)));
  }
  auto lot = find_exact_lot(asset, amount);
  // The lot is looked up before the wallet is unlocked, so a missing one costs no passphrase use.
  if (!lot || !lot->has_value()) {
    passphrase->wipe();
    return done(lot ? fail(std::string(kSwapNoLotText)) : std::move(lot).take_error());
  }
  wallet::with_unlocked_wallet(
      std::move(passphrase), swap_unlock_rules(),
      [asset, amount, price, lot = std::move(**lot)](const wallet::WalletSession&) -> Result<Json> {
        auto pay_to = swap_new_address();
        if (!pay_to) return std::move(pay_to).take_error();
        // The whole lot goes in as the only input. The transaction has no asset output yet; the
        // buyer adds one in swap_take_signed.
        Json input = Json::object();
        input["txid"] = swap_member(lot, "txid");
        input["vout"] = swap_member(lot, "vout");
        Json outputs = Json::object();
        outputs[*pay_to] = amount_json(price);
        auto created = node_rpc("createrawtransaction", Json::array({Json::array({input}), outputs}));
        if (!created) return std::move(created).take_error();
        const std::string hex = created->is_string() ? created->get<std::string>() : std::string();
        auto decoded = node_rpc("decoderawtransaction", Json::array({hex}));
        if (!decoded) return std::move(decoded).take_error();
        // Has to come before signing: once the signature exists, whoever holds the hex can
        // complete the trade on the terms of output 0.
        if (auto ok = check_offer_output(*decoded, *pay_to, price); !ok) return std::move(ok).take_error();
        // ANYONECANPAY signs this input alone and SINGLE only the output at its index, so a buyer
        // can add inputs and outputs without breaking the signature. The two nulls leave previous
        // outputs and keys to the wallet.
        auto signed_tx = node_rpc("signrawtransaction", Json::array({hex, nullptr, nullptr, "SINGLE|ANYONECANPAY"}));
        if (!signed_tx) return std::move(signed_tx).take_error();
        const std::string offer = swap_text(*signed_tx, "hex");
        if (offer.empty()) return fail(std::string(kSwapNotSignedText));
        Json o = Json::object();
        o["hex"] = offer;
        o["asset"] = asset;
        o["amount"] = amount_json(amount);
        o["price"] = amount_json(price);
        o["pay_to"] = *pay_to;
        // The offer can be taken for as long as this outpoint stays unspent; once it is spent,
        // check_swap_offer answers that the lot is sold.
        o["txid"] = input["txid"];
        o["vout"] = input["vout"];
        return o;
      },
      std::move(done));
}

namespace {

// What the wallet part of a take hands to its end: the signed transaction
// and the reply's figures.
Result<Json> swap_take_signed(const SwapPriced& offer) {
  const std::string& asset = offer.asset;
  const Amount amount = offer.amount;
  const Amount price = offer.price;
  const std::string& seller = offer.seller;
  const std::string& fee_address = offer.fee_address;
  const Amount fee = offer.fee;
  // A price of 50 RVN with a fee of 0.5 needs 50.6, the fixed 0.1 for the network included.
  const Amount needed = price + fee + kSwapNetworkFee;

  // At least one confirmation is asked for, so coins still waiting in the mempool are not used.
  auto unspent = node_rpc("listunspent", Json::array({1}));
  if (!unspent) return std::move(unspent).take_error();
  std::vector<Json> rows;
  if (unspent->is_array()) rows.assign(unspent->begin(), unspent->end());
  sort_by_amount(rows);
  Amount total;
  Json inputs = Json::array();
  // The seller's outpoint must be input 0, paired with the seller's payment at output 0, or the
  // signature in the offer would cover the wrong output. Its value is not counted in `total`,
  // which sums up the buyer's own coins.
  Json first = Json::object();
  first["txid"] = offer.txid;
  first["vout"] = offer.vout;
  inputs.push_back(std::move(first));
  for (const Json& row : rows) {
    if (total >= needed) break;
    const Json& asset_name = swap_member(row, "assetName");
    // Rows that carry another asset are passed over, so the buyer's own assets are not spent as
    // coins.
    if (!asset_name.is_null() && asset_name != Json("RVN")) continue;
    total = total + swap_amount(row, "amount");
    Json in = Json::object();
    in["txid"] = swap_member(row, "txid");
    in["vout"] = swap_member(row, "vout");
    inputs.push_back(std::move(in));
  }
  if (needed > total)
    return fail("RVN 이 모자랍니다. " + needed.fixed8() + " 이 필요한데 쓸 수 있는 것이 " + total.fixed8() + " 입니다.");
  // Addresses are drawn only once the coins suffice. The asset and the change need different ones,
  // because `outputs` is keyed by address and a second entry would replace the first.
  auto to = swap_new_address();
  if (!to) return std::move(to).take_error();
  auto change_address = swap_new_address();
  if (!change_address) return std::move(change_address).take_error();

  // Cannot go below 0, since `needed` was covered above. Coins of 60 against the 50.6 of the
  // example leave 9.4.
  const Amount change = total - price - fee - kSwapNetworkFee;
  Json outputs = Json::object();
  // The payment is entered first because it has to become output 0; check_take_outputs confirms
  // the position on the decoded transaction.
  outputs[seller] = amount_json(price);
  Json transfer = Json::object();
  transfer[asset] = amount_json(amount);
  outputs[*to] = Json{{"transfer", transfer}};
  if (fee >= kSwapMinFee && !fee_address.empty()) outputs[fee_address] = amount_json(fee);
  // Change of 0.0001 RVN or less gets no output of its own and is left to the network fee.
  if (change > kSwapMinChange) outputs[*change_address] = amount_json(change);
  auto created = node_rpc("createrawtransaction", Json::array({inputs, outputs}));
  if (!created) return std::move(created).take_error();
  const std::string unsigned_hex = created->is_string() ? created->get<std::string>() : std::string();
  auto decoded = node_rpc("decoderawtransaction", Json::array({unsigned_hex}));
  if (!decoded) return std::move(decoded).take_error();
  // Comes before signing because the buyer's signatures, made with the default hash type, fix all
  // inputs and outputs; a later correction would mean signing again.
  if (auto ok = check_take_outputs(*decoded, seller, price, *to, asset, amount); !ok) return std::move(ok).take_error();
  // The wallet can sign only the buyer's inputs here. Input 0 still lacks the seller's signature,
  // which swap_take_finish brings in from the offer.
  auto signed_tx = node_rpc("signrawtransaction", Json::array({unsigned_hex}));
  if (!signed_tx) return std::move(signed_tx).take_error();
  const std::string signed_hex = swap_text(*signed_tx, "hex");
  if (signed_hex.empty()) return fail(std::string(kTakeNotSignedText));
  Json o = Json::object();
  o["signed"] = signed_hex;
  o["to"] = *to;
  o["dev_fee"] = amount_json(fee);
  o["change"] = amount_json(change);
  return o;
}

Result<Json> swap_take_finish(const std::string& offer_hex, bool broadcast, const SwapPriced& offer,
                              const Json& part) {
  // The buyer's full transaction stands first because the node builds the result on the first
  // entry; from the offer it takes the signature for input 0, the one index both have.
  auto combined = node_rpc("combinerawtransaction", Json::array({Json::array({part["signed"], offer_hex})}));
  if (!combined) return std::move(combined).take_error();
  const std::string hex = combined->is_string() ? combined->get<std::string>() : std::string();
  if (hex.empty()) return fail(std::string(kTakeNotCombinedText));
  Json o = Json::object();
  // Without `broadcast` the finished transaction is handed back and not sent. It is complete, so
  // anyone who holds this hex can still send it.
  if (!broadcast) {
    o["sent"] = false;
    o["hex"] = hex;
    o["asset"] = offer.asset;
    o["amount"] = amount_json(offer.amount);
    o["price"] = amount_json(offer.price);
    o["fee"] = amount_json(kSwapNetworkFee);
    o["dev_fee"] = part["dev_fee"];
    o["change"] = part["change"];
    o["to"] = part["to"];
    return o;
  }
  // Journalled under its txid before it goes: a lost answer is settled by it.
  auto sent =
      payout::payout_broadcast_once({.folder = payout::payout_folder(),
                                     .kind = std::string(payout::kSwapKind),
                                     .id = payout::fresh_payout_id("swap"),
                                     .body = json_write(Json::array({"swap", offer.asset, amount_json(offer.amount),
                                                                     amount_json(offer.price), part["to"]})),
                                     .hex = hex});
  if (!sent) return std::move(sent).take_error();
  const std::string txid = std::move(*sent);
  o["sent"] = true;
  o["txid"] = txid;
  o["asset"] = offer.asset;
  o["amount"] = amount_json(offer.amount);
  o["price"] = amount_json(offer.price);
  return o;
}

}  // namespace

// Prices the offer anew from its hex instead of accepting figures from the caller, so a lot sold
// in the meantime is refused before the wallet is unlocked.
void swap_take(std::string hex, bool broadcast, wallet::SharedPassphrase passphrase, std::optional<double> fee_rate,
               wallet::Done done) {
  auto checked = check_swap_offer(hex, fee_rate);
  SwapPriced* priced = checked ? std::get_if<SwapPriced>(&*checked) : nullptr;
  // Covers a failed check and a refused offer alike; the refusal is turned into a plain failure
  // that carries its reason.
  if (!priced) {
    passphrase->wipe();
    if (!checked) return done(std::move(checked).take_error());
    return done(fail(std::get<SwapRefused>(*checked).why));
  }
  // Shared because two callbacks use it, the signing inside the wallet session and the finishing
  // after it, and both may run after this function has returned.
  auto offer = std::make_shared<SwapPriced>(std::move(*priced));
  wallet::with_unlocked_wallet(
      std::move(passphrase), swap_unlock_rules(),
      [offer](const wallet::WalletSession&) { return swap_take_signed(*offer); },
      [offer, hex = std::move(hex), broadcast, done = std::move(done)](Result<Json> part) {
        // A failed wallet part ends here, with nothing combined or sent.
        if (!part) return done(std::move(part));
        done(swap_take_finish(hex, broadcast, *offer, *part));
      });
}

}  // namespace qs::market
