/*
 * Checks how cloud folders, removable drives, friendly folder names, the default backup folder and
 * the USB lock setting are worked out. Each test builds a home, a mount table and a sys tree under
 * its own temp folder, and env() packs them into the PlacesEnv handed to the code under test. The
 * lock setting takes no PlacesEnv: its record lies in the data home, which SetUp points at the
 * temp folder through an environment variable.
 */
#include "backup/backup_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "base/json.h"
#include "support/answer_json.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

// A home, a mount table and a /sys of the test's own.
class Places : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(sys());
    ::setenv("QUORN_DOROD_HOME", (tmp_.path() / "data").c_str(), 1);
    fs::create_directories(tmp_.path() / "data");
  }
  // The variable belongs to the whole process; left set, it would keep pointing later tests at
  // this test's folder.
  void TearDown() override { ::unsetenv("QUORN_DOROD_HOME"); }
  fs::path home() const { return tmp_.path() / "home"; }
  fs::path sys() const { return tmp_.path() / "sys"; }
  fs::path dir(const fs::path& p) const {
    fs::create_directories(p);
    return p;
  }
  PlacesEnv env() const {
    PlacesEnv e;
    e.home = home();
    e.mounts_file = tmp_.path() / "mounts";
    e.sys_root = sys();
    e.user = "owner";
    // The lambda owns a copy of the map, so a PlacesEnv keeps the variables as they were when it
    // was built. A later change to vars_ needs a new env() call.
    auto vars = vars_;
    e.env = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      // A variable the test did not set reads as unset, even when the process running the tests
      // has it.
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    return e;
  }
  // The flag sits on the whole disk (sdb) while the mount table names partitions (sdb1), so a
  // lookup has to get from one to the other.
  void removable_disk(const std::string& disk) {
    fs::create_directories(sys() / "block" / disk);
    std::ofstream(sys() / "block" / disk / "removable") << "1\n";
  }
  void mounts(const std::string& table) { std::ofstream(tmp_.path() / "mounts") << table; }
  std::vector<std::pair<std::string, std::string>> listed(const std::vector<Place>& places) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : places) out.emplace_back(p.label, p.path.lexically_relative(home()).string());
    return out;
  }
  test::TempDir tmp_{"qs-places"};
  std::map<std::string, std::string> vars_;
};

TEST_F(Places, CloudFoldersInSourceOrderOncePerFolder) {
  dir(home() / "OneDrive");
  dir(home() / "OneDrive - Acme");
  // Stays out of the expected list: Dropbox is listed once, with the folder its own record names.
  dir(home() / "Dropbox (Personal)");
  dir(home() / "Team Box");
  dir(home() / "Library/CloudStorage/GoogleDrive-me@x.com");
  dir(home() / "Library/CloudStorage/SyncThing");
  dir(home() / "Nextcloud");
  vars_["OneDrive"] = (home() / "OneDrive/.").string();  // another spelling of the same folder
  // A value of blanks names no folder, yet "OneDrive - Acme" is still listed, under its own label.
  vars_["OneDriveCommercial"] = "   ";
  fs::create_directories(home() / ".dropbox");
  // The blank personal path is passed over and the business one is taken, which gives "Team Box".
  std::ofstream(home() / ".dropbox/info.json")
      << R"({"personal":{"path":"  "},"business":{"path":")" << (home() / "Team Box").string() << R"("}})";
  fs::create_directories(home() / "appdata/Dropbox");
  // A record that does not parse must not spoil the result of the other one.
  std::ofstream(home() / "appdata/Dropbox/info.json") << "not json";
  vars_["APPDATA"] = (home() / "appdata").string();

  auto places = listed(cloud_folder_list(env()));
  // The place keeps the spelling it was found under.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"OneDrive", "OneDrive/."},
      {"Dropbox", "Team Box"},
      {"Nextcloud", "Nextcloud"},
      {"OneDrive 회사", "OneDrive - Acme"},
      {"Google Drive", "Library/CloudStorage/GoogleDrive-me@x.com"},
      {"SyncThing", "Library/CloudStorage/SyncThing"},
  };
  // Has to hold before the sort: with fewer than four places, begin() + 4 would lie past the end.
  ASSERT_EQ(places.size(), expected.size());
  // The last two come in the folder listing's order.
  std::sort(places.begin() + 4, places.end());
  EXPECT_EQ(places, expected);
}

// Of the seven mounts two are listed. sdb1 and sr0 sit on removable disks; mmcblk0p1 does too but
// holds the Dropbox folder, sdb2 is the home itself, and sda3, the root and proc have no removable
// flag.
TEST_F(Places, DrivesAreRemovableMountsThatHoldNeitherHomeNorCloud) {
  const fs::path stick = dir(tmp_.path() / "mnt/STICK ONE");
  const fs::path cdrom = dir(tmp_.path() / "mnt/CDROM");
  const fs::path synced = dir(tmp_.path() / "mnt/SYNCED");
  const fs::path fixed = dir(tmp_.path() / "mnt/FIXED");
  dir(synced / "Dropbox");
  fs::create_directories(home() / ".dropbox");
  std::ofstream(home() / ".dropbox/info.json") << R"({"personal":{"path":")" << (synced / "Dropbox").string() << R"("}})";
  removable_disk("sdb");
  removable_disk("sr0");
  removable_disk("mmcblk0");
  // The mount table writes a space inside a path as \040, so the first drive has to come out as
  // "STICK ONE". The ro option of sr0 is what turns into "writable":false.
  mounts("/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
         "/dev/sdb1 " + tmp_.path().string() + "/mnt/STICK\\040ONE vfat rw,nosuid 0 0\n"
         "/dev/sr0 " + cdrom.string() + " iso9660 ro 0 0\n"
         "/dev/mmcblk0p1 " + synced.string() + " exfat rw 0 0\n"
         "/dev/sda3 " + fixed.string() + " ext4 rw 0 0\n"
         "/dev/sdb2 " + home().string() + " ext4 rw 0 0\n"
         "proc /proc proc rw 0 0\n");
  // This name merely begins with sda3. A lookup by prefix would take /dev/sda3 for removable and
  // list the FIXED mount.
  removable_disk("sda3-not-a-disk");
  const auto drives = test::answer_json(external_drives_answer(env()));
  EXPECT_EQ(json_write(drives), R"({"drives":[{"name":"STICK ONE","path":")" + stick.string() +
                                    R"(","writable":true},{"name":"CDROM","path":")" + cdrom.string() +
                                    R"(","writable":false}]})");
}

TEST_F(Places, FriendlyTextsAndTheDefaultFolder) {
  const fs::path docs = dir(home() / "Documents");
  dir(docs / "a/b");
  dir(home() / "Desktop/x");
  dir(home() / "Dropbox/shop");
  dir(home() / "misc");
  // A known folder is replaced by its label and the rest of the path is kept; other folders in the
  // home go under "내 폴더", and a path outside it stays as it is. "바탕화면/new" was not created, so a
  // label does not need the folder to exist.
  const std::pair<fs::path, std::string> cases[] = {
      {docs, "내 서류함"},
      {docs / "a/b", "내 서류함/a/b"},
      {home() / "Desktop/x", "바탕화면/x"},
      {home() / "Dropbox/shop", "Dropbox/shop"},
      {home() / "misc", "내 폴더/misc"},
      {home() / "바탕화면/new", "바탕화면/new"},
      {"/nonexistent/q", "/nonexistent/q"},
  };
  for (const auto& [folder, text] : cases) EXPECT_EQ(place_label(env(), folder), text) << folder;

  auto answer = test::answer_json(cloud_folders_answer(env()));
  EXPECT_EQ(answer["default"]["path"], docs.string());
  EXPECT_EQ(answer["default"]["via"], nullptr);

  // Documents inside the OneDrive folder: the default goes through it.
  fs::remove_all(docs);
  // With home/Documents removed, this is the Documents folder left to pick. The label stays the
  // same and "via" names the cloud service.
  dir(home() / "OneDrive/Documents");
  vars_["OneDrive"] = (home() / "OneDrive").string();
  answer = test::answer_json(cloud_folders_answer(env()));
  EXPECT_EQ(answer["default"]["path"], (home() / "OneDrive/Documents").string());
  EXPECT_EQ(answer["default"]["label"], "내 서류함");
  EXPECT_EQ(answer["default"]["via"], "OneDrive");

  const auto roots = default_backup_roots(env());
  // A lower bound, as just the first two roots are checked; it also guards the indexing below.
  ASSERT_GE(roots.size(), 3u);
  EXPECT_EQ(roots[0].label, "내 서류함");
  EXPECT_EQ(roots[1].label, "바탕화면");
  EXPECT_EQ(roots[1].path, home() / "Desktop");
}

TEST_F(Places, TheUsbLockReadsLockedUnlessSwitchedOff) {
  const fs::path record = tmp_.path() / "data" / "backup-usb.json";
  EXPECT_EQ(json_write(test::answer_json(usb_lock_read())), R"({"lock":true})");
  // A string in place of a boolean, a record cut short and a wrong outer shape: each has to leave
  // the lock on, so damage cannot switch it off.
  for (const char* damaged : {R"({"lock":"false"})", "{\"lock\":fal", "[false]"}) {
    std::ofstream(record, std::ios::trunc) << damaged;
    EXPECT_TRUE(usb_lock_enabled()) << damaged;
  }
  auto set = test::answer_json(usb_lock_set(false));
  ASSERT_TRUE(set.ok()) << set.message();
  EXPECT_EQ(json_write(*set), R"({"lock":false})");
  EXPECT_FALSE(usb_lock_enabled());
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, R"({"lock":false})");

  fs::remove(record);
  // A directory in the record's place makes the write fail even for root, whom permission bits
  // would not stop.
  fs::create_directories(record);
  auto refused = test::answer_json(usb_lock_set(true));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message().rfind("저장하지 못했습니다: ", 0), 0u) << refused.message();
  EXPECT_TRUE(usb_lock_enabled());
}

}  // namespace
}  // namespace qs::backup
