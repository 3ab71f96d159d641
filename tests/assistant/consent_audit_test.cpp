/*
 * Feeds consent and audit records to their readers, then tries the log's cap and the two files
 * kept in the home folder. Error texts are compared in full or up to the column, so a reworded
 * message or a reordered field list fails here. The file cases share one temporary home and
 * overwrite its files as they go, so their order matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "assistant/consent_audit.h"
#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "support/temp_dir.h"

namespace qs::assistant {
namespace {

TEST(AssistantConsent, Cases) {
  struct Case {
    std::string text;
    std::string error;  // value path; empty: reads
  };
  const std::vector<Case> cases = {
      {R"({"reviewed":true,"balance":false,"transactions":false,"shop":true})", ""},
      {R"({"reviewed":false,"balance":true,"transactions":true,"shop":true})", ""},
      {R"([true,false,true,false])", ""},
      {R"({"reviewed":true,"balance":false,"transactions":false,"shop":true,"note":1})",
       "unknown field `note`, expected one of `reviewed`, `balance`, `transactions`, `shop`"},
      {R"({"note":null,"reviewed":true})", "unknown field `note`, expected one of `reviewed`, `balance`, `transactions`, `shop`"},
      {R"({"reviewed":true})", "missing field `balance`"},
      {R"([true])", "invalid length 1, expected struct Consent with 4 elements"},
      {R"({"reviewed":true,"balance":1,"transactions":false,"shop":true})", "invalid type: integer `1`, expected a boolean"},
      {R"({"reviewed":null,"balance":true,"transactions":false,"shop":true})", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so a row must be well-formed JSON; only its
    // shape or types may be wrong.
    auto v = read_value<Consent>(*json_parse(c.text));
    auto t = read_text<Consent>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(v.ok() && t.ok()) << c.text;
      // This shows only that the two readers agree. The fixed record after the loop ties the flags
      // to their names: neighbours differ there, so swapping two adjacent fields would show.
      EXPECT_EQ(write_record(*v), write_record(*t));
    } else {
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(v.message(), c.error) << c.text;
      ASSERT_FALSE(t.ok()) << c.text;
      // rfind with position 0 is a starts-with test: the text reader adds a place to the same
      // message, and the column number is left open.
      EXPECT_EQ(t.message().rfind(c.error + " at line 1 column ", 0), 0u) << t.message();
    }
  }
  EXPECT_EQ(write_record(Consent{true, false, true, false}),
            R"({"reviewed":true,"balance":false,"transactions":true,"shop":false})");
}

TEST(AssistantAudit, ListCases) {
  EXPECT_TRUE(read_text<std::vector<Audit>>("[]")->empty());
  // A record may come as an object or as an array in field order, even mixed in one list; writing
  // gives objects for both.
  auto list = read_text<std::vector<Audit>>(R"([{"name":"wallet_balance","at":-5,"success":true},["rejected",1,false]])");
  ASSERT_TRUE(list.ok()) << list.message();
  EXPECT_EQ(write_record(*list),
            R"([{"name":"wallet_balance","at":-5,"success":true},{"name":"rejected","at":1,"success":false}])");

  struct Case {
    const char* text;
    const char* error;
  };
  // The column is that of the offending token's last byte: in the 1.5 row the number fills columns
  // 19 to 21, hence 21. 9223372036854775808 is one more than an int64 can hold.
  const std::vector<Case> cases = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"name":"wallet_balance","at":100,"success":true,"extra":0}])",
       "unknown field `extra`, expected one of `name`, `at`, `success` at line 1 column 57"},
      {R"([{"name":"x","at":1.5,"success":true}])", "invalid type: floating point `1.5`, expected i64 at line 1 column 21"},
      {R"([{"name":"x","at":9223372036854775808,"success":true}])",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 37"},
  };
  for (const auto& c : cases) {
    auto r = read_text<std::vector<Audit>>(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.message(), c.error) << c.text;
  }
}

TEST(AssistantAudit, KeepsTheNewest200) {
  std::vector<Audit> log;
  for (int i = 0; i < 200; ++i) append_audit(log, Audit{"t", i, true});
  EXPECT_EQ(log.size(), 200u);
  // Entry 201 pushes out the oldest, at 0, so the log runs from 1 to 200.
  append_audit(log, Audit{"t", 200, true});
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front().at, 1);
  EXPECT_EQ(log.back().at, 200);
}

TEST(AssistantFiles, MissingTooLargeAndDamaged) {
  test::TempDir home;
  // Nothing has been written yet: a missing consent file reads as four false flags, not as an
  // error.
  auto consent = load_consent(home.path());
  ASSERT_TRUE(consent.ok());
  EXPECT_FALSE(consent->reviewed || consent->balance || consent->transactions || consent->shop);
  EXPECT_TRUE(load_audit(home.path())->empty());

  const std::string valid = R"({"reviewed":true,"balance":true,"transactions":false,"shop":false})";
  // Trailing spaces are legal JSON, so only the size differs: 512 bytes read, 513 fail. The
  // unnamed stream closes at the end of its statement, which puts the text on disk before the
  // load.
  std::ofstream(home / "tavik-consent.json") << valid + std::string(512 - valid.size(), ' ');
  EXPECT_TRUE(load_consent(home.path()).ok());
  std::ofstream(home / "tavik-consent.json") << valid + std::string(513 - valid.size(), ' ');
  EXPECT_EQ(load_consent(home.path()).message(), "타빅 설정·기록을 안전하게 읽거나 저장하지 못했어요.");
  std::ofstream(home / "tavik-audit.json") << "{}";
  EXPECT_EQ(load_audit(home.path()).message(), "타빅 설정·기록을 안전하게 읽거나 저장하지 못했어요.");
}

}  // namespace
}  // namespace qs::assistant
