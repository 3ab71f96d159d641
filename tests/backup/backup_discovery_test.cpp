/*
 * Builds small trees of backup folders and files in a temporary directory, runs
 * scan_backup_candidates over them and checks the JSON it answers with. The fixture's scan()
 * covers one place with a folder check that accepts by default, and found_in() turns the two
 * arrays of the answer into maps keyed by file name, so that a test can look up an entry without
 * caring about its position. The tests about order and merging call the scan directly and index
 * the raw arrays instead. A receipt has to be written after its file, because it records the size
 * and digest the file has at that moment.
 */
#include "backup/backup_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "backup/export_writer.h"
#include "base/json.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace discovery_test {

namespace fs = std::filesystem;

// The leading bytes count as well as the name: a plain .zip name that starts with kLocked is
// reported as locked, and a .qnlock name that starts with kZip is refused.
const std::string kLocked = "QNRLOCK1";
// Kept apart from the text that follows and joined at run time. In a single literal, a following
// hex letter such as "e" would be read as part of the \x04 escape.
const std::string kZip = std::string("PK\x03\x04", 4);

// Creates missing parents and overwrites an existing file. The temporary stream closes at the end
// of the statement, so the bytes can be read back as soon as this returns.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The file must exist already, since the digest result is dereferenced directly.
std::string sha_hex(const fs::path& p) { return file_digest(p)->sha256; }

// The completion receipt beside a backup file, describing it as it is.
void receipt_for(const fs::path& file, Json extra = Json::object()) {
  Json r = Json::object();
  r["size"] = fs::file_size(file);
  r["sha256"] = sha_hex(file);
  // Extras go in last, so they can add members such as "at" or "day" and would also replace "size"
  // or "sha256" if they carried those names.
  for (auto& [k, v] : extra.items()) r[k] = v;
  // For Quillstone-one.zip this writes .Quillstone-one.zip.complete.json in the same folder.
  put(file.parent_path() / ("." + file.filename().string() + ".complete.json"), json_write(r));
}

// Sets access and modification time together, on a link itself rather than on its target. Call it
// after the last change to p: writing a file, or adding an entry to a folder, moves the time
// again. A failed ASSERT here leaves only this helper, not the calling test.
void set_mtime(const fs::path& p, std::int64_t secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The found items by file name, and the rejected reasons by file name.
struct Found {
  // Two entries with the same file name in different folders would fall together here, so the
  // tests that use found_in() give their candidates distinct names.
  std::map<std::string, Json> items;
  std::map<std::string, std::string> rejected;
};

Found found_in(const Json& answer) {
  Found f;
  for (const auto& item : answer["items"]) f.items[fs::path(item["path"].get<std::string>()).filename()] = item;
  for (const auto& r : answer["rejected"])
    f.rejected[fs::path(r["path"].get<std::string>()).filename()] = r["why"].get<std::string>();
  return f;
}

bool always(const fs::path&) { return true; }

class Discovery : public ::testing::Test {
 protected:
  // Must stay declared before place_ and box_: members are initialised in declaration order and
  // both paths are built from it.
  test::TempDir root_{"qs-discovery"};
  fs::path place_ = root_.path() / "Desktop";
  fs::path box_ = place_ / "Quillstone-Backup";

  // The label given with the place comes back as "place" in each item found below it.
  Json scan(const BackupFolderCheck& check = always) {
    return scan_backup_candidates({{"바탕화면", place_}}, check, {});
  }
};

TEST_F(Discovery, LooksInThePlaceAndTwoNamedLevelsOnly) {
  // Set folders count anywhere in the candidates; files only below the place.
  put(place_ / "Quillstone-0123456789abcdef" / ".backup-complete.json", "{}");
  // Well formed and with a matching receipt, yet absent from the answer because a file directly in
  // the place is not considered.
  put(place_ / "Quillstone-direct.zip", kZip + "direct");
  receipt_for(place_ / "Quillstone-direct.zip");
  put(box_ / "Quillstone-one.zip", kZip + "one");
  receipt_for(box_ / "Quillstone-one.zip");
  // The second named level: one accepted folder name inside another.
  put(box_ / "QUORNDorod-Backup" / "Quillstone-two.zip", kZip + "two");
  receipt_for(box_ / "QUORNDorod-Backup" / "Quillstone-two.zip");
  // "other" is not one of the accepted folder names, so the search stops there, although the
  // folder inside it has a good name.
  put(box_ / "other" / "Quillstone-Backup" / "Quillstone-three.zip", kZip + "three");
  receipt_for(box_ / "other" / "Quillstone-Backup" / "Quillstone-three.zip");

  const Found f = found_in(scan());
  EXPECT_EQ(f.items.size(), 3u);
  ASSERT_TRUE(f.items.count("Quillstone-0123456789abcdef"));
  EXPECT_TRUE(f.items.count("Quillstone-one.zip"));
  EXPECT_TRUE(f.items.count("Quillstone-two.zip"));
  // Candidates outside the search are passed over silently; they do not turn up as rejected.
  EXPECT_TRUE(f.rejected.empty());
  const Json& set = f.items.at("Quillstone-0123456789abcdef");
  EXPECT_EQ(set["kind"], "folder");
  EXPECT_EQ(set["place"], "바탕화면");
  EXPECT_EQ(set["verification"], "complete");
  EXPECT_EQ(set["path"], (place_ / "Quillstone-0123456789abcdef").string());
  const Json& file = f.items.at("Quillstone-two.zip");
  EXPECT_EQ(file["path"], (box_ / "QUORNDorod-Backup" / "Quillstone-two.zip").string());
  EXPECT_EQ(file["sha256"], sha_hex(box_ / "QUORNDorod-Backup" / "Quillstone-two.zip"));
  // Four bytes of kZip and three of "two".
  EXPECT_EQ(file["size"], 7);
}

// Covers both prefixes and both letter cases of the digits, then near misses: a "g" among the
// digits, 15 digits, 17 digits, a lower-case prefix and an underscore in place of the hyphen. Each
// folder has a completion record, so the name alone decides.
TEST_F(Discovery, SetFolderNamesAreExactlyPrefixAndSixteenHexDigits) {
  struct Case {
    std::string name;
    bool set;
  } cases[] = {
      {"Quillstone-0123456789ABCDEF", true},  {"QUORNDorod-0123456789abcdef", true},
      {"Quillstone-0123456789abcdeg", false}, {"Quillstone-0123456789abcde", false},
      {"Quillstone-0123456789abcdef0", false}, {"quillstone-0123456789abcdef", false},
      {"Quillstone_0123456789abcdef", false},
  };
  for (const auto& c : cases) put(place_ / c.name / ".backup-complete.json", "{}");
  const Found f = found_in(scan());
  for (const auto& c : cases) EXPECT_EQ(f.items.count(c.name), c.set ? 1u : 0u) << c.name;
  EXPECT_TRUE(f.rejected.empty());
  // The scheme follows from the prefix of the name.
  EXPECT_EQ(f.items.at("QUORNDorod-0123456789abcdef")["scheme"], "vuruvureza");
  EXPECT_EQ(f.items.at("Quillstone-0123456789ABCDEF")["scheme"], "quillstone");
}

// Six folders with good names, a to f. A folder with content but no record is refused under the
// Quillstone prefix (a) and accepted as legacy under the other (d). With a record, the check
// decides (b refused, c accepted). An empty folder (e) and a link to a complete one (f) yield
// nothing.
TEST_F(Discovery, SetFoldersByTheirCompletionRecord) {
  put(place_ / "Quillstone-000000000000000a" / "wallet.dat", "w");
  put(place_ / "Quillstone-000000000000000b" / ".backup-complete.json", "{}");
  put(place_ / "Quillstone-000000000000000c" / ".backup-complete.json", "{}");
  put(place_ / "QUORNDorod-000000000000000d" / "wallet.dat", "w");
  fs::create_directories(place_ / "QUORNDorod-000000000000000e");
  put(root_.path() / "elsewhere" / ".backup-complete.json", "{}");
  fs::create_directory_symlink(root_.path() / "elsewhere", place_ / "Quillstone-000000000000000f");
  // Has to follow the creation of wallet.dat, which changes the folder's own time. That time is
  // the one a legacy item reports, whereas a complete item takes the time of its record file.
  set_mtime(place_ / "QUORNDorod-000000000000000d", 86400 * 3 + 5);
  set_mtime(place_ / "Quillstone-000000000000000c" / ".backup-complete.json", 86400 * 2);

  std::vector<fs::path> checked;
  // Notes each folder the check is asked about and refuses b, as a set whose content differs from
  // its record would be.
  const Found f = found_in(scan([&](const fs::path& p) {
    checked.push_back(p);
    return p.filename() != "Quillstone-000000000000000b";
  }));
  EXPECT_EQ(f.rejected.at("Quillstone-000000000000000a"), "완료 기록이 없는 폴더입니다.");
  EXPECT_EQ(f.rejected.at("Quillstone-000000000000000b"), "백업 내용이 완료 기록과 다릅니다.");
  EXPECT_EQ(f.rejected.size(), 2u);
  const Json& complete = f.items.at("Quillstone-000000000000000c");
  EXPECT_EQ(complete["at"], 86400 * 2);
  // 86400 * 2 seconds are two whole days after 1970-01-01. The legacy folder's three days and five
  // seconds give 1970-01-04 in the same way.
  EXPECT_EQ(complete["day"], "1970-01-03");
  const Json& legacy = f.items.at("QUORNDorod-000000000000000d");
  // Comparing the whole text also catches a member that is additional or missing, which single
  // lookups would not.
  EXPECT_EQ(json_write(legacy),
            json_write(Json{{"kind", "folder"},
                            {"path", (place_ / "QUORNDorod-000000000000000d").string()},
                            {"name", "QUORNDorod-000000000000000d"},
                            {"place", "바탕화면"},
                            {"scheme", "vuruvureza"},
                            {"previous", false},
                            {"locked", false},
                            {"at", 86400 * 3 + 5},
                            {"day", "1970-01-04"},
                            {"verification", "legacy"}}));
  EXPECT_EQ(f.items.size(), 2u);  // no item for e (nothing) nor for the link f
  EXPECT_EQ(checked.size(), 2u);  // the check runs only where a record is
}

// The reasons show the order of the checks. The empty file g has no receipt either but is refused
// as empty, and f is refused for its format although its receipt matches. Without a receipt, a
// valid archive is refused under the Quillstone name (i) and is legacy under the other (j). Names
// outside the pattern (a, m, n) are neither items nor rejected.
TEST_F(Discovery, BackupFilesAreCheckedInOrder) {
  struct Case {
    std::string name;
    std::string content;  // "<dir>" makes a folder
    bool receipt;
    std::string why;            // refused with this, or
    std::string verification;   // an item with this ("" for neither)
    bool locked = false;
    bool previous = false;
  } cases[] = {
      {"Quillstone-a.zip.잠김", kLocked + "a", false, "", ""},
      {"QUORNDorod-b.zip.잠김", kLocked + "b", false, "", "legacy", true},
      {"Quillstone-c.zip", kLocked + "c", true, "", "complete", true},
      {"Quillstone.d.zip.qnlock", kLocked + "d", true, "", "complete", true},
      {"Quillstone-e.zip.qnlock", kZip + "e", true, "잠근 백업 형식이 아닙니다. 파일이 손상됐을 수 있습니다.", ""},
      {"Quillstone-f.zip", "hello f", true, "백업 파일 형식이 아닙니다.", ""},
      {"Quillstone-g.zip", "", false, "빈 파일입니다.", ""},
      {"Quillstone-h.zip", "<dir>", false, "일반 파일이 아닙니다.", ""},
      {"Quillstone-i.zip", kZip + "i", false, "완료 영수증이 없습니다. 끝까지 저장되지 않은 백업일 수 있습니다.", ""},
      {"QUORNDorod-j.zip", kZip + "j", false, "", "legacy"},
      {"Quillstone-k-previous.zip", kZip + "k", true, "", "complete", false, true},
      {"QUORNDorod-l-이전.zip", kZip + "l", false, "", "legacy", false, true},
      {"Quillstone-m.txt", kZip + "m", true, "", ""},
      {"Quillstonex-n.zip", kZip + "n", true, "", ""},
  };
  for (const auto& c : cases) {
    if (c.content == "<dir>") {
      fs::create_directories(box_ / c.name);
      continue;
    }
    put(box_ / c.name, c.content);
    if (c.receipt) receipt_for(box_ / c.name);
  }
  // A link to a good backup is refused as not a regular file.
  fs::create_symlink(box_ / "Quillstone-c.zip", box_ / "Quillstone-link.zip");
  const Found f = found_in(scan());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.why.empty()) {
      // A name missing from the rejected map compares as an empty string, so the test fails with a
      // readable difference instead of throwing from at().
      EXPECT_EQ(f.rejected.count(c.name) ? f.rejected.at(c.name) : "", c.why);
      continue;
    }
    EXPECT_EQ(f.rejected.count(c.name), 0u);
    if (c.verification.empty()) {
      EXPECT_EQ(f.items.count(c.name), 0u);
      continue;
    }
    ASSERT_EQ(f.items.count(c.name), 1u);
    const Json& item = f.items.at(c.name);
    EXPECT_EQ(item["kind"], "file");
    EXPECT_EQ(item["verification"], c.verification);
    EXPECT_EQ(item["locked"], c.locked);
    EXPECT_EQ(item["previous"], c.previous);
  }
  EXPECT_EQ(f.rejected.at("Quillstone-link.zip"), "일반 파일이 아닙니다.");
}

// The receipts here differ from their files in one respect each: digest in upper case, size one
// too large, size as text instead of a number, or no usable object at all. The refusal text is the
// same for them.
TEST_F(Discovery, ReceiptMustMatchExactly) {
  const std::string mismatch = "완료 영수증과 내용이 다릅니다.";
  auto file = [&](const std::string& name) {
    put(box_ / name, kZip + name);
    return box_ / name;
  };
  auto receipt = [&](const fs::path& f, const std::string& text) {
    put(f.parent_path() / ("." + f.filename().string() + ".complete.json"), text);
  };
  const auto upper = file("Quillstone-upper.zip");
  std::string digest = sha_hex(upper);
  // The cast to unsigned char is required because toupper is undefined for negative char values.
  for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  receipt(upper, json_write(Json{{"size", fs::file_size(upper)}, {"sha256", digest}}));
  const auto size = file("Quillstone-size.zip");
  receipt(size, json_write(Json{{"size", fs::file_size(size) + 1}, {"sha256", sha_hex(size)}}));
  const auto text_size = file("Quillstone-textsize.zip");
  receipt(text_size, json_write(Json{{"size", std::to_string(fs::file_size(text_size))}, {"sha256", sha_hex(text_size)}}));
  receipt(file("Quillstone-garbage.zip"), "{not json");
  // The older product's file with a damaged receipt is refused, not legacy.
  receipt(file("QUORNDorod-garbage.zip"), "[]");
  const auto timed = file("Quillstone-timed.zip");
  // Both values are taken from the receipt as they stand; "day" is not worked out from "at" when
  // the receipt supplies it.
  receipt_for(timed, Json{{"at", 1700000000}, {"day", "any text"}});
  const auto untimed = file("Quillstone-untimed.zip");
  receipt_for(untimed);
  // Without "at" in the receipt the file's own time is used. 1970 had 365 days, so this is the
  // first second of 1971.
  set_mtime(untimed, 86400 * 365);

  const Found f = found_in(scan());
  for (const char* name : {"Quillstone-upper.zip", "Quillstone-size.zip", "Quillstone-textsize.zip",
                           "Quillstone-garbage.zip", "QUORNDorod-garbage.zip"})
    EXPECT_EQ(f.rejected.count(name) ? f.rejected.at(name) : "", mismatch) << name;
  EXPECT_EQ(f.items.at("Quillstone-timed.zip")["at"], 1700000000);
  EXPECT_EQ(f.items.at("Quillstone-timed.zip")["day"], "any text");
  EXPECT_EQ(f.items.at("Quillstone-untimed.zip")["at"], 86400 * 365);
  EXPECT_EQ(f.items.at("Quillstone-untimed.zip")["day"], "1971-01-01");
}

TEST_F(Discovery, FilesAboveFourGibibytesAreRefusedUnread) {
  const fs::path big = box_ / "Quillstone-big.zip";
  fs::create_directories(box_);
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, kZip.data(), kZip.size()), 4);
    // Extends the file to one byte over the limit without writing data, which on common file
    // systems leaves a hole and costs next to no disk space. The file has a valid start and no
    // receipt, so the expected reason also shows that size is judged before the receipt.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBackupFileLimit + 1)), 0);
    ::close(fd);
  }
  const Found f = found_in(scan());
  EXPECT_EQ(f.rejected.at("Quillstone-big.zip"), "백업 크기가 4 GB를 넘습니다.");
}

TEST_F(Discovery, CopiesOfOneContentMergeIntoOneItem) {
  const std::string content = kZip + "the same archive";
  // Two complete copies: the first in the order stays, the other is `also`.
  const fs::path a = root_.path() / "A" / "Quillstone-Backup" / "Quillstone-1.zip";
  const fs::path b = root_.path() / "B" / "Quillstone-Backup" / "Quillstone-2.zip";
  put(a, content);
  put(b, content);
  // Items are ordered newest first, so 200 puts this copy ahead of its twin at 100.
  receipt_for(a, Json{{"at", 200}});
  receipt_for(b, Json{{"at", 100}});
  // Older product, other content: a legacy copy ordered first loses to the
  // complete one after it, which takes its place and lists it.
  const std::string other = kZip + "an older archive";
  const fs::path legacy = root_.path() / "A" / "Quillstone-Backup" / "QUORNDorod-old.zip";
  const fs::path proven = root_.path() / "B" / "Quillstone-Backup" / "QUORNDorod-proven.zip";
  put(legacy, other);
  put(proven, other);
  // At 50 the legacy copy sorts ahead of the proven one at 40, so time alone would keep the wrong
  // one.
  set_mtime(legacy, 50);
  receipt_for(proven, Json{{"at", 40}});

  // Its time falls between the two groups, which places it in the middle of the answer. It has no
  // digest and therefore merges with neither.
  Json own = Json{{"path", (root_.path() / "own").string()}, {"at", 150}, {"scheme", "app"}};
  const Json answer = scan_backup_candidates(
      {{"A", root_.path() / "A"}, {"B", root_.path() / "B"}, {"A again", root_.path() / "A"}}, always, {own});
  // The first folder is listed twice among the places, under two labels. Its files must not be
  // counted again, nor appear in their own "also" list.
  ASSERT_EQ(answer["items"].size(), 3u) << json_write(answer);
  EXPECT_EQ(answer["items"][0]["path"], a.string());
  EXPECT_EQ(json_write(answer["items"][0]["also"]), json_write(Json::array({b.string()})));
  EXPECT_EQ(answer["items"][1]["path"], (root_.path() / "own").string());
  EXPECT_EQ(answer["items"][2]["path"], proven.string());
  EXPECT_EQ(json_write(answer["items"][2]["also"]), json_write(Json::array({legacy.string()})));
  // The surviving item keeps its own place rather than that of the copy it displaced.
  EXPECT_EQ(answer["items"][2]["place"], "B");
  EXPECT_TRUE(answer["rejected"].empty());
}

// The expected order is by falling "at", with the item that has no time last. /x/two (9) absorbs
// /x/one (5) through the shared digest, and the second /x/one (1) disappears as a repeated path,
// so it is not listed twice in "also".
TEST_F(Discovery, WithoutPlacesTheCallersItemsAreOrderedAndMerged) {
  std::vector<Json> own = {
      Json{{"path", "/x/one"}, {"at", 5}, {"scheme", "app"}, {"sha256", "aa"}},
      Json{{"path", "/x/two"}, {"at", 9}, {"scheme", "app"}, {"sha256", "aa"}},
      Json{{"path", "/x/one"}, {"at", 1}, {"scheme", "app"}},
      Json{{"path", "/x/none"}, {"scheme", "app"}},
  };
  // A place that does not exist adds neither an item nor a rejection.
  const Json answer = scan_backup_candidates({{"missing", root_.path() / "nowhere"}}, always, own);
  EXPECT_EQ(json_write(answer),
            json_write(Json{{"items", Json::array({Json{{"path", "/x/two"},
                                                        {"at", 9},
                                                        {"scheme", "app"},
                                                        {"sha256", "aa"},
                                                        {"also", Json::array({"/x/one"})}},
                                                   Json{{"path", "/x/none"}, {"scheme", "app"}}})},
                            {"rejected", Json::array()}}));
}

}  // namespace discovery_test
}  // namespace qs::backup
