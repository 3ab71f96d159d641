// The shop seal key file, the seal settings file and the seal state.
#include "shop_server/shop_seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qs::shop_server {
namespace {

// Runs the seal key loader, the settings switch and the state answer against a throwaway data
// home. The fixture points QUORN_DOROD_HOME at a temporary folder, so the key and settings files
// the tests write are the ones the loaders find. Tests put text in place, call the code, then
// compare the result, its message and the bytes on disk. home_ has to be declared before env_,
// which takes its path while being constructed.
class ShopSeal : public ::testing::Test {
 protected:
  fs::path key_file() const { return home_.path() / "shop-seal-key.json"; }
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; }
  std::string read(const fs::path& p) { return file_text(p); }
  test::TempDir home_{"qs-seal"};
  test::ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};
};

TEST_F(ShopSeal, FirstLoadCreatesAnOwnerOnlyKeyThatLaterLoadsGiveBack) {
  auto first = load_shop_seal_key();
  ASSERT_TRUE(first) << first.message();
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read(key_file());
  // The bare template is 15 characters and the secret adds 64 hex digits, so a file of any size
  // but 79 has gained or lost something.
  ASSERT_EQ(text.size(), std::string(R"({"v":1,"sk":""})").size() + 64) << text;
  EXPECT_TRUE(text.starts_with(R"({"v":1,"sk":")"));
  EXPECT_FALSE(fs::exists(key_file().string() + ".tmp"));
  EXPECT_EQ(first.value().public_key, x25519_public(first.value().secret.view()));

  auto again = load_shop_seal_key();
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value().public_key, first.value().public_key);
  // Equal text shows that the second load read the key instead of making and saving another.
  EXPECT_EQ(read(key_file()), text);
}

TEST_F(ShopSeal, KnownKeyAndDamagedFiles) {
  // RFC 7748's first test secret (Alice).
  const std::string alice = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
  // There is no "v" here and there is a field the loader does not know: a usable "sk" is enough.
  write(key_file(), R"({"sk":")" + alice + R"(","other":1})");
  auto key = load_shop_seal_key();
  ASSERT_TRUE(key) << key.message();
  EXPECT_EQ(hex_encode(std::string_view(reinterpret_cast<const char*>(key.value().public_key.data()), 32)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

  // Besides broken JSON and a wrong type, the samples hold 63 digits and 64 uppercase ones: the
  // secret has to be exactly 64 lowercase hex digits.
  const std::string damaged[] = {
      "{",
      R"({"v":1})",
      R"({"sk":5})",
      R"({"sk":")" + alice.substr(1) + "\"}",
      R"({"sk":")" + std::string(64, 'A') + "\"}",
      "[]",
  };
  for (const auto& text : damaged) {
    write(key_file(), text);
    auto r = load_shop_seal_key();
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.message(), "가게 봉함 키 파일이 손상됐습니다.") << text;
    EXPECT_EQ(read(key_file()), text) << "a damaged key file is never rewritten";
  }
  // Bytes that are not UTF-8 count as a failed read, not as damage, so the message differs. Only
  // its start is compared because a reason follows.
  write(key_file(), "\xff\xfe");
  auto not_text = load_shop_seal_key();
  ASSERT_FALSE(not_text);
  EXPECT_TRUE(not_text.message().starts_with("가게 봉함 키를 읽지 못했습니다: ")) << not_text.message();
}

TEST_F(ShopSeal, SettingsSwitch) {
  const std::pair<const char*, bool> files[] = {
      {R"({"block_plain":true})", true},  {R"({"block_plain":"true"})", false}, {R"({"block_plain":1})", false},
      {R"({"block_plain":false})", false}, {"not json", false},                  {"[true]", false},
  };
  // Nothing but a JSON true inside an object turns the block on; every other content reads as off,
  // without an error.
  for (const auto& [text, expected] : files) {
    write(home_.path() / "shop-seal-settings.json", text);
    EXPECT_EQ(load_seal_settings(), expected) << text;
  }
  fs::remove(home_.path() / "shop-seal-settings.json");
  EXPECT_FALSE(load_seal_settings());

  auto on = shop_seal_block_set(true);
  ASSERT_TRUE(on) << on.message();
  EXPECT_EQ(write_record(on.value()), R"({"block_plain":true})");
  EXPECT_EQ(read(home_.path() / "shop-seal-settings.json"), "{\n  \"block_plain\": true\n}");
}

TEST_F(ShopSeal, StateOfAFreshServer) {
  ServerState s = empty_server_state();
  EXPECT_EQ(write_record(shop_seal_state(s)), R"({"ready":true,"plain_count":0,"plain_last_at":0,"block_plain":false})");
  EXPECT_TRUE(fs::exists(key_file()));
  s.plain_requests->set({3, 1'700'000'000});
  EXPECT_EQ(write_record(shop_seal_state(s)),
            R"({"ready":true,"plain_count":3,"plain_last_at":1700000000,"block_plain":false})");
}

TEST_F(ShopSeal, ReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Read and execute let the loader look for the key but not create one. The results are collected
  // first and the permissions restored before any ASSERT can return early.
  fs::permissions(home_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto key = load_shop_seal_key();
  auto blocked = shop_seal_block_set(true);
  Json state = qs::test::answer_json(shop_seal_state(empty_server_state()));
  fs::permissions(home_.path(), fs::perms::owner_all);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.message().starts_with("가게 봉함 키를 저장하지 못했습니다: ")) << key.message();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.message().starts_with("설정을 저장하지 못했습니다: ")) << blocked.message();
  // A key that cannot be saved shows up as ready being false; the state still answers.
  EXPECT_EQ(state["ready"], false);
}

}  // namespace
}  // namespace qs::shop_server
