/*
 * Answers from the originals on disk and the saved records, without taking the backup permit or
 * staging anything. The data files come from the same shop_data_files list that staging uses, so
 * both name the same files.
 */
#include "backup/backup_survey.h"

#include <sys/stat.h>

#include "backup/backup_daily.h"
#include "backup/backup_receipts.h"
#include "backup/backup_records.h"
#include "backup/receipt_checks.h"
#include "base/record_write.h"
#include "home/node_conf_text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

SurveyItem survey_item(const std::string& name, const std::filesystem::path& path, const std::string& why) {
  // Any stat failure, not just a missing file, is shown as absent with size 0. Links are followed,
  // so the size is that of the file behind them.
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  return {name, path_text(path), exists, exists ? static_cast<std::uint64_t>(st.st_size) : std::uint64_t{0}, why};
}

}  // namespace

SurveyAnswer backup_status() {
  SurveyAnswer answer;
  answer.items.push_back(survey_item("wallet.dat", node_network_dir(node_data_dir()) / "wallet.dat",
                                     "지갑 열쇠 — 이게 없으면 자산에 손도 못 댑니다"));
  // Missing files stay listed here with exists false, whereas staging drops them.
  for (const auto& entry : shop_data_files(app_home_dir()))
    answer.items.push_back(survey_item(entry.name, entry.path, entry.description));
  answer.excluded = {
      {"AI 열쇠", "복구 뒤 설정에서 다시 입력하세요."},
      {"브라우저·PWA 지갑과 파일", "해당 웹앱에서 별도로 내보내세요."},
      {"IPFS 파일창고 원본·공개 장부", "IPFS 파일창고 원본은 별도로 보관하고, 공개 장부는 노드에서 다시 동기화하세요."}};
  answer.last = read_last_backup();
  answer.automatic = read_backup_record(app_home_dir() / kAutoStatusFile);
  return answer;
}

}  // namespace qs::backup
