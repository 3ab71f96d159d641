#pragma once
// The record write: a form of the one atomic writer (write_file_atomic,
// base/files.h) for the payout journal's done records, ledgers and settings
// files, which tells its failure by the step that failed.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs {

// The step of a write_file_atomic that failed, as its failure's code: the
// temporary's creation, its writing and flushing (a kept copy included), the
// rename over the target, and the folder's flush after it.
inline constexpr std::string_view kWriteStepTemp = "write_temp";
inline constexpr std::string_view kWriteStepData = "write_data";
inline constexpr std::string_view kWriteStepReplace = "write_replace";
// The new file is in place; only the flush of its folder failed.
inline constexpr std::string_view kWriteStepFolder = "write_folder";

// The record write, through the same writer (done records of the payout
// journal, ledgers and settings files): the target's missing folders made
// first, the temporary named by record_temp_name, and a failure told by its
// step in one of the six texts below.
Status write_record_file(const std::filesystem::path& path, std::string_view data);
inline constexpr std::string_view kSavePathText = "저장 경로 오류";
inline constexpr std::string_view kSaveFolderText = "저장 폴더 생성 실패";
inline constexpr std::string_view kClockText = "시계 오류";
inline constexpr std::string_view kTempCreateText = "임시 기록 생성 실패";
inline constexpr std::string_view kRecordSaveText = "기록 저장 실패";
inline constexpr std::string_view kRecordReplaceText = "기록 교체 실패";
// Its temporary: the target's extension replaced by "tmp-<pid>-<nanos>":
// "state.json" -> "state.tmp-<pid>-<nanos>", "name" -> "name.tmp-<pid>-<nanos>",
// ".hidden" -> ".hidden.tmp-...".
std::string record_temp_name(const std::filesystem::path& path, long pid, unsigned long long nanos);

}  // namespace qs
