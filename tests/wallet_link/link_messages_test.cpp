// Signed link messages, the link key in the secret store, and sealing and
// opening link messages, checked against the phone's side written on
// nostr-tools (an independent implementation).
#include <filesystem>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "keystore/credential_store.h"
#include "keystore/wallet_link_key.h"
#include "records/canonical_text.h"
#include "link_phone.h"
#include "nostr/events.h"
#include "support/fake_credential_store.h"
#include "support/temp_dir.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_seal.h"

namespace qs::wallet_link::test {
namespace {

using qs::test::FakeCredentialStore;
using qs::test::TempDir;

SecretKey key_of(uint8_t fill) {
  std::array<uint8_t, 32> b{};
  b.fill(fill);
  return *SecretKey::from(ByteView(b.data(), 32));
}
std::string hex_of(const SecretKey& k) { return hex_encode(std::string_view(reinterpret_cast<const char*>(k.data()), 32)); }
std::string pub_of(const SecretKey& k) { return *link_public_key_hex(k); }

TEST(LinkMessages, CanonicalTextOfEachValue) {
  struct Case {
    const char* json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      // U+FF61 sorts after U+1F600, whose first UTF-16 unit is 0xD83D.
      {"{\"\xef\xbd\xa1\":1,\"\xf0\x9f\x98\x80\":2}", "{\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\xa1\":1}"},
      {R"({"n":9007199254740991})", R"({"n":9007199254740991})"},
      {R"({"n":-9007199254740991})", R"({"n":-9007199254740991})"},
      {R"({"n":9007199254740992})", std::nullopt},
      {R"({"n":-9007199254740992})", std::nullopt},
      {R"([1.0])", std::nullopt},
      {R"({"deep":[{"x":0.5}]})", std::nullopt},
      {"[\"\\t\\\"\xc3\xa9/\\u0001\"]", "[\"\\t\\\"\xc3\xa9/\\u0001\"]"},
      {R"([null,true,false,[],{}])", R"([null,true,false,[],{}])"},
  };
  Json phone_cases = Json::array();
  std::vector<std::string> ours;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = Json::parse(c.json);
    EXPECT_EQ(canonical_json_text(value), c.text);
    EXPECT_EQ(link_message_digest("seen", value).has_value(), c.text.has_value());
    if (c.text) {
      phone_cases.push_back(Json{{"type", "seen"}, {"body", value}});
      ours.push_back(hex_encode(std::string_view(
          reinterpret_cast<const char*>(link_message_digest("seen", value)->data()), 32)));
    }
  }
  const Json phone = link_phone("digest", Json{{"cases", phone_cases}});
  ASSERT_EQ(phone.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(phone[i]["digest"], ours[i]) << phone[i]["text"];
}

TEST(LinkMessages, SignaturesBindKeyTypeAndBody) {
  const SecretKey key = key_of(3);
  const Json body = Json::parse(R"({"v":1,"linkId":"ab","id":"cd","at":5})");
  auto signed_msg = sign_link_message("seen", body, key);
  ASSERT_TRUE(signed_msg.ok());
  EXPECT_EQ(json_write(*sign_link_message("seen", Json::parse(R"({"at":5,"id":"cd","linkId":"ab","v":1})"), key)),
            json_write(Json{{"body", Json::parse(R"({"at":5,"id":"cd","linkId":"ab","v":1})")}, {"sig", (*signed_msg)["sig"]}}));
  const std::string pub = pub_of(key);
  EXPECT_TRUE(verify_link_message("seen", *signed_msg, pub));
  EXPECT_FALSE(verify_link_message("revoke", *signed_msg, pub));
  EXPECT_FALSE(verify_link_message("seen", *signed_msg, pub_of(key_of(4))));
  Json upper = *signed_msg;
  upper["sig"] = to_upper_unicode(upper["sig"].get<std::string>());
  EXPECT_FALSE(verify_link_message("seen", upper, pub));
  EXPECT_FALSE(verify_link_message("seen", *signed_msg, pub.substr(1)));
  EXPECT_FALSE(verify_link_message("seen", *signed_msg, pub + "0"));
  Json changed = *signed_msg;
  changed["body"]["at"] = 6;
  EXPECT_FALSE(verify_link_message("seen", changed, pub));
  EXPECT_EQ(sign_link_message("seen", Json::parse("[0.5]"), key).message(), "서명할 내용이 올바르지 않습니다.");
  EXPECT_EQ(sign_link_message("seen", body, SecretKey{}).message(), "연결 열쇠가 올바르지 않습니다.");
}

TEST(LinkMessages, PhoneRevokeChecks) {
  const SecretKey phone = key_of(5);
  const std::string link(64, 'a');
  struct Case {
    const char* body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"v":1,"linkId":"LINK","at":1})", true},
      {R"({"v":1,"linkId":"LINK","at":9007199254740991})", true},
      {R"({"v":1,"linkId":"LINK","at":9007199254740992})", false},
      {R"({"v":1,"linkId":"LINK","at":0})", false},
      {R"({"v":1.0,"linkId":"LINK","at":1})", false},
      {R"({"v":"1","linkId":"LINK","at":1})", false},
      {R"({"v":1,"linkId":"other","at":1})", false},
      {R"({"v":1,"at":1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string text = c.body;
    if (const auto at = text.find("LINK"); at != std::string::npos) text.replace(at, 4, link);
    const Json body = Json::parse(text);
    // A body the signer refuses is signed by hand as the phone would.
    Json msg{{"body", body}, {"sig", std::string(128, '0')}};
    if (auto s = sign_link_message("revoke", body, phone)) msg = *s;
    EXPECT_EQ(check_phone_revoke(msg, pub_of(phone), link), c.ok);
  }
  auto good = *sign_link_message("revoke", Json::parse(R"({"v":1,"linkId":")" + link + R"(","at":7})"), phone);
  EXPECT_FALSE(check_phone_revoke(good, pub_of(key_of(6)), link));
}

TEST(LinkMessages, ConfirmCodeAndLinkIdMatchThePhone) {
  Offer offer;
  offer.chain = "rvn-main";
  offer.desktopKey = pub_of(key_of(7));
  offer.xpub = "xpub6BosfCnifzxcFwrSzQiqu2DBVTshkCXacvNsWGYJVVhhawA7d4R5WSWGFNbi8Aw6ZRc1brxMyWMzG3DSSSSoekkudhUd9yLb6qx39T9nMdj";
  offer.firstAddress = "RXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
  const std::string phone = pub_of(key_of(8));
  Json cases = Json::array();
  std::vector<std::string> codes;
  for (int i = 0; i < 30; ++i) {
    offer.nonce = std::string(62, 'c') + std::to_string(10 + i);
    codes.push_back(*link_confirm_code(offer, phone));
    cases.push_back(Json{{"type", "code"},
                         {"body", Json{{"desktopKey", offer.desktopKey}, {"phoneKey", phone}, {"xpub", offer.xpub},
                                       {"path", "m/44'/175'/0'"}, {"firstAddress", offer.firstAddress},
                                       {"chain", offer.chain}, {"nonce", offer.nonce}}}});
  }
  cases.push_back(Json{{"type", "id"}, {"body", Json{{"desktopKey", offer.desktopKey}, {"phoneKey", phone}, {"nonce", "n"}}}});
  const Json digests = link_phone("digest", Json{{"cases", cases}});
  bool padded = false;
  for (size_t i = 0; i < codes.size(); ++i) {
    const auto d = *hex_decode(digests[i]["digest"].get<std::string>());
    const uint32_t n = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
    char want[8];
    std::snprintf(want, sizeof want, "%06u", n % 1'000'000);
    EXPECT_EQ(codes[i], want);
    padded |= codes[i][0] == '0';
  }
  EXPECT_TRUE(padded) << "no code below 100000 among the cases";
  EXPECT_EQ(link_id_of(offer.desktopKey, phone, "n"), digests.back()["digest"]);
  EXPECT_EQ(link_confirm_code(offer, to_upper_unicode(phone)), std::nullopt);
}

class LinkKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1);
    keystore::set_credential_store_for_tests(store_);
  }
  void TearDown() override {
    keystore::set_credential_store_for_tests(nullptr);
    ::unsetenv("QUORN_DOROD_HOME");
  }
  TempDir home_{"qs-link-key"};
  std::shared_ptr<FakeCredentialStore> store_ = std::make_shared<FakeCredentialStore>();
};

TEST_F(LinkKey, MadeOnceStoredAsLowerHexAndReadBack) {
  const std::string path = std::filesystem::canonical(home_.path()).string();
  const auto digest = sha256(ByteView(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  EXPECT_EQ(keystore::wallet_link_key_service(),
            "se.tolm.quillstone.desktop.wallet-link." +
                hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)).substr(0, 16));
  auto first = load_or_create_link_key();
  ASSERT_TRUE(first.ok()) << first.message();
  auto stored = keystore::read_wallet_link_key();
  ASSERT_TRUE(stored.ok() && *stored);
  EXPECT_EQ(std::string(**stored), hex_of(*first));
  EXPECT_EQ(hex_of(*load_or_create_link_key()), hex_of(*first));
  // Upper case is read as well.
  ASSERT_TRUE(keystore::store_wallet_link_key(to_upper_unicode(hex_of(key_of(9)))).ok());
  EXPECT_EQ(hex_of(*load_or_create_link_key()), hex_of(key_of(9)));
}

TEST_F(LinkKey, StoreFailuresAndBrokenKeys) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    const char* fail_op;
    keystore::KeyStoreKind kind;
    const char* text;
  };
  const std::string zero(64, '0');
  const Case cases[] = {
      {"zz", nullptr, {}, "연결 열쇠가 깨졌어요. 연결을 끊고 다시 연결해 주세요."},
      {"abcd", nullptr, {}, "연결 열쇠가 깨졌어요. 연결을 끊고 다시 연결해 주세요."},
      {zero.c_str(), nullptr, {}, "연결 열쇠가 깨졌어요."},
      {nullptr, "read", keystore::KeyStoreKind::unavailable, "보안 저장소를 열지 못했어요."},
      {nullptr, "read", keystore::KeyStoreKind::keychain_locked, "보안 저장소를 열지 못했어요."},
      {nullptr, "read", keystore::KeyStoreKind::other, "보안 저장소에서 연결 열쇠를 읽지 못했어요."},
      {nullptr, "write", keystore::KeyStoreKind::unavailable, "보안 저장소에 연결 열쇠를 넣지 못했어요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    store_ = std::make_shared<FakeCredentialStore>();
    keystore::set_credential_store_for_tests(store_);
    if (c.stored) { ASSERT_TRUE(keystore::store_wallet_link_key(c.stored).ok()); }
    if (c.fail_op) store_->fail_next(c.fail_op, c.kind);
    auto key = load_or_create_link_key();
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.message(), c.text);
    // A broken key stays as it was; a failed write leaves nothing.
    auto now = keystore::read_wallet_link_key();
    ASSERT_TRUE(now.ok());
    if (c.stored) EXPECT_EQ(std::string(**now), c.stored);
    else EXPECT_FALSE(*now);
  }
}

TEST(LinkSeal, Nip44AgainstThePhone) {
  struct Case {
    size_t length;
    size_t padded;
  };
  for (const Case c : {Case{1, 32}, {32, 32}, {33, 64}, {256, 256}, {257, 320}, {65'535, 65'536}})
    EXPECT_EQ(nip44_padded_length(c.length), c.padded) << c.length;
  const SecretKey a = key_of(0x11);
  const SecretKey b = key_of(0x22);
  Json cases = Json::array();
  std::vector<std::string> ours;
  const std::vector<std::string> texts = {"a", std::string(32, 'x'), "레이븐 🦅 " + std::string(300, 'y'),
                                          std::string(65'535, 'z')};
  for (size_t i = 0; i < texts.size(); ++i) {
    std::array<uint8_t, 32> nonce{};
    nonce.fill(static_cast<uint8_t>(i + 1));
    const auto key = *nip44_conversation_key(a, pub_of(b));
    ours.push_back(*nip44_encrypt(texts[i], key, nonce));
    cases.push_back(Json{{"sk", hex_of(a)}, {"pub", pub_of(b)},
                         {"nonce", hex_encode(std::string_view(reinterpret_cast<const char*>(nonce.data()), 32))},
                         {"plaintext", texts[i]}});
    // Either side's key opens it.
    EXPECT_EQ(nip44_decrypt(ours.back(), *nip44_conversation_key(b, pub_of(a))), texts[i]);
  }
  const Json phone = link_phone("nip44", Json{{"cases", cases}});
  ASSERT_EQ(phone.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(phone[i]["payload"], ours[i]) << i;
  const auto key = *nip44_conversation_key(a, pub_of(b));
  EXPECT_FALSE(nip44_encrypt("", key, std::array<uint8_t, 32>{}));
  EXPECT_FALSE(nip44_encrypt(std::string(65'536, 'z'), key, std::array<uint8_t, 32>{}));
  std::string tampered = ours[0];
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {"#" + ours[0].substr(1), ours[0].substr(0, 131), tampered, ours[0] + "AAAA"})
    EXPECT_FALSE(nip44_decrypt(bad, key)) << bad.substr(0, 20);
  EXPECT_FALSE(nip44_conversation_key(a, "02" + pub_of(b)));
}

TEST(LinkSeal, SafeIntegers) {
  EXPECT_FALSE(is_safe_integer_at_least(Json::parse("1.0"), 0));
  EXPECT_FALSE(is_safe_integer_at_least(Json::parse("9007199254740992"), 0));
  EXPECT_FALSE(is_safe_integer_at_least(Json::parse("-1"), 0));
  EXPECT_TRUE(is_safe_integer_at_least(Json::parse("9007199254740991"), 1));
  EXPECT_FALSE(is_safe_integer_at_least(Json::parse("0"), 1));
  EXPECT_FALSE(is_safe_integer_at_least(Json::parse("\"5\""), 0));
}

TEST(LinkSeal, DeskMessagesOpenOnThePhone) {
  const SecretKey desk = key_of(0x31);
  const SecretKey phone = key_of(0x32);
  const Json body = Json::parse(R"({"v":1,"linkId":"l","id":"i","at":5,"dailySats":"100","spentToday":"0"})");
  const Json message = *sign_link_message("seen", body, desk);
  const int64_t before = now_unix();
  Json wraps = Json::array();
  for (int i = 0; i < 2; ++i) wraps.push_back(*seal_link_message(desk, pub_of(phone), "seen", message));
  const int64_t after = now_unix();
  // Upper-case receivers are taken and written as given.
  const std::string upper = to_upper_unicode(pub_of(phone));
  const Json upper_wrap = *seal_link_message(desk, upper, "seen", message);
  EXPECT_EQ(upper_wrap["tags"], Json::array({Json::array({"p", upper})}));
  EXPECT_EQ(seal_link_message(desk, "02" + pub_of(phone), "seen", message).message(), "받는 열쇠가 올바르지 않습니다.");
  EXPECT_NE(wraps[0]["id"], wraps[1]["id"]);
  EXPECT_NE(wraps[0]["pubkey"], wraps[1]["pubkey"]);
  const Json opened = link_phone("open", Json{{"phoneKey", hex_of(phone)}, {"wraps", wraps}});
  ASSERT_EQ(opened.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Json& o = opened[i];
    ASSERT_FALSE(o.contains("error")) << o;
    EXPECT_EQ(o["type"], "seen");
    EXPECT_EQ(o["body"], body);
    EXPECT_EQ(o["verified"], true);
    EXPECT_EQ(o["signer"], pub_of(desk));
    EXPECT_EQ(o["rumor"]["kind"], 14);
    EXPECT_EQ(o["rumor"]["tags"], Json::array({Json::array({"p", pub_of(phone)})}));
    const int64_t rumor_at = o["rumor"]["created_at"].get<int64_t>();
    EXPECT_TRUE(rumor_at >= before && rumor_at <= after);
    for (const int64_t at : {o["seal"]["created_at"].get<int64_t>(), wraps[i]["created_at"].get<int64_t>()})
      EXPECT_TRUE(at > rumor_at - 172'800 && at <= rumor_at) << at;
  }
  if (opened[0]["rumor"]["created_at"] == opened[1]["rumor"]["created_at"]) {
    EXPECT_EQ(opened[0]["rumor"]["id"], opened[1]["rumor"]["id"]);
  }
}

TEST(LinkSeal, PhoneMessagesOpenOnTheDesk) {
  const SecretKey desk = key_of(0x41);
  const SecretKey phone = key_of(0x42);
  const SecretKey stranger = key_of(0x43);
  const std::string link(64, 'b');
  const Json revoke = Json::parse(R"({"v":1,"linkId":")" + link + R"(","at":1700000000000})");
  const Json messages = Json::array({
      Json{{"type", "revoke"}, {"body", revoke}},
      Json{{"type", "seen"}, {"body", revoke}},
      Json{{"type", "revoke"}, {"body", revoke}, {"rumorKey", hex_of(stranger)}},
      Json{{"type", "revoke"}, {"body", revoke}, {"tags", Json::parse(R"([["p","x"]])")}},
      Json{{"type", "revoke"},
           {"body", revoke},
           {"tags", Json::array({Json::array({"p", pub_of(desk)}), Json::array({"p", pub_of(stranger)})})}},
      Json{{"type", "revoke"}, {"body", revoke}, {"tags", Json::array({Json::array({"p", pub_of(stranger)})})}},
  });
  const Json wraps = link_phone("send", Json{{"phoneKey", hex_of(phone)}, {"desktopPub", pub_of(desk)}, {"messages", messages}});
  ASSERT_EQ(wraps.size(), messages.size());
  std::map<std::string, int64_t> seen;
  // A forged copy under the real id, and an id in upper case, arrive first:
  // neither is opened nor entered, so the real wrap still is.
  Json forged = wraps[0];
  forged["content"] = wraps[1]["content"];
  Json upper = wraps[0];
  upper["id"] = to_upper_unicode(upper["id"].get<std::string>());
  EXPECT_FALSE(open_link_wrap(forged, desk, 1, seen));
  EXPECT_FALSE(open_link_wrap(upper, desk, 1, seen));
  EXPECT_TRUE(seen.empty());
  auto first = open_link_wrap(wraps[0], desk, 7, seen);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sender, pub_of(phone));
  EXPECT_EQ(first->type, "revoke");
  EXPECT_TRUE(check_phone_revoke(first->signed_part, first->sender, link));
  EXPECT_EQ(seen.at(wraps[0]["id"].get<std::string>()), 7);
  EXPECT_FALSE(open_link_wrap(wraps[0], desk, 8, seen)) << "opened twice";
  // A "seen" from a phone, a rumor by another author, a bad recipient tag,
  // several "p" tags (the first counts), another recipient; each is entered
  // once looked at.
  const bool opens[] = {true, false, false, false, true, false};
  for (size_t i = 1; i < wraps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(open_link_wrap(wraps[i], desk, 9, seen).has_value(), opens[i]);
    EXPECT_TRUE(seen.contains(wraps[i]["id"].get<std::string>()));
  }
  // Someone else's key opens nothing.
  std::map<std::string, int64_t> other;
  EXPECT_FALSE(open_link_wrap(wraps[0], stranger, 1, other));
}

}  // namespace
}  // namespace qs::wallet_link::test
