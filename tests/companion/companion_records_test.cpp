/*
 * Pins how a settings record is written, read and range-checked, down to the exact error texts,
 * and how a layout is written. Reading has two paths, one from a parsed JSON value and one
 * straight from text, and the table runs both over the same input so that they cannot drift apart.
 * Reading checks shape and integer width; the tighter limits belong to the separate range check,
 * so a record can read well and still be out of range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/record_write.h"
#include "companion/companion_records.h"

namespace qs::assistant {
namespace {

// Field order here is also the order used when a record is read from an array, so it is part of
// the format and not just a matter of looks.
const char* kDefaultText =
    R"({"always_visible":false,"quiet_start":22,"quiet_end":8,"daily_limit":5,"timezone":0,"locale":"ko",)"
    R"("notice_seen":false,"alert_day":-1,"alert_count":0,"muted_day":-1,"size":160,"greeting":true,"sound":false,)"
    R"("reduced":false,"battery":false,"resident_start":false,"simple_window":false,"shortcut":"Alt+Space",)"
    R"("x":null,"y":null})";
// The tail of the unknown-field error, naming the 20 fields in written order. A field added to the
// record changes this text.
const char* kKeyList =
    "expected one of `always_visible`, `quiet_start`, `quiet_end`, `daily_limit`, `timezone`, `locale`, "
    "`notice_seen`, `alert_day`, `alert_count`, `muted_day`, `size`, `greeting`, `sound`, `reduced`, `battery`, "
    "`resident_start`, `simple_window`, `shortcut`, `x`, `y`";

TEST(CompanionSettings, DefaultRecordWrittenAndReadBack) {
  EXPECT_EQ(write_record(companion_settings_default()), kDefaultText);
  // An empty object and an empty array both leave every field at its default, and the written form
  // reads back to itself.
  for (const char* text : {"{}", "[]", kDefaultText}) {
    auto r = read_text<Settings>(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(write_record(*r), kDefaultText) << text;
  }
  EXPECT_TRUE(companion_settings_in_range(companion_settings_default()));
}

TEST(CompanionSettings, BothPathsCases) {
  struct Case {
    std::string text;
    // The exact message of the value path. The text path gives the same words followed by a
    // position.
    std::string error;    // value path; empty: reads
    std::string differs;  // reads: the compact form expected has this in place of the default
  };
  // Width decides here: 256 does not fit a u8 and 65536 does not fit a u16, but size 100 reads
  // because it fits, although the range check refuses it. Null suits x and y, which may be unset,
  // and no plain number or boolean. A whole 1.0 is still a floating point value and is refused for
  // an integer. An unknown key fails even when its value is null. The long array has 21 elements
  // for 20 fields.
  const std::vector<Case> cases = {
      {R"({"size":200})", "", R"("size":200)"},
      {R"({"size":100})", "", R"("size":100)"},
      {R"({"x":null})", "", ""},
      {R"({"x":-5,"y":2147483647})", "", R"("x":-5,"y":2147483647})"},
      {R"([true])", "", R"({"always_visible":true)"},
      {R"({"alert_day":-9223372036854775808})", "", R"("alert_day":-9223372036854775808)"},
      {R"({"size":null})", "invalid type: null, expected u16", ""},
      {R"({"sound":null})", "invalid type: null, expected a boolean", ""},
      {R"({"size":65536})", "invalid value: integer `65536`, expected u16", ""},
      {R"({"quiet_start":256})", "invalid value: integer `256`, expected u8", ""},
      {R"({"quiet_start":1.0})", "invalid type: floating point `1.0`, expected u8", ""},
      {R"({"timezone":2147483648})", "invalid value: integer `2147483648`, expected i32", ""},
      {R"({"alert_day":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64", ""},
      {R"({"locale":"ko","theme":"dark"})", std::string("unknown field `theme`, ") + kKeyList, ""},
      {R"({"volume":null})", std::string("unknown field `volume`, ") + kKeyList, ""},
      {"[false,22,8,5,0,\"ko\",false,-1,0,-1,160,true,false,false,false,false,false,\"Alt+Space\",null,null,1]",
       "invalid length 21, expected fewer elements in array", ""},
      {R"("x")", "invalid type: string \"x\", expected struct Settings", ""},
  };
  const std::string defaults = kDefaultText;
  for (const auto& c : cases) {
    // The parse result is used without a check, so a table entry has to be well-formed JSON even
    // when it is meant to be refused as a record.
    auto v = read_value<Settings>(*json_parse(c.text));
    auto t = read_text<Settings>(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(v.ok()) << c.text;
      EXPECT_EQ(v.message(), c.error) << c.text;
      ASSERT_FALSE(t.ok()) << c.text;
      if (c.error.rfind("invalid length", 0) != 0) {  // the text path stops at the extra element instead
        // Finding the text at position 0 is a prefix test. The column is left open, since it
        // depends on how long the input is.
        EXPECT_EQ(t.message().rfind(c.error + " at line 1 column ", 0), 0u) << t.message();
      }
      continue;
    }
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.message();
    const std::string written = write_record(*v);
    // Both paths have to yield the same record, compared through its written form so that no field
    // is forgotten.
    EXPECT_EQ(write_record(*t), written);
    if (c.differs.empty())
      EXPECT_EQ(written, defaults) << c.text;
    else
      EXPECT_NE(written.find(c.differs), std::string::npos) << c.text << " -> " << written;
  }
  auto dup = read_text<Settings>(R"({"size":120,"size":160})");
  ASSERT_FALSE(dup.ok());
  // Counting from 1, column 18 is the closing quote of the second "size" key: the repeat is
  // noticed once the key is read, before its value.
  EXPECT_EQ(dup.message(), "duplicate field `size` at line 1 column 18");
}

TEST(CompanionSettings, RangeChecks) {
  // Applies one change to a fresh default record and returns the verdict. The default is in range,
  // so a refusal can only come from the change.
  const auto changed = [](auto change) {
    Settings s = companion_settings_default();
    change(s);
    return companion_settings_in_range(s);
  };
  EXPECT_TRUE(changed([](Settings& s) {
    s.size = 120;
    s.shortcut = "Control+Shift+Space";
    s.locale = "zh";
  }));
  // Values on the edge that must still pass: -840 minutes, hour 23 and a limit of 20. The refusals
  // below go one step past the hour and count limits, and to 841 at the other end of the time zone
  // range.
  EXPECT_TRUE(changed([](Settings& s) {
    s.timezone = -840;
    s.quiet_start = 23;
    s.daily_limit = 20;
  }));
  EXPECT_FALSE(changed([](Settings& s) { s.quiet_start = 24; }));
  EXPECT_FALSE(changed([](Settings& s) { s.quiet_end = 24; }));
  EXPECT_FALSE(changed([](Settings& s) { s.daily_limit = 21; }));
  // Size is a choice among set values, not a span: 120 and 160 pass, and 100 does not. Locale and
  // shortcut are matched exactly as well, so "en-US" and a lower-case shortcut are refused.
  EXPECT_FALSE(changed([](Settings& s) { s.size = 100; }));
  EXPECT_FALSE(changed([](Settings& s) { s.timezone = 841; }));
  EXPECT_FALSE(changed([](Settings& s) { s.locale = "en-US"; }));
  EXPECT_FALSE(changed([](Settings& s) { s.shortcut = "alt+space"; }));
}

TEST(CompanionSettings, LocalDayNumber) {
  // In UTC this moment is still day 19675, with 80000 seconds gone. Adding 540 minutes, or 32400
  // seconds, passes 86400 and gives day 19676.
  EXPECT_EQ(local_day_number(1'700'000'000, -540), 19676);
  EXPECT_EQ(local_day_number(0, 0), 0);
  EXPECT_EQ(local_day_number(-1, 0), -1);  // rounded toward minus infinity
  EXPECT_EQ(local_day_number(86'399, 0), 0);
  // 60 means local time is behind UTC, so second 0 becomes -3600. Plain integer division would
  // give day 0; rounding down gives -1.
  EXPECT_EQ(local_day_number(0, 60), -1);  // local time one hour behind UTC
}

TEST(CompanionLayout, WrittenInTableOrder) {
  // Values are given by position, so this line also pins the member order of the layout. Whole
  // numbers are written with ".0" because the fields are floating point.
  Layout l{10, 20.5, 160, 240, 96, 32, 144, 220, 80, true};
  EXPECT_EQ(json_write(layout_json(l)),
            R"({"x":10.0,"y":20.5,"width":160.0,"height":240.0,"bird":96.0,"bird_left":32.0,"bird_top":144.0,)"
            R"("bubble_width":220.0,"bubble_height":80.0,"below":true})");
}

}  // namespace
}  // namespace qs::assistant
