// Installing an update end to end against an update service double on
// loopback, with a signing key of the test's own (minisign's format built
// here with libsodium): a fake AppImage replaced, the floor raised, the
// clean-up run within its limit, and every refusal before anything changes.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "crypto/hash.h"
#include "ledger/journal_lock.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"
#include "support/sha256_hex.h"
#include "update/release_policy.h"
#include "update/update_commands.h"
#include "update/update_install.h"

namespace qs::update {
namespace {

// A minisign key pair and prehashed signatures in minisign's file forms.
class TestSigner {
 public:
  TestSigner() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(id_.data(), id_.size());
  }
  std::string public_key_base64() const {
    std::string raw = "Ed" + bytes(id_) + bytes(pk_);
    return base64_encode("untrusted comment: test key\n" + base64_encode(raw) + "\n");
  }
  std::string sign(std::string_view message) const {
    std::array<uint8_t, 64> digest{}, sig{}, global{};
    crypto_generichash(digest.data(), 64, reinterpret_cast<const uint8_t*>(message.data()), message.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), 64, sk_.data());
    const std::string comment = "timestamp:1";
    const std::string signed_global = bytes(sig) + comment;
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const uint8_t*>(signed_global.data()),
                         signed_global.size(), sk_.data());
    return "untrusted comment: sig\n" + base64_encode("ED" + bytes(id_) + bytes(sig)) +
           "\ntrusted comment: " + comment + "\n" + base64_encode(bytes(global)) + "\n";
  }

 private:
  template <size_t N>
  static std::string bytes(const std::array<uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  std::array<uint8_t, 32> pk_{};
  std::array<uint8_t, 64> sk_{};
  std::array<uint8_t, 8> id_{};
};

std::string fake_appimage(char fill) {
  std::string p(200, fill);
  p.replace(0, 4, "\x7F" "ELF");
  p[8] = 'A';
  p[9] = 'I';
  p[10] = 2;
  return p;
}

class UpdateInstall : public test::DataHomeTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(path("app"));
    put("app/Quillstone.AppImage", "old program");
    package_ = fake_appimage('n');
    served_package_ = package_;
    statement_ = release_json("0.9.11", test::sha256_hex(package_), 3);
    set_install_settings({.cleanup = [this] { ++cleanups_; },
                          .cleanup_limit = std::chrono::milliseconds(300),
                          .config_text = json_write(Json{{"plugins", {{"updater", {{"pubkey", signer_.public_key_base64()}}}}}})});
  }
  void TearDown() override { set_install_settings({}); }
  static std::string release_json(const std::string& version, const std::string& sha, uint64_t sequence,
                                  uint64_t expires = 4102444800) {
    return R"({"version":")" + version + R"(","sha256":")" + sha + R"(","target":"linux-x86_64","expires":)" +
           std::to_string(expires) + R"(,"sequence":)" + std::to_string(sequence) + "}";
  }
  std::string manifest() {
    std::lock_guard lock(mu_);
    Json m = {{"version", "0.9.11"},
              {"url", "http://127.0.0.1:" + std::to_string(service_.port()) + "/pkg/Quillstone.AppImage"},
              {"signature", base64_encode(signer_.sign(package_))}};
    m["signed_releases"]["linux-x86_64"] = {{"statement", statement_}, {"signature", signer_.sign(statement_)}};
    return json_write(m);
  }
  InstallRequest request(const std::string& expected = "0.9.11") {
    return {expected, "0.9.10",
            "http://127.0.0.1:" + std::to_string(service_.port()) + "/update/linux/x86_64/0.9.10",
            install_settings().config_text, path("app/Quillstone.AppImage").string()};
  }

  TestSigner signer_;
  std::mutex mu_;
  std::string package_, served_package_, statement_;
  int cleanups_ = 0;
  testing::LoopbackServer service_{[this](testing::Connection& c) {
    while (auto r = c.read_request()) {
      std::string body;
      if (r->target.starts_with("/pkg/")) {
        std::lock_guard lock(mu_);
        body = served_package_;
      } else {
        body = manifest();
      }
      c.write(testing::http_answer(200, body));
    }
  }};
};

TEST_F(UpdateInstall, ReplacesTheAppImageAndRaisesTheFloor) {
  const Status s = install_update(request());
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(content("app/Quillstone.AppImage"), package_);
  struct stat st {};
  ASSERT_EQ(::stat(path("app/Quillstone.AppImage").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755);
  EXPECT_FALSE(exists("app/Quillstone.AppImage.update"));
  EXPECT_EQ(content("update-policy/minimum.json"),
            R"({"version":"0.9.11","sequence":3,"sha256":")" + test::sha256_hex(package_) + R"("})");
  EXPECT_EQ(cleanups_, 1);
  // The release last installed may go again (a failed installer); an
  // older sequence may not.
  EXPECT_TRUE(install_update(request()));
  statement_ = release_json("0.9.11", test::sha256_hex(package_), 2);
  EXPECT_EQ(install_update(request()).message(), "최소 허용 버전/릴리스 순번보다 이전입니다.");
}

TEST_F(UpdateInstall, RefusalsComeBeforeAnyChange) {
  struct Case {
    std::function<void()> arrange;
    std::string expected;
    std::string error;
  };
  const std::vector<Case> cases = {
      {[] {}, "v0.9.11", "승인 후 광고 버전이 바뀌었습니다."},
      {[this] { served_package_ = fake_appimage('x'); }, "0.9.11", "패키지 다운로드/서명 검증 실패"},
      {[this] { statement_ = release_json("0.9.11", test::sha256_hex(package_), 0); }, "0.9.11",
       "버전·패키지·서명 정책 불일치 또는 이전 버전 재생"},
      {[this] { statement_ = release_json("0.9.12", test::sha256_hex(package_), 4); }, "0.9.11",
       "버전·패키지·서명 정책 불일치 또는 이전 버전 재생"},
      {[this] { statement_ = release_json("0.9.11", to_upper_unicode(test::sha256_hex(package_)), 4); }, "0.9.11",
       "버전·패키지·서명 정책 불일치 또는 이전 버전 재생"},
      {[this] { statement_ = release_json("0.9.11", test::sha256_hex(package_), 4, 1000); }, "0.9.11",
       "버전·패키지·서명 정책 불일치 또는 이전 버전 재생"},
      {[this] { statement_ = R"({"version":"0.9.11"})"; }, "0.9.11", "업데이트 메타데이터 형식 오류"},
      {[this] {
         package_ = std::string(200, 'z');
         served_package_ = package_;
         statement_ = release_json("0.9.11", test::sha256_hex(package_), 4);
       },
       "0.9.11", "AppImage 형식이 아닙니다. 설치 차단"},
      {[this] { put("update-policy/minimum.json", R"({"version":"1.2.0","sequence":1,"sha256":""})"); }, "0.9.11",
       "최소 허용 버전/릴리스 순번보다 이전입니다."},
      {[this] { put("update-policy/minimum.json", "{}"); }, "0.9.11", "최소 버전 기록 손상: 설치 차단"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::filesystem::remove_all(path("update-policy"));
    c.arrange();
    const std::string floor_before = exists("update-policy/minimum.json") ? content("update-policy/minimum.json") : "";
    EXPECT_EQ(install_update(request(c.expected)).message(), c.error) << c.error;
    EXPECT_EQ(content("app/Quillstone.AppImage"), "old program");
    EXPECT_EQ(exists("update-policy/minimum.json") ? content("update-policy/minimum.json") : "", floor_before);
    EXPECT_EQ(cleanups_, 0);
  }
  InstallRequest manual = request();
  manual.appimage.reset();
  EXPECT_EQ(install_update(manual).message(),
            "이 설치 방식에서는 자동으로 바꿀 수 없습니다. 새 설치 파일을 내려받아 주세요.");
  InstallRequest no_key = request();
  no_key.config_text = R"({"plugins":{}})";
  EXPECT_EQ(install_update(no_key).message(), "검증키 없음");
  // A floor that cannot be read at all says so, not that it is damaged.
  std::filesystem::remove_all(path("update-policy"));
  std::filesystem::create_directories(path("update-policy/minimum.json"));
  EXPECT_EQ(install_update(request()).message(), kFloorReadError);
  EXPECT_EQ(content("app/Quillstone.AppImage"), "old program");
  std::filesystem::remove_all(path("update-policy/minimum.json"));
  {
    auto held = ledger::acquire_ledger_lock(path("update-policy"), "install");
    ASSERT_TRUE(held);
    EXPECT_EQ(install_update(request()).message(), "다른 프로세스가 원장을 처리 중입니다.");
  }
}

TEST_F(UpdateInstall, SlowCleanUpDoesNotHoldTheInstallation) {
  InstallSettings s = install_settings();
  s.cleanup = [] { std::this_thread::sleep_for(std::chrono::seconds(2)); };
  set_install_settings(s);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(install_update(request()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
  EXPECT_EQ(content("app/Quillstone.AppImage"), package_);
}

TEST_F(UpdateInstall, TheCommandRestartsTheProgram) {
  HeadlessShell shell;
  auto registry = std::make_shared<Registry>();
  update_subsystem().register_commands(*registry);
  shell.set_command_handler(make_invoke_handler(registry));
  UpdaterConfig config;
  config.endpoints = {"http://127.0.0.1:" + std::to_string(service_.port()) + "/update/{{target}}/{{arch}}/{{current_version}}"};
  config.insecure_transport = true;
  config.current_version = "0.9.10";
  ASSERT_TRUE(shell.configure_updater(config));
  test::ScopedEnv appimage{"APPIMAGE", path("app/Quillstone.AppImage").string()};
  EXPECT_EQ(shell.invoke("main", "install_update", Json{{"expectedVersion", "0.9.12"}}).wait().error,
            "승인 후 광고 버전이 바뀌었습니다.");
  EXPECT_FALSE(shell.restart_requested());
  shell.invoke("main", "install_update", Json{{"expectedVersion", "0.9.11"}}).wait();
  EXPECT_TRUE(shell.restart_requested());
  EXPECT_EQ(content("app/Quillstone.AppImage"), package_);
}

}  // namespace
}  // namespace qs::update
