// The keys of the recovery words against a derivation of their own
// (tests/support/word-keys: hashlib and textbook curve arithmetic): the
// person, store and artist paths and the two labelled keys, over words
// split at Unicode white space and lower-cased with the final sigma, and
// passphrases in composed and decomposed form; and the path syntax.
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "base/text.h"
#include "identity_fixture.h"
#include "shop_keys/shop_key.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "wallet/recovery_words.h"
#include "wallet_link/identity_keys.h"

namespace qs::wallet_link::test {
namespace {

Json python_keys(const Json& cases) {
  qs::test::TempDir dir("word-keys");
  const auto file = dir / "cases.json";
  std::ofstream(file) << json_write(cases);
  qs::test::SimProcess script;
  std::string error;
  EXPECT_TRUE(script.spawn({"/usr/bin/python3", (qs::test::sim_support_dir() / "word-keys").string(), file.string()},
                           {}, dir.path(), &error))
      << error;
  EXPECT_EQ(script.wait_exit(50), 0) << script.stderr_text();
  auto parsed = json_parse(script.stdout_text());
  EXPECT_TRUE(parsed && parsed->is_array() && parsed->size() == cases.size()) << script.stdout_text();
  return parsed ? *parsed : Json::array();
}

template <size_t N>
std::string hex_of(const Secret<N>& s) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(s.data()), N));
}

// What this program makes of the same words.
Json our_keys(const std::string& words, const std::string& passphrase) {
  auto seed = wallet::bip39_seed_from_words(words, passphrase);
  if (!seed) return Json{{"error", "few words"}};
  Json out{{"seed", hex_of(*seed)}};
  for (const auto& [name, path] : {std::pair{"person", kPersonKeyPath}, std::pair{"store", std::string_view("m/44'/175'/7'/1'/0'")},
                                   std::pair{"artist", kArtistKeyPath}}) {
    auto key = wallet::derive_key_at_path(*seed, path);
    out[name] = key ? Json(hex_of(*key)) : Json(nullptr);
  }
  for (const auto& [name, label] : {std::pair{"legacy", kLegacyTalkLabel},
                                    std::pair{"shop", std::string_view("QUORN-DOROD-SHOPKEY-v1")}}) {
    auto key = shop_keys::mnemonic_to_seed(label, words, passphrase);
    out[name] = key ? Json(hex_of(*key)) : Json(nullptr);
  }
  return out;
}

TEST(WordKeys, SeedsAndKeysMatchAnIndependentDerivation) {
  const std::string plain = kWords;
  // The same twelve words, cased and spaced every way the node might hand
  // them over: ideographic space, next line, tab, no-break space.
  const std::string spaced =
      "  Abandon\u3000ABANDON\u0085abandon\tabandon\n abandon\u00a0abandon abandon\u2028abandon abandon abandon "
      "abandon About ";
  // Greek capitals: the last sigma of a word lowers to the final form.
  const std::string greek = "ΟΔΟΣ ΣΟΦΙΑ abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // U+001C separates nothing: eleven words.
  const std::string file_separator =
      "abandon\x1c" "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  struct Case {
    std::string what;
    std::string words;
    std::string passphrase;
  };
  const std::vector<Case> cases = {
      {"plain", plain, ""},
      {"spaced and cased", spaced, ""},
      {"final sigma", greek, ""},
      {"composed passphrase", plain, "caf\u00e9 TREZOR"},
      {"decomposed passphrase", plain, "cafe\u0301 TREZOR"},
      {"passphrase case", plain, "café trezor"},
      {"thirteen words", plain + " zoo", ""},
      {"eleven words", plain.substr(plain.find(' ') + 1), ""},
      {"file separator", file_separator, ""},
  };
  Json asked = Json::array();
  for (const Case& c : cases) asked.push_back(Json{{"words", c.words}, {"passphrase", c.passphrase}});
  const Json theirs = python_keys(asked);
  ASSERT_EQ(theirs.size(), cases.size());
  std::map<std::string, Json> ours;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    ours[cases[i].what] = our_keys(cases[i].words, cases[i].passphrase);
    EXPECT_EQ(ours[cases[i].what], theirs[i]);
  }
  EXPECT_EQ(ours["plain"]["person"], kPersonSecret);
  EXPECT_EQ(ours["plain"]["legacy"], kLegacySecret);
  EXPECT_EQ(ours["plain"]["artist"], kArtistSecret);
  EXPECT_EQ(ours["spaced and cased"], ours["plain"]);
  EXPECT_EQ(ours["composed passphrase"]["seed"], ours["decomposed passphrase"]["seed"]);
  EXPECT_NE(ours["passphrase case"]["seed"], ours["composed passphrase"]["seed"]);
  EXPECT_EQ(ours["eleven words"], (Json{{"error", "few words"}}));
  EXPECT_EQ(ours["file separator"], (Json{{"error", "few words"}}));
  const wallet::NormalWords normal = wallet::normal_recovery_words(greek);
  EXPECT_TRUE(std::string_view(normal.text.data(), normal.text.size()).starts_with("οδος σοφια abandon")) << "final sigma";
  EXPECT_EQ(normal.count, 12u);
}

TEST(WordKeys, PathSyntax) {
  const auto seed = wallet::bip39_seed_from_words(kWords, "");
  ASSERT_TRUE(seed);
  const auto key = [&](const char* path) {
    auto k = wallet::derive_key_at_path(*seed, path);
    return k ? hex_of(*k) : std::string("none");
  };
  EXPECT_EQ(key("m/44'/175'/7'/0/0"), kPersonSecret);
  EXPECT_EQ(key("m/44h/175h/7h/+0/+0"), kPersonSecret);
  EXPECT_EQ(key("m/+5"), key("m/5"));
  EXPECT_NE(key("m/2147483647'"), "none");
  for (const char* bad : {"m", "m/", "m//0", "M/0", "m/0H", "m/-5", "m/+", "m/++5", "m/+'", "m/2147483648",
                          "m/4294967296", "m/0/", "m/0''", " m/0"})
    EXPECT_EQ(key(bad), "none") << bad;
}

}  // namespace
}  // namespace qs::wallet_link::test
