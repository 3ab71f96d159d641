/*
 * Builds what the owner sees before sending a phone-signed transaction, and passes it on for
 * broadcast after confirmation. The review parses the code itself, then asks the node in turn for
 * its chain, its decoding, whether it knows the transaction and, last, the value of the inputs,
 * all under one deadline. The node's decoding is used only where it agrees with the local parse.
 * Sending shares no state with the review, so it parses the code anew and compares its id with the
 * expected one. Node access comes in as callables, which the last functions supply.
 */
#include "phone_api/phone_transaction.h"

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "base/amounts.h"
#include "base/json.h"
#include "base/text.h"
#include "chain/address_views.h"
#include "chain/broadcast.h"
#include "chain/tx_walk.h"
#include "crypto/base58.h"
#include "node_rpc/chain_state.h"
#include "phone_api/chain_reads.h"
#include "phone_api/phone_code.h"
#include "runtime/runtime.h"

namespace qs::phone_api {

const RecordForm<ReviewAsset>& record_form(Tag<ReviewAsset>) {
  static const RecordForm<ReviewAsset> form{
      "ReviewAsset", {{"name", &ReviewAsset::name}, {"quantity", &ReviewAsset::quantity}}};
  return form;
}

const RecordForm<ReviewOutput>& record_form(Tag<ReviewOutput>) {
  static const RecordForm<ReviewOutput> form{"ReviewOutput",
                                             {{"index", &ReviewOutput::index},
                                              {"addresses", &ReviewOutput::addresses},
                                              {"rvn", &ReviewOutput::rvn},
                                              {"assetKnown", &ReviewOutput::assetKnown},
                                              {"asset", &ReviewOutput::asset}}};
  return form;
}

const RecordForm<PhoneTxReview>& record_form(Tag<PhoneTxReview>) {
  static const RecordForm<PhoneTxReview> form{"PhoneTxReview",
                                              {{"hex", &PhoneTxReview::hex},
                                               {"txid", &PhoneTxReview::txid},
                                               {"outputs", &PhoneTxReview::outputs},
                                               {"fee", &PhoneTxReview::fee}}};
  return form;
}

namespace {

using Clock = std::chrono::steady_clock;

Error code_refused() { return fail(ErrorKind::BadInput, std::string(kPhoneCodeText)); }
Error no_node() { return fail(ErrorKind::Upstream, std::string(kReviewNoNodeText)); }

// Whole part, ".", eight digits: for quantities past what Amount holds too.
std::string eight_decimals(uint64_t sats) {
  // The remainder loses its leading zeros as text and gets them back here: 100,000,005 leaves "5",
  // is padded with seven zeros and becomes "1.00000005".
  std::string frac = std::to_string(sats % 100'000'000);
  return std::to_string(sats / 100'000'000) + "." + std::string(8 - frac.size(), '0') + frac;
}

// One node call that the review stops waiting for at the deadline. The
// call is given the time left, so it gives up by then too and no call of a
// review that passed its limit runs on behind it.
std::optional<NodeAnswer> call_by(const ReviewRpc& rpc, std::string_view method, Json params,
                                  Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) return std::nullopt;
  // Rounded up, so that a last fraction of a millisecond does not become a limit of zero.
  const auto within = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    std::optional<NodeAnswer> answer;
  };
  // Shared with the task because the caller may leave at the deadline first; a late answer then
  // still lands in live memory. The method and parameters are handed to the task as its own copies
  // for the same reason.
  auto pending = std::make_shared<Pending>();
  rt_spawn([pending, rpc, within, method = std::string(method), params = std::move(params)] {
    NodeAnswer a = rpc(method, params, within);
    std::lock_guard lock(pending->m);
    pending->answer = std::move(a);
    pending->cv.notify_all();
  });
  std::unique_lock lock(pending->m);
  // The predicate also covers an answer that arrived before the wait began, whose notification
  // nobody heard.
  if (!pending->cv.wait_until(lock, deadline, [&] { return pending->answer.has_value(); })) return std::nullopt;
  return std::move(*pending->answer);
}

// The node's value of a previous output in satoshi: a JSON number within
// a hundredth of a whole count.
std::optional<uint64_t> previous_value(const Json& txout) {
  const Json& value = member(txout, "value");
  if (!value.is_number()) return std::nullopt;
  const double sats = value.get<double>() * 100'000'000.0;
  // The upper bound is 2^53 - 1, up to which a double holds every whole number exactly.
  if (!std::isfinite(sats) || sats < 0 || sats > 9'007'199'254'740'991.0) return std::nullopt;
  const double whole = std::round(sats);
  // Absorbs the rounding of a decimal turned into a double, but not real extra digits:
  // 0.1234567891 gives 12,345,678.91, which is 0.09 from a whole count and is refused.
  if (std::fabs(whole - sats) > 0.01) return std::nullopt;
  return static_cast<uint64_t>(whole);
}

// The fee, or nothing when it cannot be established before the deadline.
std::optional<uint64_t> fee_of(const ReviewRpc& rpc, const PhoneTxCode& tx, Clock::time_point deadline) {
  // Each input costs one node call, made one after another, so a transaction with more than 20
  // goes without a fee.
  if (tx.inputs.size() > 20) return std::nullopt;
  uint64_t in = 0;
  for (const PhoneTxInput& input : tx.inputs) {
    // The last parameter makes the node count its mempool too, so an output of a still unconfirmed
    // transaction can be priced.
    auto a = call_by(rpc, "gettxout", Json::array({input.txid, input.vout, true}), deadline);
    // One input without a price drops the whole fee, since a sum over the others would show it too
    // low.
    if (!a || !a->ok()) return std::nullopt;
    auto sats = previous_value(*a->result);
    if (!sats || __builtin_add_overflow(in, *sats, &in)) return std::nullopt;
  }
  uint64_t out = 0;
  for (const PhoneTxOutput& o : tx.outputs)
    if (__builtin_add_overflow(out, o.value, &out)) return std::nullopt;
  // Unsigned subtraction would wrap to a huge fee here.
  if (in < out) return std::nullopt;
  return in - out;
}

bool mainnet_address(const Json& a) {
  if (!a.is_string()) return false;
  const std::string& text = a.get_ref<const std::string&>();
  if (text.size() < 26 || text.size() > 35) return false;
  // The decoded payload is one version byte and a 20-byte hash, and the version byte tells the
  // network.
  auto payload = chain::decode_base58check_address(text);
  return payload && payload->size() == 21 &&
         ((*payload)[0] == kMainP2pkhVersion || (*payload)[0] == kMainP2shVersion);
}

}  // namespace

ScriptAsset output_asset_of_script(std::span<const uint8_t> script) {
  // The script-hash form is 1 + 1 + 20 + 1 = 23 bytes: hash, push of 20, the hash itself, compare.
  // It is settled before the asset parser is asked.
  if (script.size() == 23 && script[0] == 0xA9 && script[1] == 0x14 && script[22] == 0x87) return {};
  auto part = chain::parse_asset_script(script);
  // A script the parser cannot read is reported as not known rather than as free of assets, so the
  // owner is not told that nothing is there.
  if (!part) return {.known = false};
  if (!*part) return {};
  return {.asset = ReviewAsset{(*part)->name, eight_decimals((*part)->raw_amount)}};
}

Result<PhoneTxReview> review_phone_transaction(const ReviewRpc& rpc, std::string_view code, ReviewLimits limits) {
  // Taken before parsing, so the time spent there counts against the limit as well.
  const Clock::time_point deadline = Clock::now() + limits.whole;
  auto tx = parse_phone_tx_code(code);
  if (!tx) return tx.error();
  auto txid = chain::txid_from_hex(tx->hex);
  if (!txid) return code_refused();

  auto info = call_by(rpc, "getblockchaininfo", Json::array(), deadline);
  if (!info || !info->ok()) return no_node();
  const Json& chain = member(*info->result, "chain");
  if (!chain.is_string() || chain != "main") return fail(ErrorKind::BadInput, std::string(kReviewNotMainnetText));
  if (!past_initial_download(*info->result)) return fail(ErrorKind::Unavailable, std::string(kReviewSyncingText));

  auto decoded = call_by(rpc, "decoderawtransaction", Json::array({tx->hex}), deadline);
  if (!decoded) return no_node();
  // Only the node's own refusal (its error code) says the code is wrong; a
  // call that gave up at the time left, or got no answer, says nothing of it.
  if (!decoded->ok()) return decoded->code ? code_refused() : no_node();
  const Json& vout = member(*decoded->result, "vout");
  const Json& node_txid = member(*decoded->result, "txid");
  // The node must have read the same transaction: its id has to equal the one computed here, and
  // the output counts must match before the loop below pairs outputs by index.
  if (!vout.is_array() || !node_txid.is_string() || node_txid != *txid || vout.size() != tx->outputs.size())
    return code_refused();

  PhoneTxReview review{.hex = tx->hex, .txid = *txid};
  for (size_t i = 0; i < tx->outputs.size(); ++i) {
    const PhoneTxOutput& o = tx->outputs[i];
    const Json& spk = member(vout[i], "scriptPubKey");
    const Json& script_hex = member(spk, "hex");
    // Only once the script bytes are equal may the node's addresses stand beside the amount taken
    // from the code.
    if (!script_hex.is_string() || script_hex != hex_encode(o.script)) return code_refused();
    ReviewOutput out{.index = static_cast<uint32_t>(i), .rvn = eight_decimals(o.value)};
    if (const Json& addresses = member(spk, "addresses"); addresses.is_array()) {
      for (const Json& a : addresses) {
        // One address from another network refuses the whole review, not just its output.
        if (!mainnet_address(a)) return fail(ErrorKind::BadInput, std::string(kReviewNotMainnetText));
        out.addresses.push_back(a.get<std::string>());
      }
    }
    ScriptAsset asset = output_asset_of_script(o.script);
    out.assetKnown = asset.known;
    out.asset = std::move(asset.asset);
    review.outputs.push_back(std::move(out));
  }

  auto known = call_by(rpc, "getrawtransaction", Json::array({*txid, true}), deadline);
  if (!known) return no_node();
  // A null result or code -5 means the node does not have the transaction. Other errors leave the
  // question open and must not pass as new.
  const bool is_new = (known->ok() && known->result->is_null()) || (!known->ok() && known->code == -5);
  if (!is_new && !known->ok()) return no_node();
  if (!is_new) return fail(ErrorKind::Conflict, std::string(chain::kAlreadyKnownText));

  // The fee gets its own shorter limit but never outlasts the review: with 16 of the default 18
  // seconds used, it has 2 left, not 3.
  const Clock::time_point fee_deadline = std::min(deadline, Clock::now() + limits.fee);
  auto fee = fee_of(rpc, *tx, fee_deadline);
  // A missing fee alone does not fail the review, which then goes out without one; only running
  // past the whole limit does.
  if (!fee && Clock::now() >= deadline) return no_node();
  if (fee) review.fee = eight_decimals(*fee);
  return review;
}

Result<PhoneTxSent> send_phone_transaction_code(const CompanionRpc& rpc, const CompanionBroadcast& broadcast,
                                                std::string_view code, std::string_view expected_txid, bool confirmed) {
  if (!confirmed) return fail(ErrorKind::BadInput, std::string(kSendNotConfirmedText));
  auto tx = parse_phone_tx_code(code);
  if (!tx) return tx.error();
  auto txid = chain::txid_from_hex(tx->hex);
  // Ties the send to the transaction that was shown, and does so before any node call.
  if (!txid || *txid != expected_txid) return code_refused();
  auto sent = send_phone_transaction(rpc, broadcast, tx->hex);
  if (!sent) return sent.error();
  return PhoneTxSent{*txid};
}

CompanionRpc command_rpc() {
  return [](std::string_view method, const Json& params) { return node_rpc_request(method, params); };
}

CompanionBroadcast command_broadcast() {
  return [](const JournalTicket& ticket, std::string_view hex) { return node_broadcast_signed(ticket, hex); };
}

ReviewRpc command_review_rpc() {
  // Passing the remaining time on is what lets the node call end by itself once the review has
  // stopped waiting.
  return [](std::string_view method, const Json& params, std::chrono::milliseconds within) {
    return node_rpc_request_within(method, params, within);
  };
}

}  // namespace qs::phone_api
