#pragma once
// The printable sheet of the backup key: "key-sheet.html" in the data home,
// opened in the browser and deleted again after ten minutes. Each print has
// a generation number; a deletion removes the file only while its print is
// the latest one, so a later print keeps its full ten minutes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kKeySheetWriteFailedText =
    "인쇄용 파일을 만들지 못했어요. 디스크 공간과 권한을 확인해 주세요.";
inline constexpr std::string_view kKeySheetOpenFailedPrefix = "브라우저를 열지 못했어요: ";

// The one-line page for `lang` ("en", "ja", "zh"; anything else Korean).
std::string key_sheet_html(std::string_view lang, std::string_view paper_key);

// The data home's "key-sheet.html".
std::filesystem::path key_sheet_path();
// Deletes it, ignoring every failure.
void key_sheet_remove();

struct KeySheetOpened {
  bool ok = true;
  std::int64_t deletes_in_minutes = 10;
};
const RecordForm<KeySheetOpened>& record_form(Tag<KeySheetOpened>);

// Steps after the wallet check: the key loaded (or made), the page
// written, opened with xdg-open, and its deletion scheduled.
Result<KeySheetOpened> write_and_open_key_sheet(std::string_view lang);

// Test seams: the wait before the deletion, and how long a still-running
// opener is waited for before it counts as started.
void set_key_sheet_timings_for_tests(std::chrono::milliseconds delete_after, std::chrono::milliseconds open_wait);

}  // namespace qs::backup
