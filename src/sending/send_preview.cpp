/*
 * Works out what a payment would look like before it is made: whether the address is valid,
 * whether enough is held, and what the fee would be. Nothing is signed or broadcast. The fee comes
 * from letting the node fund a draft transaction, and a wallet that cannot cover amount plus fee
 * gets a `FeeShort` answer instead of an error. The small helpers above the two public functions
 * read node replies and turn missing or oddly typed members into null, zero or none.
 */
#include "sending/send_preview.h"

#include <cmath>
#include <cstdio>

#include "base/amounts.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "sending/wallet_sends.h"
#include "wallet/address_checks.h"

namespace qs::sending {

namespace {

// Also gives null when `object` is not an object, so a reply of any shape can be passed in.
Json member_or_null(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// The balance or the asset held, as the node counts it; 0 when unknown.
Amount held_of(const std::optional<std::string>& asset) {
  auto whole = [](const Json& v) { return v.is_number() ? amount_from_rvn(v.get<double>()).value_or(Amount()) : Amount(); };
  if (asset) {
    auto mine = node_rpc("listmyassets", Json::array({*asset}));
    if (!mine || !mine->is_object()) return Amount();
    // Looks the asset up by its exact name, so other names in the reply are not counted.
    const auto it = mine->find(*asset);
    return it != mine->end() ? whole(*it) : Amount();
  }
  auto balance = node_rpc("getbalance", Json::array());
  return balance ? whole(*balance) : Amount();
}

// 1 to 120 bytes and no white space anywhere.
bool plain_address(std::string_view address) {
  if (address.empty() || address.size() > 120) return false;
  for (std::size_t i = 0; i < address.size();) {
    // The lead byte gives the length of a UTF-8 character, so white space of several bytes is
    // tested as a whole. The ideographic space E3 80 80 has lead E3, giving length 3; byte by byte
    // it would slip through.
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(address[i]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    // Keeps a character cut off at the end of the text from being read past it.
    len = std::min(len, address.size() - i);
    if (trim_unicode_ws(address.substr(i, len)).empty()) return false;
    i += len;
  }
  return true;
}

// The first address of a "listreceivedbyaddress" reply that is not blank,
// trimmed.
std::optional<std::string> take_address_field(const Json& rows) {
  if (!rows.is_array()) return std::nullopt;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    const auto it = row.find("address");
    if (it == row.end() || !it->is_string()) continue;
    // The view points into the string inside `rows`, which is why it is taken by reference and
    // copied before returning.
    std::string_view a = trim_unicode_ws(it->get_ref<const std::string&>());
    if (!a.empty()) return std::string(a);
  }
  return std::nullopt;
}

// The fee of a "fundrawtransaction" answer; none when it is missing or
// below zero.
std::optional<Amount> funded_fee(const Json& funded) {
  const Json fee = member_or_null(funded, "fee");
  const std::optional<Amount> f = fee.is_number() ? amount_from_rvn(fee.get<double>()) : std::nullopt;
  // A fee of exactly 0 is accepted.
  if (!f || f->is_negative()) return std::nullopt;
  return f;
}

}  // namespace

const RecordForm<SendPreview>& record_form(Tag<SendPreview>) {
  using P = SendPreview;
  static const RecordForm<P> form{"SendPreview",
                                  {{"address", &P::address},
                                   {"asset", &P::asset},
                                   {"amount", &P::amount},
                                   {"valid", &P::valid},
                                   {"is_mine", &P::is_mine},
                                   {"history", &P::history},
                                   {"held", &P::held},
                                   {"enough", &P::enough},
                                   {"needs_rvn_for_fee", &P::needs_rvn_for_fee}}};
  return form;
}

const RecordForm<FeeEstimate>& record_form(Tag<FeeEstimate>) {
  using F = FeeEstimate;
  // The member is `short_` because `short` is a C++ keyword; the written name has no underscore.
  static const RecordForm<F> form{
      "FeeEstimate", {{"fee", &F::fee}, {"amount", &F::amount}, {"total", &F::total}, {"short", &F::short_}}};
  return form;
}

const RecordForm<FeeFromAmount>& record_form(Tag<FeeFromAmount>) {
  using F = FeeFromAmount;
  static const RecordForm<F> form{"FeeFromAmount", {{"fee", &F::fee}, {"receives", &F::receives}}};
  return form;
}

const RecordForm<FeeShort>& record_form(Tag<FeeShort>) {
  using F = FeeShort;
  // "from_amount" is left out of the record when taking the fee from the amount is not possible.
  static const RecordForm<F> form{"FeeShort",
                                  {{"fee", &F::fee},
                                   {"short", &F::short_},
                                   {"amount", &F::amount},
                                   {"held", &F::held},
                                   {"from_amount", &F::from_amount, omit_absent}}};
  return form;
}

std::string eight_decimals(double rounded) {
  char buf[64];
  // 1.5 becomes "1.50000000". Text too long for the buffer would be cut, not written past its end.
  std::snprintf(buf, sizeof buf, "%.8f", rounded);
  return buf;
}

// An invalid address is not an error: it comes back with `valid` false. Only a failed address
// check ends the preview, and a history that cannot be read becomes an empty object.
Result<SendPreview> preview_send(const std::string& address, const std::optional<std::string>& asset, Amount amount) {
  auto check = wallet::address_is_mine(address);
  if (!check) return std::move(check).take_error();
  auto history = wallet::address_send_history(address);
  const Amount held = held_of(asset);
  // `enough` leaves the fee out: holding 5 RVN and sending 5 gives true, though the fee comes on
  // top. For an asset, `held` counts the asset, so the RVN for the fee is flagged separately.
  return SendPreview{.address = address,
                     .asset = asset,
                     .amount = amount,
                     .valid = check->valid,
                     .is_mine = check->is_mine,
                     .history = history ? record_json(*history) : Json::object(),
                     .held = held,
                     .enough = held >= amount,
                     .needs_rvn_for_fee = asset.has_value()};
}

Result<FeeAnswer> send_fee(const std::string& address, Amount amount) {
  const std::string to(trim_unicode_ws(address));
  if (!plain_address(to)) return fail(std::string(kCheckToAddressText));
  if (!amount.is_positive()) return fail(std::string(kAmountNotPositiveText));
  std::optional<std::string> change;
  // Names an address the wallet already has for the change, unused ones included; without one the
  // node takes a change address from its key pool. A failed lookup only drops the option.
  if (auto received = node_rpc("listreceivedbyaddress", Json::array({0, true}))) change = take_address_field(*received);
  Json outputs = Json::object();
  // Passed as decimal text, so the amount does not go through a floating-point number.
  outputs[to] = amount.fixed8();
  // The draft has no inputs; funding it adds them, along with the change.
  auto raw = node_rpc("createrawtransaction", Json::array({Json::array(), std::move(outputs)}));
  if (!raw) return std::move(raw).take_error();
  if (!raw->is_string() || raw->get_ref<const std::string&>().empty()) return fail(std::string(kNoAssembleText));
  Json options = Json::object();
  // The coins picked for this draft stay free for real payments.
  options["lockUnspents"] = false;
  if (change) options["changeAddress"] = *change;
  auto funded = node_rpc("fundrawtransaction", Json::array({*raw, options}));
  if (!funded) {
    // Only a lack of funds is turned into an answer; other refusals are passed on as errors.
    if (!node_says(funded.message(), NodeSaying::InsufficientFunds)) return std::move(funded).take_error();
    FeeShort short_of{.amount = amount, .held = held_of(std::nullopt)};
    // The node's preview of the same payment with its fee taken out of it
    // (sendtoaddress's subtractfeefromamount): one the node refuses, the
    // amount too small for its fee, offers none.
    if (amount <= short_of.held) {
      // Output 0 is the draft's only output. With 10 held and 10 to send, a fee of 0.01 does not
      // fit on top, but taken out of the amount it lets the receiver get 9.99. For 12 to send with
      // 10 held this is not tried.
      options["subtractFeeFromOutputs"] = Json::array({0});
      if (auto own = node_rpc("fundrawtransaction", Json::array({*raw, std::move(options)})))
        if (const auto f = funded_fee(*own); f && *f < amount)
          short_of.from_amount = FeeFromAmount{.fee = *f, .receives = amount - *f};
    }
    return FeeAnswer(std::move(short_of));
  }
  // An answer without a usable fee is an error, so a missing fee is not shown as 0.
  const std::optional<Amount> f = funded_fee(*funded);
  if (!f) return fail(std::string(kNoFeeText));
  return FeeAnswer(FeeEstimate{.fee = *f, .amount = amount, .total = *f + amount, .short_ = false});
}

}  // namespace qs::sending
