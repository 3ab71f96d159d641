/*
 * Asks the configured block explorer over HTTP for an address's balance and unspent outputs, and
 * shapes the replies as a PublicLookup. A lookup checks the address, runs two exchanges one after
 * the other and stops at the first that fails. Amounts arrive as decimal text and are read as
 * whole satoshi, with no floating point between. Failures reach the caller as Korean text, while
 * technical detail goes to the log.
 */
#include "chain/public_explorer.h"

#include <charconv>

#include "base/log.h"
#include "base/record_write.h"

#include "base/record_describe.h"
#include "chain/address_views.h"
#include "chain/node_answers.h"
#include "chain/outside_services.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

// A check of length and alphabet only; the checksum is not verified. Base58 has no '/', '?' or
// '%', so an accepted address can be joined to a URL path unescaped.
bool explorer_address_ok(std::string_view address) {
  return address.size() >= 26 && address.size() <= 42 && base58_alphabet_only(address);
}

}  // namespace

std::string explorer_source_name() { return "공개 조회처 (" + url_host_name(public_explorer_base()) + ")"; }

std::optional<std::uint64_t> explorer_sats(const Json* value) {
  const std::string* text = json_text(value);
  if (text == nullptr) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Digits only from here on: "+15" has become "15", while "++15", "-1" and "1.5" give nothing. A
  // number past 64 bits passes this loop and is refused by from_chars.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

Json explorer_utxo_entries(const Json& list, std::string_view address) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const Json& e : list) {
    // The keys are those sum_rvn_satoshis reads; with no assetName, these entries count there as
    // RVN. A missing or unreadable field becomes empty text or 0, so the entry itself is kept.
    Json o = Json::object();
    const std::string* txid = member_str(e, "txid");
    o["txid"] = txid ? *txid : std::string();
    o["outputIndex"] = member_u64(e, "vout").value_or(0);
    o["satoshis"] = explorer_sats(json_member(e, "value")).value_or(0);
    o["address"] = std::string(address);
    out.push_back(std::move(o));
  }
  return out;
}

std::string explorer_failure_reason(const HttpResponse& res) {
  // Tested before the kind of failure, so a timeout gets the "too slow" text whichever kind the
  // client reports with it.
  if (res.timed_out) return std::string(kExplorerSlowReason);
  switch (res.failure) {
    case HttpFailure::BadRequest: return std::string(kExplorerSetupReason);
    case HttpFailure::BodyTooLarge: return std::string(kExplorerTooLongReason);
    case HttpFailure::FailedAfterSend: return std::string(kExplorerCutReason);
    default: return std::string(kExplorerOfflineReason);
  }
}

Result<Json> explorer_exchange(HttpRequest request) {
  // Overwrites any limits the caller set in its copy of the request.
  request.timeout = kExplorerTimeout;
  request.connect_timeout = kExplorerTimeout;
  const HttpResponse res = http_send(request);
  // The owner reads why in Korean; the client's own words go to the log.
  if (res.failure != HttpFailure::None)
    log_line("chain", "공개 조회처 " + url_host_name(request.url) + ": " + res.error);
  switch (res.failure) {
    case HttpFailure::None:
      break;
    case HttpFailure::BadRequest: return fail(std::string(kExplorerSetupText) + explorer_failure_reason(res));
    case HttpFailure::BodyTooLarge: return fail(std::string(kExplorerUnreadableText) + explorer_failure_reason(res));
    // Takes in the failures not named above, such as a connection cut after sending; the reason
    // after the prefix tells them apart.
    default: return fail(std::string(kExplorerUnreachableText) + explorer_failure_reason(res));
  }
  auto reply = json_parse(res.body);
  if (!reply) {
    log_line("chain", "공개 조회처 " + url_host_name(request.url) + " 의 답: " + reply.message());
    return fail(std::string(kExplorerUnreadableText) + std::string(kExplorerNotJsonReason));
  }
  return reply;
}

// Description sees just the members named here, so a new field of PublicLookup must be added to
// this list as well.
BOOST_DESCRIBE_STRUCT(PublicLookup, (), (address, rvn, utxos, assets, assets_unknown, source, trusted))
const RecordForm<PublicLookup>& record_form(Tag<PublicLookup>) {
  using P = PublicLookup;
  static const RecordForm<P> form = described_form<P>("PublicLookup");
  return form;
}

Result<PublicLookup> public_address_lookup(std::string_view address) {
  if (!explorer_address_ok(address)) return fail(std::string(kExplorerBadAddressText));
  // Read once, so both requests go to the same service even if the setting changes between them.
  const std::string base = public_explorer_base();
  auto summary = explorer_exchange({.url = base + "/api/v2/address/" + std::string(address)});
  if (!summary) return std::move(summary).take_error();
  // This exchange has a time limit of its own, so a slow explorer can hold the caller for about
  // twice kExplorerTimeout.
  auto utxos = explorer_exchange({.url = base + "/api/v2/utxo/" + std::string(address)});
  if (!utxos) return std::move(utxos).take_error();

  const std::uint64_t balance = explorer_sats(json_member(*summary, "balance")).value_or(0);
  // The members not set here keep their defaults, which mark the assets as unknown and the source
  // as not trusted.
  return PublicLookup{.address = std::string(address),
                      .rvn = satoshi_amount(balance),
                      .utxos = explorer_utxo_entries(*utxos, address),
                      .source = explorer_source_name()};
}

Result<Json> publicbook_address_balance(std::string_view address) {
  return record_result(public_address_lookup(address));
}

}  // namespace qs::chain
