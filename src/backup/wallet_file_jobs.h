#pragma once
// What the wallet-file jobs (the two exports, the import's prepare and
// apply, the key sheet) share: one job at a time in the process, the check
// of a chosen export folder, and the time stamp of exported file names.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kWalletFileBusyText = "다른 지갑 파일 작업이 진행 중이에요. 끝난 뒤 다시 해 주세요.";

// Held by one running wallet-file job; given back when it goes, on every
// way out (a dropped task included).
class WalletFileJob {
 public:
  WalletFileJob(WalletFileJob&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  WalletFileJob& operator=(WalletFileJob&&) = delete;
  WalletFileJob(const WalletFileJob&) = delete;
  WalletFileJob& operator=(const WalletFileJob&) = delete;
  ~WalletFileJob();

 private:
  friend Result<WalletFileJob> take_wallet_file_job();
  WalletFileJob() : held_(true) {}
  bool held_ = false;
};

// Taken at once, or kWalletFileBusyText; never waits.
Result<WalletFileJob> take_wallet_file_job();
// Whether a job holds it now.
bool wallet_file_busy_for_tests();

// "YYYYMMDD-HHMMSS" of a UTC moment (seconds before 1970 count as 0).
std::string export_stamp_at(std::int64_t unix_seconds);
// The same for the program's clock now.
std::string export_stamp();

// The canonical path of a usable folder outside the program's and the
// node's data folders, or the owner's text.
Result<std::filesystem::path> check_export_folder(std::string_view dest);

}  // namespace qs::backup
