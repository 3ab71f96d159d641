#include "recovery/backup_listing.h"

#include <gtest/gtest.h>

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

void put_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(BackupListing, OwnSetsAndFoundBackupsInOneAnswer) {
  test::TempDir data{"qs-listing-home"};
  test::TempDir user{"qs-listing-user"};
  ::setenv("QUORN_DOROD_HOME", data.path().c_str(), 1);
  backup::PlacesEnv env;
  env.home = user.path();
  env.mounts_file = user.path() / "no-mounts";
  env.sys_root = user.path() / "no-sys";
  env.env = [](const char*) { return std::optional<std::string>(); };
  backup::set_places_env_for_test(env);

  put_file(data.path() / "backups" / "2024-01-02" / "wallet.dat", "w");
  put_file(data.path() / "backups" / "2024-01-03" / ".backup-complete.json", "{}");
  put_file(user.path() / "Desktop" / "Quillstone-0123456789abcdef" / "wallet.dat", "w");
  put_file(user.path() / "Desktop" / "Quillstone-Backup" / "QUORNDorod-old.zip", std::string("PK\x03\x04", 4) + "z");

  const Json listing = collect_backup_listing();
  EXPECT_EQ(listing["root"], (data.path() / "backups").string());
  ASSERT_EQ(listing["folders"].size(), 2u);
  ASSERT_EQ(listing["items"].size(), 2u) << json_write(listing);
  std::vector<std::string> schemes;
  for (const auto& item : listing["items"]) schemes.push_back(item["scheme"]);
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
  auto answer = shell.invoke("main", "backup_folders", Json::object()).wait();
  ASSERT_FALSE(answer.is_error()) << answer.error;
  EXPECT_EQ(json_write(answer.value), json_write(listing));

  backup::set_places_env_for_test(std::nullopt);
  ::unsetenv("QUORN_DOROD_HOME");
}

}  // namespace backup_listing_test
}  // namespace qs::recovery
