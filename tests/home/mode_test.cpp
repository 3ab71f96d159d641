/*
 * Checks how the app mode is read, stored and passed on. Reading combines two files of the data
 * home: a non-empty mode in mode.json wins, otherwise a filled-in shop.json leads to an inferred
 * shop mode, and otherwise nothing is chosen. set_app_mode trims and checks the choice, updates
 * mode.json and then runs the callbacks registered with on_app_mode_stored. The fixture points
 * QUORN_DOROD_HOME at a temporary folder, where the tests place these files by hand.
 */
#include <sys/stat.h>

#include <fstream>

#include "base/json.h"
#include "home/app_mode.h"
#include "home/paths.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/failing_opens.h"

namespace qs {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::app_test_base(); }
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the code under test reads it.
  void write(const char* name, const std::string& text) { std::ofstream(data_ / name) << text; }
  // Declared before env_, which needs its path. Members are destroyed in reverse order, so the
  // environment override goes before the folder does.
  TempDir data_{"qs-mode"};
  ScopedEnv env_{"QUORN_DOROD_HOME", data_.path().string()};
};

TEST_F(ModeTest, ModeInEffectByFiles) {
  // chosen is true for an inferred mode as well; inferred tells the two apart. A blank name or an
  // empty menu does not make a shop. Reading does not hold the mode against the accepted list, so
  // Business comes back as written although set_app_mode would refuse it.
  struct Case {
    const char* name;
    const char* mode_json;  // null: no file
    const char* shop_json;
    const char* mode;
    bool chosen, inferred;
  } cases[] = {
      {"nothing", nullptr, nullptr, "", false, false},
      {"blank shop name", nullptr, R"({"name":"   "})", "", false, false},
      {"empty menu", nullptr, R"({"menu":[]})", "", false, false},
      {"one menu item", nullptr, R"({"menu":[{"n":"tea"}]})", "shop", true, true},
      {"shop asset", nullptr, R"({"asset":"SHOP"})", "shop", true, true},
      {"chosen wins", R"({"mode":"wallet"})", R"({"name":"Cafe"})", "wallet", true, false},
      {"empty mode", R"({"mode":""})", R"({"name":"Cafe"})", "shop", true, true},
      {"hand-written mode", R"({"mode":"Business"})", nullptr, "Business", true, false},
      {"not JSON", "{mode", nullptr, "", false, false},
      {"not an object", R"(["wallet"])", nullptr, "", false, false},
  };
  // Named once, as a wait that reads the mode every second names them:
  // every read still sees the files as they are then.
  const AppModeFiles files = app_mode_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null in a row means that the file is absent, so what the previous row wrote has to go
    // first.
    fs::remove(data_ / "mode.json");
    fs::remove(data_ / "shop.json");
    if (c.mode_json) write("mode.json", c.mode_json);
    if (c.shop_json) write("shop.json", c.shop_json);
    const std::string want = json_write(Json{{"mode", c.mode}, {"chosen", c.chosen}, {"inferred", c.inferred}});
    EXPECT_EQ(json_write(test::answer_json(read_app_mode())), want);
    EXPECT_EQ(json_write(test::answer_json(read_app_mode(files))), want);
  }
}

// A mode file that is there but cannot be read as one (a folder, a link to
// nothing) is read as before: the shop profile still decides.
TEST_F(ModeTest, AModeNameThatIsNoFileIsStillRead) {
  const AppModeFiles files = app_mode_files();
  fs::create_directory(data_ / "mode.json");
  EXPECT_FALSE(read_app_mode(files).chosen);
  write("shop.json", R"({"name":"Cafe"})");
  EXPECT_EQ(read_app_mode(files).mode, "shop");
  fs::remove(data_ / "mode.json");
  fs::remove(data_ / "shop.json");
  // A link to nothing in place of the shop profile counts as no profile, and it does not keep a
  // proper mode.json from deciding below.
  fs::create_symlink(data_ / "gone.json", data_ / "shop.json");
  EXPECT_FALSE(read_app_mode(files).chosen);
  write("mode.json", R"({"mode":"help"})");
  EXPECT_EQ(read_app_mode(files).mode, "help");
}

TEST_F(ModeTest, StoringAModeKeepsOtherMembersInPlace) {
  write("mode.json", R"({"note":"x","mode":"help"})");
  auto r = set_app_mode(" shop ");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(json_write(test::answer_json(*r)), R"({"mode":"shop","chosen":true,"inferred":false})");
  // The mode is changed where it stands and note keeps its place. In the next two steps a missing
  // mode is added at the end, and valid JSON that is not an object is replaced as a whole.
  EXPECT_EQ(read_text(data_ / "mode.json"), "{\n  \"note\": \"x\",\n  \"mode\": \"shop\"\n}");

  write("mode.json", R"({"note":"x"})");
  ASSERT_TRUE(set_app_mode("wallet").ok());
  EXPECT_EQ(read_text(data_ / "mode.json"), "{\n  \"note\": \"x\",\n  \"mode\": \"wallet\"\n}");

  write("mode.json", R"([1,2])");
  ASSERT_TRUE(set_app_mode("help").ok());
  EXPECT_EQ(read_text(data_ / "mode.json"), "{\n  \"mode\": \"help\"\n}");
}

TEST_F(ModeTest, OnlyTheThreeModesAreAccepted) {
  // Upper and lower case matter, so Wallet fails where wallet passes. A refused choice must not
  // leave a file behind.
  for (const char* m : {"Wallet", "business", "", "shop!"}) {
    auto r = set_app_mode(m);
    ASSERT_FALSE(r.ok()) << m;
    EXPECT_EQ(r.message(), "고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.");
  }
  EXPECT_FALSE(fs::exists(data_ / "mode.json"));
}

TEST_F(ModeTest, FreshDataHomeIsCreatedOwnerOnly) {
  // Neither a nor b exists yet, so storing the mode has to create the parent folder too.
  ScopedEnv nested("QUORN_DOROD_HOME", (data_.path() / "a" / "b").string());
  ASSERT_TRUE(set_app_mode("wallet").ok());
  struct stat st {};
  ASSERT_EQ(::stat((data_.path() / "a" / "b").c_str(), &st), 0);
  // The mask drops the file-type bits that stat also reports and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(test::answer_json(read_app_mode())["mode"], "wallet");
}

TEST_F(ModeTest, DamagedFileIsKeptAsideBeforeTheWrite) {
  write("mode.json", "{not json");
  ASSERT_TRUE(set_app_mode("shop").ok());
  // Text that cannot be parsed is kept under a second name, so the new mode file does not destroy
  // what was there.
  EXPECT_EQ(read_text(data_ / "mode.json.bad"), "{not json");
  EXPECT_EQ(test::answer_json(read_app_mode())["mode"], "shop");
}

TEST_F(ModeTest, WriteFailureIsReportedAndEffectsDoNotRun) {
  std::vector<std::string> seen;
  // The registered callback outlives this test, so it reaches the local vector through a static
  // pointer that is cleared at the end. A captured reference would dangle when a later test stores
  // a mode in the same process.
  static std::vector<std::string>* sink = nullptr;
  sink = &seen;
  // A static initializer runs once per process. Repeating the test therefore adds no second
  // callback, which would record one choice twice.
  static const bool registered = [] {
    on_app_mode_stored([](std::string_view m) {
      if (sink) sink->emplace_back(m);
    });
    return true;
  }();
  (void)registered;
  ASSERT_TRUE(set_app_mode("wallet").ok());
  EXPECT_EQ(seen, std::vector<std::string>{"wallet"});

  write("file", "x");  // a file where the data home's parent folder goes
  // No folder can be created beneath a plain file, whatever the permissions, so the write fails
  // even for a user that permission bits do not stop.
  ScopedEnv blocked("QUORN_DOROD_HOME", (data_.path() / "file" / "home").string());
  auto r = set_app_mode("shop");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. The reason after it comes from the failure itself
  // and is left open.
  EXPECT_EQ(r.message().rfind("고르신 것을 저장하지 못했습니다: ", 0), 0u) << r.message();
  EXPECT_EQ(seen, std::vector<std::string>{"wallet"});
  sink = nullptr;
}

// A mode file that cannot be opened is not damaged: the choice is refused
// and the file, with its other members, stays as it is.
TEST_F(ModeTest, AModeFileThatCannotBeOpenedIsNeitherMovedAsideNorReplaced) {
  write("mode.json", R"({"note":"x","mode":"help"})");
  {
    // The open failure lasts until the block ends. The second attempt then reads the file normally
    // and keeps note while changing the mode.
    test::FailingOpens full({"mode.json"});
    EXPECT_EQ(set_app_mode("shop").message(), kUnreadableNotSaved);
  }
  EXPECT_EQ(read_text(data_ / "mode.json"), R"({"note":"x","mode":"help"})");
  EXPECT_FALSE(fs::exists(data_ / "mode.json.bad"));
  ASSERT_TRUE(set_app_mode("shop").ok());
  EXPECT_EQ(read_text(data_ / "mode.json"), "{\n  \"note\": \"x\",\n  \"mode\": \"shop\"\n}");
}

}  // namespace
}  // namespace qs
