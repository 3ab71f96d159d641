// Fingerprints of dropped files: the digest checked against sha256sum and a
// base58 of the test's own, the size limit, folders and links, and files
// that were not dropped.
#include <unistd.h>

#include "creation/create_history.h"
#include "creation/fingerprints.h"
#include "creation_test_support.h"
#include "ipfs/dropped_paths.h"
#include "support/file_text.h"

namespace qs::creation {
namespace {

using test_support::CreationCommands;
using test_support::output_of;

// base58 (Bitcoin alphabet) of 0x12 0x20 and the digest, written here
// apart from the program's encoder.
std::string python_fingerprint(const std::string& path) {
  // The backslashes pass three readers: the C++ literal, the shell's double quotes and Python's
  // ''' literal. The escapes and line breaks turn real only in the last, so the while loop gets
  // its own line inside exec. No leading zero bytes need handling, because the number always
  // starts with 0x12.
  const std::string script =
      "import sys; d=bytes.fromhex(sys.stdin.read().split()[0]); n=int.from_bytes(b'\\\\x12\\\\x20'+d,'big'); "
      "a='123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'; s=''\\n"
      "while n: n,r=divmod(n,58); s=a[r]+s\\n"
      "print(s,end='')";
  return output_of("sha256sum '" + path + "' | /usr/bin/python3 -c \"exec('''" + script + "''')\"");
}

class Fingerprints : public test_support::HistoryHome {
 protected:
  // The remembered paths live outside the fixture, so they are cleared here; otherwise a path
  // dropped in one test would still count in the next.
  void TearDown() override {
    ipfs::forget_dropped_paths_for_tests();
    HistoryHome::TearDown();
  }
  // Writes the file, then remembers its path, and returns the very string remembered, since the
  // command compares paths as text.
  std::string dropped(const std::string& name, const std::string& content) {
    put(name, content);
    const std::string p = path(name).string();
    ipfs::remember_dropped_paths({p});
    return p;
  }
  CreationCommands c_;
};

TEST_F(Fingerprints, MatchSha256sumAndBase58) {
  // The explicit length takes exactly 6 characters from the literal, so the file has 6 + 200,000 =
  // 200,006 bytes, the size expected below.
  const std::string a = dropped("작품.bin", std::string("\\x00\\xff abc", 6) + std::string(200'000, 'z'));
  const std::string b = dropped("copy.bin", file_text(a));
  const std::string empty = dropped("empty", "");
  for (const std::string& p : {a, empty}) {
    SCOPED_TRACE(p);
    const std::string expected = python_fingerprint(p);
    // 34 bytes starting with 0x12 0x20 always take 46 base58 digits, so a failed pipeline shows up
    // here first.
    ASSERT_EQ(expected.size(), 46u);
    auto f = fingerprint_file(p);
    ASSERT_TRUE(f) << f.message();
    EXPECT_EQ(f->fingerprint, expected);
    EXPECT_TRUE(is_fingerprint_form(f->fingerprint));
  }
  const Json one = *json_parse(c_.outcome("create_dropped_fingerprint", Json{{"path", a}}));
  EXPECT_EQ(one, (Json{{"fingerprint", python_fingerprint(a)}, {"name", "작품.bin"}, {"size", 200'006}}));
  // The same bytes under another name: the fingerprint depends on the content alone, the name on
  // the path.
  const Json two = *json_parse(c_.outcome("create_dropped_fingerprint", Json{{"path", b}}));
  EXPECT_EQ(two["fingerprint"], one["fingerprint"]);
  EXPECT_EQ(two["name"], "copy.bin");
  // Compared as text against a fixed value, so this case needs no Python and also pins the order
  // of the keys.
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", empty}}),
            R"({"fingerprint":"QmdfTbBqBPQ7VNxZEYEj14VmRuZBkqFbiwReogJgS1zR1n","name":"empty","size":0})");
}

TEST_F(Fingerprints, RefusalsAndTheSizeLimit) {
  put("kept", "x");
  const std::string not_dropped = path("kept").string();
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", not_dropped}}),
            "error: 이 파일은 창에 떨어뜨린 것이 아닙니다.");
  // Only the exact text counts.
  ipfs::remember_dropped_paths({not_dropped});
  // The doubled slash leads the file system to the same file, but the text differs from the
  // remembered path.
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", home_.path().string() + "//kept"}}),
            "error: 이 파일은 창에 떨어뜨린 것이 아닙니다.");

  std::filesystem::create_directory(path("folder"));
  std::filesystem::create_symlink(path("kept"), path("link"));
  const std::string gone = path("gone").string();
  // All three are remembered, so the refusals below come from the checks on the file itself.
  ipfs::remember_dropped_paths({path("folder").string(), path("link").string(), gone});
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", path("folder").string()}}),
            "error: 폴더가 아니라 파일 하나를 놓아 주세요.");
  // The link points to a regular file that was dropped, yet it is refused: links are not followed.
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", path("link").string()}}),
            "error: 폴더가 아니라 파일 하나를 놓아 주세요.");
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", gone}}), "error: 파일을 읽지 못했어요.");

  // Sparse files: the limit itself is hashed, one byte more is refused.
  const std::string big = dropped("big", "");
  // truncate lengthens the empty file without writing data, so the test needs hardly any disk
  // space.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kFingerprintFileLimit) + 1), 0);
  EXPECT_EQ(c_.outcome("create_dropped_fingerprint", Json{{"path", big}}), "error: 512MB 이하 파일만 붙일 수 있어요.");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kFingerprintFileLimit)), 0);
  const Json f = *json_parse(c_.outcome("create_dropped_fingerprint", Json{{"path", big}}));
  EXPECT_EQ(f["size"], kFingerprintFileLimit);
  EXPECT_TRUE(is_fingerprint_form(f["fingerprint"].get<std::string>())) << json_write(f);
}

}  // namespace
}  // namespace qs::creation
