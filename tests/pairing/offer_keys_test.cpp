/*
 * Checks the pairing rules on which desk and phone must agree to the letter: the offer text, the
 * LAN relay address, the derived keys and the phone's hello. The offer and hello tests start from
 * one valid value and change a single part of it, so a refusal can be laid to that part. The key
 * tests derive one channel from both ends of an X25519 exchange, compare it with fixed results,
 * then alter one input at a time. The tests share constants and helpers but no changing state, so
 * they can run in any order.
 */
#include "pairing/offer_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "pairing/relay_address.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {
namespace {

// The lengths are part of the rules: 64 lower-case hex digits for s and x, 32 for c. The refused
// cases below break them one at a time.
const std::string kS(64, 'a');
const std::string kX(64, 'b');
const std::string kC(32, 'c');

PairingOffer offer_named(std::string name) { return {kS, kX, kC, 1700000120, std::move(name), std::nullopt, {}}; }

TEST(PairingOffer, TextAndItsRules) {
  // Each call changes a fresh valid offer, so no case inherits the change of an earlier one.
  auto with = [](auto change) {
    PairingOffer o = offer_named("Café Nord");
    change(o);
    return pairing_offer_text(o);
  };
  const auto plain = with([](PairingOffer&) {});
  ASSERT_TRUE(plain.ok());
  // The name is escaped byte by byte in UTF-8: é is the two bytes C3 A9 and becomes %C3%A9, and
  // the space becomes %20, not a plus sign.
  EXPECT_EQ(*plain, "quillstone://pair?v=1&s=" + kS + "&x=" + kX + "&c=" + kC + "&e=1700000120&n=Caf%C3%A9%20Nord");
  const auto full = with([](PairingOffer& o) {
    // These punctuation marks must come through unescaped, unlike the space and the é above.
    o.n = "A-b_c.d!e~f*g'h(i)";
    o.l = "ws://192.168.0.7:8790/api/relay";
    o.r = {"wss://relay.example.org/relay", "wss://b.example.org:444/api/relay"};
  });
  ASSERT_TRUE(full.ok());
  // Addresses keep their colons and slashes as they are, and r is repeated once per relay in the
  // order given.
  EXPECT_TRUE(full->ends_with("&n=A-b_c.d!e~f*g'h(i)&l=ws://192.168.0.7:8790/api/relay"
                              "&r=wss://relay.example.org/relay&r=wss://b.example.org:444/api/relay"));

  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures; kS can still be used in one
    // because it lives at namespace scope.
    void (*change)(PairingOffer&);
  };
  // The name limit counts bytes, not letters: 20 Korean syllables are 60 bytes and are refused,
  // though 20 ASCII letters would be well below the 41 refused here. Invisible and control
  // characters are refused at the end of a name as well as inside it.
  const Case refused[] = {
      {"41 letters", [](PairingOffer& o) { o.n = std::string(41, 'a'); }},
      {"empty name", [](PairingOffer& o) { o.n = ""; }},
      {"leading space", [](PairingOffer& o) { o.n = " Nord"; }},
      {"zero-width space", [](PairingOffer& o) { o.n = "No\u200Brd"; }},
      {"byte-order mark", [](PairingOffer& o) { o.n = "Nord\uFEFF"; }},
      {"C1 control", [](PairingOffer& o) { o.n = "No\u0085rd"; }},
      {"tab", [](PairingOffer& o) { o.n = "No\trd"; }},
      {"20 Korean syllables", [](PairingOffer& o) { o.n = "가나다라마바사아자차카타파하가나다라마바"; }},
      {"expiry 0", [](PairingOffer& o) { o.e = 0; }},
      {"upper-case s", [](PairingOffer& o) { o.s[10] = 'A'; }},
      {"short x", [](PairingOffer& o) { o.x.pop_back(); }},
      {"c of 64", [](PairingOffer& o) { o.c = kS; }},
      {"public LAN host", [](PairingOffer& o) { o.l = "ws://8.8.8.8:8790/api/relay"; }},
      {"four relays",
       [](PairingOffer& o) {
         // Four different addresses, so the refusal comes from their number and not from the rule
         // against repeats.
         o.r = {"wss://a.example.org/relay", "wss://b.example.org/relay", "wss://c.example.org/relay",
                "wss://d.example.org/relay"};
       }},
      {"relay twice", [](PairingOffer& o) { o.r = {"wss://a.example.org/relay", "wss://a.example.org/relay"}; }},
  };
  for (const auto& c : refused) {
    const auto r = with(c.change);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.message(), "qr_invalid") << c.what;
  }
  // 13 Korean syllables are 39 bytes: within the limit.
  EXPECT_TRUE(with([](PairingOffer& o) { o.n = "가나다라마바사아자차카타파"; }).ok());
}

TEST(PairingOffer, LanAddresses) {
  // The 172 rows sit on both edges of the private range: 172.16 and 172.31 pass, 172.15 and 172.32
  // do not. The port must be written out, 1 and 65535 included, and a leading zero is refused in
  // the port as in the address, so one address has one spelling.
  const std::pair<const char*, bool> cases[] = {
      {"ws://192.168.0.7:8790/api/relay", true},
      {"ws://10.0.0.2:1/relay", true},
      {"ws://172.16.0.1:8790/relay", true},
      {"ws://172.31.255.255:65535/relay", true},
      {"ws://192.169.0.7:8790/api/relay", false},
      {"ws://172.32.0.1:8790/api/relay", false},
      {"ws://172.15.0.1:8790/api/relay", false},
      {"ws://192.168.0.7/api/relay", false},
      {"ws://192.168.0.7:08790/api/relay", false},
      {"ws://192.168.01.7:8790/api/relay", false},
      {"ws://192.168.0.7:8790/relay/", false},
      {"ws://192.168.0.7:8790", false},
      {"ws://192.168.0.256:8790/relay", false},
      {"ws://192.168.0:8790/relay", false},
      {"ws://192.168.0.7.1:8790/relay", false},
      {"wss://192.168.0.7:8790/relay", false},
      {"ws://localhost:8790/relay", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(lan_relay_url_ok(address), ok) << address;
}

TEST(PairingKeys, DerivationsMatchAnIndependentComputation) {
  // Expected values computed apart from this code (Python hashlib/hmac);
  // the X25519 pair is RFC 7748's.
  Secret<16> secret;
  for (int i = 0; i < 16; ++i) secret[i] = static_cast<uint8_t>(i);
  // The hello keys need the secret alone, so they can be had before either side knows the other's
  // public keys.
  const auto hello = pairing_hello_keys(secret.view());
  EXPECT_EQ(hello.room, "96f6653fdf6957cfa0a0a24155969f918477ddaccb423e4e01ea8cb8c368d193");
  EXPECT_EQ(lower_hex_of(hello.key), "f2d1a53472b374ff34d79aa1ab989b8c9f8c0484d5e8bf6a2c24a236a8e1f514");

  const auto alice_sk = hex_decode("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob_sk = hex_decode("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const std::string alice_pub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
  const std::string bob_pub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
  ChannelParties parties{"1111111111111111111111111111111111111111111111111111111111111111", alice_pub,
                         "2222222222222222222222222222222222222222222222222222222222222222", bob_pub};
  // Alice's pair plays the desk and Bob's the phone. The view reads 32 bytes straight from the
  // decoded buffer, so the hex text must hold exactly 64 digits and the buffer must outlive the
  // call.
  const auto desk = derive_channel_keys(FixedView<32>(alice_sk->data(), 32), secret.view(), parties);
  ASSERT_TRUE(desk.ok()) << desk.message();
  EXPECT_EQ(lower_hex_of(desk->key), "37d2014c9b76a7ce456ca021e1966f02b7ca835f4c6ccb54b0b66968fa74f4ab");
  EXPECT_EQ(desk->room, "a2750733a7577ca3314b3e1a2b923eb8a48dbaa122c97799ae0e1db0e4b9fc26");
  EXPECT_EQ(desk->sas, "677987");

  // The phone reaches the same keys with its own secret and the desk's key.
  const auto shared = x25519_shared_hex(FixedView<32>(bob_sk->data(), 32), alice_pub);
  ASSERT_TRUE(shared.ok());
  // Both ends must pass the parties in the same order; the shared X25519 value is equal on both
  // sides by itself.
  const auto phone = channel_keys_from_shared(*shared, secret.view(), parties);
  ASSERT_TRUE(phone.ok());
  EXPECT_EQ(phone->room, desk->room);
  EXPECT_EQ(phone->sas, desk->sas);

  // Another pairing secret gives other keys.
  Secret<16> other = secret;
  // One flipped bit, 00 to 01, with the X25519 keys and parties unchanged: only the secret can
  // account for the new room.
  other[0] ^= 1;
  const auto again = derive_channel_keys(FixedView<32>(alice_sk->data(), 32), other.view(), parties);
  EXPECT_NE(again->room, desk->room);

  // Ten hex digits, 40 bits, grouped 4-4-2. The order of the two keys counts, as the swapped call
  // shows, and upper-case input is refused even though the result is upper-case.
  EXPECT_EQ(*pairing_fingerprint(parties.phone_sign, bob_pub), "9F94-D3D1-EF");
  EXPECT_NE(*pairing_fingerprint(bob_pub, parties.phone_sign), "9F94-D3D1-EF");
  EXPECT_EQ(pairing_fingerprint(std::string(64, 'A'), bob_pub).message(), "bad_hex");
}

TEST(PairingKeys, BadPeerKeys) {
  // A random key will do: the first two peer keys give an all-zero result with any X25519 secret,
  // and the other three already fail on length, case or alphabet.
  const auto sk = random_secret<32>();
  const std::string good = lower_hex_of(x25519_public(sk.view()));
  const std::string bad[] = {
      std::string(64, '0'),                                                 // all-zero result
      "0100000000000000000000000000000000000000000000000000000000000000",  // low order
      std::string(63, 'a'), std::string(64, 'A'), std::string(64, 'g')};
  for (const auto& key : bad) {
    const auto r = x25519_shared_hex(sk.view(), key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_EQ(r.message(), "bad_peer_key");
  }
  Secret<16> secret;
  const std::string upper(64, 'E');  // an upper-case party key, alive while the views read it
  // Only the third key is malformed. The exchange itself would succeed, so this shows that the
  // other party keys are checked too.
  ChannelParties parties{good, good, upper, good};
  EXPECT_EQ(derive_channel_keys(sk.view(), secret.view(), parties).message(), "bad_peer_key");
}

Json hello_with(const char* name, Json value) {
  Json h = {{"v", 1},          {"t", "hello"}, {"phone_sign", std::string(64, 'a')}, {"phone_dh", std::string(64, 'b')},
            {"name", "민수 폰"}, {"want", Json::array({"money", "view"})}, {"ts", 1700000000000}};
  // A discarded value asks for the member to be removed, which leaves null free to be tested as a
  // real value.
  if (value.is_discarded())
    h.erase(name);
  else
    h[name] = std::move(value);
  return h;
}

TEST(PairingHello, Reading) {
  const auto good = parse_pairing_hello(hello_with("v", 1));
  ASSERT_TRUE(good.ok());
  // The wishes are kept in the order sent, not sorted.
  EXPECT_EQ(good->want, (std::vector<std::string>{"money", "view"}));
  EXPECT_EQ(good->name, "민수 폰");
  EXPECT_EQ(good->ts, 1700000000000);

  struct Case {
    const char* member;
    Json value;
    bool ok;
  };
  const Json gone(Json::value_t::discarded);
  // Numbers are judged by value, not by spelling: 1.0 and 5.0 pass as whole numbers, 5.5 does not.
  // The refused 9007199254740992 is 2^53, one past the last integer a double holds without
  // ambiguity. A ts of 0 passes, so reading checks the form of the time and not its age. Missing
  // and unknown members are both refused.
  const Case cases[] = {
      {"v", 1.0, true},
      {"want", Json::array(), true},
      {"want", Json::array({"view", "request", "money"}), true},
      {"ts", 5.0, true},
      {"ts", 0, true},
      {"v", 2, false},
      {"v", "1", false},
      {"t", "hi", false},
      {"ts", -1, false},
      {"ts", 5.5, false},
      {"ts", 9007199254740992ULL, false},
      {"want", Json::array({"view", "view"}), false},
      {"want", Json::array({"view", "request", "money", "view"}), false},
      {"want", Json::array({"admin"}), false},
      {"want", "view", false},
      {"phone_sign", std::string(64, 'A'), false},
      {"phone_dh", std::string(62, 'b'), false},
      {"name", "", false},
      {"name", std::string(41, 'n'), false},
      {"extra", 1, false},
      {"ts", gone, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pairing_hello(hello_with(c.member, c.value)).ok(), c.ok) << c.member;
  // Input that is not an object at all gets an ordinary error result.
  EXPECT_EQ(parse_pairing_hello(Json::array()).message(), "bad_hello");
}

}  // namespace
}  // namespace qs::pairing
