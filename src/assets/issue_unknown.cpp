/*
 * Keeps a record of issues and reissues whose answer is uncertain and settles them against the
 * wallet's asset transactions. Marking an issue writes its record to disk and notes in memory
 * whether the name is being sent; a check copies the record, asks the mint journal, then compares
 * the wallet's listing with it and clears the record once the outcome is final. Reissues have a
 * second file and settle by the same matching rule, narrowed to the recorded quantity and
 * destination. Each file has its own lock, held over a load and its save but released before a
 * wallet query.
 */
#include "assets/issue_unknown.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "assets/asset_names.h"
#include "assets/mint_journal.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "wallet/wallet_queries.h"

namespace qs::assets {

namespace {

constexpr std::string_view kIssueKinds[] = {"root", "sub", "unique", "bulk", "qualifier", "restricted", "reissue"};

struct UnknownClock {
  std::mutex mu;
  std::function<std::int64_t()> now;
};
UnknownClock& unknown_clock() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<UnknownClock> c;
  return *c;
}
// The hook runs while the clock's lock is held, so it must not read or set this clock itself. A
// negative time comes back as 0.
std::int64_t unknown_now() {
  auto& c = unknown_clock();
  std::lock_guard lock(c.mu);
  const std::int64_t t = c.now ? c.now() : now_unix();
  return std::max<std::int64_t>(t, 0);
}

// One lock per record file, and one for the names being sent.
std::mutex& issue_file_lock() {
  static std::mutex m;
  return m;
}
std::mutex& reissue_file_lock() {
  static std::mutex m;
  return m;
}
// The names live in memory only. After a restart a record may still say "sending" while its name
// is absent here, and the wallet then decides the outcome. The transparent comparison lets a
// string_view be looked up without a copy.
struct InFlight {
  std::mutex mu;
  std::set<std::string, std::less<>> names;
};
InFlight& in_flight() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<InFlight> f;
  return *f;
}

// A record file in the data home, with its set-aside name.
struct UnknownFile {
  std::string_view file;  // "issue_unknown.json"
  std::string_view stem;  // "issue_unknown"
  fs::path path() const { return app_home_dir() / std::string(file); }
};
constexpr UnknownFile kIssueFile{"issue_unknown.json", "issue_unknown"};
constexpr UnknownFile kReissueFile{"reissue_unknown.json", "reissue_unknown"};

// The list before a change: a file that cannot be read, or that cannot be
// moved aside when damaged, stops the change.
Result<Json> unknown_load_for_change(const UnknownFile& f) {
  const fs::path path = f.path();
  using List = Result<Json>;
  return read_file(path, kBookMost)
      .match(
          [&](std::string_view bytes) -> List {
            auto parsed = json_parse(bytes);
            // Valid JSON that is not an array counts as damaged too. At time 1700000000 the issue
            // file would be moved to "issue_unknown.corrupt-1700000000.json" and the change would
            // start from an empty list.
            if (parsed && parsed->is_array()) return std::move(*parsed);
            const fs::path aside =
                path.parent_path() / (std::string(f.stem) + ".corrupt-" + std::to_string(unknown_now()) + ".json");
            // If the move fails the change stops here, so the save cannot replace the damaged
            // bytes while they are the only copy.
            if (!move_aside_to(path, aside)) return fail(std::string(kIssueRecordWriteText));
            return Json::array();
          },
          []() -> List { return Json::array(); },
          [](std::string) -> List { return fail(std::string(kIssueRecordWriteText)); });
}

// The list for reading: every trouble reads as no records.
Json unknown_load_for_read(const UnknownFile& f) {
  // Reading can still move a damaged file aside, so the caller needs the file's lock here as well.
  auto r = unknown_load_for_change(f);
  return r ? std::move(*r) : Json::array();
}

Status unknown_save(const UnknownFile& f, const Json& list) {
  const fs::path path = f.path();
  if (!ensure_owner_only_dir(path.parent_path())) return fail(std::string(kIssueRecordWriteText));
  WriteOptions options;
  // The random suffix gives each write its own temporary name, so a leftover from an interrupted
  // one does not collide with it.
  options.temp_name = std::string(f.stem) + ".pending-" + hex_encode(random_bytes(8));
  options.owner_only = true;
  if (!write_file_atomic(path, json_write_pretty(list), options)) return fail(std::string(kIssueRecordWriteText));
  return {};
}

// Removes records whose `key` member is the text `value`; true when any went.
bool unknown_remove_by(Json& list, std::string_view key, std::string_view value) {
  const auto before = list.size();
  Json kept = Json::array();
  for (auto& r : list) {
    const Json* m = r.is_object() && r.contains(key) ? &r[std::string(key)] : nullptr;
    // Entries that are not objects, or whose member is not text, are kept: only an exact match is
    // dropped. The comparison comes before the move, which empties `r`.
    if (!(m && m->is_string() && m->get_ref<const std::string&>() == value)) kept.push_back(std::move(r));
  }
  list = std::move(kept);
  return list.size() != before;
}

// The result points into `list` and is good only until the list changes or goes away, so callers
// that need the record longer copy it.
const Json* unknown_first_by(const Json& list, std::string_view key, std::string_view value) {
  for (const auto& r : list) {
    if (!r.is_object()) continue;
    auto m = r.find(key);
    if (m != r.end() && m->is_string() && m->get_ref<const std::string&>() == value) return &r;
  }
  return nullptr;
}

// A whole number in the signed 64-bit range.
std::optional<std::int64_t> unknown_i64(const Json* v) {
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Without this test a value such as 9223372036854775808 would convert to a negative number.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return v->get<std::int64_t>();
}
const Json* unknown_member(const Json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// Refusal of a name or probe given by the window.
Result<std::string> unknown_probe_of(const std::optional<std::string>& probe) {
  // An absent or blank probe is no error: the empty text tells the caller to choose the name
  // itself.
  if (!probe || trim_unicode_ws(*probe).empty()) return std::string();
  return normalize_asset_name(*probe);
}

}  // namespace

bool issue_name_marked(std::string_view name) {
  auto& f = in_flight();
  std::lock_guard lock(f.mu);
  return f.names.find(name) != f.names.end();
}

IssueMatches match_asset_transactions(const Json& transactions, std::string_view probe, std::string_view kind,
                                      bool timed, std::int64_t at, const std::optional<ExactAsset>& exact) {
  IssueMatches found;
  if (!transactions.is_array()) return found;
  // Every kind but "reissue" looks for a new asset, so "root", "unique" and the others differ only
  // in the probe name.
  const std::string_view wanted = kind == "reissue" ? "reissue_asset" : "new_asset";
  std::int64_t latest = INT64_MIN;
  for (const auto& e : transactions) {
    const Json* name = unknown_member(e, "asset_name");
    const Json* type = unknown_member(e, "asset_type");
    const Json* abandoned = unknown_member(e, "abandoned");
    if (!name || !name->is_string() || name->get_ref<const std::string&>() != probe) continue;
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != wanted) continue;
    if (abandoned && abandoned->is_boolean() && abandoned->get<bool>()) continue;
    if (exact) {
      // Another reissue of the asset is not this one: its quantity and
      // where it went must be the same.
      const Json* amount = unknown_member(e, "amount");
      // An amount that cannot be read compares unequal to the quantity, so such an entry is
      // skipped.
      if (!amount || amount_from_json(*amount) != exact->qty) continue;
      const Json* to = unknown_member(e, "destination");
      if (!exact->to.empty() &&
          (!to || !to->is_string() || trim_unicode_ws(to->get_ref<const std::string&>()) != trim_unicode_ws(exact->to)))
        continue;
    }
    // A missing count reads as 0, that is unconfirmed. A negative one, a conflict, is neither
    // unconfirmed nor landed.
    std::int64_t confirmations = unknown_i64(unknown_member(e, "confirmations")).value_or(0);
    if (confirmations == 0) found.unconfirmed = true;
    if (!timed) continue;
    const std::int64_t when = std::max(unknown_i64(unknown_member(e, "time")).value_or(0),
                                       unknown_i64(unknown_member(e, "timereceived")).value_or(0));
    // Landed does not mean mined: 0 confirmations is enough. With `at` 10000 and a slack of 600,
    // an entry dated 9400 counts and one dated 9399 does not; the slack allows for clocks that
    // differ a little.
    if (confirmations >= 0 && when >= at - kIssueLandedSlackSeconds) {
      found.landed = true;
      // The node lists its wallet in txid order: the latest is read from
      // each entry's own time.
      const Json* txid = unknown_member(e, "txid");
      std::string id = txid && txid->is_string() ? txid->get<std::string>() : std::string();
      found.landed_all.emplace_back(when, id);
      // For equal times the greater txid wins, so "b2" beats "a1" in whichever order they are
      // listed.
      if (when > latest || (when == latest && id > found.landed_txid)) {
        latest = when;
        found.landed_txid = std::move(id);
      }
    }
  }
  return found;
}

namespace {

// What a record of a lost reissue says was asked for: its quantity, and
// where it was to go when it says so.
std::optional<ExactAsset> record_exact(const Json* record) {
  const Json* amount = record ? unknown_member(*record, "amount") : nullptr;
  // Without a usable amount there is nothing exact to compare, and the match falls back to name
  // and type. Records written by issue_unknown_mark are of this sort.
  if (!amount || !amount->is_number()) return std::nullopt;
  const std::optional<Amount> qty = amount_from_json(*amount);
  if (!qty) return std::nullopt;
  const Json* to = unknown_member(*record, "to");
  return ExactAsset{*qty, to && to->is_string() ? to->get<std::string>() : std::string()};
}

}  // namespace

std::string issue_unknown_outcome(const Json* record, bool sending, const Json& transactions, std::string_view probe,
                                  std::string_view kind, std::int64_t now) {
  // With no record there is no start time to measure from, so the wallet can only show that
  // something is unconfirmed.
  if (!record) return match_asset_transactions(transactions, probe, kind, false, 0).unconfirmed ? "pending" : "none";
  const Json* state = unknown_member(*record, "state");
  // Both the caller's flag and the stored state must say so. A "sending" left on disk by an
  // earlier run goes on to the wallet match below.
  if (sending && state && state->is_string() && state->get_ref<const std::string&>() == "sending") return "sending";
  // A record without a usable `at` reads as 0: a match of ordinary date then lands, and the
  // waiting period is long over.
  const std::int64_t at = unknown_i64(unknown_member(*record, "at")).value_or(0);
  const std::optional<ExactAsset> exact = record_exact(record);
  // Tested before the time limit, so an issue found in the wallet counts as landed however late
  // the check is made.
  if (match_asset_transactions(transactions, probe, kind, true, at, exact).landed) return "landed";
  // Written so that an `at` far in the past or future cannot overflow.
  if (now < at || now - at < kIssueGiveUpSeconds) return "unknown";
  // Reached only when no timed match landed, so an unconfirmed entry found here is dated more than
  // 600 seconds before `at`. For a record with `at` 1000, "unknown" lasts through 4599 and this
  // line decides from 4600.
  return match_asset_transactions(transactions, probe, kind, false, 0, exact).unconfirmed ? "pending" : "gave-up";
}

Json issue_unknown_load_for_tests() {
  std::lock_guard lock(issue_file_lock());
  return unknown_load_for_read(kIssueFile);
}

Status issue_unknown_mark(const std::string& name, const std::string& kind, const std::optional<std::string>& probe,
                          const std::string& state) {
  auto n = normalize_asset_name(name);
  if (!n) return std::move(n).take_error();
  if (std::find(std::begin(kIssueKinds), std::end(kIssueKinds), kind) == std::end(kIssueKinds))
    return fail(std::string(kIssueKindText));
  if (state != "sending" && state != "unknown") return fail(std::string(kIssueStateText));
  auto p = unknown_probe_of(probe);
  if (!p) return std::move(p).take_error();
  const std::string probe_name = p->empty() ? *n : *p;

  std::lock_guard lock(issue_file_lock());
  auto list = unknown_load_for_change(kIssueFile);
  if (!list) return std::move(list).take_error();
  std::int64_t at = unknown_now();
  // Going from "sending" to "unknown" keeps the first time, so the hour runs from the send and a
  // repeated mark cannot extend it. A new "sending" starts from now.
  if (state == "unknown")
    if (const Json* earlier = unknown_first_by(*list, "name", *n))
      if (auto kept = unknown_i64(unknown_member(*earlier, "at"))) at = *kept;
  // One record per name: the old one goes and the new one is appended, which keeps the list in
  // order of last marking.
  unknown_remove_by(*list, "name", *n);
  Json record = Json::object();
  record["name"] = *n;
  record["kind"] = kind;
  record["probe"] = probe_name;
  record["state"] = state;
  record["at"] = at;
  list->push_back(std::move(record));
  // The front holds the records marked longest ago. With 51 records and a cap of 50, one is
  // dropped.
  if (list->size() > kIssueRecordCap) list->erase(list->begin(), list->begin() + (list->size() - kIssueRecordCap));
  if (Status saved = unknown_save(kIssueFile, *list); !saved) return saved;
  auto& f = in_flight();
  // Taken inside the file lock and only after the save, so a failed save leaves the in-memory mark
  // as it was.
  std::lock_guard flight(f.mu);
  if (state == "sending")
    f.names.insert(*n);
  else
    f.names.erase(*n);
  return {};
}

Status issue_unknown_clear(const std::string& name) {
  auto n = normalize_asset_name(name);
  if (!n) return std::move(n).take_error();
  {
    // This lock is released before the file lock is taken. Holding both in this order, the reverse
    // of issue_unknown_mark, could deadlock. The name is unmarked even if the file then cannot be
    // changed.
    auto& f = in_flight();
    std::lock_guard flight(f.mu);
    f.names.erase(*n);
  }
  std::lock_guard lock(issue_file_lock());
  auto list = unknown_load_for_change(kIssueFile);
  if (!list) return std::move(list).take_error();
  // Nothing was removed, so the file is not rewritten; clearing a name twice succeeds.
  if (!unknown_remove_by(*list, "name", *n)) return {};
  return unknown_save(kIssueFile, *list);
}

const RecordForm<IssueCheck>& record_form(Tag<IssueCheck>) {
  static const RecordForm<IssueCheck> form{
      "IssueCheck",
      {{"state", &IssueCheck::state}, {"since", &IssueCheck::since}, {"txid", &IssueCheck::txid, omit_absent}}};
  return form;
}

Result<IssueCheck> issue_unknown_check(const std::string& name, const std::string& kind,
                                       const std::optional<std::string>& probe) {
  auto n = normalize_asset_name(name);
  if (!n) return std::move(n).take_error();
  std::optional<Json> record;
  {
    // The record is copied so that the lock ends with this block. Holding it further would stall
    // other steps during the node call, and issue_unknown_clear below would deadlock on it.
    std::lock_guard lock(issue_file_lock());
    Json list = unknown_load_for_read(kIssueFile);
    if (const Json* r = unknown_first_by(list, "name", *n)) record = *r;
  }
  // An issue of the name the journal holds unsettled answers from the
  // journal (a reissue is settled by the reissue itself, which answers the
  // lost one's txid).
  if (kind != "reissue" && !issue_name_marked(*n))
    if (const MintPending lane = mint_pending(*n); lane.pending) {
      // When the journal settles to neither waiting nor landed, control falls through and the
      // wallet listing decides.
      LostReissue lost = settle_lost_mint(*n);
      // The record's own time is preferred; the journal's is used only when there is no record.
      const std::optional<std::int64_t> since =
          record ? unknown_i64(unknown_member(*record, "at")) : std::optional<std::int64_t>(lane.since);
      if (lost.state == LostReissue::State::waiting) return IssueCheck{"unknown", since};
      if (lost.state == LostReissue::State::landed) {
        if (Status cleared = issue_unknown_clear(*n); !cleared) return std::move(cleared).take_error();
        return IssueCheck{"landed", since, std::move(lost.txid)};
      }
    }
  auto p = unknown_probe_of(probe);
  if (!p) return std::move(p).take_error();
  std::string probe_name = *p;
  // The probe comes from the caller first, then from the record, then from the name itself.
  if (probe_name.empty()) {
    const Json* stored = record ? unknown_member(*record, "probe") : nullptr;
    probe_name = stored && stored->is_string() ? stored->get<std::string>() : *n;
  }
  const Json* stored_kind = record ? unknown_member(*record, "kind") : nullptr;
  // The recorded kind overrides the caller's, since it says what was actually marked for sending.
  const std::string k = stored_kind && stored_kind->is_string() ? stored_kind->get<std::string>() : kind;
  auto transactions = wallet::list_asset_transactions();
  if (!transactions) return std::move(transactions).take_error();
  // Read again after the node call, because a send may have ended while it ran.
  const bool sending = issue_name_marked(*n);
  std::string outcome =
      issue_unknown_outcome(record ? &*record : nullptr, sending, *transactions, probe_name, k, unknown_now());
  if (outcome == "landed" || outcome == "gave-up") {
    // Final outcomes drop the record before they are reported. If that fails the caller gets the
    // error, and a later check can settle the record again.
    if (Status cleared = issue_unknown_clear(*n); !cleared) return std::move(cleared).take_error();
  }
  // "gave-up" is internal: the caller sees "none", still with the time the record began.
  IssueCheck reply{outcome == "gave-up" ? "none" : outcome,
                   record ? unknown_i64(unknown_member(*record, "at")) : std::nullopt};
  // A landed issue is not to be sent again: the answer names it.
  if (outcome == "landed")
    reply.txid = match_asset_transactions(*transactions, probe_name, k, true, reply.since.value_or(0)).landed_txid;
  return reply;
}

Status reissue_unknown_note_for_tests(const std::string& asset, Amount qty, const std::string& to) {
  std::lock_guard lock(reissue_file_lock());
  auto list = unknown_load_for_change(kReissueFile);
  if (!list) return std::move(list).take_error();
  // The asset name is compared exactly as given. Unlike the issue functions, the reissue ones do
  // not normalize it.
  unknown_remove_by(*list, "asset", asset);
  Json record = Json::object();
  record["asset"] = asset;
  record["amount"] = amount_json(qty);
  if (!to.empty()) record["to"] = to;
  record["at"] = unknown_now();
  list->push_back(std::move(record));
  return unknown_save(kReissueFile, *list);
}

LostReissue reissue_unknown_settle(const std::string& asset) {
  auto waiting = [](std::string text) {
    return LostReissue{.state = LostReissue::State::waiting, .text = std::move(text)};
  };
  std::optional<Json> record;
  {
    std::lock_guard lock(reissue_file_lock());
    auto list = unknown_load_for_change(kReissueFile);
    // A record that cannot be read may be one of a lost reissue.
    if (!list) return waiting(list.message());
    // Copied out so the lock is released before the wallet query and before reissue_unknown_clear,
    // which takes it again.
    if (const Json* r = unknown_first_by(*list, "asset", asset)) record = *r;
  }
  if (!record) return {};
  auto transactions = wallet::list_asset_transactions();
  if (!transactions) return waiting(std::string(kReissueStillCheckingText));
  Json as_unknown = *record;
  as_unknown["state"] = "unknown";
  const std::string outcome = issue_unknown_outcome(&as_unknown, false, *transactions, asset, "reissue", unknown_now());
  // "pending" refuses as well as "unknown", so an unconfirmed match still holds back the next
  // reissue after the hour has passed.
  if (outcome != "landed" && outcome != "gave-up") return waiting(std::string(kReissueStillCheckingText));
  // A record that cannot be removed keeps the answer at waiting, even if the reissue landed; a
  // later call settles it again.
  if (Status cleared = reissue_unknown_clear(asset); !cleared) return waiting(cleared.message());
  if (outcome == "gave-up") return {};
  const std::int64_t at = unknown_i64(unknown_member(*record, "at")).value_or(0);
  const Json* amount = unknown_member(*record, "amount");
  // Matched again with the same time, quantity and destination that gave "landed", this time to
  // name the txid. An amount that cannot be read is reported as a default Amount.
  return LostReissue{
      .state = LostReissue::State::landed,
      .txid = match_asset_transactions(*transactions, asset, "reissue", true, at, record_exact(&*record)).landed_txid,
      .amount = amount && amount->is_number() ? amount_from_json(*amount).value_or(Amount{}) : Amount{}};
}

Status reissue_unknown_clear(const std::string& asset) {
  std::lock_guard lock(reissue_file_lock());
  auto list = unknown_load_for_change(kReissueFile);
  if (!list) return std::move(list).take_error();
  // No record for the asset is success, and the file stays untouched.
  if (!unknown_remove_by(*list, "asset", asset)) return {};
  return unknown_save(kReissueFile, *list);
}

void set_issue_unknown_clock_for_tests(std::function<std::int64_t()> now) {
  auto& c = unknown_clock();
  // The same lock guards the read in unknown_now, so a hook is not replaced while it runs.
  std::lock_guard lock(c.mu);
  c.now = std::move(now);
}

}  // namespace qs::assets
