/*
 * Keeps the door list and the door log as two JSON files in the app home, each read and rewritten
 * whole. A change takes door_files_lock, reads the array, moves a damaged file aside, edits the
 * items in memory and writes the result back. Plain reads take no lock. Passwords are sealed on
 * the way to disk and opened only when door_target builds what a relay exchange needs, while the
 * views leave them out.
 */
#include "members/door_files.h"

#include <algorithm>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/paths.h"
#include "keystore/device_keys.h"
#include "records/json_members.h"
#include "records/pruning.h"

namespace qs::members {

namespace {

// Sealing and opening both pass this entry name, so they must go on sharing one constant.
constexpr std::string_view kPasswordEntry = "door-password";
constexpr std::string_view kNoPasswordWarn =
    "비밀번호가 없습니다 — 같은 와이파이에 있는 누구나 이 문을 열 수 있습니다. 셸리 앱에서 비밀번호를 걸고 여기에도 넣으세요.";

// Keeps apart three cases that would all look like an empty list: no file (every field at its
// default), a damaged file and an unreadable one. A writer that took the last two for empty would
// overwrite what the owner still has on disk.
struct ArrayFile {
  std::vector<Json> items;
  bool damaged = false;  // read, but does not read as {key: [...]}
  std::string error;     // there but could not be read at all: the system's reason
};

ArrayFile read_array_file(const char* file, const char* key) {
  return read_file(app_home_path(file), kBookMost)
      .match(
          [&](std::string_view bytes) {
            // Starts as damaged and is cleared only once the array is found, so each early return
            // reports damage. {"doors": []} is a sound empty list; {"doors": {}} is damaged.
            ArrayFile out{.damaged = true};
            auto doc = json_parse(bytes);
            if (!doc || !doc->is_object()) return out;
            auto it = doc->find(key);
            if (it == doc->end() || !it->is_array()) return out;
            out.damaged = false;
            out.items.reserve(it->size());
            for (Json& v : *it) out.items.push_back(std::move(v));
            return out;
          },
          [] { return ArrayFile{}; }, [](std::string why) { return ArrayFile{.error = std::move(why)}; });
}

// A damaged file is moved aside before it is replaced, so what it held
// stays on disk for the owner; one that could not be read is not replaced.
Status set_aside_if_damaged(const ArrayFile& read, const char* file) {
  // A missing file passes both tests and is simply created by the write that follows. If the move
  // fails, the caller gets the error and must not write.
  if (!read.error.empty()) return fail(read.error);
  if (!read.damaged) return {};
  auto moved = move_aside(app_home_path(file));
  if (!moved) return std::move(moved).take_error();
  return {};
}

Status write_doors_file(const std::vector<Json>& doors) {
  (void)ensure_owner_only_dir(app_home_dir());
  // The document is built anew around the array, so top-level keys other than "doors" are not
  // carried over.
  Json doc = Json::object();
  doc["doors"] = doors;
  return write_file_atomic(app_home_path("doors.json"), json_write_pretty(doc),
                           {.temp_name = "doors.json.tmp", .owner_only = true});
}

Status write_log_file(const std::vector<Json>& log) {
  (void)ensure_owner_only_dir(app_home_dir());
  Json doc = Json::object();
  doc["log"] = log;
  // Members' names: personal data, owner-only as the other member files.
  return write_file_atomic(app_home_path("door-log.json"), json_write(doc),
                           {.temp_name = "door-log.json.tmp", .owner_only = true});
}

// save_doors already adds this prefix, so callers hand its errors on unchanged and wrap only those
// from other steps; otherwise the text would appear twice.
Error save_failure(std::string_view why) { return fail("저장하지 못했습니다: " + std::string(why)); }

// Seals the plain passwords of the list in place.
Status seal_passwords(std::vector<Json>& doors) {
  for (Json& door : doors) {
    const std::string* stored = member_str(door, "password");
    // Skipping text that already has the prefix keeps a password from being sealed again each time
    // the list is saved. Empty means no password and stays empty.
    if (!stored || stored->empty() || stored->starts_with(kSealedPasswordPrefix)) continue;
    auto sealed = seal_door_password(*stored);
    if (!sealed) return std::move(sealed).take_error();
    door["password"] = std::move(*sealed);
  }
  return {};
}

// Must pass before get<uint64_t>(), which would turn -1 into a huge number. Fractions and numbers
// written as text are refused too.
bool non_negative_integer(const Json* v) {
  return v && (v->is_number_unsigned() || (v->is_number_integer() && v->get<int64_t>() >= 0));
}

}  // namespace

BOOST_DESCRIBE_STRUCT(DoorList, (), (doors))
const RecordForm<DoorList>& record_form(Tag<DoorList>) {
  static const RecordForm<DoorList> form = described_form<DoorList>("DoorList");
  return form;
}

BOOST_DESCRIBE_STRUCT(DoorLog, (), (log))
const RecordForm<DoorLog>& record_form(Tag<DoorLog>) {
  static const RecordForm<DoorLog> form = described_form<DoorLog>("DoorLog");
  return form;
}

// The mutex is not recursive: save_doors expects its caller to hold it and does not lock, while
// door_save, door_remove and the log writers lock for themselves and must not be called with it
// held.
std::mutex& door_files_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<Json> load_doors() { return read_array_file("doors.json", "doors").items; }

Status save_doors(const std::vector<Json>& doors) {
  // Sealing works on a copy, so the caller's list is unchanged and nothing is written if one
  // password fails to seal.
  std::vector<Json> sealed = doors;
  if (Status s = seal_passwords(sealed); !s) return save_failure(s.message());
  if (Status written = write_doors_file(sealed); !written) return save_failure(written.message());
  return {};
}

Result<Json> find_door(std::string_view id) {
  // The loop keeps the temporary list alive, so the match can be moved out of it instead of
  // copied.
  for (Json& door : load_doors())
    if (member_text_is(door, "id", id)) return std::move(door);
  return fail(std::string(kNoSuchDoor));
}

Result<std::string> seal_door_password(std::string_view password) {
  auto layout = keystore::seal_entry(kPasswordEntry, bytes_of(password));
  if (!layout) return std::move(layout).take_error();
  return std::string(kSealedPasswordPrefix) + base64_encode(*layout);
}

// Plain text is accepted because a record may hold a password that no save has sealed yet. A
// sealed text that fails to open gives the same empty result as no password, although door_view
// still shows that door as protected.
std::string open_door_password(std::string_view stored) {
  if (!stored.starts_with(kSealedPasswordPrefix)) return std::string(stored);
  auto layout = base64_decode(stored.substr(kSealedPasswordPrefix.size()));
  if (!layout) return {};
  auto plain = keystore::open_entry(kPasswordEntry, bytes_of(*layout));
  return plain ? std::move(*plain) : std::string();
}

// A missing or mistyped number leaves the default of DoorTarget in place: stored seconds of 45
// become 30, while -3 or "10" give 5.
DoorTarget door_target(const Json& door) {
  DoorTarget t;
  t.ip = std::string(member_text(door, "ip"));
  const Json* gen = json_member(door, "gen");
  t.first_generation = gen && gen->is_number_integer() && gen->get<int64_t>() == 1;
  if (const Json* c = json_member(door, "channel"); non_negative_integer(c)) t.channel = c->get<uint64_t>();
  if (const Json* s = json_member(door, "seconds"); non_negative_integer(s))
    t.seconds = std::min<uint64_t>(s->get<uint64_t>(), 30);
  if (const std::string* user = member_str(door, "user")) t.user = *user;
  if (const std::string* password = member_str(door, "password")) t.password = open_door_password(*password);
  return t;
}

std::string door_name(const Json& door) { return std::string(member_text(door, "name")); }

Json door_view(const Json& stored) {
  // An entry that is not an object has no keys to filter and is passed on as it is.
  if (!stored.is_object()) return stored;
  Json view = Json::object();
  for (auto it = stored.begin(); it != stored.end(); ++it)
    if (it.key() != "password") view[it.key()] = it.value();
  const std::string* password = member_str(stored, "password");
  const bool is_protected = password && !password->empty();
  // Set after the copy, so a stored key named "protected" or "warn" cannot override the computed
  // value. Only the stored text is looked at; nothing is opened here.
  view["protected"] = is_protected;
  view["warn"] = is_protected ? std::string() : std::string(kNoPasswordWarn);
  return view;
}

DoorList door_list() {
  DoorList out;
  for (const Json& door : load_doors()) out.doors.push_back(door_view(door));
  return out;
}

Result<DoorList> door_remove(std::string_view id) {
  {
    // The lock ends with this block, before door_list reads the file again for the answer. An id
    // that no door has is not refused: the list is written back and returned.
    std::lock_guard lock(door_files_lock());
    ArrayFile read = read_array_file("doors.json", "doors");
    if (Status aside = set_aside_if_damaged(read, "doors.json"); !aside) return save_failure(aside.message());
    remove_by_id(read.items, id);
    if (Status saved = save_doors(read.items); !saved) return std::move(saved).take_error();
  }
  return door_list();
}

Result<DoorList> door_save(const DoorInput& in) {
  const std::string_view ip = trim_unicode_ws(in.ip);
  if (ip.empty()) return fail("셸리 주소가 필요합니다. 셸리 앱에서 IP를 확인하세요.");
  if (in.seconds == 0) return fail("열려 있을 시간이 0초면 문이 안 열립니다.");
  if (in.seconds > 30) return fail("30초까지만 됩니다. 그보다 길면 문이 아니라 열린 출입구입니다.");
  if (in.gen != 1 && in.gen != 2) return fail("셸리 세대는 1 또는 2입니다.");
  std::string password = in.password;
  // Sealed here and not left to save_doors, which would take a typed password beginning with the
  // sealed prefix for one already sealed. The plain copy is wiped before the result is checked, so
  // it goes on failure as well.
  if (!password.empty()) {
    auto sealed = seal_door_password(password);
    secure_wipe(password);
    if (!sealed) return save_failure(sealed.message());
    password = std::move(*sealed);
  }
  const std::string_view user = trim_unicode_ws(in.user);
  Json record = Json::object();
  record["id"] = in.id;
  record["name"] = std::string(trim_unicode_ws(in.name));
  record["ip"] = std::string(ip);
  record["gen"] = in.gen;
  record["channel"] = in.channel;
  record["seconds"] = in.seconds;
  // A blank user is stored as "admin", the same default door_target starts from.
  record["user"] = user.empty() ? std::string("admin") : std::string(user);
  record["password"] = std::move(password);
  {
    std::lock_guard lock(door_files_lock());
    ArrayFile read = read_array_file("doors.json", "doors");
    if (Status aside = set_aside_if_damaged(read, "doors.json"); !aside) return save_failure(aside.message());
    // Saving under an existing id replaces that record as a whole and puts the door last in the
    // list.
    remove_by_id(read.items, in.id);
    read.items.push_back(std::move(record));
    if (Status saved = save_doors(read.items); !saved) return std::move(saved).take_error();
  }
  return door_list();
}

void append_door_log(Json entry) {
  std::lock_guard lock(door_files_lock());
  ArrayFile read = read_array_file("door-log.json", "log");
  // Returning here leaves a file that could not be read or moved aside as it was, at the cost of
  // this one entry.
  if (!set_aside_if_damaged(read, "door-log.json")) return;
  std::vector<Json>& log = read.items;
  // Makes room for the new entry before it is added: with 2000 entries one is erased, with 2005
  // six are, and the push brings the log back to 2000.
  if (log.size() >= kDoorLogCap) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kDoorLogCap + 1));
  log.push_back(std::move(entry));
  (void)write_log_file(log);
}

DoorLog door_log() { return {read_array_file("door-log.json", "log").items}; }

Status redact_door_log_names(const std::vector<std::string>& assets) {
  if (assets.empty()) return {};
  std::lock_guard lock(door_files_lock());
  ArrayFile read = read_array_file("door-log.json", "log");
  if (!read.error.empty()) return fail(read.error);
  bool changed = false;
  for (Json& entry : read.items) {
    const std::string* asset = member_str(entry, "asset");
    if (!asset || std::find(assets.begin(), assets.end(), *asset) == assets.end()) continue;
    // Entries without a name are left alone, and a null name becomes "". Skipping names already
    // blank means a repeated clean-up finds no change and does not rewrite the file.
    if (const Json* name = json_member(entry, "name"); name && !(name->is_string() && name->get_ref<const std::string&>().empty())) {
      entry["name"] = "";
      changed = true;
    }
  }
  if (!changed) return {};
  return write_log_file(read.items);
}

}  // namespace qs::members
