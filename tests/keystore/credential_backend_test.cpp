/*
 * Checks how a provider's key is stored, read, replaced and deleted through a credential backend,
 * against a fake credential store and a temporary data home. The fixture tests seed state by hand,
 * with put for secrets and spit for the generation file, and mostly compare answers as text, which
 * text_of makes from either a success or an error. The number in the generation file decides which
 * entry name is current, and the tests follow how writes move that number up and how reads look
 * below it. Failures queued with fail_next hit the next operations of that kind in order, so they
 * are queued right before the call they are meant for.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "home/app_home.h"
#include "keystore/credential_backend.h"
#include "keystore/device_keys.h"
#include "keystore_home.h"
#include "support/app_test_env.h"
#include "support/fake_credential_store.h"

namespace qs::keystore {
namespace {

using test::KeystoreHome;
using test::spit;
using test::slurp;

// The "key:" prefix keeps a secret apart from an error text. "get" is shown only for an error that
// carries no stage of its own.
std::string text_of(const KeyStoreResult<std::string>& r) {
  if (auto* k = std::get_if<std::string>(&r)) return "key:" + *k;
  return keystore_error_text(std::get<KeyStoreError>(r), "get");
}
// An empty status is success; a set one holds the error. The stage argument fills in only where
// the error has none, so the recovery and generation tests can leave it at "set".
std::string text_of(const KeyStoreStatus& s, std::string_view stage = "set") {
  return s ? keystore_error_text(*s, stage) : "ok";
}

TEST(KeyStoreErrorText, StagesKindsCodesAndPreviousAsTable) {
  // It carries no stage, yet the fourth row expects it nested as "set": a previous error without a
  // stage falls back to that word, not to the outer "retry-set".
  const KeyStoreError dup183 = key_store_plain(KeyStoreKind::duplicate, 183);
  struct Case {
    KeyStoreError error;
    std::string stage;
    std::string text;
  } cases[] = {
      {key_store_plain(KeyStoreKind::no_entry), "get", R"(key-store:{"stage":"get","kind":"no-entry","code":null})"},
      {key_store_plain(KeyStoreKind::keychain_locked, 1312), "get",
       R"(key-store:{"stage":"get","kind":"keychain-locked","code":1312})"},
      // A kind without a code never shows one.
      {key_store_plain(KeyStoreKind::unavailable, 5), "set",
       R"(key-store:{"stage":"set","kind":"unavailable","code":null})"},
      {keystore_error(key_store_plain(KeyStoreKind::other), "retry-set", dup183), "ignored",
       R"(key-store:{"stage":"retry-set","kind":"other","code":null,"previous":{"stage":"set","kind":"duplicate","code":183}})"},
      // A staged inner keeps its own stage; the outer previous replaces the
      // inner one in place.
      {keystore_error(keystore_error(key_store_plain(KeyStoreKind::access_denied), "recovery-delete",
                                     key_store_plain(KeyStoreKind::other)),
                      "generation-set", keystore_error(key_store_plain(KeyStoreKind::cancelled), "delete")),
       "x",
       R"(key-store:{"stage":"recovery-delete","kind":"access-denied","code":null,"previous":{"stage":"delete","kind":"cancelled","code":null}})"},
  };
  // If the stage passed here overrode the error's own, the rows with "ignored" and "x" would show
  // those words in the text.
  for (const auto& c : cases) EXPECT_EQ(keystore_error_text(c.error, c.stage), c.text);
  EXPECT_EQ(keystore_error_text("set", "file-permission"),
            R"(key-store:{"stage":"set","kind":"file-permission","code":null})");
}

class CredentialBackendTest : public ::testing::Test {
 protected:
  // Declared first so that the data home variable is set before the store exists and before a path
  // or service name is worked out; it is also torn down last.
  KeystoreHome home_;
  qs::test::ScopedFakeCredentialStore store_;
  // Worked out anew on each call because the name depends on the data home in force at that
  // moment.
  std::string service() { return ai_credential_service(); }
};

TEST_F(CredentialBackendTest, GenerationFileReadsAsTable) {
  struct Case {
    std::optional<std::string> file;
    // The generation as text when the read succeeds, or the error's kind when it fails. The rows
    // fix the range at 1 to 1024, accept surrounding white space and a leading plus, and let a
    // missing file count as 1, while an empty file is an error.
    std::string expect;
  } cases[] = {
      {std::nullopt, "1"},
      {" 7 \n", "7"},
      {"+12", "12"},
      {"1024", "1024"},
      {"0", "other"},
      {"1025", "other"},
      {"-1", "other"},
      {"5a", "other"},
      {"", "other"},
  };
  for (const auto& c : cases) {
    // The rows share one path, so the file of the row before has to go, or a row without a file
    // would read a stale number.
    std::filesystem::remove(generation_file_path("openai"));
    if (c.file) spit(generation_file_path("openai"), *c.file);
    auto g = read_key_generation_metadata("openai");
    if (auto* n = std::get_if<std::uint32_t>(&g)) {
      EXPECT_EQ(std::to_string(*n), c.expect) << *c.file;
    } else {
      // The stage passed is "x" but the text must say "generation-metadata", so the reader has to
      // stage its errors itself.
      EXPECT_EQ(keystore_error_text(std::get<KeyStoreError>(g), "x"),
                R"(key-store:{"stage":"generation-metadata","kind":")" + c.expect + R"(","code":null})")
          << c.file.value_or("(none)");
    }
  }
}

TEST_F(CredentialBackendTest, EntriesAreNamedByGenerationAndScopedToTheDataHome) {
  // Generation 1 has no suffix, which fits a missing generation file reading as 1: a key put under
  // the bare name is found without any file.
  auto first = std::get<CredentialEntry>(ai_key_entry_name("anthropic", 1));
  auto second = std::get<CredentialEntry>(ai_key_entry_name("anthropic", 2));
  EXPECT_EQ(first.user, "anthropic");
  EXPECT_EQ(second.user, "anthropic.2");
  // A data home other than the default one gets its own 62-character name.
  EXPECT_EQ(first.service.size(), 62u);
  EXPECT_TRUE(first.service.starts_with(std::string(kAiCredentialService) + "."));
  // The same folder spelt through a link gives the same name.
  const auto link = home_.path().parent_path() / (home_.path().filename().string() + "-link");
  // The name has to come from the folder the path leads to, not from its spelling. Otherwise a
  // data home reached through a link would lose sight of the keys already stored for it.
  std::filesystem::create_directory_symlink(home_.path(), link);
  {
    qs::test::ScopedEnv via_link("QUORN_DOROD_HOME", link.string());
    EXPECT_EQ(ai_credential_service(), first.service);
  }
  std::filesystem::remove(link);
  // The default data home keeps the bare name.
  qs::test::ScopedEnv default_home("QUORN_DOROD_HOME", app_home_choice().using_dir.string());
  // The variable is still set here, so it is the folder itself, not the absence of an override,
  // that earns the bare name.
  EXPECT_EQ(ai_credential_service(), kAiCredentialService);
}

TEST_F(CredentialBackendTest, GetWalksDownOlderGenerationsOnlyWithoutADeviceEntry) {
  store_->put(service(), "openai", "older-key");
  // Only the bare generation 1 name holds a key while the file says 3, so the read finds nothing
  // for openai.3 or openai.2 and ends at openai.
  spit(generation_file_path("openai"), "3");
  EXPECT_EQ(text_of(credential_backend_get(open_credential_backend("openai"))), "key:older-key");
  // The content is no valid entry, yet the answer is no-entry and not corrupt: the mere presence
  // of the device entry file ends the walk.
  spit(key_store_fallback_path("openai"), "x");
  EXPECT_EQ(text_of(credential_backend_get(open_credential_backend("openai"))),
            R"(key-store:{"stage":"get","kind":"no-entry","code":null})");
  // Another failure than no-entry stops the walk, staged "get".
  std::filesystem::remove(key_store_fallback_path("openai"));
  // This hits the first read. Had the walk gone on past it, the answer would be older-key again.
  store_->fail_next("read", KeyStoreKind::keychain_locked);
  EXPECT_EQ(text_of(credential_backend_get(open_credential_backend("openai"))),
            R"(key-store:{"stage":"get","kind":"keychain-locked","code":null})");
}

TEST_F(CredentialBackendTest, RefusedWritesDeleteRetryThenMoveToANewGeneration) {
  // The same backend value is used to the end, also after the key has moved to generation 2, so a
  // backend must not pin the generation it was opened at.
  const auto backend = open_credential_backend("groq");
  // Refused once: the delete and the second write go through.
  store_->fail_next("write", KeyStoreKind::duplicate);
  EXPECT_EQ(text_of(credential_backend_set(backend, "k1")), "ok");
  EXPECT_EQ(store_->secret(service(), "groq"), "k1");
  // No generation file means that the retry reused the generation 1 entry.
  EXPECT_FALSE(std::filesystem::exists(generation_file_path("groq")));
  // Refused twice: generation 2 holds the key.
  store_->fail_next("write", KeyStoreKind::access_denied);
  // The first refusal leads to the delete, the second meets the retry, and only the third write,
  // under the next generation's name, succeeds. access-denied counts as a refusal just as
  // duplicate does.
  store_->fail_next("write", KeyStoreKind::duplicate);
  EXPECT_EQ(text_of(credential_backend_set(backend, "k2")), "ok");
  EXPECT_EQ(slurp(generation_file_path("groq")), "2");
  EXPECT_EQ(store_->secret(service(), "groq.2"), "k2");
  EXPECT_EQ(text_of(credential_backend_get(backend)), "key:k2");
  // A locked delete stops with the recovery stage.
  store_->fail_next("write", KeyStoreKind::duplicate);
  store_->fail_next("remove", KeyStoreKind::keychain_locked);
  // The refused write that started the recovery is kept as "previous", so the text tells both what
  // failed first and what stopped the repair.
  EXPECT_EQ(text_of(credential_backend_set(backend, "k3")),
            R"(key-store:{"stage":"recovery-delete","kind":"keychain-locked","code":null,)"
            R"("previous":{"stage":"set","kind":"duplicate","code":null}})");
  // Other failures are staged "set".
  store_->fail_next("write", KeyStoreKind::cancelled);
  // One failure is queued, so a second write would have gone through. The error shows that
  // cancelled is handed back without a retry.
  EXPECT_EQ(text_of(credential_backend_set(backend, "k4")),
            R"(key-store:{"stage":"set","kind":"cancelled","code":null})");
}

TEST_F(CredentialBackendTest, GenerationGrowsTo1024AndNoFurther) {
  spit(generation_file_path("xai"), "1023");
  // Called directly with the current generation, which spares the test the two refused writes that
  // lead here through a normal set.
  EXPECT_EQ(text_of(advance_key_generation("xai", 1023, "k", key_store_plain(KeyStoreKind::duplicate))), "ok");
  EXPECT_EQ(slurp(generation_file_path("xai")), "1024");
  EXPECT_EQ(store_->secret(service(), "xai.1024"), "k");
  // 1024 is the highest number the generation file may hold, so one step more would leave a file
  // that reads back as an error. The limit error borrows the kind of the refusal passed in and
  // nests that refusal.
  EXPECT_EQ(text_of(advance_key_generation("xai", 1024, "k", key_store_plain(KeyStoreKind::duplicate))),
            R"(key-store:{"stage":"generation-limit","kind":"duplicate","code":null,)"
            R"("previous":{"stage":"set","kind":"duplicate","code":null}})");
}

TEST_F(CredentialBackendTest, DeleteTouchesOnlyTheCurrentGeneration) {
  store_->put(service(), "meta", "old");
  store_->put(service(), "meta.2", "new");
  spit(generation_file_path("meta"), "2");
  EXPECT_EQ(text_of(credential_backend_delete(open_credential_backend("meta"))), "ok");
  // Unlike a read, a delete does not walk down: the older entry stays as it was.
  EXPECT_EQ(store_->secret(service(), "meta"), "old");
  EXPECT_EQ(store_->secret(service(), "meta.2"), std::nullopt);
  // With generation 2 already empty, a repeated delete answers no-entry instead of success, and it
  // still does not go on to the older entry.
  EXPECT_EQ(text_of(credential_backend_delete(open_credential_backend("meta")), "delete"),
            R"(key-store:{"stage":"delete","kind":"no-entry","code":null})");
}

}  // namespace
}  // namespace qs::keystore
