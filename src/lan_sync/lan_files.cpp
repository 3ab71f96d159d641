/*
 * Turns the stored files into checked values, or into a reason why there is none, and writes new
 * values back. Reads go through read_lan_json, or through read_key_list for the file with secrets;
 * both keep an absent file apart from a failed one, and the LanFiles loaders map that to a status,
 * an empty value or null. Saves build their text and hand it to write, which prepares the folder
 * first. Nothing is cached or locked here, so a load goes to the disk again and a caller that
 * loads, changes and saves must keep others out meanwhile.
 */
#include "lan_sync/lan_files.h"

#include "base/files.h"
#include "base/json.h"
#include "crypto/wipe_json.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

std::optional<LanStoreRecord> make_store_record(std::string_view store_id, std::string_view store_key) {
  if (!is_lower_hex(store_id, 64) || !is_compressed_pubkey_hex(store_key)) return std::nullopt;
  return LanStoreRecord{std::string(store_id), std::string(store_key)};
}

std::variant<LanJsonAbsent, LanJsonFailed, std::shared_ptr<const Json>> read_lan_json(
    const std::filesystem::path& folder, std::string_view name) {
  using Read = std::variant<LanJsonAbsent, LanJsonFailed, std::shared_ptr<const Json>>;
  return read_file(folder / name, kBookMost)
      .match(
          [](std::string_view bytes) -> Read {
            auto parsed = json_parse(bytes);
            if (!parsed) return LanJsonFailed{};
            return std::make_shared<const Json>(std::move(*parsed));
          },
          []() -> Read { return LanJsonAbsent{}; }, [](std::string) -> Read { return LanJsonFailed{}; });
}

std::variant<LanJsonAbsent, LanJsonFailed, std::optional<KeyList>> read_key_list(const std::filesystem::path& folder) {
  using Read = std::variant<LanJsonAbsent, LanJsonFailed, std::optional<KeyList>>;
  return read_file(folder / "keys.json", kBookMost)
      .match(
          [](std::string text) -> Read {
            auto parsed = json_parse(text);
            // Cleared before the parse result is looked at, so text that is not JSON is wiped too.
            // The text is taken by value because wiping needs a writable string.
            secure_wipe(text);
            if (!parsed) return LanJsonFailed{};
            // The list owns copies of what it keeps, so the parsed value can be wiped right after.
            // A refused list comes back as an empty optional, not as LanJsonFailed; load_key_list
            // turns both into bad_data_key.
            std::optional<KeyList> list = parse_key_list(*parsed);
            wipe_json_value(*parsed);
            return list;
          },
          []() -> Read { return LanJsonAbsent{}; }, [](std::string) -> Read { return LanJsonFailed{}; });
}

std::variant<LanStoreRecord, LanStatus> LanFiles::load_store() const {
  const auto read = read_lan_json(folder_, "store.json");
  if (std::holds_alternative<LanJsonAbsent>(read)) return LanStatus::no_store;
  const auto* value = std::get_if<std::shared_ptr<const Json>>(&read);
  // Absence was handled above, so no value here means the read or the parse failed.
  if (!value) return LanStatus::bad_store;
  const Json& v = **value;
  // Exactly these three fields: with the size fixed at 3, an added field is refused as well as a
  // missing one. The contains tests come before the lookups because indexing a const object needs
  // a key that exists.
  if (!v.is_object() || v.size() != 3 || !v.contains("v") || json_int_in(v["v"], 1, 1) != 1 ||
      !v.contains("storeId") || !v["storeId"].is_string() || !v.contains("storeKey") || !v["storeKey"].is_string())
    return LanStatus::bad_store;
  auto record = make_store_record(v["storeId"].get_ref<const std::string&>(), v["storeKey"].get_ref<const std::string&>());
  if (!record) return LanStatus::bad_store;
  return std::move(*record);
}

Status LanFiles::save_store_record(const LanStoreRecord& record) const {
  Json v = Json::object();
  v["v"] = 1;
  v["storeId"] = record.store_id;
  v["storeKey"] = record.store_key;
  return write("store.json", json_write_pretty(v), kStoreSaveFailed, false);
}

std::variant<KeyList, LanStatus> LanFiles::load_key_list() const {
  auto read = read_key_list(folder_);
  if (std::holds_alternative<LanJsonAbsent>(read)) return LanStatus::no_data_key;
  auto* list = std::get_if<std::optional<KeyList>>(&read);
  if (!list || !*list) return LanStatus::bad_data_key;
  return std::move(**list);
}

Status LanFiles::save_key_list(const Json& value) const {
  std::string text = json_write(value);
  // The status is held back until the text is wiped, so a failed save clears the hex keys too. The
  // caller's value is const here and keeps its own copy of them.
  auto status = write("keys.json", text, kKeysSaveFailed, true);
  secure_wipe(text);
  return status;
}

std::shared_ptr<const Json> LanFiles::load_revocation_list() const {
  const auto read = read_lan_json(folder_, "revocation.json");
  const auto* value = std::get_if<std::shared_ptr<const Json>>(&read);
  // Absent, failed and non-object all end as null, so a caller cannot tell a damaged list from
  // none.
  if (!value || !(*value)->is_object()) return nullptr;
  return *value;
}

Status LanFiles::save_revocation_list(const Json& value) const {
  return write("revocation.json", json_write(value), kRevocationSaveFailed, false);
}

std::optional<std::vector<Json>> LanFiles::load_device_history() const {
  const auto read = read_lan_json(folder_, "devices.json");
  // Empty and damaged must stay apart: issue_device_cert numbers from the highest serial in the
  // history, so a damaged file taken as empty would start again at serial 1.
  if (std::holds_alternative<LanJsonAbsent>(read)) return std::vector<Json>{};
  const auto* value = std::get_if<std::shared_ptr<const Json>>(&read);
  if (!value) return std::nullopt;
  const Json& v = **value;
  // Only the wrapper is checked. The entries go out as they were read, and their shape and
  // signatures are left to build_device_history or issue_device_cert.
  if (!v.is_object() || !v.contains("v") || json_int_in(v["v"], 1, 1) != 1 || !v.contains("certs") ||
      !v["certs"].is_array())
    return std::nullopt;
  return std::vector<Json>(v["certs"].begin(), v["certs"].end());
}

Status LanFiles::save_device_history(const std::vector<Json>& certs) const {
  Json v = Json::object();
  v["v"] = 1;
  v["certs"] = certs;
  return write("devices.json", json_write(v), kHistorySaveFailed, false);
}

Status LanFiles::write(std::string_view name, std::string_view text, std::string_view failure, bool secret) const {
  // The folder has to exist before the temporary file can be made in it. A failure here or in the
  // write gives the caller's own text, so the message names the record and not the step that
  // failed.
  if (!ensure_owner_only_dir(folder_)) return fail(std::string(failure));
  WriteOptions options;
  options.temp_name = std::string(name) + ".tmp";
  options.owner_only = secret;
  if (!write_file_atomic(folder_ / name, text, options)) return fail(std::string(failure));
  return {};
}

}  // namespace qs::lan_sync
