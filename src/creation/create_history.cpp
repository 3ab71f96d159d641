/*
 * Loads, checks, edits and rewrites the creation history as one JSON document, with no copy kept
 * between steps. A step takes the lock, loads, changes the document in place with the helpers here
 * and saves it; load and save don't take the lock themselves. The loader vouches for the outer
 * shape only, so the helpers test the shape of single entries as they go. The issue flag lives
 * beside the document because it tells a send still running from one that was cut off.
 */
#include "creation/create_history.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"

namespace qs::creation {

namespace {

constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A missing key, a value of another type and a non-object all read as "", which matches no status,
// so callers compare the result without checks of their own.
std::string text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Erases keys without moving the others.
void erase_keys(Json& entry, std::initializer_list<const char*> keys) {
  for (const char* key : keys) entry.erase(key);
}

}  // namespace

fs::path create_history_path() { return app_home_dir() / "create_history.json"; }

// The mutex is not recursive: a step that already holds the lock must not call a function that
// takes it again, or the thread waits for itself.
std::unique_lock<std::mutex> lock_create_history() {
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

Json new_create_history() {
  Json history = Json::object();
  history["version"] = 1;
  history["fingerprints"] = Json::array();
  history["entries"] = Json::array();
  return history;
}

Result<Json> load_create_history() {
  using Text = Result<std::optional<std::string>>;  // nothing: no history yet
  // The three handlers are bytes, no file and failure. Keeping "no file" apart from failure
  // matters: only the former may yield a fresh history, which a later save would write over the
  // real one.
  Text read = read_file(create_history_path(), kBookMost)
                  .match([](std::string bytes) -> Text { return std::optional(std::move(bytes)); },
                         []() -> Text { return std::optional<std::string>(); },
                         [](std::string) -> Text { return fail(std::string(kHistoryReadText)); });
  if (!read) return std::move(read).take_error();
  if (!*read) return new_create_history();
  auto parsed = json_parse(**read);
  const auto damaged = [] { return fail(ErrorKind::UnreadableNotSaved, std::string(kHistoryCorruptText)); };
  if (!parsed || !parsed->is_object()) return damaged();
  const Json& doc = *parsed;
  const auto version = doc.find("version");
  // The type is tested before the value, so "1" and 1.0 count as damaged just like version 2.
  if (version == doc.end() || !version->is_number_integer() || *version != 1) return damaged();
  const auto entries = doc.find("entries");
  const auto prints = doc.find("fingerprints");
  if (entries == doc.end() || !entries->is_array() || prints == doc.end() || !prints->is_array()) return damaged();
  return std::move(*parsed);
}

Status save_create_history(const Json& history) {
  if (!replace_file_durably(create_history_path(), json_write_pretty(history)))
    return fail(std::string(kHistoryWriteText));
  return {};
}

Status replace_file_durably(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  // Eight random bytes give 16 digits, so create_history.json gets a temporary such as
  // create_history.pending- plus those digits, and two writes of one target don't share a
  // temporary.
  const std::string digits = hex_encode(random_bytes(8));
  WriteOptions options;
  options.temp_name = path.stem().string() + ".pending-" + digits;
  return write_file_atomic(path, bytes, options);
}

// all_of is true for an empty range, so the length test is what refuses an empty id.
bool is_history_id(std::string_view id) { return id.size() == 32 && std::all_of(id.begin(), id.end(), is_hex_digit); }

std::string new_history_id() { return hex_encode(random_bytes(16)); }

bool is_fingerprint_form(std::string_view text) {
  return text.size() == 46 && text.starts_with("Qm") &&
         std::all_of(text.begin(), text.end(), [](char c) { return kBase58.find(c) != std::string_view::npos; });
}

Json* find_history_entry(Json& history, std::string_view id) {
  // contains comes before the non-const operator[], which would otherwise insert a null member.
  // The pointer returned aims into `history` and is lost once the entries array grows or is
  // replaced.
  if (!history.is_object() || !history.contains("entries") || !history["entries"].is_array()) return nullptr;
  for (Json& entry : history["entries"])
    if (entry.is_object() && entry.contains("id") && entry["id"].is_string() && entry["id"].get_ref<const std::string&>() == id)
      return &entry;
  return nullptr;
}

std::int64_t history_time(const Json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end()) return 0;
  // Tested first because is_number_integer also holds for unsigned values, and a plain signed read
  // would wrap: 9223372036854775807 is kept, 9223372036854775808 becomes 0.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(v);
  }
  return it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::int64_t history_now() { return std::max<std::int64_t>(now_unix(), 0); }

void revert_entry_status(Json& entry) {
  // Copied before `status` is written and `prev_status` erased; any other previous value,
  // "sending" included, falls back to "started".
  const std::string prev = text_member(entry, "prev_status");
  entry["status"] = prev == "started" || prev == "brand-sent" ? prev : std::string("started");
  erase_keys(entry, {"unknown", "prev_status", "interrupted"});
}

bool history_entry_in_flight(const Json& entry) {
  const std::string status = text_member(entry, "status");
  return status == "sent-unknown" || status == "sending";
}

// Needs a document with an "entries" member, as the loader guarantees. The entry is returned as a
// copy, so it may outlive the document and the lock.
std::optional<Json> first_entry_in_flight(const Json& history) {
  for (const Json& entry : history["entries"])
    if (history_entry_in_flight(entry)) return entry;
  return std::nullopt;
}

bool mark_interrupted_sends(Json& history) {
  // While an issue runs, a "sending" entry may be its own, so nothing is touched. Otherwise no
  // live send stands behind such an entry. It becomes "sent-unknown", which still counts as in
  // flight, and the caller has to save when true is returned.
  if (issue_in_progress().load()) return false;
  bool changed = false;
  for (Json& entry : history["entries"]) {
    if (text_member(entry, "status") != "sending") continue;
    entry["status"] = "sent-unknown";
    entry["interrupted"] = true;
    changed = true;
  }
  return changed;
}

std::atomic<bool>& issue_in_progress() {
  // Held in memory only, so it is false after a restart; that is how entries left at "sending" by
  // an earlier run are recognised.
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace qs::creation
