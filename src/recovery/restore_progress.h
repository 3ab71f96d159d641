#pragma once
// The record of a restore from a backup while it runs,
// "restore-progress.json" in the data folder: the backup and the items
// chosen, written before the first file is touched and again as each item
// ends, removed once the restore has answered. A record found while no
// restore runs is a restore that stopped midway (the program killed, the
// computer off): the items go one by one, so some may be back and others
// not. The owner is told which (`restore_stopped`) and can run it again.
//
// What such a restore leaves beside the files it was putting back is
// tidied under the restore gate at the next start or restore: its staged
// copies of the backup's files, and the copies of the current files it was
// still making when it stopped. The copies of the current files that a
// restore made whole, and the previous files its swaps kept, stay: they are
// what its undo needs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kRestoreProgressFile = "restore-progress.json";
inline constexpr std::string_view kProgressNotSavedText =
    "되살리기 기록을 저장하지 못해 아무것도 바꾸지 않았습니다. 데이터 폴더의 여유 공간과 권한을 확인해 주세요.";
inline constexpr std::string_view kRestoreStoppedNote =
    "지난 되살리기가 중간에 멈췄습니다. 되살리지 못한 것은 이전 그대로입니다. 같은 백업으로 다시 되살려 주세요.";

struct RestoreProgressItem {
  std::string what;  // the item's label
  std::string file;  // the file it puts back
  bool in_node_folder = false;
  std::string state = "waiting";  // "waiting", "done" or "failed"
};
const RecordForm<RestoreProgressItem>& record_form(Tag<RestoreProgressItem>);

struct RestoreProgress {
  std::uint64_t version = 1;
  std::string backup;  // as the owner chose it
  std::vector<std::string> keys;
  std::int64_t pid = 0;
  std::uint64_t from = 0;  // the restore's first sibling attempt (copy_verify.h)
  std::vector<RestoreProgressItem> items;
  bool tidied = false;
};
const RecordForm<RestoreProgress>& record_form(Tag<RestoreProgress>);

// A new record for this process, its items all waiting.
RestoreProgress start_restore_progress(std::string_view backup, const std::vector<std::string>& keys,
                                       std::vector<RestoreProgressItem> items);
// Writes the record whole; the failure's text is kProgressNotSavedText.
Status save_restore_progress(const fs::path& data_folder, const RestoreProgress& progress);
// Marks the item (by label) done or failed and writes the record again; a
// write that fails is logged, the restore goes on.
void note_restore_item(const fs::path& data_folder, RestoreProgress& progress, std::string_view what, bool ok);
// Test hook: called with the label once an item's end is written down (a
// test stops the restore there); null clears it.
void set_restore_item_noted_for_tests(std::function<void(std::string_view what)> hook);
// The restore answered: its record goes.
void end_restore_progress(const fs::path& data_folder);

// Under the restore gate, with no restore running: removes the staged
// copies any stopped restore left beside the files it puts back, and, once,
// the copies of current files the recorded restore was cutting when it
// stopped. A record whose items all came back is only a lost answer: it
// goes.
void tidy_stopped_restore(const fs::path& data_folder, const fs::path& node_folder);

struct StoppedRestore {
  std::string backup;
  std::vector<std::string> keys;
  std::vector<std::string> done;
  std::vector<std::string> failed;
  std::vector<std::string> left;
  std::string note;
};
const RecordForm<StoppedRestore>& record_form(Tag<StoppedRestore>);

struct StoppedRestoreAnswer {
  std::optional<StoppedRestore> stopped;
};
const RecordForm<StoppedRestoreAnswer>& record_form(Tag<StoppedRestoreAnswer>);

struct StoppedRestoreCleared {
  bool cleared = false;
};
const RecordForm<StoppedRestoreCleared>& record_form(Tag<StoppedRestoreCleared>);

// The restore_stopped command: the restore that stopped midway, when no
// restore runs now (the gate's refusal otherwise).
Result<StoppedRestoreAnswer> stopped_restore();
// The restore_stopped_clear command: the owner has read it; its record goes.
Result<StoppedRestoreCleared> clear_stopped_restore();

}  // namespace qs::recovery
