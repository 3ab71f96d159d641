#pragma once
// The recovery guide (what to do when the shop's computer dies: which
// computer, which shop, where the backups are, in which order to bring it
// back) and its printable card, "복구카드.html" on the desktop. Neither
// ever carries a passphrase or recovery words.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kRecoveryCardFile = "복구카드.html";
inline constexpr std::string_view kCardWriteFailed = "파일을 쓰지 못했습니다: ";
inline constexpr std::string_view kCardOpenFailed = "브라우저를 열지 못했습니다: ";
inline constexpr std::string_view kCardOpenedSay = "브라우저에서 열었습니다. Ctrl+P를 누르면 인쇄됩니다.";
inline constexpr std::string_view kNoBackupYetText = "아직 백업이 없습니다";

struct RecoveryGuide {
  Json node;       // the identity record as loaded
  Json shop_name;  // the profile's `name` as it is; "" when it has none
  std::string backup_folder;  // where the backups are; empty before any
  std::vector<std::string> steps;
  std::vector<std::string> warnings;
};
const RecordForm<RecoveryGuide>& record_form(Tag<RecoveryGuide>);

struct CardPrinted {
  std::string path;
  std::string say;
};
const RecordForm<CardPrinted>& record_form(Tag<CardPrinted>);

// Loads (or creates) the node identity and reads the shop profile. Never
// fails.
RecoveryGuide build_recovery_guide();

// The card page of a guide; `date` is printed as given (escaped).
std::string recovery_card_html(const RecoveryGuide& guide, std::string_view date);

// XDG_DESKTOP_DIR of a user-dirs.dirs text: "$HOME/..." or an absolute path
// in double quotes; the last assignment counts. Nothing when it is missing,
// malformed, relative or the home folder itself (the desktop turned off).
std::optional<fs::path> xdg_desktop_from(std::string_view dirs_text, const fs::path& home);

// The folder the card goes to: the XDG desktop folder, else ~/Desktop, the
// first that is an existing folder; else the data home.
fs::path recovery_card_folder();

// Writes the card for `date` through the atomic writer (replacing an
// earlier one) and hands it to xdg-open. Fails with "파일을 쓰지 못했습니다:
// ..." / "브라우저를 열지 못했습니다: ..." (the card then stays written).
Result<CardPrinted> print_recovery_card(std::string_view date);

}  // namespace qs::recovery
