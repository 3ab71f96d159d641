/*
 * Covers what the user sees before a restore: the day taken from the source's name, the list of
 * items found in the folder, and the list of dated backup folders to choose from. Each test writes
 * small files, asks for the description and compares the serialised JSON, so order, wording and
 * key order all count. Describing a backup must not leave a restore marked as in progress.
 */
#include "recovery/restore_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "recovery/backup_folders.h"
#include "recovery/restore_lock.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the content is written out before
// the next line reads or resizes the file.
void put_file(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }

// Joins key, detail and why with bars, which keeps the expected values in the table below short. A
// folder with nothing to offer gives "[]".
std::string survey_text(const fs::path& folder) {
  Json items = Json::array();
  for (const SurveyItem& i : survey_backup_folder(folder)) items.push_back(i.key + "|" + i.detail + "|" + i.why);
  return json_write(items);
}

class RestorePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", (dir_ / "home").c_str(), 1);
    fs::create_directories(folder_);
  }
  void TearDown() override { ::unsetenv("QUORN_DOROD_HOME"); }
  qs::test::TempDir dir_{"qs-restore-preview"};
  // Initialised from dir_, so it has to stay declared after it. The folder name is also the day
  // that the empty-folder test expects.
  fs::path folder_ = dir_ / "2025-03-01";
};

// Just the last extension goes, so archive.zip.qnlock becomes archive.zip. A trailing slash does
// not hide the name, a leading dot is not an extension, and a path with no usable last name gives
// an empty day.
TEST_F(RestorePreview, DayIsTheLastComponentWithoutItsExtension) {
  struct Case {
    const char* folder;
    const char* day;
  };
  for (const Case& c : {Case{"/b/2025-03-01", "2025-03-01"}, Case{"/b/archive.zip.qnlock", "archive.zip"},
                        Case{"/b/2025-03-01/", "2025-03-01"}, Case{"/", ""}, Case{"", ""}, Case{"/b/..", ""},
                        Case{"/b/.hidden", ".hidden"}, Case{"백업.zip", "백업"}})
    EXPECT_EQ(backup_day_of(c.folder), c.day) << c.folder;
}

TEST_F(RestorePreview, EmptyFolderHasNothingToRestore) {
  auto answer = describe_backup_contents(folder_.string(), "");
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(json_write(*answer), R"({"folder":")" + folder_.string() +
                                     R"(","day":"2025-03-01","items":[],"empty":true,"note":"이 폴더에는 되돌릴 것이 없습니다. 다른 폴더를 고르세요."})");
  EXPECT_FALSE(restore_in_progress_for_tests());
}

// The files are written in the reverse of the expected order, so a survey that followed creation
// order would fail.
TEST_F(RestorePreview, EveryItemInItsOrderAndForm) {
  put_file(folder_ / "sweep.json", "{}");
  put_file(folder_ / "orders.json", "{}");
  // Presence alone counts here: the content does not parse, yet the item is still listed with the
  // same detail as orders and sweep.
  put_file(folder_ / "fills.json", "not json at all");
  put_file(folder_ / "sessions.json", R"({"sessions":[1,2]})");
  // An empty list is still an item, shown with a count of zero.
  put_file(folder_ / "bookings.json", R"({"bookings":[]})");
  put_file(folder_ / "tickets.json", R"({"tickets":[1]})");
  put_file(folder_ / "create_history.json", R"({"entries":[1,2,3]})");
  put_file(folder_ / "passes.json", R"({"passes":[1,2,3,4]})");
  // The name's surrounding spaces are kept as written, which is why the expected detail has two
  // spaces before the dot.
  put_file(folder_ / "shop.json", R"({"name":" 꽃집 ","menu":[{},{}]})");
  // Yields no item of its own; it adds the last phrase to the shop item's reason. The table in the
  // next test shows the shorter reason without this file.
  put_file(folder_ / "shopkey.json", "{}");
  put_file(folder_ / "wallet.dat", "");
  // 1048576 bytes is 1024 * 1024, shown as "1.0 MB". Resizing sets the length without writing a
  // megabyte of content.
  fs::resize_file(folder_ / "wallet.dat", 1048576);

  auto answer = describe_backup_contents(folder_.string(), "");
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(json_write((*answer)["items"]),
            R"([{"key":"wallet","what":"지갑","detail":"1.0 MB","why":"잔액과 자산의 열쇠입니다"},)"
            R"({"key":"shop","what":"가게","detail":" 꽃집  · 메뉴 2개","why":"간판·메뉴·가격·사진 · 장터에 올리는 열쇠"},)"
            R"({"key":"passes","what":"회원","detail":"4명","why":"이름·기간·남은 횟수"},)"
            R"({"key":"create","what":"만든 기록","detail":"3건","why":"증명서 받는 사람 이름·다시 인쇄 — 공개 장부에는 없습니다"},)"
            R"({"key":"tickets","what":"이용권","detail":"1장","why":"카운터에서 판 표 — 잃으면 손님이 산 표가 사라집니다"},)"
            R"({"key":"bookings","what":"예약","detail":"0건","why":"잃으면 손님은 오는데 가게가 모릅니다"},)"
            R"({"key":"sessions","what":"수업","detail":"2개 회차","why":"신청자와 대기자"},)"
            R"({"key":"fills","what":"발송 기록","detail":"있음","why":"이게 없으면 복구 뒤 같은 자산을 한 번 더 보냅니다"},)"
            R"({"key":"orders","what":"주문 주소","detail":"있음","why":"손님이 적은 받을 주소"},)"
            R"({"key":"sweep","what":"자동 송금","detail":"있음","why":"금고로 옮기는 설정"}])");
  EXPECT_EQ((*answer)["empty"], false);
  EXPECT_EQ((*answer)["note"], "되돌리기 전에 위 숫자가 맞는지 봐 주세요.");
}

// The shop item survives any JSON that parses, falling back to a placeholder name and a menu count
// of 0, as the array [1,2] shows. The counted files are stricter: passes must be an array inside
// an object, so {} in its place drops the item while [] counts 0. An empty wallet, broken JSON,
// invalid UTF-8 and trailing text also drop theirs.
TEST_F(RestorePreview, OddFilesOnlyDropTheirItem) {
  struct Case {
    const char* file;
    const char* content;
    const char* items;
  };
  const Case cases[] = {
      {"wallet.dat", "", "[]"},
      {"shop.json", "{}", R"(["shop|(이름 없음) · 메뉴 0개|간판·메뉴·가격·사진"])"},
      {"shop.json", R"({"name":"","menu":{}})", R"(["shop|(이름 없음) · 메뉴 0개|간판·메뉴·가격·사진"])"},
      {"shop.json", "[1,2]", R"(["shop|(이름 없음) · 메뉴 0개|간판·메뉴·가격·사진"])"},
      {"shop.json", "{", "[]"},
      {"shop.json", "\"\xff\"", "[]"},
      {"passes.json", R"({"passes":[]})", R"(["passes|0명|이름·기간·남은 횟수"])"},
      {"passes.json", R"({"passes":{}})", "[]"},
      {"passes.json", R"([{"passes":[]}])", "[]"},
      {"sessions.json", R"({"sessions":[1]} x)", "[]"},
  };
  for (const Case& c : cases) {
    // Start from an empty folder for each case, or a file from an earlier row would add its item
    // to this one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    put_file(folder_ / c.file, c.content);
    EXPECT_EQ(survey_text(folder_), c.items) << c.file << " " << c.content;
  }
}

TEST(BackupFolders, DatedFoldersNewestFirstWithTheirState) {
  qs::test::TempDir root("qs-backup-folders");
  // A root that does not exist gives an empty list rather than an error.
  EXPECT_EQ(json_write(list_backup_folders(root / "missing", [](const fs::path&) { return true; })["folders"]), "[]");

  // Three of these names are accepted: the two plain dates and the retry with the suffix "a". The
  // empty suffix, "xyz", the unpadded date, the underscores and the undated name are all left out.
  for (const char* name : {"2024-05-01", "2024-05-02", "2024-05-01-retry-a", "2024-05-01-retry-",
                           "2024-05-01-retry-xyz", "2024-5-1", "2024_05_01", "backup"})
    fs::create_directories(root / name);
  put_file(root / "2024-05-03", "a file");
  // A dated name is not enough: neither the regular file above nor this link to a real backup
  // folder may be listed.
  fs::create_directory_symlink(root / "2024-05-02", root / "2024-05-04");
  put_file(root / "2024-05-02" / ".backup-complete.json", "{}");
  put_file(root / "2024-05-02" / "wallet.dat", "w");
  put_file(root / "2024-05-01-retry-a" / ".backup-complete.json", "{}");

  // Stands in for the content check and accepts one folder. With a completion record the verdict
  // decides between "complete" and "invalid"; 2024-05-01 has no record and is reported as
  // "legacy".
  const auto check = [&](const fs::path& folder) { return folder.filename() == "2024-05-02"; };
  const Json listed = list_backup_folders(root.path(), check);
  EXPECT_EQ(listed["root"], root.path().string());
  const std::string r = root.path().string();
  // Newest first is descending name order, so the retry comes before the plain folder of the same
  // date.
  EXPECT_EQ(json_write(listed["folders"]),
            R"([{"day":"2024-05-02","path":")" + r +
                R"(/2024-05-02","wallet":true,"complete":true,"verification":"complete","warning":""},)"
                R"({"day":"2024-05-01-retry-a","path":")" + r +
                R"(/2024-05-01-retry-a","wallet":false,"complete":false,"verification":"invalid","warning":"백업 내용이 완료 기록과 다릅니다. 다른 백업을 골라 주세요."},)"
                R"({"day":"2024-05-01","path":")" + r +
                R"(/2024-05-01","wallet":false,"complete":false,"verification":"legacy","warning":"이전 형식의 백업입니다. 완전한 백업인지 아직 검증되지 않았습니다."}])");
}

}  // namespace
}  // namespace qs::recovery
