#pragma once
// The node's own log as the words restore reads it: its size, its newest
// part since an offset, the rescan progress in it, and whether the wallet
// database was left with log files (an unclean stop). The log belongs to
// the node and is only ever read, from a fresh descriptor each time.
//
// Masking lines that may carry the words is node::redact_mnemonic_line
// (node/node_log.h); the node start guard is node::words_restore_progress_note.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "recovery/words_node_steps.h"

namespace qs::recovery {

// At most this much of the log is read at a time.
inline constexpr std::uint64_t kNodeLogReadLimit = 262144;

inline constexpr std::string_view kNotFinishedText = "아직 끝나지 않았습니다.";

// Size of "debug.log" in the node's files folder; 0 when it cannot be read.
std::uint64_t debug_log_size(const NodeTarget& target);

// The log from `offset` to its end, at most its last 256 KiB; invalid UTF-8
// replaced by U+FFFD; empty when it cannot be read.
std::string read_node_log_since(const NodeTarget& target, std::uint64_t offset);

struct RescanProgress {
  std::uint64_t block = 0;
  double progress = 0;
};
// From the last line holding "Still rescanning. At block ": its block
// number and its "Progress=" fraction; nothing when that line does not
// give both (earlier lines are not tried).
std::optional<RescanProgress> parse_rescan_progress(std::string_view text);

// The "database" folder of the node's files holds an entry "log.*".
bool database_has_log_files(const NodeTarget& target);

struct WordsClosedAnswer {
  bool closed = true;
};
const RecordForm<WordsClosedAnswer>& record_form(Tag<WordsClosedAnswer>);

// The words_restore_close command: a finished or undone restore becomes
// "closed" and the last failure text is emptied.
// kNotFinishedText while the restore is still at work.
Result<WordsClosedAnswer> close_words_restore();

}  // namespace qs::recovery
