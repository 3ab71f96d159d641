#pragma once
// What a backup holds, shown before the owner restores it: for each item
// the owner can pick (by the same keys restore_apply takes) a count or size
// and a line on why it matters. Only reads the backup, under the same
// restore gate as a restore.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kSurveyEmptyNote = "이 폴더에는 되돌릴 것이 없습니다. 다른 폴더를 고르세요.";
inline constexpr std::string_view kSurveyCheckNote = "되돌리기 전에 위 숫자가 맞는지 봐 주세요.";

struct SurveyItem {
  std::string key;
  std::string what;
  std::string detail;
  std::string why;
};
const RecordForm<SurveyItem>& record_form(Tag<SurveyItem>);

struct SurveyAnswer {
  std::string folder;  // the argument as given
  std::string day;     // its last component without its last extension
  std::vector<SurveyItem> items;
  bool empty = true;
  std::string note;
};
const RecordForm<SurveyAnswer>& record_form(Tag<SurveyAnswer>);

// The final component of a path text without its last extension; empty
// when the path has no final component (a root, or one ending in "..").
std::string backup_day_of(std::string_view folder);

// The length of the top-level array `member` of the JSON object in
// `folder`/`file`; nothing when the file is missing, not UTF-8, not JSON,
// not an object, or the member is missing or not an array.
std::optional<std::uint64_t> count_json_list(const fs::path& folder, std::string_view file, std::string_view member);

// The items found in a readable backup folder, in their fixed order.
std::vector<SurveyItem> survey_backup_folder(const fs::path& folder);

// The body of restore_survey: the gate, the backup opened (a folder in
// place, a file unpacked), the answer built, the gate released. Failures
// are the gate's or the opening's texts, unchanged.
Result<Json> describe_backup_contents(std::string_view folder, std::string_view password);

}  // namespace qs::recovery
