/*
 * Brings new key lists and revocation lists into force, first in the files and then in the running
 * service. Both updates hold the handle's load lock, read the store record, and compare the
 * newcomer with what is in use: the service's snapshot when it serves this store, else the files.
 * No file is written until the tests before the first save have passed. newest_revocation_list
 * takes no load lock and changes nothing; it only picks among the lists it can find.
 */
#include "lan_sync/lan_apply.h"

#include <algorithm>
#include <mutex>

#include "base/json.h"
#include "lan_sync/lan_history.h"
#include "lan_sync/lan_load.h"

namespace qs::lan_sync {

namespace {

std::string name_of(LanStatus status) { return std::string(lan_status_name(status)); }

// The running snapshot when the service holds this store, else nothing.
std::shared_ptr<const LanKeyState> running_state(const LanHandle& handle, const LanStoreRecord& store) {
  const auto service = handle.service();
  if (!service) return nullptr;
  auto snapshot = service->key_state_snapshot();
  // A service running for another store, or under another store key, must not lend its state to
  // this one; the callers then fall back to the files.
  if (snapshot->store_id != store.store_id || snapshot->store_key != store.store_key) return nullptr;
  return snapshot;
}

}  // namespace

std::variant<KeyListApplied, std::string> apply_key_list(LanHandle& handle, const LanFiles& files,
                                                         const Json& key_list) {
  std::lock_guard load(handle.load_lock());
  const auto store_read = files.load_store();
  if (const auto* status = std::get_if<LanStatus>(&store_read)) return name_of(*status);
  const auto& store = std::get<LanStoreRecord>(store_read);
  auto parsed = parse_key_list(key_list);
  if (!parsed) return std::string(key_list_error_name(KeyListError::shape));
  if (const auto error = check_key_list_revocations(*parsed, store.store_key, store.store_id))
    return std::string(key_list_error_name(*error));

  // The key state in use: the running one of this store, else the files'.
  std::shared_ptr<const LanKeyState> in_use = running_state(handle, store);
  const bool running = in_use != nullptr;
  if (!in_use) {
    auto held = files.load_key_list();
    // When the file holds no readable key list, in_use stays null and the comparisons below are
    // skipped, since there is nothing to compare with.
    if (auto* keys = std::get_if<KeyList>(&held))
      in_use = std::make_shared<const LanKeyState>(
          build_lan_key_state(store.store_key, store.store_id, std::move(*keys), files.load_revocation_list()));
  }

  // A change of devices keeps a newer list in force; a rotation brings its own.
  std::shared_ptr<const Json> chosen = parsed->revocations;
  // With version 3 in use and version 3 arriving, the two revocation lists are compared and the
  // one in use stays unless the newcomer is newer. With 4 arriving, this block is skipped and the
  // list that came along is taken.
  if (in_use && in_use->revocation_json && parsed->data_key.version == in_use->keys.data_key.version) {
    const ListDecision decision =
        accept_revocation_list(in_use->revocation_json.get(), *parsed->revocations, store.store_id, store.store_key);
    if (const auto* refused = std::get_if<ListRefused>(&decision)) return std::string(list_refusal_name(refused->code));
    chosen = std::holds_alternative<ListNotNewer>(decision) ? in_use->revocation_json
                                                            : std::get<ListAccepted>(decision).list;
  }
  // Compared by content, not by pointer. An unchanged list is not written again, and list_saved is
  // then true without a save.
  const bool changed = !(in_use && in_use->revocation_json && *in_use->revocation_json == *chosen);

  // The JSON, the version and the session count are all taken before parsed is moved into the next
  // key state.
  const Json to_save = key_list_to_json(*parsed);
  KeyListApplied out;
  out.key_version = parsed->data_key.version;
  out.sessions = static_cast<int64_t>(parsed->sessions.size());
  auto next = std::make_shared<const LanKeyState>(
      build_lan_key_state(store.store_key, store.store_id, std::move(*parsed), chosen));
  // The next state is built whole and compared before anything is saved, so a refusal here leaves
  // files and service as they were.
  if (in_use)
    if (auto refusal = key_state_rollback(*in_use, *next)) return std::move(*refusal);
  if (!next->ready) return std::string("rotation-required");
  // A failed save of the key list stops the update, while a failed save of the revocation list is
  // only reported through list_saved.
  if (!files.save_key_list(to_save)) return std::string("save-failed");
  out.list_saved = !changed || static_cast<bool>(files.save_revocation_list(*chosen));
  if (running) {
    // keys.json is written already; the next load takes it up.
    if (handle.service()->install_key_state(next)) return std::string("other-store");
    out.applied = true;
  }
  handle.set_last_error(std::nullopt);
  publish_revocation_status(handle);
  return out;
}

const RecordForm<RevocationUpdate>& record_form(Tag<RevocationUpdate>) {
  using U = RevocationUpdate;
  // With omit_absent an empty optional leaves its field out; the revocation status is given on
  // failure too.
  static const RecordForm<U> form{"RevocationUpdate",
                                  {{"ok", &U::ok},
                                   {"error", &U::error, omit_absent},
                                   {"changed", &U::changed, omit_absent},
                                   {"revocation", &U::revocation},
                                   {"keys", &U::keys, omit_absent}}};
  return form;
}

RevocationUpdate apply_revocation_list(LanHandle& handle, const LanFiles& files, const Json& list, int64_t now_ms) {
  std::unique_lock load(handle.load_lock());
  // Noted before any test, so a refused list still shows as a try.
  handle.update_revocation_status([&](RevocationStatus& s) { s.last_try_at = now_ms; });
  const auto answer = [&](bool changed) {
    RevocationUpdate out;
    out.ok = true;
    out.changed = changed;
    out.revocation = revocation_status_view(handle, now_ms);
    if (changed) out.keys = key_status_view(handle);
    return out;
  };
  const auto failed = [&](std::string name) {
    handle.update_revocation_status([&](RevocationStatus& s) {
      s.last_result = "failed";
      s.last_error = name;
    });
    RevocationUpdate out;
    // Moved only now, because the status update above still copies the name.
    out.error = std::move(name);
    out.revocation = revocation_status_view(handle, now_ms);
    return out;
  };

  const auto store_read = files.load_store();
  if (const auto* status = std::get_if<LanStatus>(&store_read)) return failed(name_of(*status));
  const auto& store = std::get<LanStoreRecord>(store_read);
  const auto running = running_state(handle, store);
  std::shared_ptr<const Json> in_use = running ? copy_key_state_list(*running) : nullptr;
  // A running service that has no list also falls back to the file.
  if (!in_use) in_use = files.load_revocation_list();

  const ListDecision decision = accept_revocation_list(in_use.get(), list, store.store_id, store.store_key);
  if (std::holds_alternative<ListNotNewer>(decision)) {
    handle.update_revocation_status([](RevocationStatus& s) {
      s.last_result = "kept-current";
      s.last_error.reset();
    });
    return answer(false);
  }
  if (const auto* refused = std::get_if<ListRefused>(&decision))
    return failed(std::string(list_refusal_name(refused->code)));
  const auto read = parse_revocation_list(list, store.store_key, store.store_id);
  // The list has just been accepted, so parts are expected here; std::get throws if the parse gave
  // anything else.
  const auto& parts = std::get<RevocationListParts>(read);
  // Some clock difference is allowed: were kClockSkewMs 1000 and now_ms 5000, a list issued at
  // 6000 would pass and one at 6001 would be refused.
  if (now_ms + kClockSkewMs < parts.issued_at) return failed("not-yet");

  // A list that revokes a device the last rotation did not shut out waits
  // for a rotation (a disconnection).
  std::optional<KeyList> file_keys;
  if (!running)
    if (auto held = files.load_key_list(); auto* keys = std::get_if<KeyList>(&held)) file_keys = std::move(*keys);
  const KeyList* keys = running ? &running->keys : file_keys ? &*file_keys : nullptr;
  if (keys) {
    const auto covered = [&](const std::string& id) {
      return std::find(keys->revoked_at_rotation.begin(), keys->revoked_at_rotation.end(), id) !=
             keys->revoked_at_rotation.end();
    };
    // Say the last rotation was made at list 7 and shut out A and B. List 8 revoking A and B
    // passes; list 8 revoking A, B and C is refused, because C was not shut out by that rotation.
    // List 6 is refused for its number alone.
    if (parts.seq < keys->revocation_seq || !std::all_of(parts.revoked.begin(), parts.revoked.end(), covered))
      return failed("rotation-required");
  }
  if (!files.save_revocation_list(list)) return failed("save-failed");
  // Reached only after the save succeeded, so the service does not run on a list that the file
  // failed to take.
  if (running) handle.service()->replace_revocation_list(std::make_shared<const Json>(list));
  handle.update_revocation_status([&](RevocationStatus& s) {
    s.present = true;
    s.seq = parts.seq;
    s.issued_at = parts.issued_at;
    s.last_ok_at = now_ms;
    s.last_result = "updated";
    s.last_error.reset();
  });
  return answer(true);
}

std::shared_ptr<const Json> newest_revocation_list(const LanHandle& handle, const LanFiles& files,
                                                   std::string_view store_id, std::string_view store_key,
                                                   const Json* caller_list) {
  std::vector<std::shared_ptr<const Json>> candidates;
  if (const auto service = handle.service())
    if (auto running = service->current_revocation_list()) candidates.push_back(std::move(running));
  if (auto file = files.load_revocation_list()) candidates.push_back(std::move(file));
  if (caller_list && !caller_list->is_null()) candidates.push_back(std::make_shared<const Json>(*caller_list));
  std::shared_ptr<const Json> best;
  for (const auto& candidate : candidates) {
    // Each candidate has to beat the best so far. With 5 from the service, 7 from the file and 7
    // from the caller, the file's list wins, since an equal one is not newer. A refused candidate
    // is passed over and does not end the search.
    const ListDecision decision = accept_revocation_list(best.get(), *candidate, store_id, store_key);
    if (const auto* accepted = std::get_if<ListAccepted>(&decision)) best = accepted->list;
  }
  return best;
}

}  // namespace qs::lan_sync
