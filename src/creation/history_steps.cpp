/*
 * Moves the entries of the creation history from one status to the next and answers questions
 * about them. A change loads the history under its lock, edits it in memory and saves it whole, so
 * a refusal on the way leaves the stored history as it was. An entry begins as "started", becomes
 * "sending" ahead of a send, and then "brand-sent", "sent-unknown" or "done" as the outcome is
 * learned. While one entry is in flight, no new one can be appended.
 */
#include "creation/history_steps.h"

#include <algorithm>
#include <functional>

#include "creation/create_history.h"
#include "creation/creation_step.h"
#include "creation/entry_details.h"
#include "creation/printouts.h"

namespace qs::creation {

namespace {

Json names_json(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& n : names) list.push_back(n);
  return list;
}

Json unknown_send(std::string_view step, const std::vector<std::string>& names) {
  Json unknown = Json::object();
  unknown["step"] = std::string(step);
  unknown["names"] = names_json(names);
  unknown["at"] = history_now();
  return unknown;
}

// A missing or non-text status reads as "started", so such an entry can still be sent and can also
// go stale.
std::string status_of(const Json& entry) {
  const auto it = entry.find("status");
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string("started");
}

// Load, find, change, save under the lock. `change` may refuse; nothing is
// saved then.
Status change_entry(std::string_view id, bool check_id, const std::function<Status(Json&)>& change) {
  // With `check_id` false, a malformed id goes on to the search and ends as a missing entry
  // instead of a bad id.
  if (check_id && !is_history_id(id)) return fail(std::string(kBadIdText));
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  Json* entry = find_history_entry(*history, id);
  if (!entry) return fail(std::string(kEntryMissingText));
  // The change works on the loaded copy, so edits made before a refusal are dropped with it.
  if (auto changed = change(*entry); !changed) return changed;
  return save_create_history(*history);
}

}  // namespace

// The unsigned form is read first, because a value above the signed maximum would not survive the
// signed reading. Examples: 3 gives 3, -2 gives 0, and 2.0 gives 0 since it is not stored as an
// integer.
std::uint64_t whole_count(const Json* value) {
  if (!value || !value->is_number_integer()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto v = value->get<std::int64_t>();
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::string sent_unknown_pending_text(const Json& entry) {
  const auto title = entry.find("title");
  return "SENT_UNKNOWN_PENDING: 보냈는지 아직 모르는 만들기가 있어요(" +
         (title != entry.end() && title->is_string() ? title->get<std::string>() : std::string()) +
         "). 기록될 때까지 기다린 뒤 「다시 확인」을 눌러 주세요 — 새로 만들면 같은 것을 두 번 태울 수 있어요.";
}

Status mark_history_sending(std::string_view id, std::string_view step, const std::vector<std::string>& names) {
  return change_entry(id, true, [&](Json& entry) -> Status {
    const std::string status = status_of(entry);
    // The status is tested and changed under one lock, so of two callers only one gets through.
    // "started" and "brand-sent" pass, and `prev_status` keeps which of them it was.
    if (status == "done" || status == "sent-unknown" || status == "sending") return fail(std::string(kAlreadySendingText));
    entry["prev_status"] = status;
    entry["status"] = "sending";
    entry["unknown"] = unknown_send(step, names);
    return {};
  });
}

// Takes the entry from whatever status it has and replaces the `unknown` record with a fresh time.
// `prev_status` is not touched, so the status from before the send stays known.
Status mark_history_sent_unknown(std::string_view id, std::string_view step, const std::vector<std::string>& names) {
  return change_entry(id, true, [&](Json& entry) -> Status {
    entry["status"] = "sent-unknown";
    entry["unknown"] = unknown_send(step, names);
    return {};
  });
}

Status mark_history_brand_sent(std::string_view id, std::string_view txid) {
  return change_entry(id, true, [&](Json& entry) -> Status {
    entry["status"] = "brand-sent";
    entry["brand_txid"] = std::string(txid);
    // The brand's send is settled, so the marks of that send go. The next mark_history_sending
    // then notes "brand-sent" as the status to remember.
    entry.erase("prev_status");
    entry.erase("interrupted");
    return {};
  });
}

Status mark_history_done(std::string_view id, const std::vector<std::string>& names, std::string_view txid) {
  return change_entry(id, true, [&](Json& entry) -> Status {
    entry["status"] = "done";
    entry["names"] = names_json(names);
    entry["txid"] = std::string(txid);
    // This time orders list_create_history and starts the retention period of the entry's personal
    // details.
    entry["done_at"] = history_now();
    entry.erase("prev_status");
    entry.erase("interrupted");
    return {};
  });
}

Status mark_history_photo_slot(std::string_view id) {
  return change_entry(id, true, [](Json& entry) -> Status {
    entry["photo_slot"] = true;
    return {};
  });
}

Status revert_history_send(std::string_view id) {
  return change_entry(id, true, [](Json& entry) -> Status {
    revert_entry_status(entry);
    return {};
  });
}

Status mark_history_not_sent(std::string_view id) {
  return change_entry(id, false, [](Json& entry) -> Status {
    revert_entry_status(entry);
    entry["not_sent_at"] = history_now();
    return {};
  });
}

Result<Json> find_unresolved_creation() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  // Interrupted sends are marked before the search, and the history is written only if that
  // changed something. A failed save is answered as an error, not as an entry.
  if (mark_interrupted_sends(*history))
    if (auto saved = save_create_history(*history); !saved) return std::move(saved).take_error();
  // A null Json is a successful answer: the history was read and nothing is in flight.
  return first_entry_in_flight(*history).value_or(Json());
}

Status check_no_send_in_flight() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  // An unreadable history refuses as well, since it cannot show that nothing is in flight.
  if (!history) return std::move(history).take_error();
  if (auto entry = first_entry_in_flight(*history)) return fail(sent_unknown_pending_text(*entry));
  return {};
}

Status record_file_fingerprint(std::string_view fingerprint) {
  if (!is_fingerprint_form(fingerprint)) return fail(std::string(kFingerprintFormText));
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  Json& prints = (*history)["fingerprints"];
  const bool known = std::any_of(prints.begin(), prints.end(),
                                 [&](const Json& p) { return p.is_string() && p.get_ref<const std::string&>() == fingerprint; });
  if (!known) {
    prints.push_back(std::string(fingerprint));
    // New fingerprints join at the end, so the oldest leave from the front: one above the cap
    // drops the first. A fingerprint already known keeps its old place.
    if (prints.size() > kFingerprintCap) prints.erase(prints.begin(), prints.begin() + (prints.size() - kFingerprintCap));
  }
  return save_create_history(*history);
}

Status append_history_entry(Json entry, std::int64_t now, std::vector<std::string>& removed) {
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  // Tested under the same lock as the append, so no entry can go in flight between the two.
  if (auto in_flight = first_entry_in_flight(*history)) return fail(sent_unknown_pending_text(*in_flight));
  const auto note = [&](const Json& e) {
    if (e.is_object() && e.contains("id") && e["id"].is_string()) removed.push_back(e["id"].get<std::string>());
  };
  Json kept = Json::array();
  for (Json& e : (*history)["entries"]) {
    // Entries that are done or in flight do not go stale, whatever their age.
    const bool unfinished = e.is_object() && status_of(e) != "done" && !history_entry_in_flight(e);
    // In whole seconds this means an age of at least kStaleSeconds: at 2,592,000 (30 days) the
    // entry goes, at 2,591,999 it stays.
    if (unfinished && now - history_time(e, "at") > kStaleSeconds - 1) {
      note(e);
      continue;
    }
    // Moving empties the entry in the loaded history, so `kept` must replace the whole list before
    // the save.
    kept.push_back(std::move(e));
  }
  kept.push_back(std::move(entry));
  // The new entry is counted too: 2,000 kept and one new make 2,001, so `extra` is 1 and the first
  // goes. Finished entries can be dropped here. The ids are noted before the erase, while the
  // entries still exist.
  if (kept.size() > kEntryCap) {
    const std::size_t extra = kept.size() - kEntryCap;
    for (std::size_t i = 0; i < extra; ++i) note(kept[i]);
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(extra));
  }
  (*history)["entries"] = std::move(kept);
  if (auto saved = save_create_history(*history); !saved) {
    // Nothing was dropped from the stored history, so the caller must not get ids whose files it
    // would delete.
    removed.clear();
    return saved;
  }
  return {};
}

// Every field is checked before an id is made, and the first bad one ends the call with its own
// text. Files of pruned entries are deleted last.
Result<std::string> begin_create_history(const Json& given) {
  // Answers null for a missing key and also when `given` is no object, so both end in the ordinary
  // refusals below.
  const auto field = [&](const char* key) -> const Json* {
    if (!given.is_object()) return nullptr;
    const auto it = given.find(key);
    return it == given.end() ? nullptr : &*it;
  };
  const Json* kind_value = field("kind");
  const std::string kind = kind_value && kind_value->is_string() ? kind_value->get<std::string>() : std::string();
  if (kind != "work" && kind != "ticket" && kind != "certificate") return fail(std::string("무엇을 만드는지 다시 골라 주세요."));

  auto title = check_text_field(field("title"), 80, "제목");
  if (!title) return std::move(title).take_error();
  // A title of blanks alone is trimmed to an empty text and refused like a missing one.
  if (!*title || (*title)->empty()) return fail(std::string("무엇을 만드는지 제목을 적어 주세요."));

  const Json* brand_value = field("brand");
  const std::string brand = brand_value && brand_value->is_string() ? brand_value->get<std::string>() : std::string();
  // Only the brand is filled in, so this applies the creation step's own rule for brands rather
  // than a second copy of it.
  if (!check_creation_step("brand", brand, {}, 0, std::nullopt, std::nullopt)) return fail(std::string(kBrandText));

  const Json* count_value = field("count");
  const std::uint64_t count = whole_count(count_value);
  const std::uint64_t limit = kind == "ticket" ? 1'000'000 : 50;
  if (count == 0 || count > limit) return fail("1부터 " + std::to_string(limit) + "까지 적어 주세요.");

  // Stays null when the fingerprint is missing, empty or not a text; only a non-empty text of the
  // wrong form is refused.
  Json fingerprint;
  if (const Json* f = field("fingerprint"); f && f->is_string() && !f->get_ref<const std::string&>().empty()) {
    if (!is_fingerprint_form(f->get_ref<const std::string&>())) return fail(std::string(kFingerprintFormText));
    fingerprint = *f;
  }

  const Json* details_value = field("details");
  auto details = check_entry_details(details_value ? *details_value : Json(), kind);
  if (!details) return std::move(details).take_error();
  // With a count of 3, three recipients pass and a fourth is refused; fewer than the count is
  // fine.
  if (kind == "certificate" && details->contains("recipients") && (*details)["recipients"].size() > count)
    return fail(std::string("받는 사람이 장수보다 많아요."));

  const std::int64_t now = history_now();
  Json entry = Json::object();
  entry["id"] = new_history_id();
  entry["status"] = "started";
  entry["at"] = now;
  entry["kind"] = kind;
  entry["title"] = **title;
  entry["brand"] = brand;
  entry["count"] = count;
  entry["fingerprint"] = fingerprint;
  // Empty until mark_history_done fills it; until then update_history_details limits the
  // recipients by `count`.
  entry["names"] = Json::array();
  // The details lie beside the entry's own fields, not in an object of their own. The upkeep code
  // rewrites and clears them at this level.
  for (auto& [key, value] : details->items()) entry[key] = value;
  // Copied out now, because the entry is moved away by the append.
  std::string id = entry["id"].get<std::string>();

  std::vector<std::string> removed;
  if (auto appended = append_history_entry(std::move(entry), now, removed); !appended) return std::move(appended).take_error();
  // Reached only after the save succeeded, so files go only once their entries have left the
  // stored history. The history lock is already released here.
  for (const auto& gone : removed) {
    remove_printout_files(gone);
    remove_photo_folder(gone);
  }
  return id;
}

Result<Json> get_create_history_entry(std::string_view id) {
  if (!is_history_id(id)) return fail(std::string(kBadIdText));
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  const Json* entry = find_history_entry(*history, id);
  if (!entry) return fail(std::string(kEntryMissingText));
  return *entry;
}

Result<Json> list_create_history() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  std::vector<Json> done;
  for (const Json& e : (*history)["entries"])
    if (e.is_object() && e.contains("status") && e["status"] == "done") done.push_back(e);
  // Stable, so entries with the same `done_at` keep their stored order.
  std::stable_sort(done.begin(), done.end(),
                   [](const Json& a, const Json& b) { return history_time(a, "done_at") > history_time(b, "done_at"); });
  Json list = Json::array();
  for (auto& e : done) list.push_back(std::move(e));
  return list;
}

// Repeats are dropped and the first occurrence keeps its place. The empty answer looks the same
// for an unreadable history as for one without fingerprints.
std::vector<std::string> created_fingerprints() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  std::vector<std::string> out;
  if (!history) return out;
  for (const Json& p : (*history)["fingerprints"])
    if (p.is_string() && std::find(out.begin(), out.end(), p.get_ref<const std::string&>()) == out.end())
      out.push_back(p.get<std::string>());
  return out;
}

std::vector<std::string> list_created_fingerprints() {
  std::vector<std::string> prints = created_fingerprints();
  std::sort(prints.begin(), prints.end());
  return prints;
}

}  // namespace qs::creation
