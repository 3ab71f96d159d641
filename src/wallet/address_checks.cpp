/*
 * Asks the node about one address and reduces the JSON answer to small typed results. Each public
 * function that takes an address makes one node_rpc call, passes its error on when it fails, and
 * hands a good answer to readers that do no I/O of their own. Those readers take a missing or
 * wrongly typed member as absent, not as an error, so an odd answer ends in false, invalid or
 * empty values. Nothing is kept between calls except the record forms.
 */
#include "wallet/address_checks.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"

namespace qs::wallet {
namespace {

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> signed_time(const Json& o) {
  const auto it = o.find("time");
  if (it == o.end()) return std::nullopt;
  // Parsed non-negative integers are stored as unsigned, so -5 is taken here and 1700000000 by the
  // next branch.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  // The bound comes before the cast: a larger value is dropped instead of turning negative.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

// An unsigned decimal number after its trailing hardened marks are gone.
std::optional<std::uint64_t> path_number(std::string_view part) {
  while (!part.empty() && (part.back() == '\'' || part.back() == 'h' || part.back() == 'H')) part.remove_suffix(1);
  // Marks alone, or the empty middle part of "m//1", hold no number.
  if (part.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d before computing it, so it cannot wrap. With v = 1844674407370955161 a next
    // digit 5 still gives UINT64_MAX, while for 6 the bound falls to 1844674407370955160 and the
    // part is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

bool member_is_true(const Json& o, const char* key) {
  if (!o.is_object()) return false;
  const auto it = o.find(key);
  // The type test must precede get<bool>, which throws on other types; the string "true" and the
  // number 1 both read as false.
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> hd_path_chain_index(std::string_view path) {
  path = trim_unicode_ws(path);
  std::vector<std::string_view> parts;
  // Empty parts are kept, so a trailing slash as in "m/0/1/" leaves an empty last part, which
  // path_number refuses.
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Only the first part and the last two are looked at: m/44'/175'/0'/1/12 gives (1, 12).
  if (parts.size() < 3 || parts.front() != "m") return std::nullopt;
  const auto index = path_number(parts.back());
  const auto chain = path_number(parts[parts.size() - 2]);
  if (!index || !chain || *chain > 1) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*chain), *index};
}

AddressKind address_ownership_kind(const Json& answer) {
  AddressKind k;
  // An untouched k already means invalid with no detail.
  if (!member_is_true(answer, "isvalid")) return k;
  if (member_is_true(answer, "ismine")) {
    k.status = AddressKind::Status::mine;
    const auto path = answer.find("hdkeypath");
    if (path == answer.end() || !path->is_string()) {
      k.detail = AddressKind::Detail::imported;
    } else if (const auto ci = hd_path_chain_index(path->get_ref<const std::string&>())) {
      k.detail = ci->first == 0 ? AddressKind::Detail::receive : AddressKind::Detail::change;
      k.index = ci->second;
    } else {
      // The key has a path, but not one ending in chain and index: m/0'/7/3 lands here because
      // chain 7 is above 1. The index stays empty, yet receiving() still holds.
      k.detail = AddressKind::Detail::hd;
    }
    return k;
  }
  k.status = member_is_true(answer, "iswatchonly") ? AddressKind::Status::watch : AddressKind::Status::not_mine;
  return k;
}

Result<std::optional<std::uint64_t>> check_receive_address(const std::string& address) {
  auto reply = node_rpc("validateaddress", Json::array({address}));
  if (!reply) return std::move(reply).take_error();
  const AddressKind k = address_ownership_kind(*reply);
  if (!k.receiving()) return fail(std::string(kNotReceiveAddressText));
  // Success can carry an empty index, for imported keys and unrecognised paths, so callers must
  // tell that apart from a failure.
  return k.index;
}

BOOST_DESCRIBE_STRUCT(AddressIsMine, (), (valid, is_mine))
const RecordForm<AddressIsMine>& record_form(Tag<AddressIsMine>) {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const RecordForm<AddressIsMine> form = described_form<AddressIsMine>("AddressIsMine");
  return form;
}

Result<AddressIsMine> address_is_mine(const std::string& address) {
  auto reply = node_rpc("validateaddress", Json::array({address}));
  if (!reply) return std::move(reply).take_error();
  return AddressIsMine{.valid = member_is_true(*reply, "isvalid"), .is_mine = member_is_true(*reply, "ismine")};
}

Result<Json> validate_address_is_mine(const std::string& address) { return record_result(address_is_mine(address)); }

BOOST_DESCRIBE_STRUCT(SendHistory, (), (known, count, last_time, last_amount, label))
const RecordForm<SendHistory>& record_form(Tag<SendHistory>) {
  using H = SendHistory;
  static const RecordForm<H> form = described_form<H>("SendHistory");
  return form;
}

// Filters and sums up in one pass without relying on the order of the entries. Anything but an
// array gives a count of 0 and known = false.
SendHistory send_history_of(const Json& entries, const std::string& address) {
  std::uint64_t count = 0;
  std::optional<std::int64_t> last_time;
  std::optional<Amount> last_amount;
  std::optional<std::string> label;
  if (entries.is_array()) {
    for (const Json& e : entries) {
      if (!e.is_object()) continue;
      const auto addr = e.find("address");
      const auto category = e.find("category");
      if (addr == e.end() || !addr->is_string() || addr->get_ref<const std::string&>() != address) continue;
      if (category == e.end() || !category->is_string() || category->get_ref<const std::string&>() != "send") continue;
      // Counted before the time is read, so a send without a usable time still makes the address
      // known.
      ++count;
      // Time and amount are replaced together so that both describe the same entry, even if that
      // leaves the amount null. On equal times the earlier entry in the array stays: for 50, 70,
      // 70 the second one is kept.
      if (const auto t = signed_time(e); t && (!last_time || *t > *last_time)) {
        last_time = t;
        const auto amount = e.find("amount");
        // The node writes a send as negative; its size is what was sent.
        last_amount = amount != e.end() && amount->is_number() ? amount_from_rvn(amount->get<double>()) : std::nullopt;
        if (last_amount && last_amount->is_negative()) last_amount = -*last_amount;
      }
      const auto l = e.find("label");
      // The label is independent of the newest time: the first non-empty one among the matching
      // sends wins.
      if (!label && l != e.end() && l->is_string() && !l->get_ref<const std::string&>().empty())
        label = l->get<std::string>();
    }
  }
  return SendHistory{
      .known = count > 0, .count = count, .last_time = last_time, .last_amount = last_amount, .label = label};
}

Result<SendHistory> address_send_history(const std::string& address) {
  // The 200 entries are fetched before filtering, so receives and sends to other addresses use up
  // the window too; known = false does not rule out an older send.
  auto reply = node_rpc("listtransactions", Json::array({"*", 200, 0, true}));
  if (!reply) return std::move(reply).take_error();
  return send_history_of(*reply, address);
}

}  // namespace qs::wallet
