#pragma once
// Opening a locked backup for a restore with whatever key works: this
// computer's backup key, then the owner's typed text as a paper key, then
// as the backup password of the computer that made it.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace qs::keystore {

namespace fs = std::filesystem;

inline constexpr std::string_view kOtherComputerNeedsPassText =
    "이 백업은 다른 컴퓨터에서 만든 것입니다. 그때 정하신 암호를 넣어 주세요.";
inline constexpr std::string_view kNoPasswordPathHintText =
    "이 백업에는 암호로 여는 길이 없습니다. 만든 컴퓨터의 열쇠(9agn-…)가 있어야 합니다.";
inline constexpr std::string_view kPasswordRightFileDamagedText = "암호는 맞는데 파일이 손상됐습니다.";

// Writes the archive inside `locked` to `zip_out`. The order of the tries
// decides the message: this computer's key silently (it may create that
// key); an empty typed text then asks for the password; the text as a
// paper key silently (a failed try removes `zip_out`); the text, untrimmed,
// as the password of the envelope copy the file carries, whose failure is
// reported.
Status open_locked_backup_with_any_key(const fs::path& locked, const fs::path& zip_out, std::string_view typed);

}  // namespace qs::keystore
