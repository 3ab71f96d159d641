/*
 * Offers the files of this wallet's assets to other computers and pins them on this one. Both
 * directions start from the wallet's asset list and share one candidate filter; the pinning side
 * then applies the owner's keep decisions before it hands entries to pin_asset_files. A background
 * pass repeats that run, while peer_help feeds another computer's offer into the same pinning
 * function without the selection step. The state shared between calls is the cached offer, the two
 * wait overrides and the flag that lets the loop start once.
 */
#include "shop_keys/keep_files.h"

#include <atomic>
#include <unordered_set>

#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "creation/history_steps.h"
#include "ipfs/asset_keep.h"
#include "market/pin_candidates.h"
#include "net/http_client.h"
#include "runtime/fresh_value.h"
#include "runtime/runtime.h"
#include "wallet/wallet_queries.h"

namespace qs::shop_keys {

namespace {

constexpr std::string_view kHeldBackNote =
    "받은 자산의 파일은 자산 화면에서 「보관」을 눌러야 이 컴퓨터가 붙잡아요. 내가 만든 자산은 자동으로 보관돼요.";
constexpr std::string_view kNothingOfferedNote = "그 컴퓨터에는 파일이 붙은 자산이 없습니다.";
constexpr std::string_view kSchemeText = "주소는 http:// 나 https:// 로 시작해야 합니다.";
constexpr std::string_view kUnreachableText = "그 컴퓨터에 못 닿았습니다 — ";
constexpr std::string_view kUnreadableText = "답을 못 읽었습니다 — ";
constexpr std::chrono::seconds kPeerLimit{20};
constexpr std::chrono::milliseconds kFirstPass{90'000};
constexpr std::chrono::milliseconds kPassPeriod{1'800'000};

// Overrides in milliseconds. wait_of reads them each time a pass is scheduled, so a change affects
// the next wait that is set, not one already running.
std::atomic<std::int64_t> g_first_ms{0}, g_period_ms{0};
std::atomic<bool> g_loop_started{false};

std::chrono::milliseconds wait_of(const std::atomic<std::int64_t>& set, std::chrono::milliseconds real) {
  const std::int64_t ms = set.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : real;
}

// The wallet's own files worth offering: no owner tokens, version-0 CIDs
// only, none this computer worked out itself.
std::vector<PinItem> asset_file_candidates(std::vector<wallet::AssetEntry> assets) {
  // Asked for on each call, so a fingerprint created since the last pass is already known to the
  // filter.
  const std::vector<std::string> listed = creation::created_fingerprints();
  const std::unordered_set<std::string> own(listed.begin(), listed.end());
  std::vector<PinItem> out;
  for (market::PinCandidate& c : market::pin_candidates(std::move(assets), own))
    out.push_back({std::move(c.name), std::move(c.ipfs_hash)});
  return out;
}

// The next pass is scheduled after this one returns, so passes do not overlap, and a failed run
// still leads to another because its result is dropped.
void pin_pass() {
  (void)run_pin_my_assets();
  rt_after(wait_of(g_period_ms, kPassPeriod), pin_pass);
}

// The public route asks the node at most once a second, however many ask it.
FreshValue<OfferedPins>& recent_offered_pins() {
  static NeverDestroyed<FreshValue<OfferedPins>> value(std::chrono::seconds(1));
  return *value;
}

}  // namespace

const RecordForm<OfferedPins>& record_form(Tag<OfferedPins>) {
  static const RecordForm<OfferedPins> form{
      "OfferedPins", {{"error", &OfferedPins::error, omit_absent}, {"items", &OfferedPins::items}}};
  return form;
}

void forget_offered_pins_for_tests() { recent_offered_pins().forget(); }

// A failed asset list becomes an answer carrying its error text, not a failed Result, so the
// cached route hands it out the same way as a list.
OfferedPins offered_pins() {
  auto assets = wallet::list_my_assets();
  if (!assets) return {.error = assets.message()};
  return {.items = asset_file_candidates(std::move(*assets))};
}

// Example with a sound record: three candidates, the first decided keep, the second decided skip,
// the third undecided and not the owner's. The first is kept and held_back is 2.
KeepSelection select_files_to_keep(std::vector<PinItem> candidates, const std::map<std::string, bool>& mine_by_name,
                                   const ipfs::AssetKeepSettings& keep) {
  KeepSelection out;
  for (PinItem& c : candidates) {
    bool take = false;
    if (!keep.damaged && keep.migrated) {
      // Decisions are keyed by CID but ownership by asset name, so one decision covers every asset
      // that points at the same file. A skip also beats auto_mine.
      if (const auto d = keep.decisions.find(c.cid); d != keep.decisions.end()) {
        take = d->second == ipfs::KeepDecision::keep;
      } else {
        const auto m = mine_by_name.find(c.asset);
        take = m != mine_by_name.end() && m->second && keep.auto_mine;
      }
    }
    if (take)
      out.keep.push_back(std::move(c));
    else
      ++out.held_back;
  }
  return out;
}

BOOST_DESCRIBE_STRUCT(MyPinReport, (), (pinned, failed, no_file, fingerprints, declined, note, held_back))
const RecordForm<MyPinReport>& record_form(Tag<MyPinReport>) {
  static const RecordForm<MyPinReport> form = described_form<MyPinReport>("MyPinReport");
  return form;
}

Result<MyPinReport> run_pin_my_assets() {
  auto assets = wallet::list_my_assets();
  if (!assets) return std::move(assets).take_error();
  const ipfs::AssetKeepSettings keep = ipfs::refresh_asset_keep_pins();
  std::map<std::string, bool> mine_by_name;
  // Must be filled before the next statement, which moves the asset list away.
  for (const wallet::AssetEntry& a : *assets) mine_by_name[a.name] = a.mine;
  KeepSelection chosen = select_files_to_keep(asset_file_candidates(std::move(*assets)), mine_by_name, keep);
  std::vector<std::string> entries;
  for (const PinItem& c : chosen.keep) entries.push_back(pin_entry(c.asset, c.cid));
  PinReport r = pin_asset_files(entries);
  MyPinReport out{.pinned = std::move(r.pinned),
                  .failed = std::move(r.failed),
                  .no_file = r.no_file,
                  .fingerprints = r.fingerprints,
                  .declined = r.declined,
                  .note = std::move(r.note),
                  .held_back = chosen.held_back};
  // The hint about held-back files replaces the usual note only when nothing was pinned: with 1
  // pinned and 4 held back the usual note stays.
  if (out.held_back > 0 && out.pinned.empty()) out.note = std::string(kHeldBackNote);
  return out;
}

void auto_pin_loop() {
  // exchange sets the flag and returns its old value in one step, so of two simultaneous callers
  // only one schedules the first pass.
  if (g_loop_started.exchange(true)) return;
  rt_after(wait_of(g_first_ms, kFirstPass), pin_pass);
}

void set_auto_pin_waits_for_tests(std::chrono::milliseconds first, std::chrono::milliseconds period) {
  g_first_ms = first.count();
  g_period_ms = period.count();
}

BOOST_DESCRIBE_STRUCT(NothingOffered, (), (pinned, failed, skipped, note))
const RecordForm<NothingOffered>& record_form(Tag<NothingOffered>) {
  static const RecordForm<NothingOffered> form = described_form<NothingOffered>("NothingOffered");
  return form;
}

Result<PeerHelp> peer_help(std::string_view url) {
  std::string base(trim_unicode_ws(url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.starts_with("http://") && !base.starts_with("https://")) return fail(std::string(kSchemeText));
  HttpRequest req;
  req.url = base + "/api/pins";
  req.timeout = kPeerLimit;
  req.connect_timeout = kPeerLimit;
  req.follow_redirects = false;
  req.no_proxy = true;
  req.dedicated = true;
  const HttpResponse r = http_send(req);
  // Status 0 is reported as a computer that could not be reached; another status that is not ok
  // counts as an answer that could not be read.
  if (r.status == 0) return fail(std::string(kUnreachableText) + r.error);
  if (!r.ok()) return fail(std::string(kUnreadableText) + r.error);
  auto reply = json_parse(r.body);
  if (!reply) return fail(std::string(kUnreadableText) + reply.message());
  std::vector<std::string> entries;
  if (reply->is_object())
    if (const auto items = reply->find("items"); items != reply->end() && items->is_array())
      for (const Json& item : *items) {
        if (!item.is_object()) continue;
        const auto asset = item.find("asset"), cid = item.find("cid");
        if (asset == item.end() || cid == item.end() || !asset->is_string() || !cid->is_string()) continue;
        // The offer is only a proposal: pin_asset_files drops malformed CIDs and asks the node
        // which CID the asset's record names.
        entries.push_back(pin_entry(asset->get_ref<const std::string&>(), cid->get_ref<const std::string&>()));
      }
  // An offer without usable entries gets its own type, which sets it apart from a PinReport whose
  // proposals were all turned down.
  if (entries.empty()) return PeerHelp{NothingOffered{.note = std::string(kNothingOfferedNote)}};
  return PeerHelp{pin_asset_files(entries)};
}

OfferedPins offered_pins_now() { return recent_offered_pins().get(offered_pins); }

}  // namespace qs::shop_keys
