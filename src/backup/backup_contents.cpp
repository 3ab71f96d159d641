/*
 * Builds the text note that goes into a backup and the path of the receipt that lies beside one.
 */
#include "backup/backup_contents.h"

#include "base/json.h"
#include "home/paths.h"

namespace qs::backup {

std::string read_me_note(const std::vector<Json>& items) {
  std::string note = "Quillstone Desktop backup\n\nIncluded files / 포함한 파일:\n";
  bool first = true;
  for (const auto& item : items) {
    // Items without a text name are skipped. The line break goes before a name, not after it, so a
    // skipped item leaves no blank line.
    if (!item.is_object()) continue;
    auto name = item.find("name");
    if (name == item.end() || !name->is_string()) continue;
    if (!first) note += "\n";
    note += name->get<std::string>();
    first = false;
  }
  note +=
      "\n\n"
      "Not included / 포함하지 않음: blockchain, IPFS media, browser/PWA wallet and files, AI API keys.\n"
      "공개 장부, IPFS 파일창고 원본, 브라우저/PWA 지갑과 파일, AI API 키는 별도로 보관하세요.\n"
      "\n"
      "Restore / 되돌리기: 앱의 [설정] → [되돌리기]에서 이 백업을 고르세요.\n"
      "다른 컴퓨터에서는 백업 암호 또는 백업 열쇠가 필요합니다. 지갑 복구 단어와는 다릅니다.\n"
      "지갑을 복원하기 전에 Ravencoin 노드를 완전히 종료하세요. 같은 지갑을 여러 컴퓨터에서 동시에 사용하지 마세요.\n";
  return note;
}

std::filesystem::path completion_receipt_path(const std::filesystem::path& backup_file) {
  // "/d/x.zip" gives "/d/.x.zip.complete.json". A path that ends in a slash has no file name, so
  // the receipt then lies inside that folder under an empty name.
  const std::string name = backup_file.has_filename() ? path_text(backup_file.filename()) : std::string();
  const std::filesystem::path folder = backup_file.has_filename() ? backup_file.parent_path() : backup_file;
  return folder / ("." + name + ".complete.json");
}

}  // namespace qs::backup
