/*
 * Checks the text of the note that goes into a backup and the path of the receipt written beside
 * it. The note is a fixed header, the file names and a fixed tail, so the tail is taken from a
 * note without files and reused to check the others.
 */
#include "backup/backup_contents.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/json_text.h"

namespace qs::backup {
namespace {

using test::parse_list;

constexpr std::string_view kHeader = "Quillstone Desktop backup\n\nIncluded files / 포함한 파일:\n";

std::string tail_of(const std::string& note, std::size_t header_and_names) { return note.substr(header_and_names); }

TEST(ReadMeNote, ListsTextNamesBetweenTheFixedHeaderAndTail) {
  const std::string empty = read_me_note({});
  ASSERT_EQ(empty.rfind(std::string(kHeader), 0), 0u);
  const std::string tail = tail_of(empty, kHeader.size());
  // Counted in bytes, so any edit to the fixed text, Korean or English, needs a new number here.
  EXPECT_EQ(tail.size(), 589u);
  // It names the place the window has for a restore.
  EXPECT_NE(tail.find("[설정] → [되돌리기]"), std::string::npos) << tail;
  EXPECT_EQ(tail.rfind("\n\nNot included / 포함하지 않음: ", 0), 0u);
  EXPECT_EQ(tail.back(), '\n');
  EXPECT_NE(tail.find("키는 별도로 보관하세요.\n\nRestore / 되돌리기: "), std::string::npos);

  // Entries without a text name are skipped. Names are joined by single line breaks, with none
  // after the last.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"name":"shop.json"},{"name":"wallet.dat"}])", "shop.json\nwallet.dat"},
      {R"([{"name":5},{"name":"wallet.dat"},{"what":"x"},"shop.json"])", "wallet.dat"},
      {R"([{"name":5}])", ""},
  };
  for (const auto& [items, names] : cases) {
    EXPECT_EQ(read_me_note(parse_list(items)), std::string(kHeader) + names + tail) << items;
  }
}

TEST(CompletionReceiptPath, BesideTheFileWithItsNameKept) {
  EXPECT_EQ(completion_receipt_path("/b/Quillstone.zip.qnlock").string(), "/b/.Quillstone.zip.qnlock.complete.json");
  EXPECT_EQ(completion_receipt_path("/b/가게 백업.zip").string(), "/b/.가게 백업.zip.complete.json");
  // A path without a file name still gets both fixed parts, hence the two dots.
  EXPECT_EQ(completion_receipt_path("/b/").string(), "/b/..complete.json");
}

}  // namespace
}  // namespace qs::backup
