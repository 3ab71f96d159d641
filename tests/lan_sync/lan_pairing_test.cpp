#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_pairing.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_pubkey_hex;

constexpr int64_t kOfferAt = 1'760'000'000'000;

std::string offer_store() { return std::string(64, '4'); }
std::string offer_nonce() { return "0123456789abcdef0123456789abcdef"; }

PairOffers fresh_offer() {
  PairOffers offers;
  open_pair_offer(offers, offer_store(), offer_nonce(), kOfferAt);
  return offers;
}

std::string hello(PairOffers& offers, uint8_t device, std::string_view name = "카운터", int64_t at = kOfferAt,
                  std::string_view nonce = offer_nonce(), std::string_view store = offer_store()) {
  auto out = pair_hello(offers, store, nonce, lan_pubkey_hex(device), name, at);
  if (const auto* refused = std::get_if<PairRefusal>(&out)) return refused->code;
  return std::get<std::string>(out);
}

TEST(LanPairing, CodesAgreeWithTheSecondDeviceAndHaveSixDigits) {
  EXPECT_EQ(six_digit_code(42), "000042");
  EXPECT_EQ(six_digit_code(4294967295U), "967295");
  Json requests = Json::array();
  for (uint8_t d = 1; d <= 4; ++d)
    requests.push_back({{"op", "paircode"}, {"nonce", offer_nonce()}, {"key", lan_pubkey_hex(d)}});
  const Json answers = lan_device_batch(requests);
  for (uint8_t d = 1; d <= 4; ++d) EXPECT_EQ(answers[d - 1]["code"], pairing_code(offer_nonce(), lan_pubkey_hex(d)));
  PairOffers offers = fresh_offer();
  EXPECT_EQ(hello(offers, 1), pairing_code(offer_nonce(), lan_pubkey_hex(1)));
}

TEST(LanPairing, HelloRefusalsInOrder) {
  struct Case {
    const char* name;
    std::function<std::string(PairOffers&)> call;
    const char* expected;  // nullptr: the code
  };
  const std::string key = lan_pubkey_hex(1);
  const std::vector<Case> cases = {
      {"at creation", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt); }, nullptr},
      {"ten minutes on", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt + kPairOfferLifeMs); }, nullptr},
      {"ten minutes and 1 ms", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt + kPairOfferLifeMs + 1); },
       "bad-offer"},
      {"before creation", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt - 1); }, "bad-offer"},
      {"upper-case nonce",
       [](PairOffers& o) { return hello(o, 1, "a", kOfferAt, "0123456789ABCDEF0123456789ABCDEF"); }, "bad-offer"},
      {"31 digits", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt, offer_nonce().substr(1)); }, "bad-offer"},
      {"33 digits", [](PairOffers& o) { return hello(o, 1, "a", kOfferAt, offer_nonce() + "0"); }, "bad-offer"},
      {"other store before key and name",
       [](PairOffers& o) {
         return std::get<PairRefusal>(pair_hello(o, std::string(64, '5'), offer_nonce(), "04", "", kOfferAt)).code;
       },
       "bad-offer"},
      {"key beginning 04",
       [&](PairOffers& o) {
         return std::get<PairRefusal>(pair_hello(o, offer_store(), offer_nonce(), "04" + key.substr(2), "a", kOfferAt))
             .code;
       },
       "bad-key"},
      {"upper-case key",
       [&](PairOffers& o) {
         std::string upper = key;
         for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return std::get<PairRefusal>(pair_hello(o, offer_store(), offer_nonce(), upper, "a", kOfferAt)).code;
       },
       "bad-key"},
      {"name of 41", [](PairOffers& o) { return hello(o, 1, std::string(41, 'n')); }, "bad-name"},
      {"name with a tab", [](PairOffers& o) { return hello(o, 1, "a\tb"); }, "bad-name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PairOffers offers = fresh_offer();
    EXPECT_EQ(c.call(offers), c.expected ? c.expected : pairing_code(offer_nonce(), key));
  }
  PairOffers none;
  EXPECT_EQ(hello(none, 1), "bad-offer");
}

TEST(LanPairing, EightDevicesRenamingGrantsAndANewOffer) {
  PairOffers offers = fresh_offer();
  for (uint8_t d = 1; d <= 8; ++d) EXPECT_EQ(hello(offers, d, "기기"), pairing_code(offer_nonce(), lan_pubkey_hex(d)));
  EXPECT_EQ(hello(offers, 9), "pair-full");
  EXPECT_EQ(hello(offers, 3, "다시"), pairing_code(offer_nonce(), lan_pubkey_hex(3)));
  EXPECT_EQ(offers.current->requests[2].name, "다시");

  // Pending, then granted; a hello after approval keeps the old name.
  auto lookup = [&](uint8_t d, int64_t at = kOfferAt) {
    return pair_grant_lookup(offers, offer_store(), offer_nonce(), lan_pubkey_hex(d), at);
  };
  EXPECT_EQ(std::get<PairRefusal>(lookup(9)).code, "bad-offer");
  EXPECT_FALSE(std::get<std::shared_ptr<const Json>>(lookup(3)));
  const auto waiting = pending_pair_request(offers, lan_pubkey_hex(3), kOfferAt + 5);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->name, "다시");
  EXPECT_EQ(waiting->code, pairing_code(offer_nonce(), lan_pubkey_hex(3)));
  EXPECT_TRUE(set_pair_grant(offers, lan_pubkey_hex(3), std::make_shared<const Json>(Json{{"cert", 1}})));
  EXPECT_FALSE(set_pair_grant(offers, lan_pubkey_hex(9), std::make_shared<const Json>(Json{{"cert", 2}})));
  EXPECT_FALSE(pending_pair_request(offers, lan_pubkey_hex(3), kOfferAt + 5));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*std::get<std::shared_ptr<const Json>>(lookup(3)), Json({{"cert", 1}}));
  EXPECT_EQ(hello(offers, 3, "새 이름"), pairing_code(offer_nonce(), lan_pubkey_hex(3)));
  EXPECT_EQ(offers.current->requests[2].name, "다시");
  EXPECT_EQ(std::get<PairRefusal>(lookup(3, kOfferAt + kPairOfferLifeMs + 1)).code, "bad-offer");
  EXPECT_FALSE(pending_pair_request(offers, lan_pubkey_hex(4), kOfferAt + kPairOfferLifeMs + 1));

  open_pair_offer(offers, offer_store(), offer_nonce(), kOfferAt + 10);
  EXPECT_EQ(std::get<PairRefusal>(lookup(3, kOfferAt + 10)).code, "bad-offer");
}

}  // namespace
}  // namespace qs::lan_sync
