/*
 * Checks how the program settles on its data folder while an old folder name gives way to a new
 * one. choose_app_home looks at both folders, asks one callback whether the old one is in use and
 * has another rename it, then returns an outcome with a reason; the tests supply both callbacks to
 * steer the result. That choice feeds outcome_text, the notice shown to the user and the mapping
 * of old paths. The folder probe and the search for running programs are checked separately, the
 * latter against a live child process.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/json.h"
#include "home/app_home.h"
#include "home/paths.h"
#include "support/app_test_env.h"

extern char** environ;

namespace qs {
namespace {

using test::TempDir;
using test::touch;

// One row gives what is on disk, what the two callbacks answer and the expected result. new_dir
// and new_file exclude each other, since both would take the same path.
struct Layout {
  const char* name;
  // What exists before the choice.
  bool old_dir, old_data, new_dir, new_file, new_data, new_other;
  bool in_use;
  bool rename_fails;
  AppDirOutcome outcome;
  LegacyReason reason;
};

TEST(AppHomeChoice, OutcomeByLayout) {
  // A rename needs data in the old folder, no program using it, and a new name that is free or an
  // empty folder. If both hold data the new folder is used and nothing is merged. If the new one
  // holds unrelated files, the old one stays in use. A plain file under the new name also keeps
  // the old folder, even without data in it.
  const Layout cases[] = {
      {"neither folder", false, false, false, false, false, false, false, false, AppDirOutcome::InUse, LegacyReason::None},
      {"only old, unused", true, true, false, false, false, false, false, false, AppDirOutcome::Renamed, LegacyReason::None},
      {"old and empty new", true, true, true, false, false, false, false, false, AppDirOutcome::Renamed, LegacyReason::None},
      {"old in use", true, true, false, false, false, false, true, false, AppDirOutcome::Legacy, LegacyReason::ProgramRunning},
      {"new is a file, old without data", true, false, false, true, false, false, false, false, AppDirOutcome::Legacy, LegacyReason::NewIsNotAFolder},
      {"both hold data", true, true, true, false, true, false, false, false, AppDirOutcome::BothHaveData, LegacyReason::None},
      {"new holds other files", true, true, true, false, false, true, false, false, AppDirOutcome::Legacy, LegacyReason::NewHasNoData},
      {"old without data, new exists", true, false, true, false, false, false, false, false, AppDirOutcome::InUse, LegacyReason::None},
      {"rename fails", true, true, false, false, false, false, false, true, AppDirOutcome::Legacy, LegacyReason::RenameFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    const fs::path old_dir = base / "QuornDorod", new_dir = base / "Quillstone";
    if (c.old_dir) fs::create_directory(old_dir);
    // The second file is looked for after a rename, to show that the folder moved as a whole and
    // not just shop.json.
    if (c.old_data) {
      touch(old_dir / "shop.json", "{}");
      touch(old_dir / "dorod-datadir.txt", "/somewhere");
    }
    if (c.new_file) touch(new_dir);
    if (c.new_dir) fs::create_directory(new_dir);
    if (c.new_data) touch(new_dir / "shop.json", "{}");
    if (c.new_other) touch(new_dir / "notes.txt");
    int checks = 0;
    AppHomeChoice got = choose_app_home(
        base.path(),
        [&](const fs::path& f) {
          ++checks;
          // The question has to be about the old folder, because a rename would pull that one away
          // from a running program.
          EXPECT_EQ(f, old_dir);
          return c.in_use;
        },
        [&](const fs::path& from, const fs::path& to) -> Status {
          // The failure comes before anything is moved, so the old folder must still be there for
          // the checks below.
          if (c.rename_fails) return fail("Permission denied (os error 13)");
          fs::rename(from, to);
          return {};
        });
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.reason, c.reason);
    // The old path is reported whatever the outcome, even when that folder does not exist or has
    // just been renamed. Mapping old paths later depends on it.
    EXPECT_EQ(got.legacy, old_dir);
    const bool uses_old = c.outcome == AppDirOutcome::Legacy;
    EXPECT_EQ(got.using_dir, uses_old ? old_dir : new_dir);
    if (c.outcome == AppDirOutcome::Renamed) {
      EXPECT_FALSE(fs::exists(old_dir));
      EXPECT_TRUE(fs::exists(new_dir / "dorod-datadir.txt"));
    } else if (c.old_dir) {
      EXPECT_TRUE(fs::is_directory(old_dir)) << "nothing but a rename may touch the old folder";
    }
    if (c.outcome == AppDirOutcome::BothHaveData) {
      EXPECT_TRUE(fs::exists(old_dir / "shop.json"));
    }
  }
}

TEST(AppHomeChoice, OutcomeTextEscapesTheRenameError) {
  AppHomeChoice c;
  EXPECT_EQ(outcome_text(c), "InUse");
  c.outcome = AppDirOutcome::Legacy;
  c.reason = LegacyReason::ProgramRunning;
  EXPECT_EQ(outcome_text(c), "Legacy(ProgramRunning)");
  c.reason = LegacyReason::RenameFailed;
  // Quotes and backslashes are escaped, so the quoted part of the outcome text ends where the
  // error really ends.
  c.rename_error = R"(bad "name" in C:\x)";
  EXPECT_EQ(outcome_text(c), R"(Legacy(RenameFailed("bad \"name\" in C:\\x")))");
}

TEST(AppHomeChoice, ProbeTellsLinksAndFilesApart) {
  TempDir d;
  fs::create_directory(d / "real");
  // A file under backups is enough for a folder to count as holding data, even without a
  // shop.json.
  touch(d / "real" / "backups" / "a");
  fs::create_directory_symlink(d / "real", d / "link");
  fs::create_symlink(d / "missing", d / "dangling");
  FolderProbe real = probe_folder(d / "real");
  EXPECT_TRUE(real.exists && real.is_folder && !real.empty && real.has_data);
  FolderProbe link = probe_folder(d / "link");
  EXPECT_TRUE(link.is_folder && link.has_data);
  // The link itself occupies the name although its target is missing, so it exists without being a
  // folder. Reported as absent, the name would look free.
  FolderProbe dangling = probe_folder(d / "dangling");
  EXPECT_TRUE(dangling.exists);
  EXPECT_FALSE(dangling.is_folder);
  fs::create_directory(d / "empty");
  EXPECT_TRUE(probe_folder(d / "empty").empty);
  EXPECT_FALSE(probe_folder(d / "nothing").exists);
}

TEST(AppHomeChoice, PathMustBeFollowedBySeparator) {
  // Both slash and backslash count as the separator. A hit that fails this check does not end the
  // search: in the fifth line the first hit is followed by X, and the second one, followed by a
  // backslash, decides.
  struct Case {
    const char* line;
    bool names;
  } cases[] = {
      {"/home/a/.local/share/QuornDorod/ipfs/bin", true},
      {"C:\\Users\\a\\QuornDorod\\ravend.exe", false},  // another folder text
      {"/home/a/.local/share/QuornDorod", false},       // at the very end
      {"/home/a/.local/share/QuornDorodX/bin", false},  // a longer name
      {"x /home/a/.local/share/QuornDorodX y /home/a/.local/share/QuornDorod\\w", true},  // second occurrence
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(line_names_inside(c.line, "/home/a/.local/share/QuornDorod"), c.names) << c.line;
  EXPECT_TRUE(line_names_inside("C:\\Users\\a\\QuornDorod\\ravend.exe", "C:\\Users\\a\\QuornDorod"));
}

// A real process whose working folder lies inside the folder.
TEST(AppHomeChoice, ProcessScanFindsAProcessInsideTheFolder) {
  TempDir d;
  const fs::path old_dir = d / "QuornDorod";
  fs::create_directories(old_dir / "ipfs");
  // The folder merely being there is not use. This has to be asked before the child starts.
  EXPECT_FALSE(program_uses_folder(old_dir));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child changes into ipfs before it runs sleep. Its command line does not mention the old
  // folder, so the scan has to find it by its working folder.
  posix_spawn_file_actions_addchdir_np(&fa, (old_dir / "ipfs").c_str());
  // posix_spawn takes pointers to writable characters, so these are arrays and not string
  // literals.
  char prog[] = "/bin/sleep";
  char arg[] = "30";
  char* argv[] = {prog, arg, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, prog, &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The child may take a moment to reach its folder.
  bool seen = false;
  // 1000 tries with pauses of 10 ms add up to about ten seconds, well within the 30 seconds the
  // child sleeps.
  for (int i = 0; i < 1000 && !seen; ++i) {
    seen = program_uses_folder(old_dir);
    if (!seen) ::usleep(10000);
  }
  // These checks use EXPECT because a failing ASSERT would return here, skip the kill and waitpid
  // below and leave the child behind.
  EXPECT_TRUE(seen);
  EXPECT_FALSE(program_uses_folder(d / "Quorn"));  // a prefix of the name is not the folder
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(AppHomeChoice, NoticeByOutcome) {
  AppHomeChoice c;
  c.using_dir = "/d/QuornDorod";
  c.legacy = "/d/QuornDorod";
  c.outcome = AppDirOutcome::Legacy;
  c.reason = LegacyReason::ProgramRunning;
  Json n = app_folder_notice(c);
  ASSERT_TRUE(n.is_object());
  EXPECT_EQ(json_write(n),
            json_write(Json{{"kind", "using-old-folder"},
                            {"message",
                             "자료 폴더 이름을 Quillstone로 바꾸려 했지만 노드나 IPFS 파일창고가 아직 돌고 있어서 이번에는 옛 "
                             "폴더(/d/QuornDorod)를 그대로 써요. 자료는 그대로 안전하고, 프로그램을 다시 켜면 한 번 더 시도해요."},
                            {"using", "/d/QuornDorod"},
                            {"old_folder", "/d/QuornDorod"}}));
  c.reason = LegacyReason::RenameFailed;
  // The system's error text is kept for the outcome text, while the notice to the user gives a
  // general cause and must not contain it.
  c.rename_error = "secret detail";
  EXPECT_NE(app_folder_notice(c)["message"].get<std::string>().find("다른 프로그램이 폴더를 쓰고 있어서"), std::string::npos);
  EXPECT_EQ(app_folder_notice(c)["message"].get<std::string>().find("secret detail"), std::string::npos);
  c.reason = LegacyReason::NewIsNotAFolder;
  EXPECT_NE(app_folder_notice(c)["message"].get<std::string>().find("Quillstone 자리에 폴더가 아닌 것이 있어서"), std::string::npos);

  c.outcome = AppDirOutcome::BothHaveData;
  c.using_dir = "/d/Quillstone";
  n = app_folder_notice(c);
  EXPECT_EQ(n["kind"], "both-have-data");
  EXPECT_EQ(n["message"],
            "옛 폴더(/d/QuornDorod)에도 가게 자료가 있어요. 지금은 새 폴더(/d/Quillstone)만 쓰고, 옛 폴더는 지우지도 "
            "합치지도 않고 그대로 두었어요. 어느 쪽 자료를 쓸지는 직접 정해 주세요.");
  // Using the new folder, whether found or freshly renamed, needs nothing from the user, so the
  // notice is null.
  for (auto o : {AppDirOutcome::InUse, AppDirOutcome::Renamed}) {
    c.outcome = o;
    EXPECT_TRUE(app_folder_notice(c).is_null());
  }
}

TEST(AppHomeChoice, LegacyPathsAreRewrittenOnlyAtAFolderBoundary) {
  AppHomeChoice c;
  c.legacy = "/d/QuornDorod";
  c.using_dir = "/d/Quillstone";
  // What follows the old folder is kept as it stands, including the kind of separator. QuornDorodX
  // merely begins with the same text and is left alone, as is the same folder name under another
  // parent.
  EXPECT_EQ(map_legacy_path(c, "/d/QuornDorod/backups/a.zip"), "/d/Quillstone/backups/a.zip");
  EXPECT_EQ(map_legacy_path(c, "/d/QuornDorod\\b"), "/d/Quillstone\\b");
  EXPECT_EQ(map_legacy_path(c, "/d/QuornDorod"), "/d/Quillstone");
  EXPECT_EQ(map_legacy_path(c, "/d/QuornDorodX/a"), "/d/QuornDorodX/a");
  EXPECT_EQ(map_legacy_path(c, "/e/QuornDorod/a"), "/e/QuornDorod/a");
  // When the old folder stays in use both paths are equal, and mapping changes nothing.
  c.using_dir = c.legacy;
  EXPECT_EQ(map_legacy_path(c, "/d/QuornDorod/a"), "/d/QuornDorod/a");
}

// A folder named by QUORN_DOROD_HOME is the one in use, and the log says that
// one, never the folder the choice would have picked.
TEST(AppHomeChoice, TheLogNamesTheFolderInUse) {
  TempDir named, base;
  test::ScopedEnv home("QUORN_DOROD_HOME", named.path().string());
  // The usual data location points at a second folder, so a log line built from the choice would
  // name a different path and be noticed.
  test::ScopedEnv data("XDG_DATA_HOME", base.path().string());
  ::testing::internal::CaptureStderr();
  announce_app_home();
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "앱 자료 폴더: " + named.path().string() + " (QUORN_DOROD_HOME)\n");
  EXPECT_EQ(line.find(base.path().string()), std::string::npos);
  EXPECT_EQ(app_home_dir(), named.path());
}

}  // namespace
}  // namespace qs
