/*
 * Exercises the small file, text and record routines one after another. The file test works in a
 * temporary folder named after the process id, so that parallel runs do not meet, and its steps
 * depend on order: a file written by one step is compared, deleted or locked by the next.
 */
#include "records/small_routines.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qs {
namespace {

TEST(SmallRoutines, FilesAndTexts) {
  const auto dir = std::filesystem::temp_directory_path() / ("small-routines-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A missing file counts as equal to empty content, so a true answer does not prove that the file
  // exists.
  EXPECT_TRUE(file_content_equals(dir / "missing", ""));
  EXPECT_FALSE(file_content_equals(dir / "missing", "x"));
  // The unnamed stream closes at the end of the statement, so the bytes are on file before the
  // comparison reads them.
  std::ofstream(dir / "f") << "abc";
  EXPECT_TRUE(file_content_equals(dir / "f", "abc"));
  EXPECT_FALSE(file_content_equals(dir / "f", "abcd"));
  // Besides giving the text, the call deletes the half-written file, as the next check shows.
  EXPECT_EQ(backup_write_error(dir / "f"), "백업 파일을 쓰지 못했어요.");
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));

  // Opening for append does not create the file; the failure names the step that stopped it.
  auto missing = open_append_locked(dir / "log");
  ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(missing));
  EXPECT_EQ(std::get<AppendLockFailure>(missing).step, AppendLockStep::opening);
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
  std::ofstream(dir / "log") << "x";
  {
    // The lock lasts as long as `first`. Even a second open in this same process is refused, at
    // the locking step; after the block the file can be locked again.
    auto first = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<LockedAppendFile>(first));
    auto second = open_append_locked(dir / "log");
    ASSERT_TRUE(std::holds_alternative<AppendLockFailure>(second));
    EXPECT_EQ(std::get<AppendLockFailure>(second).step, AppendLockStep::locking);
  }
  EXPECT_TRUE(std::holds_alternative<LockedAppendFile>(open_append_locked(dir / "log")));
  std::filesystem::remove_all(dir);
  EXPECT_EQ(file_open_failure_text(std::make_error_code(std::errc::no_such_file_or_directory)).rfind("파일을 열지 못했어요: ", 0), 0u);
  EXPECT_EQ(text_error("거절").message, "거절");
}

TEST(SmallRoutines, RecordTests) {
  const Json other = *json_parse(R"({"name_en":"Gold","description_en":5})");
  const Json asset = *json_parse(R"({"name":"금","description":"설명"})");
  // English prefers the "_en" member of the first object. "description_en" is a number, so that
  // lookup falls back to the asset's own description.
  EXPECT_EQ(metadata_text(&other, &asset, "en", "name"), "Gold");
  EXPECT_EQ(metadata_text(&other, &asset, "ko", "name"), "금");
  EXPECT_EQ(metadata_text(&other, &asset, "en", "description"), "설명");
  EXPECT_EQ(metadata_text(nullptr, nullptr, "en", "name"), std::nullopt);
  // The stored asset is trimmed and compared without regard to case.
  EXPECT_TRUE(asset_member_matches(*json_parse(R"({"asset":"  fan.club "})"), "FAN.CLUB"));
  EXPECT_FALSE(asset_member_matches(*json_parse(R"({"asset":5})"), "5"));
  EXPECT_FALSE(has_foreign_name_byte("ABC_1.2"));
  EXPECT_FALSE(has_foreign_name_byte(""));
  for (const char* bad : {"ABC-1", "ABC 1", "ABC가"}) EXPECT_TRUE(has_foreign_name_byte(bad)) << bad;
}

TEST(SmallRoutines, DigestParamsAndCertificateRows) {
  const char* challenge = R"(Digest realm="door cam", qop="auth")";
  EXPECT_EQ(digest_param(challenge, "realm"), "door cam");
  // A parameter that is absent gives nullopt, while "nonce=" with nothing after it gives an empty
  // string.
  EXPECT_EQ(digest_param(challenge, "nonce"), std::nullopt);
  EXPECT_EQ(digest_param("Digest realm=plain,nonce=x", "realm"), "plain");
  EXPECT_EQ(digest_param("Digest nonce=abc", "nonce"), "abc");
  EXPECT_EQ(digest_param("Digest nonce=", "nonce"), "");
  // An empty value gives no row at all, not a row with an empty cell.
  EXPECT_EQ(cert_detail_row("label", "", false), "");
  EXPECT_EQ(cert_detail_row("A&B", "<b>'x\"", true),
            R"(<div><dt>A&amp;B</dt><dd class="small">&lt;b&gt;&#39;x&quot;</dd></div>)");
  EXPECT_EQ(cert_detail_row("L", "v", false), "<div><dt>L</dt><dd>v</dd></div>");
}

}  // namespace
}  // namespace qs
