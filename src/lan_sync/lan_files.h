#pragma once
// The store copy's four files in the "lan" folder: which store this
// computer belongs to (store.json), the key list (keys.json), the
// revocation list in force (revocation.json) and the issued certificates
// (devices.json). Each is written whole through the atomic writer; the
// folder is owner-only and keys.json is narrowed to 0600 on every rewrite.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_key_list.h"

namespace qs::lan_sync {

inline constexpr std::string_view kStoreSaveFailed = "가게 번호를 저장하지 못했어요.";
inline constexpr std::string_view kKeysSaveFailed = "열쇠 기록을 저장하지 못했어요.";
inline constexpr std::string_view kRevocationSaveFailed = "철회 목록을 저장하지 못했어요.";
inline constexpr std::string_view kHistorySaveFailed = "기기 이력을 저장하지 못했어요.";

struct LanStoreRecord {
  std::string store_id;
  std::string store_key;
};
// Both texts by their rules, or nothing.
std::optional<LanStoreRecord> make_store_record(std::string_view store_id, std::string_view store_key);

// Absent, unreadable (or not one JSON value), or the value.
struct LanJsonAbsent {};
struct LanJsonFailed {};
std::variant<LanJsonAbsent, LanJsonFailed, std::shared_ptr<const Json>> read_lan_json(
    const std::filesystem::path& folder, std::string_view name);

// keys.json read and parsed: absent, unreadable, or the list (nothing when
// refused). It holds the data and session keys as hex, so the file's bytes
// and the parsed value are wiped once read.
std::variant<LanJsonAbsent, LanJsonFailed, std::optional<KeyList>> read_key_list(const std::filesystem::path& folder);

class LanFiles {
 public:
  explicit LanFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  const std::filesystem::path& folder() const { return folder_; }

  // "no-store" when store.json is absent, "bad-store" for anything else wrong.
  std::variant<LanStoreRecord, LanStatus> load_store() const;
  Status save_store_record(const LanStoreRecord& record) const;
  // "no-data-key" when absent, "bad-data-key" when unreadable or refused.
  std::variant<KeyList, LanStatus> load_key_list() const;
  Status save_key_list(const Json& value) const;
  // A JSON object, or none for anything else.
  std::shared_ptr<const Json> load_revocation_list() const;
  Status save_revocation_list(const Json& value) const;
  // The certificates; empty when the file is absent. A file that is there
  // but unreadable, not JSON, of another "v" or without "certs" is damaged:
  // nothing, and it must not be replaced.
  std::optional<std::vector<Json>> load_device_history() const;
  Status save_device_history(const std::vector<Json>& certs) const;

 private:
  Status write(std::string_view name, std::string_view text, std::string_view failure, bool secret) const;
  std::filesystem::path folder_;
};

}  // namespace qs::lan_sync
