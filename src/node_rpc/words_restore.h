#pragma once
// The run state of a wallet restore from recovery words ("words-restore.json").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace qs
