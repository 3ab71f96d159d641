#include "recovery/recovery_card.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "backup/backup_receipts.h"
#include "identity_fixture.h"
#include "support/file_text.h"
#include "support/waiting.h"

namespace qs::recovery::identity_test {
namespace {

namespace fs = std::filesystem;

// Written exactly as json_write gives it, without blanks between elements, because it is pasted
// into the expected answer of the command.
constexpr const char* kCardSteps =
    R"(["새 컴퓨터에 레이븐 노드와 이 프로그램을 설치합니다.","노드를 아직 켜지 마세요.",)"
    R"("이 프로그램을 열고 [설정] → [되돌리기]에서 백업 폴더를 고릅니다.",)"
    R"("회원 수와 메뉴 개수가 맞는지 눈으로 확인하고 되돌립니다.",)"
    R"("노드를 켭니다. 장부를 따라잡는 동안에도 주문은 받을 수 있습니다.",)"
    R"("폰 QR을 다시 뽑아 직원들에게 나눠 줍니다 — 옛 QR은 더 이상 안 됩니다."])";
constexpr const char* kCardWarnings =
    R"(["지갑 암호와 12단어는 이 종이에 적지 마세요. 따로, 다른 장소에 두세요.",)"
    R"("백업 폴더가 이 컴퓨터 안에만 있으면 컴퓨터와 함께 사라집니다. USB나 다른 컴퓨터에도 옮겨 두세요."])";

// The desktop opener stands in for xdg-open: it records its arguments, one
// a line after their count, in the file $QS_TEST_XDG_OUT.
class CardHome : public IdentityHome {
 protected:
  void SetUp() override {
    // Must come first: it sets up the data home and the commands on which the rest relies.
    IdentityHome::SetUp();
    const fs::path opener = bin_ / "xdg-open";
    // The script writes to a .tmp file and renames it at the end, so the awaited file appears only
    // when complete and a test cannot read half the arguments.
    qs::test::touch(opener,
                    "#!/bin/sh\n"
                    "printf '%s\\n' \"$#\" > \"$QS_TEST_XDG_OUT.tmp\"\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$QS_TEST_XDG_OUT.tmp\"; done\n"
                    "mv \"$QS_TEST_XDG_OUT.tmp\" \"$QS_TEST_XDG_OUT\"\n");
    ::chmod(opener.c_str(), 0700);
    const char* path = std::getenv("PATH");
    path_env_.emplace("PATH", bin_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    out_env_.emplace("QS_TEST_XDG_OUT", opened_file().string());
  }

  fs::path opened_file() const { return bin_ / "opened.txt"; }
  // The arguments xdg-open was started with, once it has run.
  std::string opener_args() {
    // This check does not stop the test; if the opener never ran, the text read next is
    // "<missing>" and the caller's comparison fails as well.
    EXPECT_TRUE(qs::test::eventually([&] { return fs::exists(opened_file()); })) << "xdg-open did not run";
    return file_text(opened_file());
  }
  fs::path make_folder(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }

  TempDir bin_{"qs-card-bin"};
  // Declared after bin_ and so destroyed before it, since members go in reverse order: the
  // overrides end before the folder they point into.
  std::optional<ScopedEnv> path_env_, out_env_;
};

// Starts from the real guide, so steps and warnings are the program's own, then replaces the parts
// that depend on the computer. The values hold <, > and & so that the golden page shows them
// escaped. Building the guide also creates node.json, so call this only where the data home is the
// test's own.
RecoveryGuide fixed_guide() {
  RecoveryGuide g = build_recovery_guide();
  g.node = Json{{"id", "0123456789ab"}, {"name", "계산대 <1>"}};
  g.shop_name = "달빛 & <카페>";
  g.backup_folder = "/srv/quillstone/backups";
  return g;
}

std::string golden_card() {
  const std::optional<std::string> card =
      file_bytes(fs::path(QS_SOURCE_DIR) / "tests/recovery/golden/recovery_card.html");
  EXPECT_TRUE(card.has_value());
  // The check above lets the test go on, so a golden file that cannot be read becomes an empty
  // text here instead of reading an empty optional.
  return card.value_or("");
}

TEST_F(CardHome, CardPageMatchesTheGoldenFile) {
  // Compared in full: a change to the wording of a step or warning needs the golden file changed
  // with it.
  EXPECT_EQ(recovery_card_html(fixed_guide(), "2024-05-01"), golden_card());
}

TEST_F(CardHome, GuideThroughTheCommand) {
  qs::test::touch(data_ / "shop.json", R"({"name": "달빛 카페", "asset": "MOON"})");
  auto r = run("recovery_card");
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(json_write(r.value), R"({"node":{"id":")" + own_id() + R"(","name":""},"shop_name":"달빛 카페",)" +
                                     R"("backup_folder":"",)" + R"("steps":)" + kCardSteps + R"(,"warnings":)" +
                                     kCardWarnings + "}");
  // Building the guide made the identity.
  EXPECT_TRUE(fs::exists(node_file()));
}

// The card names where the backups are: none yet, the daily folder once it
// is there, the folder the last backup went to once there was one.
TEST_F(CardHome, TheCardNamesWhereTheBackupsAre) {
  // Builds the guide anew on each call, so it sees the folders and the receipt made in between.
  const auto folder = [&] { return build_recovery_guide().backup_folder; };
  EXPECT_EQ(folder(), "");
  EXPECT_NE(recovery_card_html(build_recovery_guide(), "2024-05-01").find("아직 백업이 없습니다"), std::string::npos);
  fs::create_directories(data_ / "backups");
  EXPECT_EQ(folder(), (data_ / "backups").string());
  const fs::path documents = data_ / "docs" / "Quillstone-Backup";
  fs::create_directories(documents);
  qs::test::touch(documents / "set.qnlock", "x");
  // An empty result means success here; a value would be the error. The daily folder still exists,
  // so the answer below shows that the last backup's folder goes before it.
  ASSERT_FALSE(backup::record_last_backup(documents / "set.qnlock", 1).has_value());
  EXPECT_EQ(folder(), documents.string());
}

TEST_F(CardHome, GuideCopiesTheShopNameAsItIs) {
  struct Case {
    const char* name;
    std::optional<std::string> shop_json;
    // JSON text, not the bare name: the number 5 and null are passed on as they are, while a
    // missing name or an unreadable profile gives the empty text "".
    const char* shop_name;
  } cases[] = {
      {"no profile", std::nullopt, R"("")"},
      {"broken profile", "{\"name\":", R"("")"},
      {"no name", R"({"asset": "MOON"})", R"("")"},
      {"profile not an object", R"(["달빛"])", R"("")"},
      {"number", R"({"name": 5})", "5"},
      {"null", R"({"name": null})", "null"},
  };
  for (const Case& c : cases) {
    fs::remove(data_ / "shop.json");
    if (c.shop_json) qs::test::touch(data_ / "shop.json", *c.shop_json);
    EXPECT_EQ(json_write(run("recovery_card").value["shop_name"]), c.shop_name) << c.name;
  }
}

TEST_F(CardHome, CardValuesAndTheirStandIns) {
  struct Case {
    const char* name;
    Json node;
    // A JSON value and not a text, because the guide copies whatever the profile holds; the page
    // shows "-" for a number or an empty name.
    Json shop;
    const char* date;
    std::vector<std::string> shown;
  } cases[] = {
      {"no node name", Json{{"id", "aa"}, {"name", ""}}, "가게", "2024-01-02",
       {"<td>(이름 없음)<br><small>aa</small></td>", "<div class=\"when\">2024-01-02 만듦 · 이 종이를 서랍에 두세요</div>"}},
      {"shop name a number", Json{{"id", "aa"}, {"name", "n"}}, 5, "d",
       {"<title>복구 카드 — -</title>", "<tr><th>가게</th><td>-</td></tr>"}},
      {"empty shop name", Json{{"id", "aa"}, {"name", "n"}}, "", "d", {"<tr><th>가게</th><td>-</td></tr>"}},
      {"escaped everywhere", Json{{"id", "<i>"}, {"name", "a&b"}}, "A&B <\"C\">", "<b>&'",
       {"<title>복구 카드 — A&amp;B &lt;\"C\"&gt;</title>", "<tr><th>가게</th><td>A&amp;B &lt;\"C\"&gt;</td></tr>",
        "<td>a&amp;b<br><small>&lt;i&gt;</small></td>", "<div class=\"when\">&lt;b&gt;&amp;' 만듦"}},
      {"empty date", Json{{"id", "aa"}, {"name", "n"}}, "s", "", {"<div class=\"when\"> 만듦 · "}},
      {"node not an object", Json::array({1}), "s", "d", {"<td>(이름 없음)<br><small></small></td>"}},
  };
  for (const Case& c : cases) {
    RecoveryGuide g = fixed_guide();
    g.node = c.node;
    g.shop_name = c.shop;
    // The date is only escaped, never parsed: "d", an empty text and "<b>&'" all go onto the page.
    const std::string page = recovery_card_html(g, c.date);
    for (const std::string& s : c.shown) EXPECT_NE(page.find(s), std::string::npos) << c.name << ": " << s;
  }
}

TEST(RecoveryCardDesktop, XdgDesktopEntry) {
  const fs::path home = "/home/u";
  struct Case {
    const char* text;
    // nullopt means the entry names no usable desktop. The home folder itself counts as none,
    // whether written $HOME, $HOME/ or in full; so do relative paths, values without both quotes,
    // and $HOMEWORK, which merely begins like $HOME.
    std::optional<fs::path> desktop;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n", fs::path("/home/u/바탕화면")},
      {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR=\"/data/desk\"  \n", fs::path("/data/desk")},
      {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", fs::path("/home/u/b")},
      {"XDG_DESKTOP_DIR=\"$HOME/with \\\"quote\\\"\"", fs::path("/home/u/with \"quote\"")},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"/home/u\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"Desktop\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop\n", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/open\n", std::nullopt},
      {"# XDG_DESKTOP_DIR=\"$HOME/x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  // Of several entries the last one wins, a commented line is ignored, and \" inside the value
  // becomes a plain quote.
  for (const Case& c : cases) EXPECT_EQ(xdg_desktop_from(c.text, home), c.desktop) << c.text;
}

TEST_F(CardHome, CardFolderIsTheFirstExistingDesktop) {
  const fs::path user_dirs = home_ / ".config" / "user-dirs.dirs";
  qs::test::touch(user_dirs, "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n");
  // The configured desktop does not exist yet, and neither does Desktop, so the data home is the
  // last resort. The folders are then made in rising order of preference, and each new one must
  // take over from the one before.
  EXPECT_EQ(recovery_card_folder(), data_.path());
  make_folder(home_ / "Desktop");
  EXPECT_EQ(recovery_card_folder(), home_ / "Desktop");
  make_folder(home_ / "바탕화면");
  EXPECT_EQ(recovery_card_folder(), home_ / "바탕화면");

  // $XDG_CONFIG_HOME names where user-dirs.dirs lies.
  TempDir config("qs-card-config");
  qs::test::touch(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + (home_ / "elsewhere").string() + "\"\n");
  make_folder(home_ / "elsewhere");
  ScopedEnv config_env("XDG_CONFIG_HOME", config.path().string());
  // Both earlier desktops still exist, so this answer can only come from the other user-dirs.dirs.
  EXPECT_EQ(recovery_card_folder(), home_ / "elsewhere");
}

TEST_F(CardHome, PrintWritesTheCardOnTheDesktopAndOpensIt) {
  const fs::path desktop = make_folder(home_ / "Desktop");
  qs::test::touch(data_ / "shop.json", R"({"name": "달빛 카페"})");
  auto r = run("recovery_card_print", Json{{"nowYmd", "2024-05-01"}});
  ASSERT_FALSE(r.is_error()) << r.error;
  const fs::path card = desktop / "복구카드.html";
  EXPECT_EQ(json_write(r.value), R"({"path":)" + json_write(Json(card.string())) +
                                     R"(,"say":"브라우저에서 열었습니다. Ctrl+P를 누르면 인쇄됩니다."})");
  // Nothing the guide reads has changed since the command ran, so building it again must give the
  // same page.
  EXPECT_EQ(file_text(card), recovery_card_html(build_recovery_guide(), "2024-05-01"));
  // One argument: the card's path.
  EXPECT_EQ(opener_args(), "1\n" + card.string() + "\n");

  // Printing again replaces the card and leaves nothing else behind.
  fs::remove(opened_file());
  ASSERT_FALSE(run("recovery_card_print", Json{{"nowYmd", "2024-06-30"}}).is_error());
  EXPECT_NE(file_text(card).find("2024-06-30 만듦"), std::string::npos);
  EXPECT_EQ(file_text(card).find("2024-05-01"), std::string::npos);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(desktop)) names.insert(e.path().filename().string());
  // Comparing the whole folder also catches a temporary file left over from replacing the card.
  EXPECT_EQ(names, std::set<std::string>{"복구카드.html"});
  EXPECT_EQ(opener_args(), "1\n" + card.string() + "\n");
}

TEST_F(CardHome, WithoutADesktopTheCardGoesToTheDataHome) {
  auto r = run("recovery_card_print", Json{{"nowYmd", "2024-05-01"}});
  ASSERT_FALSE(r.is_error()) << r.error;
  const fs::path card = data_ / "복구카드.html";
  EXPECT_EQ(r.value["path"], card.string());
  EXPECT_TRUE(fs::exists(card));
  EXPECT_EQ(opener_args(), "1\n" + card.string() + "\n");
}

TEST_F(CardHome, OpenerThatCannotStartKeepsTheCard) {
  TempDir empty_bin("qs-card-nobin");
  ScopedEnv path("PATH", empty_bin.path().string());
  auto r = run("recovery_card_print", Json{{"nowYmd", "2024-05-01"}});
  ASSERT_TRUE(r.is_error());
  EXPECT_TRUE(r.error.starts_with("브라우저를 열지 못했습니다: ")) << r.error;
  EXPECT_TRUE(fs::exists(data_ / "복구카드.html"));
}

TEST_F(CardHome, CardThatCannotBeWrittenIsToldAndNotOpened) {
  qs::test::touch(data_ / "plain-file");
  // There is no desktop in this home, so the card would go to the data home, which is a regular
  // file here; writing below it fails with ENOTDIR.
  ScopedEnv data("QUORN_DOROD_HOME", (data_ / "plain-file").string());
  auto r = run("recovery_card_print", Json{{"nowYmd", "2024-05-01"}});
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, "파일을 쓰지 못했습니다: " + os_error_text(ENOTDIR));
  EXPECT_FALSE(fs::exists(opened_file()));
}

TEST_F(CardHome, PrintNeedsTheDateAsAText) {
  // The date must arrive as a text: the number 20240501 is refused just like a missing or null
  // one, before any card is written.
  for (Json payload : {Json::object(), Json{{"nowYmd", nullptr}}, Json{{"nowYmd", 20240501}}}) {
    auto r = run("recovery_card_print", payload);
    ASSERT_TRUE(r.is_error()) << payload;
    EXPECT_NE(r.error.find("`nowYmd`"), std::string::npos) << r.error;
  }
  EXPECT_FALSE(fs::exists(data_ / "복구카드.html"));
}

}  // namespace
}  // namespace qs::recovery::identity_test
