/*
 * Exercises the device key store on real files in a temporary data home: one .aead file for each
 * entry, and one seed file that the entry keys are derived from. An entry is a 6-byte head, a
 * 12-byte nonce, the ciphertext and a 16-byte tag, so the smallest is 34 bytes, and the largest
 * one read is 8192. The first write makes the seed, and later writes must keep it, because an
 * entry sealed under one seed does not open under another. The failed reads tested here share one
 * corrupt answer, whatever their cause.
 */
#include "keystore/device_keys.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "keystore/owner_only.h"
#include "keystore_home.h"

namespace qs::keystore {
namespace {

using test::mode_of;
using test::slurp;
using test::spit;

// Malformed hex gives a text that no test expects to open as an entry, so a typing slip shows up
// as a failed read and not as a dereferenced empty result.
std::string unhex_text(std::string_view h) {
  auto b = hex_decode(h);
  return b ? std::string(b->begin(), b->end()) : std::string("bad hex");
}

// Built byte by byte because it starts with a zero byte, which would end a C string at once.
std::string seed_0_to_31() {
  std::string s;
  for (int i = 0; i < 32; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// It says "get" even where a write is refused: key_store_set answers with this same text when the
// seed is bad.
const std::string kCorrupt = R"(key-store:{"stage":"get","kind":"corrupt","code":null})";

class DeviceKeys : public ::testing::Test {
 protected:
  test::KeystoreHome home_;
};

TEST(DeviceKeySalt, IsPinned) {
  // Changing it makes every stored entry unreadable.
  EXPECT_EQ(kDeviceKeySalt, "org.quillstone.wallet.device-key.aes.v1");
  EXPECT_EQ(kDeviceKeySalt.size(), 39u);
  EXPECT_EQ(keystore_error_text("set", "unavailable"), R"(key-store:{"stage":"set","kind":"unavailable","code":null})");
}

// Entry files made outside the program (HKDF-SHA256 with the salt above,
// AES-256-GCM, fixed seed and nonce) open here.
TEST_F(DeviceKeys, GoldenEntriesOpen) {
  // The seed has to be in place before the reads, since these entries were sealed under exactly
  // these 32 bytes and fail their tag check under others.
  spit(home_ / "ai-device.seed", seed_0_to_31());
  spit(home_ / "openai.aead",
       unhex_text("515341493101656e7472796e6f6e63653132cae9fce753fe86a3405180413264a409c8bef9fc1132a2be3dec9b"));
  spit(home_ / "anthropic.aead",
       unhex_text("515341493101656e7472796e6f6e6365313255485203603199905c319e0921e2d233"));
  auto openai = key_store_get("openai");
  ASSERT_TRUE(openai) << openai.message();
  EXPECT_EQ(*openai, "sk-test-123");
  auto empty = key_store_get("anthropic");  // exactly 34 bytes
  ASSERT_TRUE(empty) << empty.message();
  // An empty secret is a valid entry: 18 bytes of head and nonce plus the 16-byte tag, with no
  // ciphertext between them.
  EXPECT_EQ(*empty, "");

  // The entry name is the associated data and the HKDF info.
  std::filesystem::rename(home_ / "openai.aead", home_ / "groq.aead");
  // The bytes did not change in the move, so the refusal comes from the name alone.
  EXPECT_EQ(key_store_get("groq").message(), kCorrupt);
}

TEST_F(DeviceKeys, WriteUsesTheSeedMadeOnce) {
  // The test relies on there being no machine identifier, so that the key has to come from the
  // seed file.
  ASSERT_FALSE(machine_guid());
  ASSERT_TRUE(key_store_set("openai", bytes_of("sk-one")));
  const std::string seed = slurp(home_ / "ai-device.seed");
  ASSERT_EQ(seed.size(), 32u);
  EXPECT_EQ(mode_of(home_ / "ai-device.seed"), 0600u);
  const std::string first = slurp(home_ / "openai.aead");
  // The ciphertext is as long as the secret, here the 6 bytes of "sk-one".
  ASSERT_EQ(first.size(), 18u + 6 + 16);
  EXPECT_EQ(first.substr(0, 6), std::string("QSAI1\x01"));
  EXPECT_EQ(mode_of(home_ / "openai.aead"), 0600u);

  ASSERT_TRUE(key_store_set("openai", bytes_of("sk-one")));
  ASSERT_TRUE(key_store_set("groq", bytes_of("sk-one")));
  EXPECT_EQ(slurp(home_ / "ai-device.seed"), seed);
  const std::string second = slurp(home_ / "openai.aead");
  // Bytes 6 to 17 are the nonce. Using one twice under the same key breaks AES-GCM's secrecy and
  // its tag, so each write needs a new one even for the same secret.
  EXPECT_NE(first.substr(6, 12), second.substr(6, 12)) << "nonce reused";
  // Same secret under another entry: an unrelated file.
  EXPECT_NE(slurp(home_ / "groq.aead").substr(18), second.substr(18));
  EXPECT_EQ(*key_store_get("openai"), "sk-one");
  EXPECT_EQ(*key_store_get("groq"), "sk-one");
}

TEST_F(DeviceKeys, DamagedEntriesReadAsCorrupt) {
  spit(home_ / "ai-device.seed", seed_0_to_31());
  // The smallest valid entry serves as the base, so taking one byte away already goes below the
  // minimum.
  const std::string good =
      unhex_text("515341493101656e7472796e6f6e6365313255485203603199905c319e0921e2d233");  // "anthropic", 34 bytes
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string source0 = good;
  source0[5] = 0;  // machine identifier, which this system never has
  std::string source2 = good;
  source2[5] = 2;
  std::string magic = good;
  magic[0] = 'X';
  std::string tag = good;
  tag.back() ^= 1;
  const Case cases[] = {
      {"33 bytes", good.substr(0, 33)},
      {"8193 bytes", good + std::string(8193 - good.size(), 'x')},
      {"source byte 0", source0},
      {"source byte 2", source2},
      {"wrong magic", magic},
      {"tag changed", tag},
  };
  // The seed is present throughout the loop, so each refusal is due to the entry's bytes. 8193 is
  // one byte over the largest entry read.
  for (const auto& c : cases) {
    spit(home_ / "anthropic.aead", c.bytes);
    EXPECT_EQ(key_store_get("anthropic").message(), kCorrupt) << c.what;
  }
  // Source byte 2 is refused before any key is derived: no seed is needed.
  std::filesystem::remove(home_ / "ai-device.seed");
  spit(home_ / "anthropic.aead", source2);
  EXPECT_EQ(key_store_get("anthropic").message(), kCorrupt);
  // The refused read must not leave a seed behind either.
  EXPECT_FALSE(std::filesystem::exists(home_ / "ai-device.seed"));

  // Absent, damaged and not a file all give the same answer, so it cannot be used to tell whether
  // a key was ever stored.
  EXPECT_EQ(key_store_get("missing").message(), kCorrupt);
  std::filesystem::create_directory(home_ / "folder.aead");
  EXPECT_EQ(key_store_get("folder").message(), kCorrupt);
}

TEST_F(DeviceKeys, LinksAndNonTextAreCorruptAndTheLargestEntryReads) {
  // 8158 bytes of secret plus 34 of overhead make exactly 8192, the last size that still reads.
  ASSERT_TRUE(key_store_set("big", bytes_of(std::string(8192 - 34, 'k'))));
  EXPECT_EQ(std::filesystem::file_size(home_ / "big.aead"), 8192u);
  EXPECT_EQ(key_store_get("big")->size(), 8192u - 34);

  std::filesystem::create_symlink(home_ / "big.aead", home_ / "alias.aead");
  EXPECT_EQ(key_store_get("alias").message(), kCorrupt);

  // Writing takes any bytes but reading demands text. FF FE is not valid UTF-8, so the entry seals
  // well and is refused only once it has been opened.
  ASSERT_TRUE(key_store_set("binary", bytes_of("\xff\xfe")));
  EXPECT_EQ(key_store_get("binary").message(), kCorrupt);
}

TEST_F(DeviceKeys, ShortSeedStopsReadsAndWrites) {
  ASSERT_TRUE(key_store_set("openai", bytes_of("sk")));
  // One byte short of 32. Such a seed is not padded or replaced, and both directions stop.
  spit(home_ / "ai-device.seed", std::string(31, 's'));
  EXPECT_EQ(key_store_get("openai").message(), kCorrupt);
  const std::string before = slurp(home_ / "openai.aead");
  EXPECT_EQ(key_store_set("openai", bytes_of("sk2")).message(), kCorrupt);
  // The refused write left the old entry alone, so it can be opened again once the right seed is
  // back.
  EXPECT_EQ(slurp(home_ / "openai.aead"), before);
}

}  // namespace
}  // namespace qs::keystore
