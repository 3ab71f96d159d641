/*
 * Answers two kinds of read for locked products: a byte window of an IPFS file and a summary of a
 * transaction. lock_cid_range checks its arguments, streams the window from the local IPFS API
 * under a size cap and returns it as base64. lock_tx_info gathers the transaction, the
 * transactions its inputs spend and the block height from the node, then passes them to
 * lock_tx_summary, which makes no calls and judges the shape of the data. The time limit is the
 * one piece of shared state, and it is atomic.
 */
#include "keystore/lock_reads.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "net/http_client.h"
#include "node/node_process.h"
#include "node_rpc/node_rpc.h"

namespace qs::keystore {

namespace {

constexpr std::chrono::milliseconds kLockReadLimit{60'000};
// Zero means no override, so lock_read_limit falls back to kLockReadLimit.
std::atomic<std::int64_t> g_lock_read_limit_ms{0};

std::chrono::milliseconds lock_read_limit() {
  const std::int64_t ms = g_lock_read_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kLockReadLimit;
}

bool is_lower_hex_64(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The address an output's script pays: the first of `addresses` when a
// text, else `address`.
std::optional<std::string> script_address(const Json& spk) {
  // An empty list, or one whose first item is not text, falls through to `address`. With neither
  // there is no address, which callers accept.
  auto list = spk.find("addresses");
  if (list != spk.end() && list->is_array() && !list->empty() && (*list)[0].is_string())
    return (*list)[0].get<std::string>();
  auto single = spk.find("address");
  if (single != spk.end() && single->is_string()) return single->get<std::string>();
  return std::nullopt;
}

// The address a previous output pays.
std::optional<std::string> spent_address(const Json& prev_tx, std::uint64_t n) {
  auto vout = prev_tx.find("vout");
  // An index past the end gives no address, just as a malformed output does; lock_tx_summary then
  // skips the input without failing.
  if (vout == prev_tx.end() || !vout->is_array() || n >= vout->size()) return std::nullopt;
  const Json& out = (*vout)[n];
  if (!out.is_object()) return std::nullopt;
  auto spk = out.find("scriptPubKey");
  if (spk == out.end() || !spk->is_object()) return std::nullopt;
  return script_address(*spk);
}

// value × 10^8, rounded half away from zero, saturating; none when negative.
std::optional<std::int64_t> atoms_of(double value) {
  // Rounding comes before the cast, which would cut a product lying just under a whole number down
  // to the one below. A value of 1.5 gives 150000000.
  const double scaled = std::round(value * 100'000'000.0);
  if (std::isnan(scaled)) return 0;
  // A tiny negative value that rounds to minus zero is not below 0 and passes as 0.
  if (scaled < 0) return std::nullopt;
  // As a double this constant is 2^63, one past the largest int64, so the test must be >= and must
  // come before the cast, which is undefined from there on.
  if (scaled >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(scaled);
}

}  // namespace

const RecordForm<LockTxOutput>& record_form(Tag<LockTxOutput>) {
  // The form is spelled out because the outer name scriptHex differs from the member script_hex.
  static const RecordForm<LockTxOutput> form{
      "LockTxOutput",
      {{"atoms", &LockTxOutput::atoms}, {"address", &LockTxOutput::address}, {"scriptHex", &LockTxOutput::script_hex}}};
  return form;
}

const RecordForm<LockTxSummary>& record_form(Tag<LockTxSummary>) {
  using S = LockTxSummary;
  static const RecordForm<S> form{"LockTxSummary",
                                  {{"txid", &S::txid},
                                   {"confirmations", &S::confirmations},
                                   {"blockHeight", &S::block_height},
                                   {"inputAddresses", &S::input_addresses},
                                   {"outputs", &S::outputs}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(LockWindow, (), (size, data))
const RecordForm<LockWindow>& record_form(Tag<LockWindow>) {
  static const RecordForm<LockWindow> form = described_form<LockWindow>("LockWindow");
  return form;
}

// `previous` must hold, by txid, each transaction that the inputs spend; one that is absent makes
// the whole summary unreadable. `block_height` is passed through unchanged.
Result<LockTxSummary> lock_tx_summary(const Json& tx, const std::map<std::string, Json>& previous,
                             std::optional<std::int64_t> block_height) {
  const auto bad = [] { return fail(std::string(kLockTxUnreadableText)); };
  if (!tx.is_object()) return bad();
  auto txid = tx.find("txid");
  if (txid == tx.end() || !txid->is_string()) return bad();
  auto vin = tx.find("vin");
  if (vin == tx.end() || !vin->is_array()) return bad();
  std::vector<std::string> addresses;
  for (const Json& in : *vin) {
    // A coinbase input spends no earlier output, so it has no txid to look up and adds no address.
    if (in.is_object() && in.contains("coinbase")) continue;
    if (!in.is_object()) return bad();
    auto prev_id = in.find("txid");
    auto n = in.find("vout");
    // The unsigned test also refuses a negative index before it is read as uint64.
    if (prev_id == in.end() || !prev_id->is_string() || n == in.end() || !n->is_number_unsigned()) return bad();
    auto prev = previous.find(prev_id->get<std::string>());
    if (prev == previous.end()) return bad();
    auto address = spent_address(prev->second, n->get<std::uint64_t>());
    if (!address) continue;
    // Keeps the order of first appearance: inputs paying from A, B and A give A, B.
    if (std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
      addresses.push_back(std::move(*address));
  }
  auto vout = tx.find("vout");
  if (vout == tx.end() || !vout->is_array()) return bad();
  std::vector<LockTxOutput> outputs;
  for (const Json& out : *vout) {
    if (!out.is_object()) return bad();
    auto value = out.find("value");
    if (value == out.end() || !value->is_number()) return bad();
    auto atoms = atoms_of(value->get<double>());
    if (!atoms) return bad();
    auto spk = out.find("scriptPubKey");
    if (spk == out.end() || !spk->is_object()) return bad();
    auto hex = spk->find("hex");
    if (hex == spk->end() || !hex->is_string()) return bad();
    // Atoms travel as decimal text, so a reader that holds numbers as doubles loses no digits
    // above 2^53.
    outputs.push_back(LockTxOutput{std::to_string(*atoms), script_address(*spk), hex->get<std::string>()});
  }
  // A missing, negative or fractional count stays 0 and does not fail the summary. The upper bound
  // keeps the number within int64.
  std::uint64_t confirmations = 0;
  if (auto c = tx.find("confirmations"); c != tx.end()) {
    if (c->is_number_unsigned() && c->get<std::uint64_t>() <= 9223372036854775807ull) confirmations = c->get<std::uint64_t>();
  }
  return LockTxSummary{.txid = txid->get<std::string>(),
                       .confirmations = confirmations,
                       .block_height = block_height,
                       .input_addresses = std::move(addresses),
                       .outputs = std::move(outputs)};
}

// The shape test looks at length, prefix and letters or digits; it does not decode the cid. A
// length of 0 is refused as out of range.
Status check_lock_read(std::string_view cid, std::uint64_t offset, std::uint64_t length) {
  bool shape = cid.size() == 46 && cid.starts_with("Qm");
  for (const char c : cid)
    shape = shape && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!shape) return fail(std::string(kLockCidShapeText));
  if (length < 1 || length > kLockReadMaxLength || offset > kLockReadMaxOffset)
    return fail(std::string(kLockRangeText));
  return {};
}

Result<LockWindow> lock_cid_range(std::string_view cid_arg, std::uint64_t offset, std::uint64_t length) {
  // Trimmed before the check, so surrounding spaces neither fail the shape test nor reach the URL.
  const std::string cid(trim_unicode_ws(cid_arg));
  if (Status ok = check_lock_read(cid, offset, length); !ok) return std::move(ok).take_error();

  HttpRequest req;
  req.method = "POST";
  req.url = node::ipfs_api_root() + "/api/v0/cat?arg=" + percent_encode(cid) +
            "&offset=" + std::to_string(offset) + "&length=" + std::to_string(length);
  req.timeout = lock_read_limit();
  req.connect_timeout = lock_read_limit();
  req.dedicated = true;
  req.idempotent = false;
  req.no_proxy = true;
  req.protocols = "http";
  // Stays 0 until a response head arrives, which later separates an unreachable service from one
  // that answered.
  long status = 0;
  bool too_long = false;
  std::string body;
  req.on_head = [&status](const HttpResponse& head, std::optional<std::uint64_t>) {
    status = head.status;
    return status >= 200 && status <= 299;
  };
  // At most length + 1 bytes are kept: one more than asked already fails.
  req.on_data = [&](std::string_view bytes) {
    // With length 10, 8 bytes held and 5 arriving, room is 3 and the body grows to 11, which trips
    // the test below. The body cannot pass length + 1, so this subtraction does not wrap.
    const std::size_t room = static_cast<std::size_t>(length) + 1 - body.size();
    body.append(bytes.substr(0, room));
    if (body.size() > length) {
      too_long = true;
      return false;
    }
    return true;
  };
  const HttpResponse r = http_send(req);
  // The order of these tests picks the message. An overlong body comes with a good status, so it
  // is tested first; a transfer that fails after a 2xx head is reported as cut short.
  if (too_long) return fail(std::string(kLockIpfsTooLongText));
  if (status == 0) return fail(std::string(kLockIpfsUnreachableText));
  if (status < 200 || status > 299) return fail(std::string(kLockIpfsStatusText));
  if (!r.ok()) return fail(std::string(kLockIpfsCutText));
  // `size` counts the raw bytes, not the base64 text: 3 bytes give size 3 and 4 characters of
  // data. A body shorter than `length` is a success, as when the window reaches past the end of
  // the file.
  return LockWindow{.size = body.size(), .data = base64_encode(body)};
}

Result<LockTxSummary> lock_tx_info(std::string_view txid) {
  if (!is_lower_hex_64(txid)) return fail(std::string(kLockTxidText));
  // The `true` asks for the decoded JSON form, which the code below reads; without it the node
  // answers with raw hex.
  auto tx = node_rpc("getrawtransaction", Json::array({std::string(txid), true}));
  if (!tx) return fail(std::string(kLockTxNotFoundText));
  std::map<std::string, Json> previous;
  // A transaction of the wrong shape is let through here, because lock_tx_summary refuses it at
  // the end.
  if (auto vin = tx->find("vin"); tx->is_object() && vin != tx->end() && vin->is_array()) {
    // Tested before the loop, since each distinct previous transaction costs one node call.
    if (vin->size() > kLockTxMaxInputs) return fail(std::string(kLockTxTooManyInputsText));
    for (const Json& in : *vin) {
      if (!in.is_object()) continue;
      auto id = in.find("txid");
      // Coinbase inputs have no txid and are passed over. Five inputs spending from two
      // transactions make two calls.
      if (id == in.end() || !id->is_string() || previous.contains(id->get<std::string>())) continue;
      auto prev = node_rpc("getrawtransaction", Json::array({*id, true}));
      // One failed lookup fails the whole read, so the caller does not get an address list with a
      // silent gap.
      if (!prev) return fail(std::string(kLockPrevTxText));
      previous.emplace(id->get<std::string>(), std::move(*prev));
    }
  }
  std::optional<std::int64_t> height;
  // An unconfirmed transaction has no blockhash, which leaves the height empty.
  auto hash = tx->is_object() ? tx->find("blockhash") : tx->end();
  if (tx->is_object() && hash != tx->end() && hash->is_string()) {
    // A failed header call, or a header without a usable height, also leaves the height empty; the
    // rest of the summary does not depend on it.
    auto header = node_rpc("getblockheader", Json::array({*hash}));
    if (header && header->is_object() && header->contains("height")) {
      const Json& h = (*header)["height"];
      // An unsigned height above the int64 maximum is dropped, as the cast could not hold it.
      if (h.is_number_unsigned() && h.get<std::uint64_t>() <= 9223372036854775807ull)
        height = static_cast<std::int64_t>(h.get<std::uint64_t>());
      else if (h.is_number_integer() && !h.is_number_unsigned())
        height = h.get<std::int64_t>();
    }
  }
  return lock_tx_summary(*tx, previous, height);
}

// Zero or a negative limit brings the default back. The change reaches requests built afterwards,
// since lock_cid_range reads the limit while filling in its request.
void set_lock_read_limit_for_tests(std::chrono::milliseconds limit) { g_lock_read_limit_ms.store(limit.count()); }

}  // namespace qs::keystore
