#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "update/release_records.h"

namespace qs::update {
namespace {

const std::string kSha(64, 'e');
std::string statement(const std::string& extra = "") {
  return R"({"version":"0.9.10","sha256":")" + kSha + R"(","target":"windows-x86_64","expires":1900000000,"sequence":7)" +
         extra + "}";
}

TEST(UpdateRecords, ReleaseReadsAndRefuses) {
  auto r = read_release(statement());
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->sequence, 7u);
  EXPECT_TRUE(read_release(R"(["1.0.0",")" + kSha + R"(","linux-x86_64",1,2])").ok());

  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {statement(R"(,"notes":"x")"),
       "unknown field `notes`, expected one of `version`, `sha256`, `target`, `expires`, `sequence` at line 1 column 163"},
      {R"({"version":"1","sha256":"s","target":"t","expires":-1,"sequence":1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 53"},
      {R"({"version":"1","sha256":"s","target":"t","expires":1,"sequence":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 67"},
      {R"({"version":"1","sha256":"s","target":"t","expires":"100","sequence":1})",
       "invalid type: string \"100\", expected u64 at line 1 column 56"},
      {R"({"version":"1","sha256":"s","expires":1,"sequence":1})", "missing field `target` at line 1 column 53"},
      {R"(["1","s","t",1])", "invalid length 4, expected struct Release with 5 elements at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto f = read_release(c.text);
    ASSERT_FALSE(f.ok()) << c.text;
    EXPECT_EQ(f.message(), c.error) << c.text;
  }
}

TEST(UpdateRecords, FloorReadsKeepsOrderAndDropsExtras) {
  auto f = read_floor(R"({"sha256":"","note":[1],"sequence":0,"version":"0.9.10"})");
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(write_floor(*f), R"({"version":"0.9.10","sequence":0,"sha256":""})");
  auto missing = read_floor(R"({"version":"0.9.9","sequence":7})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "missing field `sha256` at line 1 column 32");
  EXPECT_TRUE(read_floor(R"(["0.9.9",7,"d"])").ok());
  auto shorter = read_floor(R"(["0.9.9",7])");
  ASSERT_FALSE(shorter.ok());
  EXPECT_EQ(shorter.message(), "invalid length 2, expected struct Floor with 3 elements at line 1 column 11");
}

TEST(UpdateRecords, SignedStatementOfThePlatform) {
  const std::string body = statement();
  Json answer = Json::object();
  answer["version"] = "0.9.10";
  EXPECT_EQ(signed_statement_for(answer).message(), "서명된 릴리스 메타데이터 없음: 설치 차단");
  answer["signed_releases"]["windows-x86_64"] = Json::object({{"statement", body}, {"signature", "sig"}});
  EXPECT_EQ(signed_statement_for(answer).message(), "서명된 릴리스 메타데이터 없음: 설치 차단");
  answer["signed_releases"]["linux-x86_64"] = Json::object({{"statement", body}});
  EXPECT_EQ(signed_statement_for(answer).message(), "릴리스 서명 없음");
  answer["signed_releases"]["linux-x86_64"]["signature"] = 5;
  EXPECT_EQ(signed_statement_for(answer).message(), "릴리스 서명 없음");
  answer["signed_releases"]["linux-x86_64"]["signature"] = "untrusted comment: x\nsig";
  auto ok = signed_statement_for(answer);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->statement, body);
  answer["signed_releases"]["linux-x86_64"]["statement"] = std::string(4096, ' ');
  EXPECT_TRUE(signed_statement_for(answer).ok());
  answer["signed_releases"]["linux-x86_64"]["statement"] = std::string(4097, ' ');
  EXPECT_EQ(signed_statement_for(answer).message(), "업데이트 메타데이터 크기 오류");
}

}  // namespace
}  // namespace qs::update
