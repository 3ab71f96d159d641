/*
 * Tests how files reach the IPFS daemon: one at a time, as a bundle in a folder, or from a path
 * dropped on the window. Each test runs a command through the fixture and compares the answer with
 * what the daemon recorded or now lists. Fault settings make the daemon's replies fail in chosen
 * ways, and request counts show which input is refused before anything is sent. The dropped paths
 * live in state shared by the whole process, so tests that use them clear it first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "ipfs/daemon_client.h"
#include "ipfs/dropped_paths.h"
#include "ipfs/uploads.h"
#include "support/ipfs_daemon_fixture.h"
#include "support/temp_dir.h"

namespace qs::ipfs {
namespace {

using test::IpfsDaemon;

// A CID depends on the content and not on the name, so differently named files with the same bytes
// must give the same one.
constexpr const char* kEmptyFileCid = "QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQH";
constexpr const char* kHelloWorldCid = "QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o";  // "hello world\n"

// Writes bytes as a JSON list of numbers: "hi" gives [104,105] and empty input gives []. Reading
// them as unsigned char keeps bytes from 0x80 up from turning negative.
std::string byte_array(std::string_view s) {
  std::string out = "[";
  for (unsigned char c : s) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "]";
}

Json file_arg(const std::string& name, std::string_view bytes) {
  Json f = Json::object();
  f["name"] = name;
  f["bytes"] = *json_parse(byte_array(bytes));
  return f;
}

// The entry names of a folder as the daemon lists them.
std::vector<std::string> folder_names(const std::string& cid) {
  auto r = ipfs_api_post("ls?arg=" + cid);
  EXPECT_TRUE(r.ok());
  std::vector<std::string> names;
  Json listing = *json_parse(r->body);
  for (const Json& link : listing["Objects"][0]["Links"]) names.push_back(link["Name"]);
  return names;
}

TEST_F(IpfsDaemon, AddFileAnswersTheDaemonsCidAndTheCallersName) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string cid;
  };
  // A single file keeps its name exactly in the answer, slashes and quotes included, unlike in a
  // bundle, where separators are replaced. The size is the number of content bytes.
  for (const Case& c : std::vector<Case>{{"empty.bin", "", kEmptyFileCid},
                                         {"a/b\\c.png", "hello world\n", kHelloWorldCid},
                                         {"사진 \"1\" 100%+.txt", "hello world\n", kHelloWorldCid}}) {
    Json payload = Json::object();
    payload["file"] = file_arg(c.name, c.bytes);
    auto a = run("ipfs_add_file", payload);
    ASSERT_FALSE(a.is_error()) << a.error;
    EXPECT_EQ(json_write(a.value), json_write(Json{{"cid", c.cid}, {"name", c.name}, {"size", c.bytes.size()}}));
    Json sent = last_request();
    EXPECT_EQ(sent["query"], "pin=true&cid-version=0");
    ASSERT_EQ(sent["parts"].size(), 1u);
    EXPECT_EQ(sent["parts"][0]["field"], "file");
    // The part is sent without a content type of its own.
    EXPECT_TRUE(sent["parts"][0]["type"].is_null());
  }
  auto pins = ipfs_pinned_cids();
  ASSERT_TRUE(pins.ok());
  EXPECT_NE(std::find(pins->begin(), pins->end(), kHelloWorldCid), pins->end());
}

TEST_F(IpfsDaemon, AddFailuresCarryTheirOwnTexts) {
  struct Case {
    std::string fault;  // empty: the daemon is down
    std::string extra;
    std::string text;
  };
  // An HTTP error shows the status code with its standard phrase, and 599, which has none, shows a
  // placeholder. A reply that arrives without a usable hash has a text of its own, whether it
  // holds progress lines or is not JSON at all.
  const std::vector<Case> cases = {
      {"", "", "IPFS 파일창고에 올리지 못했습니다: "},
      {"error", "", "IPFS 파일창고가 거부했습니다: 500 Internal Server Error"},
      {"status", R"(,"status":418)", "IPFS 파일창고가 거부했습니다: 418 I'm a teapot"},
      {"status", R"(,"status":599)", "IPFS 파일창고가 거부했습니다: 599 <unknown status code>"},
      {"progress_only", "", std::string(kNoHashText)},
      {"not_json", "", std::string(kNoHashText)},
      {"cut", "", "IPFS 파일창고 응답을 읽지 못했습니다: "},
  };
  Json payload = Json::object();
  payload["file"] = file_arg("x.txt", "hello world\n");
  for (const Case& c : cases) {
    if (c.fault.empty())
      point_at_nothing();
    else
      fault("add", c.fault, c.extra);
    auto a = run("ipfs_add_file", payload);
    // The address is put back right after the call, so that the next case reaches the daemon again
    // and meets its fault.
    point_at_daemon();
    ASSERT_TRUE(a.is_error()) << c.fault;
    // A text that ends in a colon and a space is followed by a reason that can vary. The prefix is
    // compared and the length check makes sure some reason follows.
    if (c.text.ends_with(": ") && c.text != "IPFS 파일창고가 거부했습니다: ") {
      EXPECT_TRUE(a.error.starts_with(c.text)) << a.error;
      EXPECT_GT(a.error.size(), c.text.size()) << a.error;
    } else {
      EXPECT_EQ(a.error, c.text) << c.fault;
    }
  }
}

TEST_F(IpfsDaemon, BundleSendsFilesThenMetadataAndAnswersTheFolder) {
  Json payload = Json::object();
  payload["files"] = Json::array({file_arg("a/b\\c.png", "hello world\n"), file_arg("메뉴 +100%.txt", "x")});
  payload["metadata"] = *json_parse(R"({"name":"차 한잔","n":[1,{}],"e":{}})");
  auto a = run("ipfs_add_bundle", payload);
  ASSERT_FALSE(a.is_error()) << a.error;
  // The metadata is stored as indented text, so its size is the byte length of this form and not
  // of the compact JSON passed in.
  const std::string doc = "{\n  \"name\": \"차 한잔\",\n  \"n\": [\n    1,\n    {}\n  ],\n  \"e\": {}\n}";
  EXPECT_EQ(json_write(a.value["files"]),
            json_write(Json::array({Json{{"name", "a_b_c.png"}, {"size", 12}},
                                    Json{{"name", "메뉴 +100%.txt"}, {"size", 1}},
                                    Json{{"name", "metadata.json"}, {"size", doc.size()}}})));
  Json sent = last_request();
  EXPECT_EQ(sent["query"], "pin=true&cid-version=0&wrap-with-directory=true");
  std::vector<std::string> sizes;
  for (const Json& p : sent["parts"]) sizes.push_back(std::to_string(p["size"].get<int>()));
  // The parts go out in the order given, with the metadata after the files: 12 bytes, 1 byte, then
  // the document.
  EXPECT_EQ(sizes, (std::vector<std::string>{"12", "1", std::to_string(doc.size())}));

  // The folder is the reply's empty-name entry, and the daemon got the
  // names back exactly (its listing is in byte order).
  const std::string folder = a.value["cid"];
  // This order differs from the sending order: the m of metadata.json sorts before the first UTF-8
  // byte of 메뉴.
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"a_b_c.png", "metadata.json", "메뉴 +100%.txt"}));
  auto cat = ipfs_api_post("cat?arg=" + folder + "/metadata.json");
  ASSERT_TRUE(cat.ok());
  auto pins = ipfs_pinned_cids();
  EXPECT_NE(std::find(pins->begin(), pins->end(), folder), pins->end());
}

TEST_F(IpfsDaemon, BundleOfMetadataAloneAndNothingAtAll) {
  // Metadata may be a bare JSON value. The number 7 becomes a file of one byte and is enough for a
  // bundle without files.
  auto meta_only = run_text("ipfs_add_bundle", R"({"files":[],"metadata":7})");
  ASSERT_FALSE(meta_only.is_error()) << meta_only.error;
  EXPECT_EQ(json_write(meta_only.value["files"]), R"([{"name":"metadata.json","size":1}])");
  EXPECT_EQ(folder_names(meta_only.value["cid"]), std::vector<std::string>{"metadata.json"});

  // The quorn_menu key in the metadata adds an index.html after metadata.json. Its size is
  // compared with the part the daemon received, so the test does not depend on the page's exact
  // content.
  auto with_page = run_text("ipfs_add_bundle", R"({"files":[{"name":"p.png","bytes":[1]}],"metadata":{"quorn_menu":{"items":[]}}})");
  ASSERT_FALSE(with_page.is_error()) << with_page.error;
  const Json& listed = with_page.value["files"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1]["name"], "metadata.json");
  EXPECT_EQ(listed[2]["name"], "index.html");
  EXPECT_EQ(last_request()["parts"][2]["size"], listed[2]["size"]);
  EXPECT_EQ(folder_names(with_page.value["cid"]), (std::vector<std::string>{"index.html", "metadata.json", "p.png"}));

  // Taken before three refusals: no files with metadata absent, no files with metadata null, and a
  // byte value of 256. The count must not change, as each one fails before a request is made.
  const size_t before = requests().size();
  for (const char* payload : {R"({"files":[]})", R"({"files":[],"metadata":null})"}) {
    auto a = run_text("ipfs_add_bundle", payload);
    ASSERT_TRUE(a.is_error());
    EXPECT_EQ(a.error, kNothingToAddText);
  }
  auto bad = run_text("ipfs_add_bundle", R"({"files":[{"name":"a","bytes":[256]}]})");
  ASSERT_TRUE(bad.is_error());
  EXPECT_NE(bad.error.find("invalid args `files` for command `ipfs_add_bundle`"), std::string::npos) << bad.error;
  EXPECT_EQ(requests().size(), before);
}

TEST_F(IpfsDaemon, BundleWithoutAnEmptyNameEntryTakesTheLastOne) {
  fault("add", "progress_only");
  auto a = run_text("ipfs_add_bundle", R"({"files":[{"name":"a","bytes":[1]}]})");
  ASSERT_TRUE(a.is_error());
  EXPECT_EQ(a.error, kNoFolderHashText);
  // This reply has no entry with an empty name, so the last entry stands in for the folder. File a
  // is empty and b holds "hello world\n", so taking the first entry by mistake would give a
  // different CID.
  fault("add", "unwrapped");
  auto last = run_text("ipfs_add_bundle", R"({"files":[{"name":"a","bytes":[]},{"name":"b","bytes":[104,101,108,108,111,32,119,111,114,108,100,10]}]})");
  ASSERT_FALSE(last.is_error()) << last.error;
  EXPECT_EQ(last.value["cid"], kHelloWorldCid);
}

TEST_F(IpfsDaemon, DroppedFilesOnlyFromTheDropSet) {
  // Paths remembered by an earlier test would otherwise still count as dropped.
  forget_dropped_paths_for_tests();
  qs::test::TempDir dir;
  const std::string path = (dir.path() / "그림 1.txt").string();
  std::ofstream(path) << "hello world\n";
  // This file is never created. Its path is remembered below, so it passes the drop check and
  // fails at reading.
  const std::string gone = (dir.path() / "gone.txt").string();
  const size_t before = requests().size();

  auto refused = run("ipfs_add_dropped", Json{{"path", path}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, kNotDroppedText);

  remember_dropped_paths({path, gone});
  std::string upper = path;
  upper.back() = 'T';
  // Paths are compared as exact text. Changed case, a trailing slash or a doubled slash is
  // refused, even where the system would open the same file.
  for (const std::string& other : {upper, path + "/", dir.path().string() + "//그림 1.txt"}) {
    auto a = run("ipfs_add_dropped", Json{{"path", other}});
    ASSERT_TRUE(a.is_error());
    EXPECT_EQ(a.error, kNotDroppedText) << other;
  }
  auto missing = run("ipfs_add_dropped", Json{{"path", gone}});
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error, "파일을 읽지 못했습니다: No such file or directory");
  EXPECT_EQ(requests().size(), before);

  auto added = run("ipfs_add_dropped", Json{{"path", path}});
  ASSERT_FALSE(added.is_error()) << added.error;
  // The name in the answer is the last part of the path, without the folder.
  EXPECT_EQ(json_write(added.value),
            json_write(Json{{"cid", kHelloWorldCid}, {"name", "그림 1.txt"}, {"size", 12}}));
}

TEST(DroppedPaths, SetIsEmptiedOnlyWhenOverTwoHundred) {
  // The size is tested before new paths are added. With 200 held, the five new ones join them and
  // make 205; with 201 held, the old ones are thrown out first, so "/old/0" is gone. The new paths
  // are kept in both cases.
  for (size_t held : {200u, 201u}) {
    forget_dropped_paths_for_tests();
    std::vector<std::string> first;
    for (size_t i = 0; i < held; ++i) first.push_back("/old/" + std::to_string(i));
    remember_dropped_paths(first);
    remember_dropped_paths({"/new/1", "/new/2", "/new/3", "/new/4", "/new/5"});
    EXPECT_TRUE(is_dropped_path("/new/5"));
    EXPECT_EQ(is_dropped_path("/old/0"), held == 200) << held;
  }
  forget_dropped_paths_for_tests();
}

TEST(BundleNames, SeparatorsBecomeUnderscores) {
  // Slashes and backslashes are replaced one for one, so "//" becomes "__". Other characters, such
  // as the colon and the asterisk, stay as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b\\c.png", "a_b_c.png"}, {"", ""}, {"//", "__"}, {"사진.jpg", "사진.jpg"}, {"a:b*c", "a:b*c"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(bundle_entry_name(in), out) << in;
}

}  // namespace
}  // namespace qs::ipfs
