#include "lan_sync/lan_setup.h"

#include <mutex>

#include "base/json.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

namespace {

Status make_first_key_list(const LanFiles& files) {
  const auto store = files.load_store();
  const auto* record = std::get_if<LanStoreRecord>(&store);
  if (!record) return fail(std::string(kKeysNotReadyText));
  const auto list = files.load_revocation_list();
  if (!list) return fail(std::string(kKeysNotReadyText));
  const auto read = parse_revocation_list(*list, record->store_key, record->store_id);
  const auto* parts = std::get_if<RevocationListParts>(&read);
  if (!parts) return fail(std::string(kKeysNotReadyText));
  auto data_key = new_data_key(1);
  if (!data_key) return fail(std::string(kKeysNotReadyText));
  KeyList keys;
  keys.data_key = std::move(data_key.value());
  keys.revocation_seq = parts->seq;
  for (const auto& id : (*list)["revoked"]) keys.revoked_at_rotation.push_back(id.get<std::string>());
  keys.revocations = list;
  if (check_key_list_revocations(keys, record->store_key, record->store_id))
    return fail(std::string(kKeysNotReadyText));
  Json value = key_list_to_json(keys);
  const Status saved = files.save_key_list(value);
  secure_wipe(value["dataKey"].get_ref<std::string&>());
  if (!saved) return fail(std::string(kKeysNotReadyText));
  return {};
}

}  // namespace

Result<bool> ensure_first_key_list(LanHandle& handle, const LanFiles& files) {
  std::lock_guard load(handle.load_lock());
  if (!std::holds_alternative<LanJsonAbsent>(read_key_list(files.folder()))) return false;
  if (auto made = make_first_key_list(files); !made) return std::move(made).take_error();
  return true;
}

LanStatus follow_lan_files(LanHandle& handle, const std::filesystem::path& folder) {
  // Before the store and its list are both there, there is nothing to make.
  (void)ensure_first_key_list(handle, LanFiles(folder));
  return load_lan_key_state(handle, folder);
}

}  // namespace qs::lan_sync
