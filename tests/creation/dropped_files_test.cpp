// Reading what was dropped onto the window: listings, reads, limits, links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "creation/dropped_files.h"
#include "creation_test_support.h"
#include "ipfs/dropped_paths.h"
#include "support/temp_dir.h"

namespace qs::creation {
namespace {

namespace fs = std::filesystem;

// Builds real files and links in a temporary directory and checks what the dropped-file functions
// list, read or refuse, calling them directly and through the command entry. The make helper
// writes a file, while drop records its path with remember_dropped_paths and returns the same text
// to pass on to the listing and reading calls. The remembered paths are shared state that outlives
// the fixture, so TearDown clears them; otherwise one test's drops would carry into the next.
// Expected errors are compared word for word.
class DroppedFiles : public ::testing::Test {
 protected:
  void TearDown() override { ipfs::forget_dropped_paths_for_tests(); }
  fs::path make(const std::string& rel, const std::string& content = "x") {
    const fs::path p = dir_.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string drop(const fs::path& p) {
    ipfs::remember_dropped_paths({p.string()});
    return p.string();
  }
  static std::string listed(const Result<DroppedListing>& r) {
    if (!r) return "error: " + r.message();
    std::string out = r->folder ? "folder " : "file ";
    for (const auto& f : r->files) out += "[" + f.rel + " " + std::to_string(f.size) + "]";
    return out + " skipped " + std::to_string(r->skipped);
  }
  test_support::CreationCommands commands_;
  qs::test::TempDir dir_{"qs-drop"};
};

TEST_F(DroppedFiles, ListingOrderSkipsAndLinks) {
  for (const char* name : {"d/a/x.png", "d/a.png", "d/b.png", "d/C.png", "d/.git/config", "d/Thumbs.DB",
                           "d/DESKTOP.INI", "d/__MACOSX/y", "d/__macosx/z"})
    make(name, "12");
  fs::create_symlink(dir_.path() / "d/b.png", dir_.path() / "d/link.png");
  EXPECT_EQ(listed(list_dropped_item((dir_.path() / "d").string())),
            "error: 방금 창에 놓은 파일·폴더만 읽을 수 있어요.");
  const std::string root = drop(dir_.path() / "d");
  // Order goes component by component in byte order: a/x.png precedes a.png because the component
  // a is a prefix of a.png, although '/' sorts after '.' in a plain string comparison. The skip
  // count of 1 leaves room for the link but not for .git, Thumbs.DB, DESKTOP.INI and __MACOSX,
  // which vanish uncounted. Lowercase __macosx is an ordinary folder.
  EXPECT_EQ(listed(list_dropped_item(root)), "folder [C.png 2][__macosx/z 2][a/x.png 2][a.png 2][b.png 2] skipped 1");
  // The path must match the remembered text exactly; a trailing slash is enough to make it
  // unknown.
  EXPECT_EQ(listed(list_dropped_item(root + "/")), "error: 방금 창에 놓은 파일·폴더만 읽을 수 있어요.");
  // A dropped file is its own single entry with an empty rel, hence the blank before the size.
  EXPECT_EQ(listed(list_dropped_item(drop(dir_.path() / "d/a.png"))), "file [ 2] skipped 0");
  EXPECT_EQ(listed(list_dropped_item(drop(dir_.path() / "d/link.png"))),
            "error: 파일이나 폴더가 아니에요(바로가기는 따라가지 않아요).");
  // Through the command entry: the record's keys in order.
  EXPECT_EQ(commands_.outcome("creator_dropped_list", Json{{"path", (dir_.path() / "d/a.png").string()}}),
            R"({"folder":false,"name":"a.png","files":[{"rel":"","size":2}],"skipped":0})");
}

TEST_F(DroppedFiles, DepthAndCountLimits) {
  std::string deep = "deep";
  for (int i = 1; i <= 10; ++i) {
    deep += "/" + std::to_string(i);
    make(deep + "/f");
  }
  // Eight folder levels are entered. The ninth is skipped as a whole and counts once, so the files
  // in 9 and 9/10 add nothing more.
  EXPECT_EQ(listed(list_dropped_item(drop(dir_.path() / "deep"))),
            "folder [1/2/3/4/5/6/7/8/f 1][1/2/3/4/5/6/7/f 1][1/2/3/4/5/6/f 1][1/2/3/4/5/f 1][1/2/3/4/f 1][1/2/3/f 1]"
            "[1/2/f 1][1/f 1] skipped 1");
  for (int i = 0; i < 2000; ++i) make("many/" + std::to_string(i));
  auto full = list_dropped_item(drop(dir_.path() / "many"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->files.size(), 2000u);
  // File 2001 turns the whole listing into an error instead of a shortened list. The folder is
  // still remembered, so it is not dropped again.
  make("many/extra");
  EXPECT_EQ(listed(list_dropped_item(dir_.path().string() + "/many")), "error: 파일이 너무 많아요(2000개까지).");
}

TEST_F(DroppedFiles, ReadRefusesEscapes) {
  make("d/sub/x.png", "abc");
  make("d/empty");
  make("outside/secret", "s");
  fs::create_symlink(dir_.path() / "outside", dir_.path() / "d/out");
  const std::string root = drop(dir_.path() / "d");
  const auto read = [&](const std::string& rel) {
    auto r = read_dropped_file(root, rel);
    return r ? std::to_string(r->size) + " " + r->data : "error: " + r.message();
  };
  EXPECT_EQ(read("sub/x.png"), "3 YWJj");
  // No content was passed to make, so this file holds the default x, one byte, despite its name.
  EXPECT_EQ(read("empty"), "1 eA==");
  // These fail on spelling alone: sub//x.png would resolve to an existing file and still gets the
  // path error.
  for (const char* bad : {"sub/../x.png", "./x.png", "sub//x.png", "/x.png", "C:x.png", "sub\\x.png", ".hidden"})
    EXPECT_EQ(read(bad), "error: 파일 경로가 올바르지 않아요.") << bad;
  EXPECT_EQ(read(std::string(1025, 'a')), "error: 파일 경로가 올바르지 않아요.");
  // The spelling is fine here, but out is a link, so the refusal depends on where the path really
  // leads.
  EXPECT_EQ(read("out/secret"), "error: 놓은 폴더 밖의 파일은 읽지 않아요.");
  EXPECT_EQ(read("nothing"), "error: 파일을 찾지 못했어요.");
  // An empty rel means the dropped item itself: refused for this folder, but a valid read when the
  // item is a file, as with zero below.
  EXPECT_EQ(read(""), "error: 파일이 아니에요(바로가기는 따라가지 않아요).");
  make("zero", "");
  EXPECT_EQ(commands_.outcome("creator_dropped_read", Json{{"root", drop(dir_.path() / "zero")}, {"rel", ""}}),
            R"({"size":0,"data":""})");
}

TEST_F(DroppedFiles, WizardReadsTablesAndPictures) {
  make("명단.XLSX", "t");
  make("사진.JPEG", "p");
  make("notes.txt");
  make("archive.tar.gz");
  for (const char* name : {"photos/b.png", "photos/A.jpg", "photos/.hidden.png", "photos/list.csv", "photos/x.png/in"})
    make(name);
  fs::create_symlink(dir_.path() / "사진.JPEG", dir_.path() / "shortcut.jpg");
  const auto wizard = [&](const std::string& rel) {
    return commands_.outcome("create_dropped_read", Json{{"path", drop(dir_.path() / rel)}});
  };
  // The kind follows the extension, whatever its case; the one-byte contents are no real table or
  // picture.
  EXPECT_EQ(wizard("명단.XLSX"), R"({"name":"명단.XLSX","kind":"table","data":"dA=="})");
  EXPECT_EQ(wizard("사진.JPEG"), R"({"name":"사진.JPEG","kind":"image","data":"cA=="})");
  EXPECT_EQ(wizard("notes.txt"), "error: 명단 표(xlsx·xls·csv)나 사진 파일만 읽어요.");
  EXPECT_EQ(wizard("archive.tar.gz"), "error: 명단 표(xlsx·xls·csv)나 사진 파일만 읽어요.");
  EXPECT_EQ(wizard("shortcut.jpg"), "error: 파일이 아니에요.");
  // The hidden picture, the csv and the folder named x.png are left out without an error.
  EXPECT_EQ(wizard("photos"), R"({"folder":true,"files":["A.jpg","b.png"]})");
  const std::string folder = (dir_.path() / "photos").string();
  // Drops nothing itself, so it works only because wizard("photos") has already remembered the
  // folder.
  const auto in = [&](const std::string& name) {
    return commands_.outcome("create_dropped_read_in", Json{{"folder", folder}, {"name", name}});
  };
  EXPECT_EQ(in("A.jpg"), R"({"name":"A.jpg","kind":"image","data":"eA=="})");
  for (const char* bad : {"..\\secret.png", "sub/x.png", ".hidden.png", ""})
    EXPECT_EQ(in(bad), "error: 파일 이름이 올바르지 않아요.") << bad;
  EXPECT_EQ(in("list.csv"), "error: 사진 파일만 읽어요.");
  EXPECT_EQ(commands_.outcome("create_dropped_read_in", Json{{"folder", folder + "/"}, {"name", "A.jpg"}}),
            "error: 방금 창에 놓은 폴더만 읽을 수 있어요.");

  // The limit is inclusive: exactly kWizardFileLimit bytes pass, one more is refused.
  make("big.png", std::string(kWizardFileLimit, 'b'));
  EXPECT_TRUE(read_wizard_file(drop(dir_.path() / "big.png"), std::nullopt));
  make("big.png", std::string(kWizardFileLimit + 1, 'b'));
  EXPECT_EQ(wizard("big.png"), "error: big.png — 너무 커요(25MB 까지).");

  for (int i = 0; i < 600; ++i) make("pics/" + std::to_string(i) + ".png");
  auto listed = read_dropped_for_wizard(drop(dir_.path() / "pics"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->files->size(), 600u);
  // Names 0 to 599 fill the limit, so 600.png is picture 601.
  make("pics/600.png");
  EXPECT_EQ(wizard("pics"), "error: 한 폴더에 사진 600장까지 읽어요.");
}

}  // namespace
}  // namespace qs::creation
