/*
 * Loads and saves the pairing folder on a real file system, and checks the files byte for byte
 * along with their modes. A load has three outcomes: missing files give new device keys and empty
 * records, damaged record files are set aside and read as empty, and a broken key file or an
 * unreadable one stops it. Most tests load once first, which creates the folder and keys that the
 * saves and planted files then rely on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/files.h"
#include "base/record_write.h"
#include "pairing/pairing_folder.h"
#include "support/temp_dir.h"

namespace qs::pairing {
namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the text is in place before the next load.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Neither "home" nor "pairing" exists at first, so a load has to create both levels. tmp_ must
// stay declared before dir_, which is built from it.
class PairingFolderTest : public ::testing::Test {
 protected:
  test::TempDir tmp_{"qs-pairing"};
  fs::path dir_ = tmp_ / "home" / "pairing";
};

TEST_F(PairingFolderTest, FirstLoadCreatesDeviceKeysOwnerOnlyAndTheNextReadsThem) {
  auto first = load_pairing_folder(dir_);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(mode_of(dir_), 0700u);
  const std::string device = slurp(dir_ / "device.json");
  EXPECT_EQ(mode_of(dir_ / "device.json"), 0600u);
  EXPECT_EQ(device.rfind("{\"v\":1,\"sign_sk\":\"", 0), 0u);
  // The temporary file would hold the same secret keys, so none may be left behind.
  EXPECT_FALSE(fs::exists(dir_ / "device.tmp"));
  EXPECT_TRUE(first->book.peers.empty());
  EXPECT_TRUE(first->requests.empty());
  EXPECT_FALSE(first->settings.public_backup);

  auto second = load_pairing_folder(dir_);
  ASSERT_TRUE(second.ok());
  // Unchanged bytes show that the second load read the keys and did not make new ones, which
  // paired phones would not recognise.
  EXPECT_EQ(slurp(dir_ / "device.json"), device);
  EXPECT_EQ(second->device.sign_pub, first->device.sign_pub);
  EXPECT_EQ(second->device.dh_pub, first->device.dh_pub);
}

// Unlike the record files, a broken key file is neither replaced nor renamed: loading stops and
// the file keeps its content.
TEST_F(PairingFolderTest, BrokenDeviceFileStopsLoadingAndStays) {
  fs::create_directories(dir_);
  put(dir_ / "device.json", R"({"v":2})");
  auto r = load_pairing_folder(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "이 컴퓨터의 연결 열쇠 파일이 망가졌어요. 「연결 다시 시작」으로 새로 만들 수 있어요.");
  EXPECT_EQ(slurp(dir_ / "device.json"), R"({"v":2})");
}

// Each file is damaged in its own way: text after valid JSON, an object where an array belongs,
// and a number where a boolean belongs. One load has to get past all three.
TEST_F(PairingFolderTest, DamagedRecordFilesLoadEmptyAndAreSetAside) {
  ASSERT_TRUE(load_pairing_folder(dir_).ok());
  put(dir_ / "peers.json", R"({"peers":[]} x)");
  put(dir_ / "requests.json", R"({"id":"m1"})");  // an object, not an array
  put(dir_ / "settings.json", R"({"public_backup":1})");
  auto r = load_pairing_folder(dir_);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_TRUE(r->book.peers.empty());
  EXPECT_TRUE(r->requests.empty());
  EXPECT_FALSE(r->settings.public_backup);
  EXPECT_EQ(slurp(dir_ / "peers.json.bad"), R"({"peers":[]} x)");
  EXPECT_TRUE(fs::exists(dir_ / "requests.json.bad"));
  EXPECT_TRUE(fs::exists(dir_ / "settings.json.bad"));
  // The damaged file is moved, not copied, so the next load does not meet it again.
  EXPECT_FALSE(fs::exists(dir_ / "peers.json"));
}

// A folder under the file's name cannot be read as a file even by root, for whom permission bits
// would not be an obstacle. Unlike damaged content, it is left where it is.
TEST_F(PairingFolderTest, UnreadableFileStopsLoading) {
  ASSERT_TRUE(load_pairing_folder(dir_).ok());
  fs::create_directory(dir_ / "peers.json");
  auto r = load_pairing_folder(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), std::string(kUnreadableNotSaved));
  EXPECT_TRUE(fs::is_directory(dir_ / "peers.json"));
}

TEST_F(PairingFolderTest, SavedFilesLoadBackAndSendsInFlightBecomeUnknown) {
  ASSERT_TRUE(load_pairing_folder(dir_).ok());
  Peer peer;
  peer.sign = std::string(64, 'b');
  peer.ch_key = std::string(64, 'c');
  peer.perms.money = "phone";
  peer.rx_seen = {{"m1", 1}};
  ASSERT_TRUE(save_peer_book(dir_, PeerBook{{peer}}).ok());
  EXPECT_EQ(mode_of(dir_ / "peers.json"), 0600u);

  PhoneRequest sending;
  sending.id = "r1";
  sending.status = "sending";
  sending.body = Json::object({{"amount", 1.5}});
  ASSERT_TRUE(save_phone_requests(dir_, {sending}).ok());
  Settings settings;
  settings.tz_offset_min = -540;
  ASSERT_TRUE(save_pairing_settings(dir_, settings).ok());
  EXPECT_EQ(slurp(dir_ / "settings.json"),
            R"({"public_backup":false,"extra_relays":[],"last_routes":null,"tz_offset_min":-540})");

  auto r = load_pairing_folder(dir_);
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(r->book.peers.size(), 1u);
  // Comparing the written forms covers every field of the record at once.
  EXPECT_EQ(write_record(r->book), write_record(PeerBook{{peer}}));
  ASSERT_EQ(r->requests.size(), 1u);
  // Whether a send went through cannot be known after a reload, so it comes back as "unknown",
  // neither failed nor waiting.
  EXPECT_EQ(r->requests[0].status, "unknown");
  // Not saved for that change alone.
  EXPECT_NE(slurp(dir_ / "requests.json").find("\"sending\""), std::string::npos);
  EXPECT_EQ(r->settings.tz_offset_min, -540);
}

TEST_F(PairingFolderTest, FailedSaveKeepsThePreviousFile) {
  ASSERT_TRUE(load_pairing_folder(dir_).ok());
  ASSERT_TRUE(save_pairing_settings(dir_, Settings{}).ok());
  const std::string before = slurp(dir_ / "settings.json");
  // The temporary name is taken by a folder that cannot be removed.
  fs::create_directory(dir_ / "settings.tmp");
  // A plain remove refuses a folder with something in it, so this file is what keeps the temporary
  // name blocked.
  put(dir_ / "settings.tmp" / "keep", "x");
  Settings changed;
  changed.public_backup = true;
  auto r = save_pairing_settings(dir_, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("연결 기록을 쓰지 못했어요: ", 0), 0u) << r.message();
  // The failure must come before the real file is touched, so the old settings survive whole.
  EXPECT_EQ(slurp(dir_ / "settings.json"), before);
}

TEST_F(PairingFolderTest, FolderThatCannotBeMadeStopsLoading) {
  fs::create_directories(tmp_ / "home");
  // A regular file already has the folder's name, so the folder cannot be created.
  put(tmp_ / "home" / "pairing", "a file");
  auto r = load_pairing_folder(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message().rfind("연결 폴더를 만들지 못했어요: ", 0), 0u) << r.message();
}

}  // namespace
}  // namespace qs::pairing
