// The spend rules, the daily sum, the amount and name readers, and the
// account key's first address.
#include <limits>

#include "base/json.h"
#include "wallet_link/link_offer.h"
#include "wallet_link/link_rules.h"

namespace qs::wallet_link {
namespace {

constexpr int64_t kNow = 1'800'000'000'000;
constexpr int64_t kDay = 86'400'000;

WalletLinkState two_links() {
  WalletLinkState s;
  Link live;
  live.link_id = "L";
  live.daily_sats = 1'000;
  Link gone = live;
  gone.link_id = "G";
  gone.revoked = true;
  s.links = {live, gone};
  return s;
}

Req request(const char* link, const char* status, uint64_t sats, uint64_t fee, int64_t expires) {
  Req r;
  r.link_id = link;
  r.status = status;
  r.sats = sats;
  r.fee = fee;
  r.expires = expires;
  return r;
}

TEST(LinkRules, DailySumWindowAndInFlight) {
  WalletLinkState s = two_links();
  s.spends = {{"a", Spend{"L", kNow - kDay, 1}},          // just outside
              {"b", Spend{"L", kNow - kDay + 1, 10}},     // just inside
              {"c", Spend{"L", kNow + 5 * kDay, 100}},    // clock went back: counted
              {"d", Spend{"G", kNow, 1'000}},             // another link
              {"e", Spend{"L", kNow, 10'000}}};           // its request is "sending": counted once
  s.requests = {{"e", request("L", "sending", 10'000, 7, kNow)},
                {"f", request("L", "unknown", 20'000, 3, kNow - 3 * kDay)},
                {"g", request("L", "pending", 40'000, 0, kNow)},
                {"h", request("L", "sent", 80'000, 0, kNow)}};
  EXPECT_EQ(spent_today(s, "L", kNow, ""), 10u + 100u + 10'000u + 20'003u);
  EXPECT_EQ(spent_today(s, "L", kNow, "f"), 10u + 100u + 10'000u);
  EXPECT_EQ(spent_today(s, "L", kNow, "e"), 10u + 100u + 20'003u);
  s.spends["huge"] = Spend{"L", kNow, std::numeric_limits<uint64_t>::max() - 5};
  EXPECT_EQ(spent_today(s, "L", kNow, ""), std::numeric_limits<uint64_t>::max());
}

TEST(LinkRules, CheckOrderAndLimit) {
  WalletLinkState s = two_links();
  s.spends = {{"x", Spend{"L", kNow, 400}}};
  s.requests = {{"ok", request("L", "pending", 500, 0, kNow)},
                {"sent", request("G", "sent", 1, 0, kNow - 1)},
                {"revoked", request("G", "pending", 1, 0, kNow - 1)},
                {"nolink", request("Z", "pending", 1, 0, kNow)},
                {"late", request("L", "pending", 1, 0, kNow - 1)}};
  struct Case {
    const char* id;
    uint64_t fee;
    const char* error;  // empty: passes
  };
  const Case cases[] = {
      {"ok", 100, ""},
      {"ok", 101, "수수료까지 합치면 오늘 한도를 넘어요."},
      {"ok", std::numeric_limits<uint64_t>::max(), "수수료까지 합치면 오늘 한도를 넘어요."},
      {"sent", 0, "이미 처리했거나 없는 요청이에요."},
      {"none", 0, "이미 처리했거나 없는 요청이에요."},
      {"revoked", 0, "연결이 끊긴 폰의 요청이에요."},
      {"nolink", 0, "연결이 끊긴 폰의 요청이에요."},
      {"late", 0, "요청 시간(10분)이 지났어요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.fee));
    auto checked = check_spend_request(s, c.id, kNow, c.fee);
    EXPECT_EQ(checked.ok() ? std::string() : checked.message(), c.error);
    if (checked) { EXPECT_EQ(checked->link.link_id, "L"); }
  }
}

TEST(LinkRules, ShapesAmountsAndNames) {
  const std::string r25 = "R" + std::string(25, '2');
  EXPECT_TRUE(looks_like_rvn_address(r25));
  for (const std::string& bad : {"R" + std::string(24, '2'), "R" + std::string(35, '2'), "X" + std::string(25, '2'),
                                 r25.substr(0, 10) + "0" + r25.substr(11), r25.substr(0, 10) + "O" + r25.substr(11),
                                 r25.substr(0, 10) + "I" + r25.substr(11), r25.substr(0, 10) + "l" + r25.substr(11)})
    EXPECT_FALSE(looks_like_rvn_address(bad)) << bad;
  EXPECT_TRUE(all_rvn_addresses(Json::array()));
  EXPECT_FALSE(all_rvn_addresses(Json::array({r25, 5})));
  const Json tags = Json::parse(R"([["e","x"],[],[5],["pp","y"],["p","first"],["p","second"]])");
  ASSERT_NE(first_p_tag(tags), nullptr);
  EXPECT_EQ((*first_p_tag(tags))[1], "first");

  struct Amount {
    const char* text;
    std::optional<uint64_t> sats;
  };
  const Amount amounts[] = {{"0", 0},
                            {"0.00000001", 1},
                            {"1,000", 100'000'000'000},
                            {"1.5", 150'000'000},
                            {"5.", 500'000'000},
                            {" 21000000000 ", 2'100'000'000'000'000'000},
                            {"\u30001.5\u00a0", 150'000'000},
                            {"21000000000.00000001", 2'100'000'000'000'000'001},
                            {".5", std::nullopt},
                            {"+1", std::nullopt},
                            {"-1", std::nullopt},
                            {"1e3", std::nullopt},
                            {"0.000000001", std::nullopt},
                            {"123456789012", std::nullopt},
                            {"1.2.3", std::nullopt},
                            {"1 000", std::nullopt}};
  for (const Amount& a : amounts) EXPECT_EQ(parse_rvn_amount(a.text), a.sats) << a.text;
  for (const char* bad : {"", "0", "007", "+5", " 5", "1234567890123456789"}) EXPECT_FALSE(parse_sats_text(bad)) << bad;
  EXPECT_EQ(parse_sats_text("123456789012345678"), 123'456'789'012'345'678ULL);

  EXPECT_EQ(clean_link_name("   ", "데스크탑 지갑"), "데스크탑 지갑");
  EXPECT_EQ(clean_link_name(" 내\t폰 ", "x"), "내폰");
  EXPECT_EQ(clean_link_name(std::string(45, 'a'), "x"), std::string(40, 'a'));
  EXPECT_EQ(clean_link_name("가나다\xc2\x85", "x"), "가나다");
  EXPECT_EQ(clean_link_name("\u3000내 폰\u3000", "x"), "내 폰");
}

TEST(LinkRules, FirstAddressOfTheAccountKey) {
  // m/44'/175'/0' of the "abandon ... about" words and the address of
  // m/44'/175'/0'/0/0, from a plain Python derivation (hashlib).
  const std::string xpub =
      "xpub6DFNFGmoc3Vdh57KZkrUKSBPtTngEozQLmgfEVM9NeWireBwP3gH8LyY5VMsVB9zCGxzsph27TuppVSrbGP5sjqcJPrWLUwsEPrXPvCVgL1";
  const auto first = address_from_account_xpub(xpub, 0);
  EXPECT_EQ(first, "RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38V");
  EXPECT_NE(address_from_account_xpub(xpub, 1), first);
  EXPECT_FALSE(address_from_account_xpub(xpub, 0x80000000u));
  EXPECT_FALSE(address_from_account_xpub(xpub.substr(0, xpub.size() - 1) + "x", 0));
}

}  // namespace
}  // namespace qs::wallet_link
