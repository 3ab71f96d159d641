#pragma once
// The creation history ("create_history.json" in the data folder): one
// document {version, fingerprints, entries} read and written whole under one
// process-wide lock that every history step holds from its load to its save,
// and never while the node is asked. Keys keep their order; keys the program
// does not know are kept.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::creation {

namespace fs = std::filesystem;

inline constexpr std::string_view kHistoryReadText = "만든 기록을 읽지 못했어요. 앱 자료 폴더 권한을 확인해 주세요.";
inline constexpr std::string_view kHistoryCorruptText =
    "CREATE_HISTORY_CORRUPT: 만든 기록 파일이 손상됐어요. 백업(설정 → 백업)에서 되살리거나, 「기록을 새로 시작」을 눌러 "
    "주세요 — 망가진 파일은 지우지 않고 옆에 남겨 둬요.";
inline constexpr std::string_view kHistoryWriteText =
    "이 컴퓨터에 기록을 남기지 못했어요. 앱 자료 폴더 권한과 여유 공간을 확인해 주세요.";
inline constexpr std::string_view kBadIdText = "기록 번호가 올바르지 않아요.";
inline constexpr std::string_view kEntryMissingText = "그 기록을 찾지 못했어요.";
inline constexpr std::size_t kFingerprintCap = 20'000;

fs::path create_history_path();

// Held from a step's load to its save.
std::unique_lock<std::mutex> lock_create_history();

// {version 1, fingerprints [], entries []}.
Json new_create_history();
// The caller holds the lock. A missing file reads as a fresh history; an
// unreadable one fails with kHistoryReadText, a damaged one with
// kHistoryCorruptText (kind UnreadableNotSaved), and neither is written over.
Result<Json> load_create_history();
// Two-space indented, through replace_file_durably; kHistoryWriteText on failure.
Status save_create_history(const Json& history);

// The whole-file write of the history, printouts, marks and photos: the
// folders made, a "<stem>.pending-<16 hex>" temporary beside the target,
// renamed over it. Failure: the OS text.
Status replace_file_durably(const fs::path& path, std::string_view bytes);

// 32 hexadecimal digits of either case.
bool is_history_id(std::string_view id);
// 32 lower-case hexadecimal digits from 16 secure random bytes.
std::string new_history_id();
// 46 bytes, "Qm" first, every byte in the base58 alphabet.
bool is_fingerprint_form(std::string_view text);

// The first entry whose `id` is the text, byte for byte; null when none.
Json* find_history_entry(Json& history, std::string_view id);
// A time field read as a signed 64-bit integer; missing, a fraction or out
// of range read as 0.
std::int64_t history_time(const Json& object, std::string_view key);
// The clock of the history, never before 1970.
std::int64_t history_now();

// `status` back to `prev_status` when that was "started" or "brand-sent",
// else "started"; `unknown`, `prev_status` and `interrupted` removed.
void revert_entry_status(Json& entry);
// "sending" or "sent-unknown".
bool history_entry_in_flight(const Json& entry);
std::optional<Json> first_entry_in_flight(const Json& history);
// Unless an issue runs, every "sending" entry becomes "sent-unknown" with
// `interrupted`; true when one changed.
bool mark_interrupted_sends(Json& history);

// Set for the whole time one wizard issue is under way.
std::atomic<bool>& issue_in_progress();

}  // namespace qs::creation
