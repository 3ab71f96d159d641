/*
 * Compares what the local node reports about an asset with what this computer knows, and a dropped
 * file with the address recorded in the asset. Both public checks trim and validate the name
 * before they query the node. The asset check turns two node answers into a verdict, and only a
 * found asset goes on to the owner token, holder count and local file state. The file check tries
 * the locally computed fingerprint first and asks IPFS for a hash only when that does not match.
 * Small parsers in between turn the node's loosely typed replies into fixed states, so that an
 * unreadable reply stays distinct from a negative one.
 */
#include "asset_rights/asset_verify.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "assets/name_verdict.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "creation/fingerprints.h"
#include "creation/history_steps.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "node_rpc/node_rpc.h"
#include "runtime/runtime.h"

namespace qs::asset_rights {

namespace {

// A boolean as itself, a whole number as "not zero"; anything else none.
std::optional<bool> truth(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_boolean()) return it->get<bool>();
  // Unsigned is tested before integer because is_number_integer is also true for unsigned values.
  // A number above the signed 64-bit maximum gives none instead of true.
  if (it->is_number_unsigned())
    return it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::nullopt
               : std::optional<bool>(it->get<std::uint64_t>() != 0);
  if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
  return std::nullopt;
}

// The first non-blank line's "Hash", or none.
std::optional<std::string> first_hash(std::string_view body) {
  while (!body.empty()) {
    const auto end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // The rest is cut off before the line is judged, so a blank line still moves the loop forward
    // and a last line without a newline ends it.
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    line = trim_unicode_ws(line);
    if (line.empty()) continue;
    auto parsed = json_parse(line);
    // Only the first non-blank line counts: if it is not an object with a text "Hash", the result
    // is none and later lines are not tried.
    if (!parsed || !parsed->is_object() || !parsed->contains("Hash") || !(*parsed)["Hash"].is_string()) return std::nullopt;
    return (*parsed)["Hash"].get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// Outer white space is forgiven, but the given text is not changed, so callers trim it themselves
// before using the name. The limit of 64 counts bytes, so a name in a multi-byte script reaches it
// with fewer characters.
bool asset_name_is_plain(std::string_view given) {
  const std::string_view name = trim_unicode_ws(given);
  if (name.empty() || name.size() > 64 || !utf8_valid(name)) return false;
  // Any inner white space or control character leaves something for the
  // trim to find in the piece it splits off.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x21 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0xA0) return false;
  }
  // Other Unicode white space (U+1680, U+2000-200A, U+2028/9, U+202F, U+205F, U+3000).
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = utf8_prefix(name.substr(i), 1).size();
    // A step of at least one byte guarantees that the loop ends.
    const std::string_view ch = name.substr(i, std::max<std::size_t>(len, 1));
    if (trim_unicode_ws(ch).empty()) return false;
    i += ch.size();
  }
  return true;
}

// A matching asset answer wins even if the chain call failed or the node is still syncing. Absence
// needs more: a null answer counts as "not_found" only on a synced chain, since a node at block
// 500 of 1000 may not have reached the issue yet and gives "unknown" with "syncing".
LookupVerdict asset_lookup_verdict(std::string_view name, const Result<Json>& chain, const Result<Json>& asset) {
  if (asset && asset->is_object() && asset->contains("name") && (*asset)["name"].is_string() &&
      (*asset)["name"].get_ref<const std::string&>() == name)
    return {"found", std::nullopt};
  if (!chain) return {"unknown", "node_down"};
  const bool synced = assets::chain_is_synced(*chain);
  if (asset && asset->is_null() && synced) return {"not_found", std::nullopt};
  return {"unknown", synced ? "error" : "syncing"};
}

std::string owner_token_of(std::string_view name) {
  // Cutting at the last separator keeps the direct parent: "ART/SUB#1" gives "ART/SUB!". A slash
  // is no cut point, so "ART/SUB" gives "ART/SUB!" as well.
  const auto cut = name.find_last_of("~#");
  if (cut != std::string_view::npos) return std::string(name.substr(0, cut)) + "!";
  while (name.ends_with('!')) name.remove_suffix(1);
  return std::string(name) + "!";
}

// Reads both shapes of the reply: an object keyed by address, whose size is the count, and a bare
// number, which leaves the address list empty. A state of "on" therefore does not promise
// addresses, nor a count, which is none for a negative number.
IndexState asset_index_state(const Result<Json>& answer) {
  // The call path tells the node's index-off answer by its kind.
  if (!answer)
    return {node_says(answer.message(), NodeSaying::IndexOff) || answer.error_kind() == ErrorKind::Unavailable
                ? "off"
                : "unknown",
            {},
            std::nullopt};
  const Json& a = *answer;
  if (a.is_object()) {
    IndexState s{"on", {}, a.size()};
    for (const auto& [address, amount] : a.items()) s.addresses.push_back(address);
    return s;
  }
  if (a.is_number_unsigned()) return {"on", {}, a.get<std::uint64_t>()};
  if (a.is_number_integer())
    return {"on", {}, a.get<std::int64_t>() < 0 ? std::nullopt : std::optional<std::uint64_t>(a.get<std::int64_t>())};
  // Any other number still says the index answered; a count only when whole.
  if (a.is_number_float()) {
    const double d = a.get<double>();
    // The upper bound is 2 to the 64th, the first value that no longer fits; converting such a
    // double would be undefined. 3.0 gives 3, while 3.5 gives no count.
    const bool whole = d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d;
    return {"on", {}, whole ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(d)) : std::nullopt};
  }
  // The index-off message can also arrive as an ordinary text result, not only as an error.
  if (a.is_string() && node_says(a.get_ref<const std::string&>(), NodeSaying::IndexOff))
    return {"off", {}, std::nullopt};
  return {"unknown", {}, std::nullopt};
}

std::string short_address(std::string_view a) {
  if (utf8_length(a) <= 12) return std::string(a);
  const std::string_view head = utf8_prefix(a, 4);
  // The tail loses whole characters from its front, so no multi-byte character is split.
  // "ABCDEFGHIJKLM", 13 characters, becomes "ABCD…JKLM".
  std::string_view tail = a;
  while (utf8_length(tail) > 4) tail.remove_prefix(utf8_prefix(tail, 1).size());
  return std::string(head) + "\xE2\x80\xA6" + std::string(tail);
}

const RecordForm<AssetVerification>& record_form(Tag<AssetVerification>) {
  using V = AssetVerification;
  // The first six members are listed without omit_absent, so they belong to every record; the
  // others vanish while their outer optional is empty.
  static const RecordForm<V> form{"AssetVerification",
                                  {{"name", &V::name},
                                   {"status", &V::status},
                                   {"reason", &V::reason},
                                   {"height", &V::height},
                                   {"caught_up", &V::caught_up},
                                   {"at", &V::at},
                                   {"unique", &V::unique, omit_absent},
                                   {"amount", &V::amount, omit_absent},
                                   {"units", &V::units, omit_absent},
                                   {"reissuable", &V::reissuable, omit_absent},
                                   {"has_ipfs", &V::has_ipfs, omit_absent},
                                   {"ipfs_hash", &V::ipfs_hash, omit_absent},
                                   {"index", &V::index, omit_absent},
                                   {"owner_token", &V::owner_token, omit_absent},
                                   {"owner_count", &V::owner_count, omit_absent},
                                   {"owner_sample", &V::owner_sample, omit_absent},
                                   {"holders", &V::holders, omit_absent},
                                   {"local", &V::local, omit_absent}}};
  return form;
}

// Only a malformed name makes this fail. Node errors become an "unknown" status with a reason, so
// callers must read the status and not just test the Result.
Result<AssetVerification> verify_asset(std::string_view given) {
  const std::string name(trim_unicode_ws(given));
  if (!asset_name_is_plain(name)) return fail(std::string(kNameNotPlainText));
  const Result<Json> chain = node_rpc("getblockchaininfo", Json::array());
  const Result<Json> asset = node_rpc("getassetdata", Json::array({name}));
  const LookupVerdict verdict = asset_lookup_verdict(name, chain, asset);
  AssetVerification record;
  record.name = name;
  record.status = verdict.status;
  record.reason = verdict.reason;
  if (chain && chain->is_object() && chain->contains("blocks") && (*chain)["blocks"].is_number_unsigned())
    record.height = (*chain)["blocks"].get<std::uint64_t>();
  if (chain) record.caught_up = assets::chain_is_synced(*chain);
  record.at = std::max<std::int64_t>(now_unix(), 0);
  if (verdict.status != "found") return record;

  // The dereference relies on the verdict: "found" is given only when the answer holds an object
  // with this very name.
  const Json& data = *asset;
  const std::string hash = data.contains("ipfs_hash") && data["ipfs_hash"].is_string() ? data["ipfs_hash"].get<std::string>() : "";
  // A missing or unreadable flag counts as true, leaving the hash to decide; a flag of 0 or false
  // overrules a hash that is present.
  const bool has_ipfs = truth(data, "has_ipfs").value_or(true) && !hash.empty();
  const auto reissuable = truth(data, "reissuable");
  record.unique = name.find('#') != std::string::npos;
  const auto node_value = [&](const char* key) {
    return data.contains(key) && !data[key].is_null() ? Nullable<Json>(data[key]) : Nullable<Json>();
  };
  // emplace: assigning an empty inner value would empty the outer one.
  record.amount.emplace(node_value("amount"));
  record.units.emplace(node_value("units"));
  record.reissuable.emplace(reissuable);
  record.has_ipfs = has_ipfs;
  record.ipfs_hash = has_ipfs ? hash : "";

  const std::string token = owner_token_of(name);
  const IndexState owners = asset_index_state(node_rpc("listaddressesbyasset", Json::array({token})));
  const bool on = owners.state == "on";
  std::vector<std::string> sample;
  if (on)
    for (std::size_t i = 0; i < owners.addresses.size() && i < 3; ++i) sample.push_back(short_address(owners.addresses[i]));
  record.index = owners.state;
  record.owner_token = token;
  // While the index does not answer, the inner value is none and the count is written as null,
  // which keeps it apart from a real count of 0.
  record.owner_count.emplace(on ? owners.count : std::nullopt);
  record.owner_sample = std::move(sample);
  if (on) {
    // This is a second query, for the asset itself instead of its owner token. If it fails,
    // holders is present but null; it is left out only when the first query did not find the index
    // on.
    const IndexState holders = asset_index_state(node_rpc("listaddressesbyasset", Json::array({name, true})));
    record.holders.emplace(holders.count);
  }

  std::string local = "none";
  if (has_ipfs) {
    // Fingerprints made here are checked first, so in that case the IPFS daemon is not asked. A
    // failed pin listing gives "unknown", not "not_pinned".
    const auto made = creation::created_fingerprints();
    if (std::find(made.begin(), made.end(), hash) != made.end()) {
      local = "fingerprint_made_here";
    } else if (auto pinned = ipfs::ipfs_pinned_cids(); !pinned) {
      local = "unknown";
    } else {
      local = std::find(pinned->begin(), pinned->end(), hash) != pinned->end() ? "pinned" : "not_pinned";
    }
  }
  record.local = local;
  return record;
}

// The form is built from this member list, so a new member of the struct has to be named here as
// well to be written.
BOOST_DESCRIBE_STRUCT(FileVerification, (), (name, file_name, size, match_kind, ipfs_checked, ipfs_too_big))
const RecordForm<FileVerification>& record_form(Tag<FileVerification>) {
  using F = FileVerification;
  static const RecordForm<F> form = described_form<F>("FileVerification");
  return form;
}

Result<FileVerification> verify_asset_file(std::string_view given, const std::string& path) {
  const std::string name(trim_unicode_ws(given));
  if (!asset_name_is_plain(name)) return fail(std::string(kNameNotPlainText));
  // The path must be one that was dropped on the window; this comes before anything reads the
  // file.
  if (!ipfs::is_dropped_path(path)) return fail(std::string("이 파일은 창에 떨어뜨린 것이 아닙니다."));
  auto data = node_rpc("getassetdata", Json::array({name}));
  if (!data || !data->is_object() || !data->contains("name") || (*data)["name"] != name)
    return fail(std::string("내 노드에서 이 자산의 파일 주소를 읽지 못했어요."));
  const std::string expected =
      data->contains("ipfs_hash") && (*data)["ipfs_hash"].is_string() ? (*data)["ipfs_hash"].get<std::string>() : "";
  if (expected.empty()) return fail(std::string("이 자산에는 파일 주소가 새겨져 있지 않아서 대조할 수 없어요."));
  auto print = creation::fingerprint_dropped_file(path);
  if (!print) return std::move(print).take_error();

  // A file of exactly kIpfsCompareLimit bytes, 64 MiB, is still compared; one byte more sets
  // ipfs_too_big. The fingerprint match is tried regardless of size.
  FileVerification out{name, print->name, print->size, "none", false, print->size > kIpfsCompareLimit};
  if (!print->fingerprint.empty() && print->fingerprint == expected) {
    out.match_kind = "fingerprint";
    return out;
  }
  if (out.ipfs_too_big) return out;
  using Bytes = std::optional<std::string>;
  // The read carries its own limit, because the file may have grown since its size was taken. Both
  // outcomes without bytes become none, and the result then stays "none" with ipfs_checked false.
  const Bytes bytes = rt_run_blocking([&] {
    return read_file(path, ReadMost{kIpfsCompareLimit})
        .match([](std::string b) { return Bytes(std::move(b)); }, [] { return Bytes(); },
               [](std::string) { return Bytes(); });
  });
  if (!bytes) return out;
  auto reply = ipfs::ipfs_hash_only(out.file_name.value_or(""), *bytes);
  if (!reply) return out;
  if (auto hash = first_hash(*reply)) {
    // Set only once a hash was actually obtained, so "none" with ipfs_checked true is a real
    // mismatch, and with false it means that no IPFS comparison took place.
    out.ipfs_checked = true;
    if (*hash == expected) out.match_kind = "ipfs";
  }
  return out;
}

}  // namespace qs::asset_rights
