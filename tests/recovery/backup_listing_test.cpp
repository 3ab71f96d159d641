/*
 * Builds small backup trees in temporary folders and checks how the program's own sets and the
 * backups found elsewhere are joined into one listing. The first test takes the whole path, both
 * directly and through the "backup_folders" command, which must give the same answer; the second
 * hands the scan its own folders as JSON. The places environment is shared by the process, so each
 * test sets it before scanning and clears it at the end.
 */
#include "recovery/backup_listing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "backup/backup_places.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "recovery/restore_drop_commands.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace backup_listing_test {

namespace fs = std::filesystem;

// Creates the parent folders first, since an ofstream does not. The unnamed stream closes at the
// end of the statement, so the bytes are written before the scan looks.
void put_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(BackupListing, OwnSetsAndFoundBackupsInOneAnswer) {
  test::TempDir data{"qs-listing-home"};
  test::TempDir user{"qs-listing-user"};
  ::setenv("QUORN_DOROD_HOME", data.path().c_str(), 1);
  // The mounts file and the sys root name paths that do not exist, and each variable lookup
  // answers nothing. This keeps the drives and folders of the machine running the test out of the
  // listing.
  backup::PlacesEnv env;
  env.home = user.path();
  env.mounts_file = user.path() / "no-mounts";
  env.sys_root = user.path() / "no-sys";
  env.env = [](const char*) { return std::optional<std::string>(); };
  backup::set_places_env_for_test(env);

  // Two own sets and two on the desktop, one of each pair usable. The set of 2024-01-03 has an
  // empty completion record, the first desktop folder has none, and the archive needs its "PK"
  // opening bytes to pass for a zip.
  put_file(data.path() / "backups" / "2024-01-02" / "wallet.dat", "w");
  put_file(data.path() / "backups" / "2024-01-03" / ".backup-complete.json", "{}");
  put_file(user.path() / "Desktop" / "Quillstone-0123456789abcdef" / "wallet.dat", "w");
  put_file(user.path() / "Desktop" / "Quillstone-Backup" / "QUORNDorod-old.zip", std::string("PK\x03\x04", 4) + "z");

  const Json listing = collect_backup_listing();
  EXPECT_EQ(listing["root"], (data.path() / "backups").string());
  // "folders" counts both own sets, including the invalid one, which is listed again under
  // "rejected".
  ASSERT_EQ(listing["folders"].size(), 2u);
  ASSERT_EQ(listing["items"].size(), 2u) << json_write(listing);
  std::vector<std::string> schemes;
  for (const auto& item : listing["items"]) schemes.push_back(item["scheme"]);
  // Sorted so that the check does not depend on the order in which the items were found.
  std::sort(schemes.begin(), schemes.end());
  EXPECT_EQ(schemes, (std::vector<std::string>{"app", "vuruvureza"}));
  ASSERT_EQ(listing["rejected"].size(), 2u);
  // The discovery's refusals first, then the program's own invalid sets.
  EXPECT_EQ(listing["rejected"][0]["why"], "완료 기록이 없는 폴더입니다.");
  EXPECT_EQ(listing["rejected"][0]["place"], "바탕화면");
  EXPECT_EQ(listing["rejected"][1]["path"], (data.path() / "backups" / "2024-01-03").string());
  EXPECT_EQ(listing["rejected"][1]["place"], "이 컴퓨터");

  auto registry = std::make_shared<Registry>();
  register_restore_drop_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  // Runs while the environment is still set; the written forms are compared, so the order of
  // members must agree too.
  auto answer = shell.invoke("main", "backup_folders", Json::object()).wait();
  ASSERT_FALSE(answer.is_error()) << answer.error;
  EXPECT_EQ(json_write(answer.value), json_write(listing));

  // Left in place, this would send later tests in the process to folders that are deleted when
  // this test ends.
  backup::set_places_env_for_test(std::nullopt);
  ::unsetenv("QUORN_DOROD_HOME");
}

// The program's own folders as candidates: members in their order, the
// date part of a retry folder's name as `day`, nulls for what the entry
// lacks, and a folder time before 1970 as 0.
TEST(BackupListing, OwnFolderCandidatesAsWritten) {
  test::TempDir data{"qs-listing-own"};
  backup::PlacesEnv env;
  env.home = data.path() / "no-home";
  env.mounts_file = data.path() / "no-mounts";
  env.sys_root = data.path() / "no-sys";
  env.env = [](const char*) { return std::optional<std::string>(); };
  backup::set_places_env_for_test(env);

  const fs::path retry = data.path() / "2024-05-01-retry-1f3a";
  const fs::path old = data.path() / "1969-12-31";
  fs::create_directories(retry);
  fs::create_directories(old);
  // Minus 86,400 seconds is one day before the epoch. The time is set after the folder is made,
  // and nothing may be put into the folder afterwards, because that would move its modification
  // time.
  const timespec before_1970[2] = {{-86400, 0}, {-86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), before_1970, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(retry.c_str(), &st), 0);

  // The four entries are a retry folder, one older than 1970, one with neither name nor path, and
  // one whose name is nine ASCII bytes followed by a three-byte character. A date is ten bytes
  // long, so cutting there would land inside that character.
  const Json own = Json{
      {"folders",
       Json::array({
           Json{{"day", retry.filename().string()}, {"path", retry.string()}, {"verification", "complete"}},
           Json{{"day", old.filename().string()}, {"path", old.string()}, {"verification", "legacy"}},
           Json{{"verification", "legacy"}},
           Json{{"day", "2024-05-0\xEC\xA0\x95"}, {"path", (data.path() / "x").string()}, {"verification", "legacy"}},
       })}};
  const Json found = scan_backup_places(own);
  ASSERT_EQ(found["items"].size(), 4u) << json_write(found);
  // Finds by name, so the order of the items does not matter. The name is passed as Json so that
  // nullptr can find the entry without one; no match gives null.
  auto item_of = [&](const Json& name) {
    for (const Json& item : found["items"])
      if (item["name"] == name) return item;
    return Json();
  };
  const std::string place = json_write(Json("이 컴퓨터"));
  // Comparing the written text fixes the order of the members as well as their values. The time
  // comes from stat, as the folder was made just now.
  EXPECT_EQ(json_write(item_of(retry.filename().string())),
            R"({"kind":"folder","path":)" + json_write(Json(retry.string())) +
                R"(,"name":"2024-05-01-retry-1f3a","day":"2024-05-01","place":)" + place +
                R"(,"scheme":"app","previous":false,"locked":false,"at":)" + std::to_string(st.st_mtim.tv_sec) +
                R"(,"verification":"complete"})");
  EXPECT_EQ(item_of(old.filename().string())["at"], 0);
  EXPECT_EQ(item_of(old.filename().string())["day"], "1969-12-31");
  const Json bare = item_of(nullptr);
  EXPECT_EQ(bare["path"], nullptr);
  EXPECT_EQ(bare["day"], nullptr);
  EXPECT_EQ(bare["at"], 0);
  // A cut that would split a character keeps the whole text.
  EXPECT_EQ(item_of("2024-05-0\xEC\xA0\x95")["day"], "2024-05-0\xEC\xA0\x95");

  backup::set_places_env_for_test(std::nullopt);
}

}  // namespace backup_listing_test
}  // namespace qs::recovery
