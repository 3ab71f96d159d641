/*
 * Turns the store record, key list and revocation list on disk into a key state and hands it to
 * the service held by the handle. load_lan_key_state first shows what the files say, stops if the
 * switch is off, and then validates each piece under the load lock before it starts or refreshes
 * the service. A load refused for bad files stops serving but leaves the old keys in place,
 * whereas a state that would go back in time is dropped and the service carries on with its
 * running keys.
 */
#include "lan_sync/lan_load.h"

#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "home/paths.h"
#include "lan_sync/lan_files.h"
#include "lan_sync/lan_history.h"

namespace qs::lan_sync {

namespace fs = std::filesystem;

fs::path lan_folder() { return app_home_dir() / "lan"; }

namespace {
LanClock& clock_slot() {
  static NeverDestroyed<LanClock> clock(system_clock_ms);
  return *clock;
}
}  // namespace

// Hands out a reference to the one slot, so a clock set later also shows through references taken
// earlier.
const LanClock& lan_clock() { return clock_slot(); }
void set_lan_clock_for_tests(LanClock clock) { clock_slot() = std::move(clock); }

// A file that cannot be read, is not an object or holds another type, such as the text "true",
// counts as off.
bool lan_sync_enabled(const fs::path& folder) {
  const auto read = read_lan_json(folder, "settings.json");
  const auto* value = std::get_if<std::shared_ptr<const Json>>(&read);
  if (!value || !(*value)->is_object()) return false;
  const auto it = (*value)->find("lanSync");
  return it != (*value)->end() && it->is_boolean() && it->get<bool>();
}

Status set_lan_sync_switch(const fs::path& folder, bool on) {
  const auto read = read_lan_json(folder, "settings.json");
  Json settings = Json::object();
  // When the read neither fails nor yields a value, the empty object stays and the save creates a
  // file holding just `lanSync`.
  if (const auto* value = std::get_if<std::shared_ptr<const Json>>(&read)) settings = **value;
  if (std::holds_alternative<LanJsonFailed>(read) || !settings.is_object())
    return fail("파일을 읽지 못해 저장하지 않았습니다.");
  settings["lanSync"] = on;
  if (!ensure_owner_only_dir(folder)) return fail(std::string(kSwitchSaveFailed));
  if (!write_file_atomic(folder / "settings.json", json_write_pretty(settings)))
    return fail(std::string(kSwitchSaveFailed));
  return {};
}

namespace {

// A failed load: the running service stops serving, its keys unchanged.
LanStatus refuse_load(LanHandle& handle, const std::shared_ptr<LanService>& running, LanStatus status) {
  // `running` is null when no service was started yet; then only the status changes.
  if (running) running->serving = false;
  handle.set_status(status);
  return status;
}

// What the status shows of the files before any key state runs: the store
// number, and the signed list of this store on disk (a load that stops short
// of the service, for want of a data key or with the copy off, must not
// read as no list).
void show_files(LanHandle& handle, const LanFiles& files, const std::variant<LanStoreRecord, LanStatus>& store) {
  const auto* record = std::get_if<LanStoreRecord>(&store);
  handle.set_store_id(record ? std::optional<std::string>(record->store_id) : std::nullopt);
  // Once a service exists, its revocation status is published at the end of a successful load, so
  // the disk's view must not overwrite it here.
  if (handle.service()) return;
  std::optional<RevocationListParts> parts;
  if (const auto list = record ? files.load_revocation_list() : nullptr) {
    auto read = parse_revocation_list(*list, record->store_key, record->store_id);
    if (auto* held = std::get_if<RevocationListParts>(&read)) parts = std::move(*held);
  }
  // Without a readable list all three fields are reset, so no number from an earlier load stays on
  // show.
  handle.update_revocation_status([&](RevocationStatus& s) {
    s.present = parts.has_value();
    s.seq = parts ? std::optional<int64_t>(parts->seq) : std::nullopt;
    s.issued_at = parts ? parts->issued_at : 0;
  });
}

}  // namespace

std::optional<std::string> key_state_rollback(const LanKeyState& running, const LanKeyState& next) {
  if (!key_list_contains(next.keys, running.keys)) return std::string(key_list_error_name(KeyListError::rollback));
  const auto* held = running.revocation ? std::get_if<RevocationListParts>(&*running.revocation) : nullptr;
  // With no readable list in the running state there is nothing to fall behind, and a next state
  // without any list is not judged here.
  if (!held || !next.revocation_json) return std::nullopt;
  const auto* fresh = next.revocation ? std::get_if<RevocationListParts>(&*next.revocation) : nullptr;
  if (!fresh) return std::string(key_list_error_name(KeyListError::list));
  // An equal number passes: with 7 running, 6 is refused while 7 and 8 go through.
  if (fresh->seq < held->seq) return std::string(kListRollbackName);
  return std::nullopt;
}

LanStatus load_lan_key_state(LanHandle& handle, const fs::path& folder, const LanClock& clock) {
  const LanFiles files(folder);
  const auto store = files.load_store();
  show_files(handle, files, store);
  if (!lan_sync_enabled(folder)) {
    handle.switch_off();
    return LanStatus::off;
  }
  // Held through validation and installation, so two loads cannot both find no service and each
  // start one.
  std::unique_lock load(handle.load_lock());
  const std::shared_ptr<LanService> running = handle.service();
  const int64_t now = clock();

  if (const auto* status = std::get_if<LanStatus>(&store)) return refuse_load(handle, running, *status);
  const auto& record = std::get<LanStoreRecord>(store);
  const fs::path journal_folder = folder / "log" / record.store_id;

  auto keys = files.load_key_list();
  if (const auto* status = std::get_if<LanStatus>(&keys)) return refuse_load(handle, running, *status);
  KeyList& key_list = std::get<KeyList>(keys);
  // A value here is an error; the result is empty when the key list stands.
  if (check_key_list_revocations(key_list, record.store_key, record.store_id))
    return refuse_load(handle, running, LanStatus::keys_rejected);

  // The file's list counts only when it reads as this store's signed list.
  std::shared_ptr<const Json> file_list = files.load_revocation_list();
  if (file_list &&
      !std::holds_alternative<RevocationListParts>(parse_revocation_list(*file_list, record.store_key, record.store_id)))
    file_list = nullptr;
  std::shared_ptr<const Json> in_force;
  // A key list without a revocation list gives a JSON null as the candidate.
  const Json candidate = key_list.revocations ? *key_list.revocations : Json();
  const ListDecision decision = accept_revocation_list(file_list.get(), candidate, record.store_id, record.store_key);
  if (std::holds_alternative<ListRefused>(decision)) return refuse_load(handle, running, LanStatus::keys_rejected);
  if (std::holds_alternative<ListNotNewer>(decision)) {
    // The candidate is no newer, so the list on disk stays in force; the candidate serves only
    // when the disk had no usable one.
    in_force = file_list ? file_list : std::make_shared<const Json>(candidate);
  } else {
    const auto& accepted = std::get<ListAccepted>(decision).list;
    // An identical list is already on disk, so the write is skipped.
    if (file_list && *file_list == *accepted) {
      in_force = file_list;
    } else {
      // A failed write is tried again at the next load; the list is in force.
      (void)files.save_revocation_list(*accepted);
      in_force = accepted;
    }
  }
  // Moves the key list and the list in force away; neither may be used below this point.
  auto next = std::make_shared<const LanKeyState>(
      build_lan_key_state(record.store_key, record.store_id, std::move(key_list), std::move(in_force)));

  std::shared_ptr<LanService> service = running;
  if (!service) {
    auto journal = LanLog::open(journal_folder, now);
    if (!std::holds_alternative<LanLog>(journal)) {
      handle.set_status(LanStatus::store_failed);
      return LanStatus::store_failed;
    }
    service = std::make_shared<LanService>(next, record.store_id, std::get<LanLog>(std::move(journal)), clock);
    handle.set_service(service);
  } else {
    struct Seen {
      bool same = false;
      bool reopen_failed = false;
    };
    const Seen seen = service->with_journal([&](LanLog& journal, const std::string& store_id) {
      Seen s;
      s.same = store_id == record.store_id && journal.folder() == journal_folder;
      // Only a failed journal is reopened, since a healthy one already matches its file. reload
      // returns a value on error.
      if (s.same && journal.failed()) s.reopen_failed = journal.reload(now).has_value();
      return s;
    });
    if (!seen.same) {
      // The service still holds another store's keys and journal, so it stops serving before the
      // new journal is opened and stays stopped if that fails. No rollback check follows, because
      // that comparison is meant for states of the same store.
      service->serving = false;
      auto journal = LanLog::open(journal_folder, now);
      if (!std::holds_alternative<LanLog>(journal)) {
        handle.set_status(LanStatus::store_failed);
        return LanStatus::store_failed;
      }
      service->install_store_and_keys(next, record.store_id, std::get<LanLog>(std::move(journal)));
    } else if (seen.reopen_failed) {
      return refuse_load(handle, service, LanStatus::store_failed);
    } else {
      const auto current = service->key_state_snapshot();
      // Equal fingerprints mean nothing to install, and the running state stays untouched.
      if (lan_auth_fingerprint(*current) != lan_auth_fingerprint(*next)) {
        if (auto refusal = key_state_rollback(*current, *next)) {
          // Returning here keeps the reason visible, as the normal ending clears the last error.
          // The status is still `on` because the running keys remain good for serving.
          handle.set_last_error(std::move(refusal));
          service->serving = true;
          handle.set_status(LanStatus::on);
          return LanStatus::on;
        }
        if (service->install_key_state(next)) return refuse_load(handle, service, LanStatus::store_failed);
      }
    }
  }
  service->serving = true;
  handle.set_status(LanStatus::on);
  handle.set_last_error(std::nullopt);
  // Released first, so publishing the status does not hold up another load.
  load.unlock();
  publish_revocation_status(handle);
  return LanStatus::on;
}

}  // namespace qs::lan_sync
