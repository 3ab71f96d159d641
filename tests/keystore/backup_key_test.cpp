/*
 * Checks the backup key from its creation to its recovery under a password. A 32-byte key is kept
 * in the home as paper text, which is also the form a person may type back in. The same key can be
 * sealed into an envelope under a password, and unwrapping gives back the key or a text that names
 * the failure. The file tests share one rule: a key or envelope that is present but unusable is
 * reported and not replaced. The fixed key and, for the golden case, fixed salt and nonce make
 * results repeatable.
 */
#include "keystore/backup_key.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "keystore_home.h"
#include "support/answer_json.h"

namespace qs::keystore {
namespace {

using test::mode_of;
using test::slurp;
using test::spit;

SecretKey key_0_to_31() {
  SecretKey k;
  for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(i);
  return k;
}

std::string hex_of(ByteView b) { return hex_encode(std::vector<uint8_t>(b.begin(), b.end())); }

const std::string kGoldenEnvelope =
    "514e573173616c7473616c7473616c7473616c746e6f6e63652d3132627974657915b8726ae22cd7d1adfca258a469aef51262b2abacad80c1"
    "3fdfedce4d096efb59b44f553e31d11881c90e0b3c1fff";

TEST(PaperKey, ExtremeKeysGiveTheirText) {
  SecretKey zero;
  EXPECT_EQ(backup_key_paper_text(zero), "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000");
  SecretKey ones;
  for (int i = 0; i < 32; ++i) ones[i] = 0xff;
  // Each character carries five bits. 256 bits fill 51 characters and leave one bit, which is
  // padded with four zeros: 10000 is 16, written "g", after 51 times "z" for 31.
  EXPECT_EQ(backup_key_paper_text(ones), "zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzz-zzzg");
}

TEST(PaperKey, RoundTripsAndReadsLeniently) {
  const SecretKey key = key_0_to_31();
  const std::string text = backup_key_paper_text(key);
  // 52 characters in groups of four make 13 groups, and 12 dashes bring the length to 64.
  ASSERT_EQ(text.size(), 64u);
  std::string compact;
  for (char c : text)
    if (c != '-') compact.push_back(c);
  std::string upper = to_upper_unicode(text);
  std::string spaced;
  for (char c : compact) (spaced += c) += "  \n";
  // Typing slips: O for 0, I and L for 1 ('1' must appear in the text).
  std::string slips = text;
  for (char& c : slips) {
    if (c == '0') c = 'O';
    else if (c == '1') c = 'l';
  }
  // Without this check a key whose text held neither 0 nor 1 would turn the slips case into a
  // second copy of the plain one.
  ASSERT_NE(slips, text);
  std::string with_u = text;
  with_u.insert(10, "uUu");
  // Letters outside the alphabet, such as u, are skipped wherever they stand, and reading stops
  // caring after the 52nd character, so the extra tail does no harm.
  const std::string ok_cases[] = {text, compact, upper, spaced, slips, with_u, text + "-zzzz-extra"};
  for (const auto& typed : ok_cases) {
    auto read = parse_paper_key(typed);
    ASSERT_TRUE(read) << typed;
    EXPECT_EQ(hex_of(read->view()), hex_of(key.view())) << typed;
  }
  // 51 characters is one short of a key. Dashes do not count, so a line of them is as short as no
  // text at all.
  for (const std::string& too_short : {compact.substr(0, 51), std::string(), std::string("----")}) {
    auto read = parse_paper_key(too_short);
    ASSERT_FALSE(read) << too_short;
    EXPECT_EQ(read.message(), kPaperKeyShortText);
  }
}

class BackupKeyHome : public ::testing::Test {
 protected:
  test::KeystoreHome home_;
};

TEST_F(BackupKeyHome, FirstUseCreatesTheKeyOnceAndAfterwardsReadsIt) {
  auto first = load_or_create_backup_key();
  ASSERT_TRUE(first) << first.message();
  const std::string stored = slurp(home_ / "cloud-backup.key");
  EXPECT_EQ(stored, backup_key_paper_text(*first));
  EXPECT_EQ(mode_of(home_ / "cloud-backup.key"), 0600u);
  auto second = load_or_create_backup_key();
  ASSERT_TRUE(second);
  EXPECT_EQ(hex_of(second->view()), hex_of(first->view()));

  // Blanks and line ends around the text are ignored, as an editor or a copy may add them.
  spit(home_ / "cloud-backup.key", "  " + stored + "\r\n \n");
  EXPECT_EQ(hex_of(load_or_create_backup_key()->view()), hex_of(first->view()));
  // A half-written file keeps failing and is never replaced.
  spit(home_ / "cloud-backup.key", stored.substr(0, 30));
  EXPECT_EQ(load_or_create_backup_key().message(), kPaperKeyShortText);
  EXPECT_EQ(slurp(home_ / "cloud-backup.key"), stored.substr(0, 30));
}

TEST_F(BackupKeyHome, EnvelopeWithoutKeyIsRefusedAndNothingIsMade) {
  // These 80 bytes are no valid envelope, so its mere presence decides. A new key would not be the
  // one an existing envelope holds.
  spit(home_ / "backup-key-envelope", std::string(80, 'e'));
  auto key = load_or_create_backup_key();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.message(), kEnvelopeWithoutKeyText);
  EXPECT_FALSE(std::filesystem::exists(home_ / "cloud-backup.key"));
}

TEST_F(BackupKeyHome, UnreadableKeyFileIsNotReplaced) {
  std::filesystem::create_directory(home_ / "cloud-backup.key");
  auto key = load_or_create_backup_key();
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.message().starts_with(kKeyReadFailedText)) << key.message();
  // The byte 0xff cannot occur in UTF-8, so this is reported as a failed read and not as a key
  // that is too short.
  spit(home_ / "other", "\xff\xfe not text");
  std::filesystem::remove(home_ / "cloud-backup.key");
  std::filesystem::rename(home_ / "other", home_ / "cloud-backup.key");
  EXPECT_TRUE(load_or_create_backup_key().message().starts_with(kKeyReadFailedText));
}

TEST_F(BackupKeyHome, ManyThreadsAndTwoProcessesAgreeOnOneKey) {
  // Children first (before this process starts threads): each prints the
  // paper text of the key it got.
  int fds[2][2];
  pid_t kids[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::pipe(fds[i]), 0);
    kids[i] = ::fork();
    ASSERT_GE(kids[i], 0);
    if (kids[i] == 0) {
      // The child hands its result over through the pipe and leaves with _exit, which skips the
      // exit handlers and static destructors it inherited from the parent.
      auto key = load_or_create_backup_key();
      const std::string out = key ? backup_key_paper_text(*key) : "error: " + key.message();
      (void)!::write(fds[i][1], out.data(), out.size());
      ::_exit(0);
    }
    ::close(fds[i][1]);
  }
  // Sized before the threads start, because each holds a reference into it. The children's texts
  // are appended after the join, when growing can no longer move an element under a thread.
  std::vector<std::string> texts(8);
  std::vector<std::thread> threads;
  for (auto& t : texts)
    threads.emplace_back([&t] {
      auto key = load_or_create_backup_key();
      t = key ? backup_key_paper_text(*key) : "error: " + key.message();
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    // read returns 0 once no write end is open. The parent closed its own right after each fork,
    // so the loop ends when the child exits.
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[i][0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fds[i][0]);
    int status = 0;
    ::waitpid(kids[i], &status, 0);
    texts.push_back(got);
  }
  const std::string stored = slurp(home_ / "cloud-backup.key");
  // A complete key is 64 characters, so whoever won has finished writing by now.
  ASSERT_EQ(stored.size(), 64u);
  for (const auto& t : texts) {
    // A loser may look before the winner has written: it asks to retry and
    // never makes a second key.
    if (t.starts_with("error: ")) {
      EXPECT_TRUE(t.find(kOtherKeyUnreadableText) != std::string::npos || t.find(kPaperKeyShortText) != std::string::npos)
          << t;
      continue;
    }
    EXPECT_EQ(t, stored);
  }
}

TEST(BackupEnvelope, GoldenEnvelopeAndItsOpenings) {
  const SecretKey key = key_0_to_31();
  const std::string salt = "saltsaltsaltsalt", nonce = "nonce-12byte";
  // Salt and nonce are passed in here, which makes the sealed bytes repeatable.
  // wrap_backup_key_with_pass takes neither.
  auto sealed = seal_backup_key_envelope(key, "correct horse battery", FixedView<16>(bytes_of(salt).data(), 16),
                                         FixedView<12>(bytes_of(nonce).data(), 12));
  ASSERT_TRUE(sealed) << sealed.message();
  EXPECT_EQ(hex_encode(*sealed), kGoldenEnvelope);

  auto opened = unwrap_backup_key_with_pass(*sealed, "correct horse battery");
  ASSERT_TRUE(opened);
  EXPECT_EQ(hex_of(opened->view()), hex_of(key.view()));
  EXPECT_EQ(unwrap_backup_key_with_pass(*sealed, "correct horse batter").message(), kWrongPasswordText);
  // Passwords are used exactly as typed: a leading blank is not trimmed away.
  EXPECT_EQ(unwrap_backup_key_with_pass(*sealed, " correct horse battery").message(), kWrongPasswordText);

  struct Case {
    std::size_t keep;
    std::string_view text;
  };
  // The head is 32 bytes: 4 of magic, 16 of salt, 12 of nonce. With 31 it is incomplete and there
  // is no password path. From 32 on the head is whole but the sealed part fails its check, be it
  // empty, shorter than the 16-byte tag (47 - 32 = 15) or one byte short, and that reads as a
  // wrong password.
  for (const Case c : {Case{31, kNoPasswordPathText}, Case{32, kWrongPasswordText}, Case{47, kWrongPasswordText},
                       Case{79, kWrongPasswordText}}) {
    Bytes cut(sealed->begin(), sealed->begin() + static_cast<long>(c.keep));
    EXPECT_EQ(unwrap_backup_key_with_pass(cut, "correct horse battery").message(), c.text) << c.keep;
  }
  Bytes other_magic = *sealed;
  other_magic[3] = '2';
  EXPECT_EQ(unwrap_backup_key_with_pass(other_magic, "correct horse battery").message(), kNoPasswordPathText);

  // Authentic, but holding 31 bytes.
  auto wrapping = backup_argon2id(bytes_of("correct horse battery"), FixedView<16>(bytes_of(salt).data(), 16));
  ASSERT_TRUE(wrapping);
  // Sealed with the right wrapping key, so the check passes and just the length is wrong: 32 + 31
  // + 16 gives 79 bytes. The cut above has the same size but fails the check, so the two get
  // different texts.
  Bytes short_key = aes256gcm_encrypt(FixedView<32>(wrapping->data(), 32), FixedView<12>(bytes_of(nonce).data(), 12),
                                      key.view().first(31), {});
  Bytes envelope(sealed->begin(), sealed->begin() + 32);
  envelope.insert(envelope.end(), short_key.begin(), short_key.end());
  EXPECT_EQ(unwrap_backup_key_with_pass(envelope, "correct horse battery").message(), kWrappedKeyDamagedText);
}

TEST(BackupEnvelope, PasswordLengthCountsCharactersAndEveryWrapIsFresh) {
  const SecretKey key = key_0_to_31();
  EXPECT_EQ(backup_pass_too_short_text(), "암호는 10글자 이상이어야 합니다.");
  EXPECT_EQ(wrap_backup_key_with_pass(key, "123456789").message(), backup_pass_too_short_text());
  const std::string hangul = "가나다라마바사아자차";  // 10 characters, 30 bytes
  auto a = wrap_backup_key_with_pass(key, hangul);
  auto b = wrap_backup_key_with_pass(key, hangul);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), kEnvelopeSize);
  // The same key and password give different bytes, as every wrap draws its own salt and nonce.
  // Both envelopes still open to the same key.
  EXPECT_NE(hex_encode(*a), hex_encode(*b));
  EXPECT_EQ(hex_of(unwrap_backup_key_with_pass(*b, hangul)->view()), hex_of(key.view()));
}

TEST_F(BackupKeyHome, StoredEnvelopeStatesAndPasswordCheck) {
  EXPECT_FALSE(read_backup_envelope()->has_value());
  // The check has three results: 1 for the right password, 0 for a wrong one, and 2 when no usable
  // envelope can tell.
  EXPECT_EQ(check_backup_password("whatever-long"), 2);
  EXPECT_EQ(json_write(qs::test::answer_json(backup_pass_state())), R"({"set":false,"min":10})");

  spit(home_ / "backup-key-envelope", "");
  EXPECT_EQ(json_write(qs::test::answer_json(backup_pass_state())), R"({"set":false,"min":10})");

  std::string good(80, 'x');
  good.replace(0, 4, "QNW1");
  // One byte short, one byte long, and the right length with another magic.
  for (const std::string& damaged : {good.substr(0, 79), good + "x", "QNW2" + good.substr(4)}) {
    spit(home_ / "backup-key-envelope", damaged);
    EXPECT_EQ(read_backup_envelope().message(), kEnvelopeDamagedText);
    // A damaged envelope still counts as a password that was set, unlike an empty file.
    EXPECT_EQ(json_write(qs::test::answer_json(backup_pass_state())), R"({"set":true,"min":10})");
    EXPECT_EQ(check_backup_password("whatever-long"), 2);
  }

  const SecretKey key = key_0_to_31();
  auto sealed = wrap_backup_key_with_pass(key, "the right password");
  ASSERT_TRUE(sealed);
  spit(home_ / "backup-key-envelope", std::string(sealed->begin(), sealed->end()));
  EXPECT_EQ(hex_encode(**read_backup_envelope()), hex_encode(*sealed));
  EXPECT_EQ(check_backup_password("the right password"), 1);
  EXPECT_EQ(check_backup_password("the wrong password"), 0);

  std::filesystem::remove(home_ / "backup-key-envelope");
  std::filesystem::create_directory(home_ / "backup-key-envelope");
  // A folder cannot be read at all: reading gives an error, while the state reports no password
  // set.
  EXPECT_TRUE(read_backup_envelope().message().starts_with(kEnvelopeUnreadableText));
  EXPECT_EQ(json_write(qs::test::answer_json(backup_pass_state())), R"({"set":false,"min":10})");
}

}  // namespace
}  // namespace qs::keystore
