/*
 * Turns proposed pairs of asset name and CID into pins on this computer's IPFS node. Entries are
 * parsed first, then each goes through a chain of checks that ends with the probe and the pin, and
 * leaves at the first one that stops it. The owner's decision is read again around the slow calls,
 * so a refusal made in the meantime still takes effect.
 */
#include "shop_keys/pin_files.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "creation/history_steps.h"
#include "ipfs/asset_keep.h"
#include "ipfs/cid_tried.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"
#include "node_rpc/node_rpc.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kPinNote =
    "공개 장부가 가리키는 것만 받았습니다. 이 컴퓨터가 계속 갖고 있으니, 발행한 컴퓨터가 꺼져 있어도 손님 화면에서 열립니다.";
constexpr std::size_t kMaxProposals = 200;
constexpr std::chrono::seconds kProbeLimit{20};

// Tests length and prefix only; both callers add their own check of the characters.
bool v0_cid(std::string_view cid) { return cid.size() == 46 && cid.starts_with("Qm"); }

// Loads the decisions on each call instead of sharing a snapshot; the repeated checks in
// pin_asset_files depend on that. No decision is not a refusal.
bool declined_now(const std::string& cid) {
  const ipfs::AssetKeepSettings keep = ipfs::load_asset_keep();
  const auto it = keep.decisions.find(cid);
  return it != keep.decisions.end() && it->second == ipfs::KeepDecision::skip;
}

// The CID the chain's record of the asset names; empty when none or unknown.
std::string chain_cid(const std::string& asset) {
  // A failed call or a record without a text hash gives the empty string, which never equals a
  // parsed 46-byte CID, so the item ends as no_file and is not pinned.
  auto data = node_rpc("getassetdata", Json::array({asset}));
  if (!data || !data->is_object()) return {};
  const auto it = data->find("ipfs_hash");
  return it != data->end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string pin_entry(std::string_view asset, std::string_view cid) {
  std::string out(asset);
  out.push_back('\x01');
  out.append(cid);
  return out;
}

BOOST_DESCRIBE_STRUCT(PinItem, (), (asset, cid))
const RecordForm<PinItem>& record_form(Tag<PinItem>) {
  static const RecordForm<PinItem> form = described_form<PinItem>("PinItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(PinReport, (), (pinned, failed, no_file, fingerprints, declined, note))
const RecordForm<PinReport>& record_form(Tag<PinReport>) {
  static const RecordForm<PinReport> form = described_form<PinReport>("PinReport");
  return form;
}

std::vector<PinItem> parse_pin_entries(const std::vector<std::string>& entries) {
  std::vector<PinItem> out;
  // The cap applies before the checks: of 250 entries the last 50 are not looked at, even when
  // many of the first 200 are dropped.
  const std::size_t n = std::min(entries.size(), kMaxProposals);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view e = entries[i];
    const std::size_t sep = e.find('\x01');
    if (sep == std::string_view::npos) continue;
    const std::string_view cid = trim_unicode_ws(e.substr(sep + 1));
    // The CID goes into daemon URLs: it must be safe there too.
    if (!v0_cid(cid) || !ipfs::ipfs_cid_ok(cid)) continue;
    out.push_back({std::string(trim_unicode_ws(e.substr(0, sep))), std::string(cid)});
  }
  return out;
}

PinReport pin_asset_files(const std::vector<std::string>& entries) {
  PinReport report;
  report.note = std::string(kPinNote);
  const std::vector<PinItem> items = parse_pin_entries(entries);
  if (items.empty()) return report;
  const std::vector<std::string> listed = creation::created_fingerprints();
  const std::unordered_set<std::string> own(listed.begin(), listed.end());
  for (const PinItem& item : items) {
    if (!own.empty() && own.contains(item.cid)) {
      ++report.fingerprints;
      continue;
    }
    if (declined_now(item.cid)) {
      ++report.declined;
      continue;
    }
    if (chain_cid(item.asset) != item.cid) {
      ++report.no_file;
      continue;
    }
    // A CID that failed recently is reported as failed at once, without another probe of up to 20
    // seconds.
    if (ipfs::cid_tried_recently(item.cid)) {
      report.failed.push_back(item);
      continue;
    }
    if (!ipfs::ipfs_block_alive(item.cid, kProbeLimit)) {
      // Only a failed probe or pin marks the CID. A refusal or a chain mismatch leaves no mark, so
      // the item can be tried again as soon as that changes.
      ipfs::mark_cid_tried(item.cid);
      report.failed.push_back(item);
      continue;
    }
    // The probe may have taken many seconds, so the owner may have declined the file since the
    // first check.
    if (declined_now(item.cid)) {
      ++report.declined;
      continue;
    }
    if (!ipfs::ipfs_pin(item.cid)) {
      ipfs::mark_cid_tried(item.cid);
      report.failed.push_back(item);
      continue;
    }
    // A refusal that came while the pin was running finds the file already pinned, so the pin is
    // taken back here.
    if (declined_now(item.cid)) {
      (void)ipfs::ipfs_unpin(item.cid);
      ++report.declined;
      continue;
    }
    report.pinned.push_back(item);
  }
  return report;
}

bool cid_alive(std::string_view cid_arg, std::uint64_t timeout_secs) {
  const std::string_view cid = trim_unicode_ws(cid_arg);
  // unsigned char keeps the argument within isalnum's valid range, and the 0x80 bound shuts out
  // bytes a locale might class as letters.
  if (!v0_cid(cid) || !std::all_of(cid.begin(), cid.end(), [](unsigned char c) { return std::isalnum(c) && c < 0x80; }))
    return false;
  const std::uint64_t secs = timeout_secs == 0 ? 1 : std::min<std::uint64_t>(timeout_secs, 60);
  return ipfs::ipfs_block_alive(cid, std::chrono::seconds(secs));
}

}  // namespace qs::shop_keys
