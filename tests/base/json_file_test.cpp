/*
 * Checks reading and saving of JSON files on real files in a temporary folder. Damaged and
 * unreadable paths go through both read_json_file, which tells outcomes apart by kind, and
 * load_json_file, which gives a missing file the caller's fallback but reports other failures as
 * errors.
 */
#include "base/json_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs {
namespace {

class JsonFileTest : public ::testing::Test {
 protected:
  test::TempDir tmp_{"qs-jsonfile"};
  // Initialised from tmp_, so it must stay declared after it.
  const fs::path dir_ = tmp_.path();
};

TEST_F(JsonFileTest, MissingReadsAsTheCallersEmptyValue) {
  auto v = load_json_file(dir_ / "sweep.json", kSettingsMost, Json::object());
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->is_object() && v->empty());
  EXPECT_TRUE(read_json_file(dir_ / "sweep.json", kSettingsMost).missing());
}

TEST_F(JsonFileTest, DamagedAndUnreadableFilesAreFailuresAndStayAsTheyAre) {
  std::ofstream(dir_ / "passes.json") << "{\"passes\": [";
  JsonFileRead r = read_json_file(dir_ / "passes.json", kSettingsMost);
  EXPECT_EQ(r.kind, JsonFileKind::Damaged);
  EXPECT_THAT(r.error, ::testing::HasSubstr(" at line 1 column "));
  EXPECT_FALSE(load_json_file(dir_ / "passes.json", kSettingsMost, Json::object()).ok());
  EXPECT_EQ(file_text(dir_ / "passes.json"), "{\"passes\": [");

  fs::create_directory(dir_ / "doors.json");
  r = read_json_file(dir_ / "doors.json", kSettingsMost);
  EXPECT_EQ(r.kind, JsonFileKind::Unreadable);
  EXPECT_EQ(r.error, "Is a directory (os error 21)");
  auto v = load_json_file(dir_ / "doors.json", kSettingsMost, Json::array());
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.message(), "Is a directory (os error 21)");
}

TEST_F(JsonFileTest, SavesThroughTheProgramWriterInBothForms) {
  Json value = Json::object();
  value["b"] = 1;
  value["a"] = Json::array({true, "x"});
  WriteOptions secret;
  secret.owner_only = true;
  ASSERT_TRUE(save_json_file(dir_ / "c.json", value, secret).ok());
  // Keys keep the order they were set in, b before a, so sorting them would break this comparison.
  EXPECT_EQ(file_text(dir_ / "c.json"), "{\"b\":1,\"a\":[true,\"x\"]}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "c.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(save_json_file(dir_ / "p.json", value, {}, JsonStyle::Pretty).ok());
  EXPECT_EQ(file_text(dir_ / "p.json"), json_write_pretty(value));
  // The fallback differs from value, so a file wrongly taken as missing would load without error
  // yet fail the comparison below.
  auto back = load_json_file(dir_ / "p.json", kSettingsMost, Json());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace qs
