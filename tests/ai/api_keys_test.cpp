#include <gtest/gtest.h>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

#include "ai/ai_commands.h"
#include "ai/ai_keys.h"
#include "ai/api_keys.h"
#include "ai/custom_provider.h"
#include "ai/provider_texts.h"
#include "base/json.h"
#include "base/log.h"
#include "keystore/credential_backend.h"
#include "keystore/device_keys.h"
#include "support/data_home_test.h"
#include "support/fake_credential_store.h"

namespace qs::ai {
namespace {

namespace ks = keystore;

constexpr std::string_view kOpenAiKey = "sk-proj-0123456789abcdefWXYZ";

class AiKeysTest : public test::DataHomeTest {
 protected:
  test::ScopedFakeCredentialStore store_;
  test::SubsystemShell shell_{ai_subsystem()};
  std::string service() { return ks::ai_credential_service(); }
  std::string run_error(std::string_view command, std::string_view payload) {
    auto a = shell_.run(command, payload);
    EXPECT_TRUE(a.is_error()) << json_write(a.value);
    return a.error;
  }
  Json run_value(std::string_view command, std::string_view payload) {
    auto a = shell_.run(command, payload);
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
};

TEST(ApiKeyText, NormalizeAsTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Bearer sk-abc\n", "sk-abc"},
      {"\u201Csk-abc\u201D", "sk-abc"},
      {"  'key=sk-abc'  ", "sk-abc"},
      {"bearer key=sk-abc", "sk-abc"},
      {"BEARER\tsk-a\r\nbc", "sk-abc"},
      {"bearer", "bearer"},
      {"bearersk", "bearersk"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_api_key(c.in), c.out) << c.in;
}

TEST(ApiKeyText, ForeignPrefixesAsTable) {
  struct Case {
    const char* provider;
    const char* key;
    bool foreign;
  } cases[] = {
      {"openai", "sk-ant-api03-x", true}, {"anthropic", "sk-ant-api03-x", false}, {"groq", "gsk_abc", false},
      {"meta", "sk-abc", true},           {"anthropic", "sk-proj-x", true},       {"google", "AI", false},
      {"custom", "sk-ant-api03-x", false}, {"xai", "xai-abc", false},            {"google", "xai-abc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(key_for_other_provider(c.provider, c.key), c.foreign) << c.provider << c.key;
}

TEST(ApiKeyText, BaseUrlCheckAsTable) {
  const std::string url = "AI 주소를 다시 입력하세요. HTTPS 또는 로컬 HTTP 주소를 사용하세요.";
  const std::string extras = std::string(kUrlExtrasText), http = std::string(kHttpRemoteText);
  struct Case {
    std::string base, model, key, out;
  } cases[] = {
      {"https://Example.COM/v1/", "m", "", "https://example.com/v1"},
      {"https://example.com:443/v1", "m", "", "https://example.com/v1"},
      {"http://localhost:11434/v1", "m", "", "http://localhost:11434/v1"},
      {"http://localhost:11434/v1", "m", "k", http},
      {"http://[::1]:8080", "m", "", "http://[::1]:8080"},
      {"http://192.168.0.10/v1", "m", "", "http://192.168.0.10/v1"},
      {"http://172.32.0.1/v1", "m", "", http},
      {"ftp://example.com", "m", "", http},
      {"https://example.com/v1?x=1", "m", "", extras},
      {"https://example.com/v1?", "m", "", extras},
      {"https://example.com/v1#f", "m", "", extras},
      {"https://u:p@example.com/v1", "m", "", extras},
      {"https://example.com:0/v1", "m", "", extras},
      {"example.com", "m", "", url},
      {"https://example.com/" + std::string(2'048 - 20, 'a'), "m", "", "https://example.com/" + std::string(2'028, 'a')},
      {"https://example.com/" + std::string(2'049 - 20, 'a'), "m", "", url},
      {"https://example.com", std::string(200, 'm'), "", "https://example.com"},
      {"https://example.com", std::string(201, 'm'), "", std::string(kModelNameText)},
      {"https://example.com", "   ", "", std::string(kModelNameText)},
      {"https://example.com", "m", "a\tb", std::string(kKeyLineText)},
  };
  for (const auto& c : cases) {
    auto r = check_ai_base_url(c.base, c.model, c.key);
    EXPECT_EQ(r ? *r : r.message(), c.out) << c.base.substr(0, 60);
  }
}

TEST(ApiKeyText, RedactedLast4AndLocalHosts) {
  EXPECT_EQ(key_last4("abc"), "");
  EXPECT_EQ(key_last4("키-abcd한"), "bcd한");
  for (auto host : {"localhost", "127.0.0.1", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1", "[::1]", "[fd00::1]"})
    EXPECT_TRUE(is_local_ai_host(host)) << host;
  for (auto host : {"", "Localhost", "172.32.0.1", "169.254.1.1", "[fe80::1]", "8.8.8.8", "example.com"})
    EXPECT_FALSE(is_local_ai_host(host)) << host;
}

TEST_F(AiKeysTest, SaveApiKeyStoresTheCleanKeyAndClearsOtherCopies) {
  put("openai.aead", "x");
  put("openai.last4", "WXYZ");
  put("openai.key", "old-legacy-key-0000000");
  put("openai.deleted", "deleted");
  const Json answer = run_value("save_api_key", R"({"provider":"openai","key":"Bearer sk-proj-0123456789abcdefWXYZ\n"})");
  EXPECT_EQ(json_write(answer), R"({"warning":null})");
  EXPECT_EQ(store_->secret(service(), "openai"), kOpenAiKey);
  for (auto name : {"openai.aead", "openai.last4", "openai.key", "openai.deleted"}) EXPECT_FALSE(exists(name)) << name;
  EXPECT_EQ(*load_provider_key("openai"), kOpenAiKey);
}

TEST_F(AiKeysTest, SaveApiKeyRefusalsAsTable) {
  struct Case {
    std::string payload, error;
  } cases[] = {
      {R"({"provider":"OpenAI","key":"sk-proj-0123456789abcdef"})", std::string(kUnknownProviderText)},
      {R"({"provider":"openai","key":"sk-ant-0123456789abcdef"})", std::string(kForeignKeyText)},
      {R"({"provider":"openai","key":"0123456789abcde"})", std::string(kShortKeyText)},
      {R"({"provider":"openai","key":""})", std::string(kEmptyKeyText)},
      {R"({"provider":"openai","key":"0123456789\tabcdef"})", std::string(kKeyLineText)},
      {R"({"provider":"openai","key":")" + std::string(4'097, 'a') + R"("})", std::string(kKeyLineText)},
      {R"({"provider":"custom","key":"0123456789abcdef"})", std::string(kCustomUnsetText)},
  };
  for (const auto& c : cases) EXPECT_EQ(run_error("save_api_key", c.payload), c.error) << c.payload.substr(0, 60);
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_FALSE(run_value("save_api_key", R"({"provider":"groq","key":"0123456789abcdef"})").is_string());
}

// The key screen offers the encrypted file when the secret store is not
// there: it reads that by the failure's kind, the text stays the store's.
TEST_F(AiKeysTest, AMissingSecretStoreIsUnavailable) {
  const std::pair<ks::KeyStoreKind, ErrorKind> cases[] = {
      {ks::KeyStoreKind::unavailable, ErrorKind::Unavailable},
      {ks::KeyStoreKind::cancelled, ErrorKind::Failed},
      {ks::KeyStoreKind::keychain_locked, ErrorKind::Failed},
  };
  for (const auto& [store_kind, kind] : cases) {
    SCOPED_TRACE(std::string(ks::key_store_kind_text(store_kind)));
    store_->fail_next("write", store_kind);
    auto a = shell_.run("save_api_key", R"({"provider":"groq","key":"0123456789abcdef"})");
    ASSERT_TRUE(a.is_error()) << json_write(a.value);
    EXPECT_EQ(a.error_kind, kind);
    EXPECT_TRUE(a.error.starts_with("key-store:{")) << a.error;
    EXPECT_NE(a.error.find(ks::key_store_kind_text(store_kind)), std::string::npos) << a.error;
  }
}

TEST_F(AiKeysTest, DeviceSaveNeedsConsentAndRaisesTheGeneration) {
  const std::string unavailable = R"(key-store:{"stage":"set","kind":"unavailable","code":null})";
  EXPECT_EQ(run_error("save_device_api_key", R"({"provider":"google","key":"AIza0123456789abcdef","consent":false})"),
            unavailable);
  EXPECT_FALSE(exists("google.generation"));
  put("google.key", "legacy-google-key-0000");
  put("google.last4", "0000");
  EXPECT_TRUE(run_value("save_device_api_key", R"({"provider":"google","key":"AIza0123456789abcdef","consent":true})")
                  .is_null());
  EXPECT_EQ(content("google.generation"), "2");
  EXPECT_TRUE(exists("google.aead"));
  EXPECT_FALSE(exists("google.key") || exists("google.last4") || exists("google.deleted"));
  auto loaded = [] {
    auto lock = lock_ai_keys();
    return load_provider_key_with_source("google");
  }();
  ASSERT_TRUE(loaded) << loaded.message();
  EXPECT_EQ(loaded->key, "AIza0123456789abcdef");
  EXPECT_EQ(loaded->source, AiKeySource::device_encrypted);
  put("google.generation", "1023");
  EXPECT_TRUE(run_value("save_device_api_key", R"({"provider":"google","key":"AIza0123456789abcdef","consent":true})")
                  .is_null());
  EXPECT_EQ(content("google.generation"), "1024");
  EXPECT_EQ(run_error("save_device_api_key", R"({"provider":"google","key":"AIza0123456789abcdef","consent":true})"),
            unavailable);
  // The custom provider takes its record along, written compact.
  EXPECT_TRUE(run_value("save_device_api_key",
                        R"({"provider":"custom","key":"local-key-0123456789","consent":true,)"
                        R"("custom":{"label":"내 서버","base_url":"https://AI.example/v1/","model":"llama"}})")
                  .is_null());
  EXPECT_EQ(content("custom.json"), R"({"label":"내 서버","base_url":"https://ai.example/v1","model":"llama"})");
  EXPECT_FALSE(exists("custom.deleted"));
}

TEST_F(AiKeysTest, LegacyKeyFilesAsTable) {
  struct Case {
    std::string file;
    bool secret_store_fails;
    std::optional<std::string> served;
    bool file_stays;
  } cases[] = {
      {std::string(15, 'k'), false, std::nullopt, false},
      {"  " + std::string(16, 'k') + "\n", false, std::string(16, 'k'), false},
      // Read, but longer than the secret store takes: served from the file.
      {std::string(4'096, 'k'), false, std::string(4'096, 'k'), true},
      {std::string(1'280, 'k'), false, std::string(1'280, 'k'), false},
      {std::string(4'097, 'k'), false, std::nullopt, true},
      {std::string(20, 'k'), true, std::string(20, 'k'), true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path("xai.key"));
    ASSERT_FALSE(ks::credential_backend_delete(ks::open_credential_backend("xai")) &&
                 ks::root_kind(*ks::credential_backend_delete(ks::open_credential_backend("xai"))) !=
                     ks::KeyStoreKind::no_entry);
    put("xai.key", c.file);
    put("xai.last4", "kkkk");
    if (c.secret_store_fails) store_->fail_next("write", ks::KeyStoreKind::cancelled);
    auto lock = lock_ai_keys();
    auto loaded = load_provider_key_with_source("xai");
    EXPECT_EQ(loaded ? std::optional(loaded->key) : std::nullopt, c.served) << c.file.size() << loaded.message();
    if (loaded) {
      EXPECT_EQ(loaded->source, c.file_stays ? AiKeySource::legacy_file : AiKeySource::keychain) << c.file.size();
    }
    EXPECT_EQ(exists("xai.key"), c.file_stays) << c.file.size();
    if (!c.file_stays) {
      EXPECT_FALSE(exists("xai.last4")) << c.file.size();
    }
  }
}

TEST_F(AiKeysTest, SecretStoreKeyWinsAndDeletionMarkerHidesEverything) {
  store_->put(service(), "meta", "stored-meta-key-0000");
  put("meta.key", "legacy-meta-key-11111");
  {
    auto lock = lock_ai_keys();
    auto loaded = load_provider_key_with_source("meta");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->key, "stored-meta-key-0000");
  }
  EXPECT_FALSE(exists("meta.key"));
  put("meta.key", "legacy-meta-key-11111");
  put("meta.last4", "1111");
  put("meta.aead", "x");
  put("meta.deleted", "deleted");
  EXPECT_EQ(load_provider_key("meta").message(), kNoKeySavedText);
  EXPECT_FALSE(exists("meta.key") || exists("meta.last4") || exists("meta.aead"));
}

TEST_F(AiKeysTest, StatusDeleteAndMoveThroughTheCommands) {
  Json empty = run_value("api_key_status", "{}");
  EXPECT_EQ(json_write(empty["storage_errors"]), "{}");
  EXPECT_EQ(empty["warning"], nullptr);
  EXPECT_EQ(empty["platform"], "linux");
  EXPECT_EQ(empty["custom_label"], nullptr);
  EXPECT_EQ(empty["storage_sources"]["custom"], "none");

  store_->put(service(), "anthropic", "abc");  // too short for last4
  put("openai.aead", "x");
  put("openai.key", "legacy-openai-key-0000");
  put("custom.json", R"({"label":"집","base_url":"http://127.0.0.1:8080/v1","model":"m"})");
  Json status = run_value("api_key_status", "{}");
  EXPECT_EQ(status["has_key"]["anthropic"], true);
  EXPECT_EQ(status["last4"]["anthropic"], "");
  EXPECT_EQ(status["anthropic"], true);
  EXPECT_EQ(status["custom"], true);
  EXPECT_EQ(status["available"]["custom"], true);
  EXPECT_EQ(status["has_key"]["custom"], false);
  EXPECT_EQ(status["custom_label"], "집");
  EXPECT_TRUE(status["storage_errors"].contains("openai"));  // a damaged device entry
  EXPECT_EQ(status["warning"], std::string(kPlainKeyFileWarning));

  EXPECT_TRUE(run_value("delete_api_key", R"({"provider":"custom"})").is_null());
  EXPECT_FALSE(exists("custom.json"));
  EXPECT_EQ(content("custom.deleted"), "deleted");
  EXPECT_TRUE(run_value("delete_api_key", R"({"provider":"custom"})").is_null());
  EXPECT_EQ(run_error("move_api_key_to_keychain", R"({"provider":"custom"})"), kNoKeySavedText);
  EXPECT_EQ(run_error("move_api_key_to_keychain", R"({"provider":"groq"})"),
            R"(key-store:{"stage":"get","kind":"corrupt","code":null})");

  ASSERT_TRUE(run_value("save_device_api_key", R"({"provider":"groq","key":"gsk_0123456789abcdef","consent":true})")
                  .is_null());
  EXPECT_TRUE(run_value("move_api_key_to_keychain", R"({"provider":"groq"})").is_null());
  EXPECT_FALSE(exists("groq.aead"));
  EXPECT_EQ(store_->secret(service(), "groq.2"), "gsk_0123456789abcdef");
}

TEST_F(AiKeysTest, CustomProviderKeepsItsKeyOnlyForTheSameHttpsAddress) {
  const std::string body = R"({"label":"","baseUrl":"https://ai.example/v1/","model":" llama ","key":"custom-key-0123456789"})";
  EXPECT_EQ(json_write(run_value("save_custom_provider", body)), R"({"warning":null})");
  EXPECT_EQ(content("custom.json"),
            "{\n  \"label\": \"https://ai.example/v1\",\n  \"base_url\": \"https://ai.example/v1\",\n  \"model\": \"llama\"\n}");
  EXPECT_EQ(store_->secret(service(), "custom"), "custom-key-0123456789");
  run_value("save_custom_provider", R"({"label":"a","baseUrl":"https://ai.example/v1","model":"m","key":""})");
  EXPECT_EQ(store_->secret(service(), "custom"), "custom-key-0123456789");
  run_value("save_custom_provider", R"({"label":"a","baseUrl":"https://other.example/v1","model":"m","key":""})");
  EXPECT_EQ(store_->secret(service(), "custom"), std::nullopt);
  EXPECT_EQ(run_error("save_custom_provider", R"({"label":"a","baseUrl":"https://x.example","model":"m","key":"short"})"),
            kShortKeyText);
  EXPECT_EQ(json_write(run_value("save_custom_provider", R"({"label":"","baseUrl":" ","model":"","key":""})")),
            R"({"warning":null})");
  EXPECT_FALSE(exists("custom.json"));
  EXPECT_TRUE(exists("custom.deleted"));
}

TEST_F(AiKeysTest, NoKeyReachesTheLog) {
  std::string text;
  set_log_capture([](const std::string& line, void* ctx) { *static_cast<std::string*>(ctx) += line + "\n"; }, &text);
  store_->fail_next("write", ks::KeyStoreKind::other);
  (void)shell_.run("save_api_key", R"({"provider":"openai","key":"sk-proj-0123456789abcdefWXYZ"})");
  (void)shell_.run("save_api_key", R"({"provider":"openai","key":"sk-proj-0123456789abcdefWXYZ"})");
  (void)shell_.run("save_device_api_key", R"({"provider":"xai","key":"xai-0123456789abcdefWXYZ","consent":true})");
  (void)shell_.run("api_key_status", "{}");
  (void)shell_.run("move_api_key_to_keychain", R"({"provider":"xai"})");
  set_log_capture(nullptr, nullptr);
  for (auto part : {"0123456789abcdef", "sk-proj-", "xai-0123"}) EXPECT_EQ(text.find(part), std::string::npos) << part;
}

TEST_F(AiKeysTest, ASecondProcessHoldingTheKeyLockMakesThisOneWait) {
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Takes the lock, says so, and keeps it until told to let go.
    auto lock = lock_ai_keys();
    const char byte = lock ? 'y' : 'n';
    (void)!::write(held[1], &byte, 1);
    char go = 0;
    (void)!::read(release[0], &go, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  auto waiting = std::async(std::launch::async, [] { return lock_ai_keys().ok(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  (void)!::write(release[1], "g", 1);
  EXPECT_TRUE(waiting.get());
  ::waitpid(child, nullptr, 0);
  for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace qs::ai
