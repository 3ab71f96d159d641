#pragma once
// The run state of a wallet restore from recovery words ("words-restore.json")
// and the process-wide values every step of that restore shares.
//
// The file never holds the words: only file names, the first address,
// stages, numbers and failure texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "base/record.h"

namespace qs {

struct WordsRestoreState {
  uint32_t v = 0;
  std::string stage;
  std::optional<std::string> aside;  // the earlier wallet file's name once moved aside
  std::vector<std::string> empties;
  std::optional<std::string> first;
  std::string branch;
  std::string rescan;
  bool held_agent = false;
  uint64_t log_from = 0;
  uint64_t tip = 0;
  uint64_t started = 0;
  uint64_t updated = 0;
  std::optional<Json> result;  // null reads as absent
  std::optional<std::string> why;
};
const RecordForm<WordsRestoreState>& record_form(Tag<WordsRestoreState>);

inline constexpr std::string_view kWordsRestoreFile = "words-restore.json";

// "wallet.dat." and more, 11 to 79 characters of A-Z a-z 0-9 - . in all.
bool words_restore_aside_ok(std::string_view aside);

// The state in the data folder; nothing when the file is missing or
// unreadable, does not read, or names an unusable `aside`.
std::optional<WordsRestoreState> load_words_restore_state(const fs::path& data_home);

// A read state stands for a restore under way unless its stage is empty,
// "closed" or "undone".
bool words_restore_under_way(const std::optional<WordsRestoreState>& state);

// The record as the interface gets it: the fourteen keys in file order,
// absent values as null.
Json words_restore_state_json(const WordsRestoreState& state);

inline constexpr std::string_view kWordsRestoreFolderText = "상태를 적을 폴더를 만들지 못했습니다.";
inline constexpr std::string_view kWordsRestoreRenderText = "상태를 적지 못했습니다.";
inline constexpr std::string_view kWordsRestoreWriteText = "상태를 적지 못했습니다. 저장 공간을 확인해 주세요.";

// Writes a copy of the record with v = 1 and updated = now into
// "words-restore.json" of `folder` (created with its parents), pretty
// printed, through the atomic writer with the temporary name
// "words-restore.json.tmp-<pid>". A file there that exists but does not
// load is first moved aside as "words-restore.json.bad-<unix>" (logged).
// Failures: kWordsRestoreFolderText, kWordsRestoreWriteText (also when the
// unloadable file cannot be moved aside).
Status save_words_restore_state(const fs::path& folder, const WordsRestoreState& state);

// ---------------------------------------------------------------- shared state

// True while a words-restore run, rescan task or undo works in this
// process. The commands take it with claim_words_restore_running (false:
// it was already set, refuse); the task that ends the work clears it.
bool words_restore_running();
bool claim_words_restore_running();
void clear_words_restore_running();

// The failure text of the last words-restore task that failed, until the
// restore screen is closed.
std::optional<std::string> words_restore_last_error();
void set_words_restore_last_error(std::string text);
void clear_words_restore_last_error();

// Rescan progress seen by the status polls: (unix seconds, fraction).
struct RescanSample {
  uint64_t at = 0;
  double progress = 0;
};
void clear_rescan_progress_samples();
// Appends the sample when the list is empty or the last progress differs
// (exact comparison); answers the first and the last sample afterwards.
std::pair<RescanSample, RescanSample> note_rescan_progress(uint64_t at, double progress);

}  // namespace qs
