#include "backup/wallet_file_jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "backup/backup_places.h"
#include "base/clock.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace fs = std::filesystem;

namespace {

std::atomic<bool>& wallet_file_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

WalletFileJob::~WalletFileJob() {
  if (held_) wallet_file_flag().store(false, std::memory_order_release);
}

Result<WalletFileJob> take_wallet_file_job() {
  bool expected = false;
  if (!wallet_file_flag().compare_exchange_strong(expected, true, std::memory_order_acq_rel))
    return fail(ErrorKind::Busy, std::string(kWalletFileBusyText));
  return WalletFileJob();
}

bool wallet_file_busy_for_tests() { return wallet_file_flag().load(std::memory_order_acquire); }

std::string export_stamp_at(std::int64_t unix_seconds) {
  const std::int64_t t = std::max<std::int64_t>(0, unix_seconds);
  const CivilDate d = utc_date(t);
  const std::int64_t secs = t % 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02d%02d%02d", d.year, d.month, d.day, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return buf;
}

std::string export_stamp() { return export_stamp_at(now_unix()); }

Result<fs::path> check_export_folder(std::string_view dest) {
  const fs::path chosen(std::string(trim_unicode_ws(dest)));
  if (chosen.empty() || !chosen.is_absolute()) return fail("저장할 폴더를 폴더 선택창에서 골라 주세요.");
  struct stat st {};
  if (::stat(chosen.c_str(), &st) != 0)
    return fail("그 폴더를 열 수 없어요. 폴더를 다시 골라 주세요(USB 가 빠졌을 수 있어요).");
  if (!S_ISDIR(st.st_mode)) return fail("폴더가 아니에요. 저장할 폴더를 골라 주세요.");
  std::error_code ec;
  const fs::path canonical = fs::canonical(chosen, ec);
  if (ec) return fail("폴더를 확인하지 못했어요. 다시 골라 주세요.");
  for (const fs::path& own : {app_home_dir(), node_data_dir()}) {
    std::error_code own_ec;
    const fs::path own_canonical = fs::canonical(own, own_ec);
    if (own_ec) continue;
    if (lies_under(canonical, own_canonical))
      return fail("이 프로그램이 쓰는 폴더 안에는 내보낼 수 없어요. iCloud·USB 처럼 다른 곳을 골라 주세요.");
  }
  return canonical;
}

}  // namespace qs::backup
