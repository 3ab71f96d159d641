/*
 * Opens pairing offers in memory and checks what a device's hello and grant poll get back, with a
 * fixed time and fixed keys so that the answers can be computed beforehand. Said holds a device's
 * claim with the key it read from the QR; the hello helpers make the proof from it, pass both to
 * pair_hello and flatten the result to one text, a code or a refusal. One test compares proofs and
 * codes with the second device, one spoils claims against fresh offers, and the last takes a
 * single offer through approval, a full list, expiry and replacement, so its steps must stay in
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_pairing.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_hex;
using test::lan_pubkey_hex;
using test::lan_secret;

// Creation time of the offers made by fresh_offer and the default time of the calls, so an offer
// has age zero unless a test passes another time.
constexpr int64_t kOfferAt = 1'760'000'000'000;
constexpr uint8_t kOfferKey = 0x5a;

std::string offer_store() { return std::string(64, '4'); }

// Each call gives an offer of its own with no requests in it, so what one case leaves behind
// cannot reach the next.
PairOffers fresh_offer(uint8_t key = kOfferKey) {
  PairOffers offers;
  open_pair_offer(offers, offer_store(), Secret<32>(lan_secret(key)), kOfferAt);
  return offers;
}

// What a device that read the QR of `key` says.
struct Said {
  // The defaults match fresh_offer, so a test changes just the member it wants to be wrong.
  std::string store = offer_store();
  std::string pub;
  std::optional<std::string> name;  // none: a grant poll
  uint8_t key = kOfferKey;
  PairClaim claim(std::string_view proof = {}) const { return {store, pub, name, proof}; }
  // The proof is made over the claim with its proof still empty, and with this Said's key.
  // Changing a member first therefore changes the proof too; to send a proof that no longer fits,
  // a test passes the old one to hello.
  std::string proof() const { return pair_proof(lan_secret(key), claim()).value_or(""); }
};
Said hello_of(uint8_t device, std::string name = "카운터") { return {offer_store(), lan_pubkey_hex(device), name}; }

// Code and refusal become one text, so a case can name either as its expected answer.
std::string answer_of(const std::variant<std::string, PairRefusal>& out) {
  if (const auto* refused = std::get_if<PairRefusal>(&out)) return refused->code;
  return std::get<std::string>(out);
}
// The hello as the device made it, or with `proof` in place of its own.
std::string hello(PairOffers& offers, const Said& said, int64_t at = kOfferAt,
                  std::optional<std::string> proof = std::nullopt) {
  // The claim takes its proof as a string_view, so the text is kept in a local that outlives the
  // call.
  const std::string sent = proof ? *proof : said.proof();
  return answer_of(pair_hello(offers, said.claim(sent), at));
}
std::string hello(PairOffers& offers, uint8_t device, std::string name = "카운터") {
  return hello(offers, hello_of(device, std::move(name)));
}
// The code comes from the offer's key and the device's public key alone; store and name play no
// part, which is why renaming a device leaves its code as it was.
std::string code_of(uint8_t device, uint8_t key = kOfferKey) {
  return pairing_code(lan_secret(key), lan_pubkey_hex(device));
}

TEST(LanPairing, ProofsAndCodesAgreeWithTheSecondDevice) {
  // Short numbers are padded with zeros on the left, and long ones keep their last six digits:
  // 4294967295 gives 967295.
  EXPECT_EQ(six_digit_code(42), "000042");
  EXPECT_EQ(six_digit_code(4294967295U), "967295");
  const std::string key = lan_hex(lan_secret(kOfferKey));
  // Three requests for each device, in this order: the code, the proof of a hello with a name, the
  // proof of a grant poll without one. The quotes and Korean letters in the first name check that
  // both sides encode a name alike.
  Json requests = Json::array();
  for (uint8_t d = 1; d <= 3; ++d) {
    requests.push_back({{"op", "paircode"}, {"offerKey", key}, {"pub", lan_pubkey_hex(d)}});
    requests.push_back({{"op", "pairproof"},
                        {"offerKey", key},
                        {"storeId", offer_store()},
                        {"pub", lan_pubkey_hex(d)},
                        {"name", d == 1 ? "카운터 \"2\"" : "till"}});
    requests.push_back(
        {{"op", "pairproof"}, {"offerKey", key}, {"storeId", offer_store()}, {"pub", lan_pubkey_hex(d)}});
  }
  const Json answers = lan_device_batch(requests);
  ASSERT_EQ(answers.size(), 9u);
  for (uint8_t d = 1; d <= 3; ++d) {
    SCOPED_TRACE(int(d));
    // Device 2 has its answers at 3, 4 and 5.
    const size_t at = (d - 1) * 3;
    EXPECT_EQ(answers[at]["code"], code_of(d));
    Said said = hello_of(d, d == 1 ? "카운터 \"2\"" : "till");
    EXPECT_EQ(answers[at + 1]["proof"], said.proof());
    // Without a name the same Said makes the grant poll's proof.
    said.name.reset();
    EXPECT_EQ(answers[at + 2]["proof"], said.proof());
  }
  PairOffers offers = fresh_offer();
  EXPECT_EQ(hello(offers, 1), code_of(1));
  // The code depends on the key of the QR, which a stranger never sees.
  EXPECT_NE(code_of(1, kOfferKey + 1), code_of(1));
}

TEST(LanPairing, HelloRefusalsInOrder) {
  struct Case {
    const char* name;
    std::function<std::string(PairOffers&)> call;
    const char* expected;  // nullptr: the code
  };
  const Said good = hello_of(1, "a");
  // Works on a copy of the good claim, so the changes of one case do not add up with another's.
  const auto with = [&](auto change) {
    Said s = good;
    change(s);
    return s;
  };
  // An offer's life includes both ends: it answers at kOfferAt and at kOfferAt + kPairOfferLifeMs,
  // and refuses 1 ms outside either.
  const std::vector<Case> cases = {
      {"at creation", [&](PairOffers& o) { return hello(o, good, kOfferAt); }, nullptr},
      {"ten minutes on", [&](PairOffers& o) { return hello(o, good, kOfferAt + kPairOfferLifeMs); }, nullptr},
      {"ten minutes and 1 ms", [&](PairOffers& o) { return hello(o, good, kOfferAt + kPairOfferLifeMs + 1); },
       "bad-offer"},
      {"before creation", [&](PairOffers& o) { return hello(o, good, kOfferAt - 1); }, "bad-offer"},
      // The stale QR of an earlier offer, or a proof seen on the Wi-Fi sent
      // with a fresh key, another name or as the other route's.
      {"proof under another key", [&](PairOffers& o) { return hello(o, with([](Said& s) { s.key = 0x5b; })); },
       "bad-offer"},
      {"sniffed proof with a fresh key",
       [&](PairOffers& o) {
         return hello(o, with([](Said& s) { s.pub = lan_pubkey_hex(2); }), kOfferAt, good.proof());
       },
       "bad-offer"},
      {"sniffed proof with another name",
       [&](PairOffers& o) { return hello(o, with([](Said& s) { s.name = "사장님"; }), kOfferAt, good.proof()); },
       "bad-offer"},
      {"a grant poll's proof",
       [&](PairOffers& o) { return hello(o, good, kOfferAt, with([](Said& s) { s.name.reset(); }).proof()); },
       "bad-offer"},
      {"upper-case proof",
       [&](PairOffers& o) {
         std::string upper = good.proof();
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return hello(o, good, kOfferAt, upper);
       },
       "bad-offer"},
      {"63 digits", [&](PairOffers& o) { return hello(o, good, kOfferAt, good.proof().substr(1)); }, "bad-offer"},
      {"no proof", [&](PairOffers& o) { return hello(o, good, kOfferAt, ""); }, "bad-offer"},
      {"other store before key and name",
       [&](PairOffers& o) {
         // Store, key and name are all wrong here, and bad-offer has to win over bad-key and
         // bad-name.
         return hello(o, with([](Said& s) {
                        s.store = std::string(64, '5');
                        s.pub = "04";
                        s.name = "";
                      }));
       },
       "bad-offer"},
      {"key beginning 04", [&](PairOffers& o) { return hello(o, with([](Said& s) { s.pub[1] = '4'; })); }, "bad-key"},
      {"upper-case key",
       [&](PairOffers& o) {
         // No proof is passed, so it is asked for after the change and with the upper-case key;
         // the refusal must name the key, not the offer.
         return hello(o, with([](Said& s) {
                        for (auto& c : s.pub) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                      }));
       },
       "bad-key"},
      {"name of 41", [&](PairOffers& o) { return hello(o, with([](Said& s) { s.name = std::string(41, 'n'); })); },
       "bad-name"},
      {"name with a tab", [&](PairOffers& o) { return hello(o, with([](Said& s) { s.name = "a\tb"; })); }, "bad-name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PairOffers offers = fresh_offer();
    EXPECT_EQ(c.call(offers), c.expected ? c.expected : code_of(1));
    // A refused hello must leave no request, or it would take the one waiting place from a real
    // device.
    if (c.expected) {
      EXPECT_TRUE(offers.current->requests.empty());
    }
  }
  // With no offer ever opened there is no current one to look at, and the answer is the same
  // refusal.
  PairOffers none;
  EXPECT_EQ(hello(none, 1), "bad-offer");
}

// The owner compares one pair of codes at a time: a second device waits
// until the first is approved, and the offer takes eight in all.
TEST(LanPairing, OneDeviceAtATimeRenamingGrantsAndANewOffer) {
  PairOffers offers = fresh_offer();
  // Polls as the device would, with a proof made without a name; another key stands for a device
  // that read another QR.
  auto lookup = [&](uint8_t d, int64_t at = kOfferAt, uint8_t key = kOfferKey) {
    Said poll{offer_store(), lan_pubkey_hex(d), std::nullopt, key};
    return pair_grant_lookup(offers, poll.claim(poll.proof()), at);
  };
  auto approve = [&](uint8_t d) {
    return set_pair_grant(offers, lan_pubkey_hex(d), std::make_shared<const Json>(Json{{"cert", d}}));
  };
  // Device 3 now waits for approval and blocks device 4, but may itself say hello again: its one
  // request takes the new name and the code stays.
  EXPECT_EQ(hello(offers, 3, "기기"), code_of(3));
  EXPECT_EQ(hello(offers, 4), "pair-full");
  EXPECT_EQ(hello(offers, 3, "다시"), code_of(3));
  ASSERT_EQ(offers.current->requests.size(), 1u);
  EXPECT_EQ(offers.current->requests[0].name, "다시");

  // Pending, then granted; a hello after approval keeps the old name.
  EXPECT_EQ(std::get<PairRefusal>(lookup(4)).code, "bad-offer");
  // A null pointer means known but not yet approved, while device 4, which has no request, gets a
  // refusal.
  EXPECT_FALSE(std::get<std::shared_ptr<const Json>>(lookup(3)));
  EXPECT_EQ(std::get<PairRefusal>(lookup(3, kOfferAt, 0x5b)).code, "bad-offer");
  {
    // A hello's proof is no grant poll's.
    const Said said = hello_of(3, "다시");
    EXPECT_EQ(std::get<PairRefusal>(pair_grant_lookup(offers, said.claim(said.proof()), kOfferAt)).code, "bad-offer");
  }
  const auto waiting = pending_pair_request(offers, lan_pubkey_hex(3), kOfferAt + 5);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->name, "다시");
  EXPECT_EQ(waiting->code, code_of(3));
  EXPECT_TRUE(approve(3));
  // Device 9 never said hello, so there is no request to attach a grant to.
  EXPECT_FALSE(approve(9));
  EXPECT_FALSE(pending_pair_request(offers, lan_pubkey_hex(3), kOfferAt + 5));
  // Fetching the grant does not use it up, so a device that lost the answer can poll again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*std::get<std::shared_ptr<const Json>>(lookup(3)), Json({{"cert", 3}}));
  EXPECT_EQ(hello(offers, 3, "새 이름"), code_of(3));
  EXPECT_EQ(offers.current->requests[0].name, "다시");

  // With the first approved the next device says hello, and so on to eight.
  for (uint8_t d = 4; d <= 10; ++d) {
    // Devices 4 to 10 are seven, which with device 3 makes the eight.
    EXPECT_EQ(hello(offers, d), code_of(d)) << int(d);
    EXPECT_TRUE(approve(d));
  }
  EXPECT_EQ(hello(offers, 11), "pair-full");
  // A device already in the list still gets its code when the list is full; only a ninth is turned
  // away.
  EXPECT_EQ(hello(offers, 10), code_of(10));
  // Expiry ends polls as well as hellos, even for an approved device.
  EXPECT_EQ(std::get<PairRefusal>(lookup(3, kOfferAt + kPairOfferLifeMs + 1)).code, "bad-offer");
  EXPECT_EQ(hello(offers, hello_of(3), kOfferAt + kPairOfferLifeMs + 1), "bad-offer");

  // A new offer: every earlier device's poll and the old QR's proofs fail.
  open_pair_offer(offers, offer_store(), Secret<32>(lan_secret(0x5b)), kOfferAt + 10);
  // Device 3 polls with the old key, 0x5a, against an offer now held under 0x5b.
  EXPECT_EQ(std::get<PairRefusal>(lookup(3, kOfferAt + 10)).code, "bad-offer");
  EXPECT_EQ(hello(offers, hello_of(12), kOfferAt + 10), "bad-offer");
  Said fresh = hello_of(12);
  fresh.key = 0x5b;
  // Once the device has the new key the same hello passes, and its code is computed from that key.
  EXPECT_EQ(hello(offers, fresh, kOfferAt + 10), code_of(12, 0x5b));
}

}  // namespace
}  // namespace qs::lan_sync
