// The merchant card, the presence note and the withdrawal, byte for byte,
// their Ravencoin message signatures checked against the map key and the
// events checked by a second Nostr implementation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "map/map_events.h"
#include "support/data_home_test.h"
#include "support/ecdsa_check.h"
#include "support/nostr_tools.h"

namespace qs::map {
namespace {

// This address and the two public keys below follow from the shop key written in SetUp, so a
// change to that key changes all three.
constexpr const char* kIssuer = "RYNESodD8EfSPxCF1SGhywaW5ZR2WkEjo9";
constexpr const char* kMapPub = "032a418f846540b6b06b372a9528f80c4fd0d3559ccdb7ab6a0572bddfdc88d44a";
constexpr const char* kNostrPub = "af330296b1f1fa5b688561a2c6e32eb10547abca75e49a96aae84a520c7115fd";

class MapEvents : public test::DataHomeTest {
 protected:
  void SetUp() override {
    // The key file must be there first, because derive_map_keys reads it. A failed derivation
    // stops the case before its body runs.
    put("shopkey.json", R"({"sk":")" + std::string(64, '1') + R"("})");
    auto derived = derive_map_keys();
    ASSERT_TRUE(derived) << derived.message();
    keys_ = std::move(*derived);
  }
  // The content with its message signature checked and taken out.
  std::string content_without_signature(const Json& event, const std::string& signed_text) {
    // signed_text is the text the caller expects to have been signed, not one rebuilt from the
    // event, so a change in the signed form fails here.
    Json content = json_parse(event["content"].get<std::string>()).value_or(Json());
    const auto sig = base64_decode(content.value("signature", std::string()));
    EXPECT_TRUE(sig && sig->size() == 64);
    const auto pub = hex_decode(kMapPub);
    // EXPECT_TRUE does not stop the helper, so the length is tested again before a 64-byte view is
    // laid over the data.
    if (sig && sig->size() == 64) {
      EXPECT_TRUE(test::ecdsa_verify(ByteView(*pub), signed_message_digest(signed_text),
                                     FixedView<64>(reinterpret_cast<const uint8_t*>(sig->data()), 64)))
          << signed_text;
    }
    // With a fixed letter in its place, the rest of the content can be compared byte for byte.
    content["signature"] = "S";
    return json_write(content);
  }
  MapKeys keys_;
};

TEST_F(MapEvents, CardNoteAndWithdrawalByteForByte) {
  const std::string d = std::string(kIssuer) + "/my-shop";
  // The spaces around the name must be trimmed and its quotes escaped, both in the content and in
  // the signed text.
  MapCard card{"my-shop", " 골목 \"카페\" ", "cafe", "wydm9", std::nullopt, "https://shop.example", 1700000000};
  auto with_link = build_merchant_card_event(card, keys_);
  ASSERT_TRUE(with_link) << with_link.message();
  EXPECT_EQ((*with_link)["kind"], 31402);
  EXPECT_EQ((*with_link)["created_at"], 1700000000);
  EXPECT_EQ((*with_link)["pubkey"], kNostrPub);
  EXPECT_EQ(json_write((*with_link)["tags"]),
            R"([["d",")" + d + R"("],["t","quillstone-merchant"],["g","wydm9"]])");
  // The signed text is an array with fixed places, so a missing contact is signed as an empty
  // string, while the content leaves the member out.
  EXPECT_EQ(content_without_signature(*with_link, std::string(R"(["qs.merchant/1",")") + kIssuer +
                                                      R"(","my-shop","골목 \"카페\"","cafe","wydm9","","https://shop.example",1700000000])"),
            std::string(R"({"kind":"qs.merchant/1","slug":"my-shop","name":"골목 \"카페\"","category":"cafe",)") +
                R"("area":"wydm9","createdAt":1700000000,"shopUrl":"https://shop.example","issuer":")" + kIssuer +
                R"(","signature":"S","pubkey":")" + kMapPub + R"("})");

  card.shop_url.reset();
  // The newline is trimmed to give 010. Contact and shop link now swap roles: the link's place in
  // the signed array is the empty one.
  card.contact = "010\n";
  auto with_contact = build_merchant_card_event(card, keys_);
  ASSERT_TRUE(with_contact);
  EXPECT_NE(content_without_signature(*with_contact, std::string(R"(["qs.merchant/1",")") + kIssuer +
                                                         R"(","my-shop","골목 \"카페\"","cafe","wydm9","010","",1700000000])")
                .find(R"("createdAt":1700000000,"contact":"010","issuer")"),
            std::string::npos);

  auto note = build_presence_event(keys_, "my-shop", "wydm9", 1700000100, std::nullopt);
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["kind"], 31403);
  EXPECT_EQ(json_write((*note)["tags"]), R"([["d",")" + d + R"("],["t","quillstone-presence"],["g","wydm9"]])");
  // An unknown number of open items is signed as null and left out of the content.
  EXPECT_EQ(content_without_signature(*note, std::string(R"(["qs.shop-presence/1",")") + kIssuer +
                                                 R"(","my-shop",1700000100,null])"),
            std::string(R"({"kind":"qs.shop-presence/1","issuer":")") + kIssuer +
                R"(","slug":"my-shop","at":1700000100,"signature":"S","pubkey":")" + kMapPub + R"("})");
  // Zero is a real count, unlike no count: it is signed as 0 and written as openItems.
  auto counted = build_presence_event(keys_, "my-shop", "wydm9", 1700000100, 0);
  ASSERT_TRUE(counted);
  EXPECT_NE(content_without_signature(*counted, std::string(R"(["qs.shop-presence/1",")") + kIssuer +
                                                    R"(","my-shop",1700000100,0])")
                .find(R"("at":1700000100,"openItems":0,"signature")"),
            std::string::npos);

  // The flag decides whether the card is withdrawn along with the presence note.
  auto short_one = build_map_withdrawal_event(keys_, "my-shop", false, 1700000200);
  auto both = build_map_withdrawal_event(keys_, "my-shop", true, 1700000200);
  ASSERT_TRUE(short_one && both);
  EXPECT_EQ((*both)["kind"], 5);
  EXPECT_EQ((*both)["content"], "");
  // A withdrawal names its targets as kind, Nostr public key and d tag joined by colons, so these
  // must match the tags of the events sent earlier.
  const std::string a3 = std::string("31403:") + kNostrPub + ":" + d, a2 = std::string("31402:") + kNostrPub + ":" + d;
  EXPECT_EQ(json_write((*short_one)["tags"]), R"([["a",")" + a3 + R"("],["k","31403"]])");
  EXPECT_EQ(json_write((*both)["tags"]),
            R"([["a",")" + a3 + R"("],["k","31403"],["a",")" + a2 + R"("],["k","31402"]])");

  // The comparisons above do not cover the event ids and Nostr signatures; the second
  // implementation checks them for all six events.
  const Json verdicts = test::nostr_tools_verify({*with_link, *with_contact, *note, *counted, *short_one, *both});
  ASSERT_EQ(verdicts.size(), 6u);
  for (const Json& v : verdicts) EXPECT_EQ(v["verified"], true) << v;
}

TEST_F(MapEvents, Refusals) {
  struct Case {
    std::string slug, area;
    int64_t at;
    std::optional<uint32_t> count;
    std::string error;  // empty: built
  };
  // Each refused row breaks one rule. The letter i is not in the geohash alphabet, so wydmi fails;
  // time 0 is refused while 9007199254740992, which is 2 to the 53rd, is built; 100000 open items
  // is the highest count taken and 100001 is one too many.
  const std::vector<Case> cases = {
      {"My", "wydm9", 5, std::nullopt, std::string(kSlugRuleText)},
      {"my", "wydmi", 5, std::nullopt, std::string(kAreaRuleText)},
      {"my", "wydm9", 0, std::nullopt, std::string(kTimeRuleText)},
      {"my", "wydm9", 9007199254740992, std::nullopt, ""},
      {"my", "wydm9", 5, 100000, ""},
      {"my", "wydm9", 5, 100001, std::string(kOpenItemsText)},
  };
  for (const Case& c : cases) {
    auto built = build_presence_event(keys_, c.slug, c.area, c.at, c.count);
    // A built event counts as an empty message, so one comparison serves both outcomes and also
    // pins which rule was named.
    EXPECT_EQ(built ? std::string() : built.message(), c.error) << c.slug << c.at;
  }
  // The card refuses with the lowest-numbered broken rule only.
  auto card = build_merchant_card_event({"my", " ", "Food", "wydm9", std::nullopt, std::nullopt, 5}, keys_);
  ASSERT_FALSE(card);
  EXPECT_EQ(card.message(), kNameRuleText);
}

}  // namespace
}  // namespace qs::map
