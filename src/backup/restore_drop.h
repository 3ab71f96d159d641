#pragma once
// Restore from a backup file dropped on the window: a locked full backup
// (".qnlock", ".잠김") or a sealed wallet file (".qswallet"). Inspect looks
// at the file; open checks it, confirms the wallet passphrase, opens it with
// the paper key or the backup password, and leaves one prepared restore in
// memory under a random ticket for 600 seconds; apply carries it out once
// confirmed and once the node is stopped; cancel drops it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::int64_t kPreparedRestoreSeconds = 600;
inline constexpr std::string_view kNoPreparedRestoreText =
    "되살리기 준비가 없어요(이미 쓰였거나 취소됐어요). 처음부터 다시 해 주세요.";
inline constexpr std::string_view kPreparedExpiredText = "확인한 지 오래돼서 다시 확인해야 해요. 처음부터 다시 해 주세요.";
inline constexpr std::string_view kNodeStillRunningText =
    "레이븐 노드가 아직 켜져 있어요. 노드를 완전히 끈 뒤 다시 눌러 주세요. 아직 아무것도 바꾸지 않았어요.";
inline constexpr std::string_view kNodeOffNoBackupPassText =
    "노드가 꺼져 있고 백업 암호도 정해져 있지 않아 지갑 암호를 확인할 수 없어요. 노드를 켠 뒤 다시 해 "
    "주세요(되살리기 직전에 끄시면 돼요).";

struct DroppedBackupFile {
  std::filesystem::path path;
  std::string fingerprint;  // SHA-256, 64 lower-case hex digits
  std::uint64_t size = 0;
  bool is_wallet_file = false;
  std::int64_t modified = 0;
};
// The file check shared by inspect, open and apply.
Result<DroppedBackupFile> read_dropped_backup_file(std::string_view path);

// What the dropped file is ("wallet" or "full"), its name, place, size,
// modification time and day, and what a restore from it covers.
struct DroppedFileSeen {
  std::string kind;
  std::string name;
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::string day;
  std::string scope;
};
const RecordForm<DroppedFileSeen>& record_form(Tag<DroppedFileSeen>);

Result<DroppedFileSeen> restore_drop_inspect(std::string_view path);

struct PreparedRestore {
  std::string ticket;
  std::filesystem::path path;
  std::string fingerprint;
  std::vector<std::string> keys;
  std::optional<std::string> import_id;
  std::int64_t expires_at = 0;
  bool is_wallet_file = false;
};

// Drops what the slot holds and stores `prepared`, its expiry unchanged.
void restore_drop_put_back(PreparedRestore prepared);
// Takes the prepared restore of `ticket` out of the slot while it is valid.
Result<PreparedRestore> take_restore_drop(std::string_view ticket);

// The open step in its three parts: the checks before any secret (the
// back-offs, the mode, the file), the wallet passphrase confirmation
// ("wallet", "backup" or "none"; the caller holds the wallet session), and
// the preview that leaves the prepared restore.
Result<DroppedBackupFile> restore_drop_open_checks(std::string_view path, std::string_view mode);
Result<std::string> confirm_drop_wallet_pass(std::string_view wallet_pass);
Result<Json> restore_drop_open_finish(const DroppedBackupFile& file, std::string_view mode, std::string& secret,
                                      const std::string& verified_by);

// The open step's answer. A wallet file: what was staged and its one item;
// a backup folder: its preview as the restore describes it. Both end with
// the ticket, the kind ("wallet" or "full"), how the wallet passphrase was
// confirmed and the seconds the ticket lasts.
struct DropItem {
  std::string key;
  std::string what;
  std::string why;
};
const RecordForm<DropItem>& record_form(Tag<DropItem>);
struct DropOpenedWallet {
  std::string fingerprint;
  std::uint64_t size = 0;
  bool same_as_current = false;
  std::vector<DropItem> items;
  std::string ticket;
  std::string kind;
  std::string verified_by;
  std::int64_t expires_in = 0;
};
const RecordForm<DropOpenedWallet>& record_form(Tag<DropOpenedWallet>);
struct DropOpenedBackup {
  Json items;  // the preview's items, day, empty and note, as described
  Json day;
  Json empty;
  Json note;
  std::string ticket;
  std::string kind;
  std::string verified_by;
  std::int64_t expires_in = 0;
};
const RecordForm<DropOpenedBackup>& record_form(Tag<DropOpenedBackup>);
using DropOpened = std::variant<DropOpenedWallet, DropOpenedBackup>;

// Blocking; its answer is the restore's, unchanged.
Result<Json> restore_drop_apply(std::string_view ticket, std::string_view secret, bool confirmed);
// Whether a prepared restore was dropped.
struct DropCancelled {
  bool ok = true;
  bool had = false;
};
const RecordForm<DropCancelled>& record_form(Tag<DropCancelled>);

// Empties the slot and removes both work folders.
DropCancelled restore_drop_cancel();

}  // namespace qs::backup
