/*
 * Checks how the "lan" folder's files are read and written: the store record, key list, revocation
 * list and device history. Each test works in its own temporary folder, puts raw text there and
 * looks at what LanFiles makes of it, then saves through LanFiles and compares the bytes and
 * access modes. The recurring rule is that an absent file and a damaged one are told apart
 * wherever the caller must act differently.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_files.h"
#include "support/temp_dir.h"

namespace qs::lan_sync {
namespace {

std::string files_store() { return std::string(64, '6'); }

// Writes the bytes as given, past LanFiles and its checks, which is how damaged files get into the
// folder.
void put_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string get_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the nine permission bits and drops the file type. The struct starts zeroed, so a missing
// path yields 0 and fails the comparison.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(LanFiles, StoreRecordReadsOnlyItsExactForm) {
  const std::string key = test::lan_pubkey_hex(7);
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    const char* expected;              // status name, or "ok"
  };
  // The text is put together by hand so that forms such as 1.0 for v reach the reader exactly as
  // written. An empty k stands for the valid key.
  const auto store = [&](const std::string& extra, const std::string& v = "1", const std::string& id = files_store(),
                         const std::string& k = "") {
    return R"({"v":)" + v + R"(,"storeId":")" + id + R"(","storeKey":")" + (k.empty() ? key : k) + "\"" + extra + "}";
  };
  const std::vector<Case> cases = {
      {"valid", store(""), "ok"},
      {"no file", std::nullopt, "no-store"},
      {"fourth member", store(R"(,"x":1)"), "bad-store"},
      {"v 2", store("", "2"), "bad-store"},
      {"v 1.0", store("", "1.0"), "bad-store"},
      {"upper-case storeId", store("", "1", std::string(64, 'A')), "bad-store"},
      {"key beginning 04", store("", "1", files_store(), "04" + key.substr(2)), "bad-store"},
      {"broken text", "{", "bad-store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("lan-files");
    // A row without text leaves the folder empty and must read as no-store, not as bad-store.
    if (c.text) put_file(dir / "store.json", *c.text);
    const auto read = LanFiles(dir.path()).load_store();
    if (const auto* status = std::get_if<LanStatus>(&read))
      EXPECT_EQ(lan_status_name(*status), c.expected);
    else
      EXPECT_STREQ(c.expected, "ok");
  }
  // Written indented, read back the same.
  test::TempDir dir("lan-files");
  // The folder does not exist yet; the save has to create it, open to its owner alone (0700).
  const LanFiles files(dir / "lan");
  ASSERT_TRUE(files.save_store_record(*make_store_record(files_store(), key)));
  EXPECT_EQ(get_file(dir / "lan" / "store.json"),
            "{\n  \"v\": 1,\n  \"storeId\": \"" + files_store() + "\",\n  \"storeKey\": \"" + key + "\"\n}");
  EXPECT_EQ(std::get<LanStoreRecord>(files.load_store()).store_key, key);
  EXPECT_EQ(mode_of(dir / "lan"), 0700u);
  // 63 characters instead of 64: the maker refuses what the reader would refuse.
  EXPECT_FALSE(make_store_record(files_store().substr(1), key));
}

TEST(LanFiles, KeyListRevocationListAndHistory) {
  test::TempDir dir("lan-files");
  const LanFiles files(dir.path());
  EXPECT_EQ(std::get<LanStatus>(files.load_key_list()), LanStatus::no_data_key);
  for (const char* text : {"{}", "[1]", "{"}) {
    SCOPED_TRACE(text);
    put_file(dir / "keys.json", text);
    EXPECT_EQ(std::get<LanStatus>(files.load_key_list()), LanStatus::bad_data_key);
  }
  // A list without sessions and with an empty object for its revocations is enough here: loading
  // checks the form, while signatures are checked elsewhere.
  KeyList keys;
  keys.data_key.key = Secret<32>(test::lan_secret(0x42));
  keys.data_key.version = 2;
  keys.revocation_seq = 1;
  keys.revocations = std::make_shared<const Json>(Json::object());
  ASSERT_TRUE(files.save_key_list(key_list_to_json(keys)));
  // This file holds the data key itself, so nobody but its owner may read it.
  EXPECT_EQ(mode_of(dir / "keys.json"), 0600u);
  EXPECT_EQ(get_file(dir / "keys.json"), json_write(key_list_to_json(keys)));
  EXPECT_EQ(std::get<KeyList>(files.load_key_list()).data_key.version, 2);

  EXPECT_FALSE(files.load_revocation_list());
  put_file(dir / "revocation.json", "[1]");
  EXPECT_FALSE(files.load_revocation_list());
  // An object with nothing but a seq is stored and read back, so the caller has to check a list
  // before relying on it.
  ASSERT_TRUE(files.save_revocation_list(Json{{"seq", 3}}));
  EXPECT_EQ(*files.load_revocation_list(), Json({{"seq", 3}}));

  // Absent: empty. Damaged: nothing, so that it is never replaced.
  EXPECT_EQ(files.load_device_history(), std::vector<Json>{});
  for (const char* text : {R"({"v":2,"certs":[{"a":1}]})", R"({"v":1})", "{", R"({"v":1.0,"certs":[]})"}) {
    SCOPED_TRACE(text);
    put_file(dir / "devices.json", text);
    EXPECT_FALSE(files.load_device_history());
  }
  // The last damaged text is still in place and the save succeeds. Leaving a damaged history alone
  // is therefore up to the caller, who must load first and stop when nothing comes back.
  ASSERT_TRUE(files.save_device_history({Json{{"serial", 1}}, Json{{"serial", 2}}}));
  EXPECT_EQ(get_file(dir / "devices.json"), R"({"v":1,"certs":[{"serial":1},{"serial":2}]})");
  EXPECT_EQ(files.load_device_history()->size(), 2u);
  // The temporary name must not remain after a successful save.
  EXPECT_FALSE(std::filesystem::exists(dir / "devices.json.tmp"));
}

}  // namespace
}  // namespace qs::lan_sync
