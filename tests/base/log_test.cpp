#include "base/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace qs {
namespace {

struct MaskCase {
  const char* in;
  const char* out;
};

// Text that must come through untouched.
const MaskCase kUnchanged[] = {
    {"wrong password, try again", nullptr},
    {"node started on port 8766", nullptr},
    {"passes.json saved: 3 passes", nullptr},
    {"task: done; keywords: a b; bypass=1; compass: north", nullptr},
    {"monkey: 1 keys=2", nullptr},
    {"Token::parse failed", nullptr},
    {"fetching https://example.com/ipfs/Qm1", nullptr},
    {"{\"seed_saved\":true,\"token_sent\":false,\"cookie\":null,\"n\":3}", nullptr},
    {"{\"hint\":\"password\",\"label\":\"seed words\"}", nullptr},
    {"password:", nullptr},
    {"password: \nnext", nullptr},
    {"비밀번호가 틀렸습니다 (token 없음)", nullptr},
    {"a == b, x=1 y: 2", nullptr},
};

const MaskCase kMasked[] = {
    // JSON members, string values.
    {"{\"password\":\"hunter2\"}", "{\"password\":\"***\"}"},
    {"{\"walletPass\":\"a b c\",\"x\":1}", "{\"walletPass\":\"***\",\"x\":1}"},
    {"{\"rpcpassword\": \"p w\", \"rpcuser\": \"u\"}", "{\"rpcpassword\": \"***\", \"rpcuser\": \"u\"}"},
    {"{\"mnemonic\":\"abandon ability able\"}", "{\"mnemonic\":\"***\"}"},
    {"{\"client_secret\":\"s\",\"apiKey\":\"k\",\"private_key\":\"p\"}",
     "{\"client_secret\":\"***\",\"apiKey\":\"***\",\"private_key\":\"***\"}"},
    {"{\"my password\":\"x\"}", "{\"my password\":\"***\"}"},
    // Escaped quotes inside the value never end it early.
    {"{\"token\":\"ab\\\"c\\\"d\",\"next\":\"ok\"}", "{\"token\":\"***\",\"next\":\"ok\"}"},
    {"{\"password\":\"p\\\",\\\"x\\\":\\\"leak\"}", "{\"password\":\"***\"}"},
    {"{\"token\":\"abc\\\\\",\"next\":\"ok\"}", "{\"token\":\"***\",\"next\":\"ok\"}"},
    {"{\"password\":\"\",\"x\":1}", "{\"password\":\"***\",\"x\":1}"},
    // JSON values that are not strings.
    {"{\"words\":[\"abandon\",\"ability\",\"able\"],\"n\":3}", "{\"words\":***,\"n\":3}"},
    {"{\"word_list\":[\"a\",\"]\",\"b\"],\"n\":3}", "{\"word_list\":***,\"n\":3}"},
    {"{\"seed\":{\"hex\":\"00ff\",\"words\":[\"a\"]},\"ok\":true}", "{\"seed\":***,\"ok\":true}"},
    {"{\"pin\":1234,\"sk\":-5.5e3}", "{\"pin\":***,\"sk\":***}"},
    {"{\"tokens\":{\"owner\":\"o\",\"staff\":\"s\"}}", "{\"tokens\":***}"},
    // A secret nested under an ordinary key.
    {"{\"auth\":{\"user\":\"u\",\"passphrase\":\"x\"}}", "{\"auth\":{\"user\":\"u\",\"passphrase\":\"***\"}}"},
    // JSON text carried inside a JSON string (quotes escaped once more).
    {"body={\\\"passphrase\\\":\\\"se\\\\\\\"cret\\\",\\\"ok\\\":true}",
     "body={\\\"passphrase\\\":\\\"***\\\",\\\"ok\\\":true}"},
    {"{\"req\":\"{\\\"words\\\":[\\\"a\\\",\\\"b\\\"],\\\"n\\\":1}\"}",
     "{\"req\":\"{\\\"words\\\":***,\\\"n\\\":1}\"}"},
    // Unterminated values hide everything after them.
    {"{\"password\":\"abc", "{\"password\":\"***"},
    {"{\"words\":[\"a\",\"b\"", "{\"words\":***"},
    // key=value and key: value.
    {"rpcpassword=abc def", "rpcpassword=***"},
    {"-rpcpassword=abc -rpcport=8766", "-rpcpassword=*** -rpcport=8766"},
    {"GET /api/orders?x-quorn-token=abc123&page=2", "GET /api/orders?x-quorn-token=***&page=2"},
    {"user=bob password=x1 token=y2", "user=bob password=*** token=***"},
    {"passphrase: correct horse battery staple", "passphrase: ***"},
    {"mnemonic: w1 w2 w3, error: bad", "mnemonic: ***, error: bad"},
    {"walletPassphrase = secret", "walletPassphrase = ***"},
    {"sk=deadbeef", "sk=***"},
    {"shop_sk: 00ab", "shop_sk: ***"},
    {"Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
    {"Cookie: a=b; c=d", "Cookie: ***"},
    {"token='a b' next", "token='***' next"},
    {"password=\"a \\\" b\" rest", "password=\"***\" rest"},
    {"seed: 00ff\nnext line", "seed: ***\nnext line"},
    {"[lan] PASSWORD=Upper", "[lan] PASSWORD=***"},
    // The headers and members that carry an AI provider's key.
    {"x-api-key: sk-ant-1 x-goog-api-key: AIza2", "x-api-key: *** x-goog-api-key: ***"},
    {"{\"provider\":\"openai\",\"key\":\"sk-3\"}", "{\"provider\":\"openai\",\"key\":\"***\"}"},
};

TEST(MaskSecrets, LeavesOrdinaryTextAlone) {
  for (const auto& c : kUnchanged) EXPECT_EQ(mask_secrets(c.in), c.in);
}

TEST(MaskSecrets, HidesValuesUnderSecretKeys) {
  for (const auto& c : kMasked) EXPECT_EQ(mask_secrets(c.in), c.out) << "input: " << c.in;
}

TEST(MaskSecrets, SecretNeverSurvivesInAnyForm) {
  const std::string secret = "zebra-quartz-99";
  const std::string forms[] = {
      "{\"seed_words\":\"" + secret + "\"}",
      "{\"recoveryWords\":[\"" + secret + "\"]}",
      "--walletpassphrase=" + secret,
      "cookie: " + secret,
      "{\"data\":\"{\\\"rpcPassword\\\":\\\"" + secret + "\\\"}\"}",
  };
  for (const auto& f : forms) EXPECT_THAT(mask_secrets(f), ::testing::Not(::testing::HasSubstr(secret))) << f;
}

struct Captured {
  std::mutex mu;
  std::vector<std::string> lines;
  static void hook(const std::string& line, void* ctx) {
    auto* self = static_cast<Captured*>(ctx);
    std::lock_guard guard(self->mu);
    self->lines.push_back(line);
  }
};

TEST(LogLine, TopicInBracketsAndMaskedMessage) {
  Captured cap;
  set_log_capture(&Captured::hook, &cap);
  log_line("lan", "hello from peer");
  log_line("phone", "pairing with {\"token\":\"abc\"}");
  set_log_capture(nullptr, nullptr);
  log_line("lan", "not captured");
  EXPECT_THAT(cap.lines, ::testing::ElementsAre("[lan] hello from peer", "[phone] pairing with {\"token\":\"***\"}"));
}

TEST(LogLine, FileIsOwnerOnlyAppendedAndLinesStayWhole) {
  test::TempDir dir("qs-log");
  std::filesystem::path file = dir / "quillstone.log";
  std::ofstream(file) << "earlier\n";
  ::chmod(file.c_str(), 0644);

  set_log_file(file.string());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) log_line("t" + std::to_string(t), std::string(300, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  set_log_file("");
  log_line("after", "not in the file");

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "earlier");
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 305u) << line;
    EXPECT_EQ(line.substr(0, 2), "[t");
    ASSERT_EQ(line.substr(5), std::string(300, static_cast<char>('a' + (line[2] - '0'))));
  }
  EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace qs
