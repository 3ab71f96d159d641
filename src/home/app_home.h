#pragma once
// The once-per-process choice of the data home: the current folder
// "Quillstone", or the older "QuornDorod" beside it, which is renamed to the
// current name when nothing else still works in it.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs {

namespace fs = std::filesystem;

inline constexpr std::string_view kAppHomeName = "Quillstone";
inline constexpr std::string_view kLegacyAppHomeName = "QuornDorod";

enum class AppDirOutcome { InUse, Renamed, BothHaveData, Legacy };
enum class LegacyReason { None, NewIsNotAFolder, NewHasNoData, ProgramRunning, RenameFailed };

struct AppHomeChoice {
  fs::path using_dir;  // the data home in use (unless overridden)
  fs::path legacy;     // always the older folder
  AppDirOutcome outcome = AppDirOutcome::InUse;
  LegacyReason reason = LegacyReason::None;  // with Legacy
  std::string rename_error;                  // with RenameFailed
};

// "InUse", "Renamed", "BothHaveData", "Legacy(ProgramRunning)",
// "Legacy(RenameFailed(\"...\"))".
std::string outcome_text(const AppHomeChoice& choice);

struct FolderProbe {
  bool exists = false;
  bool is_folder = false;
  bool empty = false;
  bool has_data = false;
};

// The entries whose presence marks a folder as holding the program's data.
extern const std::array<std::string_view, 29> kDataMarkerNames;

FolderProbe probe_folder(const fs::path& path);

using FolderInUse = std::function<bool(const fs::path& folder)>;
using FolderRename = std::function<Status(const fs::path& from, const fs::path& to)>;

AppHomeChoice choose_app_home(const fs::path& base, const FolderInUse& in_use,
                              const FolderRename& rename);

// True when `folder` occurs in `line` followed directly by "/" or "\"
// (every occurrence is tried; one at the very end does not count).
bool line_names_inside(std::string_view line, std::string_view folder);

// True when a running process's executable, command line or working folder
// lies inside `folder` (read from /proc).
bool program_uses_folder(const fs::path& folder);

// The choice, made on the first call (with the process check and the
// rename) and the same record afterwards.
const AppHomeChoice& app_home_choice();

// Writes the data home in use to standard error as one line: the folder
// QUORN_DOROD_HOME names (no choice is made then), or the choice with its
// outcome.
void announce_app_home();

// The refusal of moving the data to another computer over the Wi-Fi.
inline constexpr std::string_view kMoveRefusal =
    "와이파이 숫자 이사는 백업 암호를 안전하게 전달할 수 없어 중단했습니다. 옛 컴퓨터에서 암호화 백업 "
    "파일(예: 이사.zip.qnlock)을 만들고 USB로 새 컴퓨터에 옮긴 뒤 복구하세요. 백업 암호는 파일과 따로 "
    "전달하세요. 자산을 새로 만들지 마세요.";

}  // namespace qs
