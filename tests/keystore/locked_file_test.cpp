#include "keystore/locked_file.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "keystore/backup_key.h"
#include "keystore_home.h"

extern char** environ;

namespace qs::keystore {
namespace {

using test::mode_of;
using test::slurp;
using test::spit;

// Backup key, salts and nonces of the golden files: printable, so that the
// reference argon2 tool can take the key as its password.
const std::string kAsciiKey = "0123456789abcdefghjkmnpqrstvwxyz";
const std::string kGoldenBody =
    "514e524c4f434b316c6f636b656466696c6573616c7431366c6f636b6e6f6e63652d31328b8041c53982265f2ea5d48ce45dcbdc6f50c31190"
    "d9530a32b60255a623b63d3d";  // "quillstone backup", 17 bytes
// The envelope of key bytes 0..31 under "correct horse battery".
const std::string kGoldenEnvelopeHex =
    "514e573173616c7473616c7473616c7473616c746e6f6e63652d3132627974657915b8726ae22cd7d1adfca258a469aef51262b2abacad80c1"
    "3fdfedce4d096efb59b44f553e31d11881c90e0b3c1fff";
const std::string kGoldenEmpty =
    "514e524c4f434b31656d70747966696c6573616c742d3136656d7074796e6f6e636531326c5c35da4a84c563d8772d3074a1ce09";


FixedView<32> key_view(const std::string& k) { return FixedView<32>(bytes_of(k).data(), 32); }
template <size_t N>
FixedView<N> fixed(const std::string& s) {
  return FixedView<N>(bytes_of(s).data(), N);
}
Bytes unhex(std::string_view h) { return *hex_decode(h); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string trailer_of(const Bytes& envelope) {
  std::string t = text_of(envelope);
  t += std::string("\x50\0\0\0", 4);
  return t + "QNWEND12";
}

TEST(LockedBytes, GoldenFilesWithAndWithoutTrailer) {
  const std::string plain = "quillstone backup";
  auto bare = lock_bytes(bytes_of(plain), key_view(kAsciiKey), fixed<16>("lockedfilesalt16"), fixed<12>("locknonce-12"),
                         std::nullopt);
  ASSERT_TRUE(bare) << bare.message();
  EXPECT_EQ(bare->size(), 52 + plain.size());
  EXPECT_EQ(hex_encode(*bare), kGoldenBody);

  const Bytes envelope = unhex(kGoldenEnvelopeHex);
  auto with = lock_bytes(bytes_of(plain), key_view(kAsciiKey), fixed<16>("lockedfilesalt16"), fixed<12>("locknonce-12"),
                         ByteView(envelope));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->size(), 144 + plain.size());
  EXPECT_EQ(text_of(*with), text_of(unhex(kGoldenBody)) + trailer_of(envelope));

  auto empty = lock_bytes({}, key_view(kAsciiKey), fixed<16>("emptyfilesalt-16"), fixed<12>("emptynonce12"),
                          std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_EQ(hex_encode(*empty), kGoldenEmpty);

  for (const Bytes* file : {&*bare, &*with}) {
    auto opened = unlock_bytes(*file, key_view(kAsciiKey));
    ASSERT_TRUE(opened) << opened.message();
    EXPECT_EQ(std::string(opened->begin(), opened->end()), plain);
  }
  EXPECT_TRUE(unlock_bytes(*empty, key_view(kAsciiKey))->empty());
}

TEST(LockedBytes, TrailerRule) {
  const std::string body(60, 'b');
  auto with_len = [](std::uint32_t e) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(e >> (8 * i)));
    return s + "QNWEND12";
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t body;  // expected body length
    std::size_t envelope;  // 0: none
  };
  const std::string env(80, 'e');
  const Case cases[] = {
      {"envelope copy", body + env + with_len(80), 60, 80},
      {"length 0", body + env + with_len(0), 60 + 80 + 12, 0},
      {"length over what lies before", body + env + with_len(141), 60 + 80 + 12, 0},
      {"length of all before", body + env + with_len(140), 0, 140},
      {"no marker", body + env, 140, 0},
      {"19 bytes", std::string("1234567") + with_len(1), 19, 0},
  };
  for (const auto& c : cases) {
    const auto split = split_envelope_trailer(bytes_of(c.bytes));
    EXPECT_EQ(split.body.size(), c.body) << c.what;
    EXPECT_EQ(split.envelope ? split.envelope->size() : 0u, c.envelope) << c.what;
  }
}

TEST(LockedBytes, ReadingTellsTheFailuresApart) {
  const Bytes good = unhex(kGoldenBody);
  auto with_byte_flipped = [&](std::size_t at) {
    Bytes b = good;
    b[at] ^= 0x01;
    return b;
  };
  Bytes other_magic = good;
  other_magic[7] = '2';
  Bytes cut_body(good.begin(), good.begin() + 51);
  Bytes only_header(good.begin(), good.begin() + 36);
  Bytes bad_trailer = good;
  const Bytes junk(80, 'j');
  bad_trailer.insert(bad_trailer.end(), junk.begin(), junk.end());
  for (char c : std::string("\x50\0\0\0QNWEND12", 12)) bad_trailer.push_back(static_cast<uint8_t>(c));

  struct Case {
    const char* what;
    Bytes bytes;
    std::string_view text;  // empty: opens
  };
  const Case cases[] = {
      {"35 bytes", Bytes(good.begin(), good.begin() + 35), kNotLockedFileText},
      {"other magic", other_magic, kNotLockedFileText},
      {"header only", only_header, kLockedTruncatedText},
      {"51 bytes", cut_body, kLockedTruncatedText},
      {"salt changed", with_byte_flipped(8), kWrongLockKeyText},
      {"nonce changed", with_byte_flipped(30), kWrongLockKeyText},
      {"body changed", with_byte_flipped(40), kWrongLockKeyText},
      {"tag changed", with_byte_flipped(good.size() - 1), kWrongLockKeyText},
      {"trailer replaced", bad_trailer, ""},
  };
  for (const auto& c : cases) {
    auto r = unlock_bytes(c.bytes, key_view(kAsciiKey));
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.message();
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.message(), c.text) << c.what;
    }
  }
  std::string other_key = kAsciiKey;
  other_key[0] = '1';
  EXPECT_EQ(unlock_bytes(good, key_view(other_key)).message(), kWrongLockKeyText);
}

class LockedFiles : public ::testing::Test {
 protected:
  test::KeystoreHome home_;
};

TEST_F(LockedFiles, LockCarriesTheStoredEnvelopeFrozenAtLockingTime) {
  auto key = load_or_create_backup_key();
  ASSERT_TRUE(key);
  spit(home_ / "plain.zip", "");
  ASSERT_TRUE(lock_file_with_backup_key(home_ / "plain.zip", home_ / "bare.qnlock", *key));
  EXPECT_EQ(std::filesystem::file_size(home_ / "bare.qnlock"), 52u);

  auto first = wrap_backup_key_with_pass(*key, "first password");
  ASSERT_TRUE(first);
  spit(backup_envelope_path(), text_of(*first));
  spit(home_ / "plain.zip", "PK\x03\x04 archive");
  ASSERT_TRUE(lock_file_with_backup_key(home_ / "plain.zip", home_ / "a.qnlock", *key));
  const std::string locked = slurp(home_ / "a.qnlock");
  EXPECT_EQ(locked.size(), 144u + 12);

  // The password changes afterwards.
  auto second = wrap_backup_key_with_pass(*key, "second password");
  spit(backup_envelope_path(), text_of(*second));

  ASSERT_TRUE(read_locked_file(home_ / "a.qnlock", home_ / "out.zip", *key));
  EXPECT_EQ(slurp(home_ / "out.zip"), "PK\x03\x04 archive");
  EXPECT_EQ(mode_of(home_ / "out.zip"), 0600u);
  ASSERT_TRUE(read_locked_file(home_ / "bare.qnlock", home_ / "empty.zip", *key));
  EXPECT_EQ(slurp(home_ / "empty.zip"), "");

  const auto split = split_envelope_trailer(bytes_of(locked));
  ASSERT_TRUE(split.envelope);
  EXPECT_TRUE(unwrap_backup_key_with_pass(*split.envelope, "first password"));
  EXPECT_EQ(unwrap_backup_key_with_pass(*split.envelope, "second password").message(), kWrongPasswordText);
}

TEST_F(LockedFiles, FailuresWriteNothing) {
  auto key = load_or_create_backup_key();
  ASSERT_TRUE(key);
  spit(home_ / "plain.zip", "data");
  spit(backup_envelope_path(), "QNW1 damaged");
  EXPECT_EQ(lock_file_with_backup_key(home_ / "plain.zip", home_ / "x.qnlock", *key).message(), kEnvelopeDamagedText);
  EXPECT_FALSE(std::filesystem::exists(home_ / "x.qnlock"));
  std::filesystem::remove(backup_envelope_path());

  EXPECT_TRUE(lock_file_with_backup_key(home_ / "nothing.zip", home_ / "x.qnlock", *key)
                  .message()
                  .starts_with(kLockReadFailedText));
  EXPECT_TRUE(
      read_locked_file(home_ / "nothing.qnlock", home_ / "out", *key).message().starts_with(kLockReadFailedText));

  ASSERT_TRUE(lock_file_with_backup_key(home_ / "plain.zip", home_ / "x.qnlock", *key));
  std::string other_key = kAsciiKey;
  EXPECT_EQ(read_locked_file(home_ / "x.qnlock", home_ / "out", key_view(other_key)).message(), kWrongLockKeyText);
  EXPECT_FALSE(std::filesystem::exists(home_ / "out"));
  EXPECT_TRUE(read_locked_file(home_ / "x.qnlock", home_ / "no-folder" / "out", *key)
                  .message()
                  .starts_with(kLockWriteFailedText));
}

// Runs the reference tool, when installed, with the file-key parameters.
std::optional<std::string> reference_argon2id(const std::string& password, const std::string& salt) {
  const char* tool = "/usr/bin/argon2";
  if (::access(tool, X_OK) != 0) return std::nullopt;
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> argv_text = {"argon2", salt, "-id", "-t", "2", "-k", "19456", "-p", "1", "-l", "32", "-r"};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }
  (void)!::write(in[1], password.data(), password.size());
  ::close(in[1]);
  std::string answer;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

TEST(FileKey, MatchesTheReferenceArgon2Tool) {
  const std::string salt = "lockedfilesalt16";
  auto reference = reference_argon2id(kAsciiKey, salt);
  if (!reference) GTEST_SKIP() << "the argon2 command is not installed";
  auto ours = backup_argon2id(bytes_of(kAsciiKey), fixed<16>(salt));
  ASSERT_TRUE(ours);
  EXPECT_EQ(hex_encode(std::vector<uint8_t>(ours->begin(), ours->end())), *reference);
}

}  // namespace
}  // namespace qs::keystore
