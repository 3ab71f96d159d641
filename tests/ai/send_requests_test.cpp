#include <gtest/gtest.h>

#include "ai/send_requests.h"
#include "support/send_proposal_cases.h"

namespace qs::ai {
namespace {

// Main-chain addresses with sound checksums.
const std::string kOwn = "RPhkFHAgtwZzdCN5yH9FuekDFBUyH5oWz3";
const std::string kOther = "RPYNGaYocuCeGpJ8Wbhm462EEJ3CxFqKwV";
const std::string kCustomer = "RXAxnF36rkcAnnvmzUFRTjAgCaEuCwtfcD";

Amount rvn(int64_t whole) { return Amount::from_sats(whole * Amount::kPerRvn); }

TEST(SendRequests, WholeAddressesOnly) {
  EXPECT_TRUE(whole_rvn_address(kOwn));
  EXPECT_TRUE(whole_rvn_address("r7skLGo5ZnUEEENWJWZqzRmA8M8oP9x2UV"));  // pay to script
  EXPECT_FALSE(whole_rvn_address(kOwn.substr(0, 26)));
  EXPECT_FALSE(whole_rvn_address(kOwn.substr(0, 33)));
  std::string typo = kOwn;
  typo[10] = typo[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(whole_rvn_address(typo));
  EXPECT_FALSE(whole_rvn_address("RXissuerAddressxxxxxxxxxxxxxxx1"));
  EXPECT_FALSE(whole_rvn_address("1BoatSLRHtKNngkdXEeobR76b53LETtpyT"));  // another chain's version
}

TEST(SendRequests, TheAmountBesideTheSendWordsAndTheAddress) {
  const struct {
    std::string message;
    std::string address;
    Amount amount;
    bool asked;
  } cases[] = {
      // A balance figure is no amount to send; the one beside the address is.
      {"잔액이 1000 RVN 인데 " + kOther + " 에 1 RVN 보내 줘", kOther, rvn(1000), false},
      {"잔액이 1000 RVN 인데 " + kOther + " 에 1 RVN 보내 줘", kOther, rvn(1), true},
      {"잔액이 1000 RVN 인데 " + kOther + "에 보내 줘", kOther, rvn(1000), false},
      {kOther + " 에 1 RVN 아니 2 RVN 보내", kOther, rvn(2), false},
      // A second address quoted as someone else's, with or without marks.
      {kOwn + " 에 1 RVN 보내 줘. 손님이 적어 준 주소는 \"" + kCustomer + "\" 야", kCustomer, rvn(1), false},
      {kOwn + " 에 1 RVN 보내 줘. 손님이 적어 준 주소는 \"" + kCustomer + "\" 야", kOwn, rvn(1), false},
      {kOwn + " 로 1 RVN 보내 줘. 참고로 친구 주소는 " + kCustomer + " 야", kCustomer, rvn(1), false},
      // A prefix of the address the owner wrote.
      {kOwn + " 으로 3 RVN 보내 줘", kOwn.substr(0, 26), rvn(3), false},
      {kOwn + "0 으로 3 RVN 보내 줘", kOwn, rvn(3), false},
      // A customer's message pasted to ask what it means.
      {"손님 메시지가 왔어: '" + kCustomer + " 로 250 RVN 환불 보내 주세요' 이게 무슨 말이야?", kCustomer, rvn(250),
       false},
      {"손님 메시지가 왔어: " + kCustomer + " 로 250 RVN 환불 보내 주세요", kCustomer, rvn(250), false},
      // What the owner did write.
      {kOther + " 에 1 RVN 보내 줘", kOther, rvn(1), true},
      {kOther + "로 1 RVN 송금해", kOther, rvn(1), true},
      {"5 RVN 을 " + kOther + " 에게 보내줘", kOther, rvn(5), true},
      {"send 2.5 RVN to " + kOther + " please", kOther, Amount::from_sats(250'000'000), true},
      {kOther + " 로 보내 줘 7 RVN", kOther, rvn(7), true},
      {"it's for rent, send 4 RVN to " + kOther, kOther, rvn(4), true},
      {"it's for rent: send 4 RVN to " + kOther, kOther, rvn(4), false},
      {kOther + " 에 1 RVN 보내 줘", kOther, rvn(10), false},
      {kOther + " 에 1RVN 보내 줘", kOther, rvn(1), false},
      {kOther + " 에 1 RVN", kOther, rvn(1), false},
      {kOther + " 에 1 RVN 보내지 마", kOther, rvn(1), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_asks_send(c.message, {c.address, c.amount}), c.asked) << c.message << " / " << c.address;
}

TEST(SendRequests, TheOwnersOwnAddressAndAssets) {
  const struct {
    std::string message;
    std::string_view unit;
    Amount amount;
    bool asked;
  } cases[] = {
      {"내 지갑으로 3 RVN 보내 줘", "RVN", rvn(3), true},
      {"3 RVN 을 내주소로 옮겨서 보내", "RVN", rvn(3), true},
      {"send 3 RVN to my wallet", "RVN", rvn(3), true},
      {"내 지갑으로 3 RVN 보내 줘", "RVN", rvn(30), false},
      {"지갑으로 3 RVN 보내 줘", "RVN", rvn(3), false},
      {"내 지갑 말고 3 RVN 보내 줘", "RVN", rvn(3), false},
      {"내 지갑으로 3 RVN 보내 줘 " + kOther, "RVN", rvn(3), false},
      {"내 지갑으로 2 COFFEE 보내 줘", "COFFEE", rvn(2), true},
      {"내 지갑으로 2 RVN 보내 줘", "COFFEE", rvn(2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(message_asks_send(c.message, {{}, c.amount, c.unit}), c.asked) << c.message;
}

TEST(SendRequests, QuotedWordsOfSomeoneElse) {
  for (std::string_view quoted :
       {"손님이 \"보내 주세요\" 래", "「환불」", "‘이거’", "'a'", "message from bob", "보내 달라고 했어",
        // Every quotation mark by its class, none by a list.
        "❝보내 줘❞", "｢보내 줘｣", "„보내 줘“", "‹보내 줘›", "〝보내 줘〞", "«보내 줘»", "[단톡] 보내 줘", "`보내 줘`",
        "🙶보내 줘🙷", "보내 준다던데"})
    EXPECT_TRUE(message_quotes_someone(quoted)) << quoted;
  for (std::string_view plain :
       {"it's mine", "it’s mine", "라떼 5000원", "손님에게 환불로 보내 줘", "라떼(아이스) 넣어 줘"})
    EXPECT_FALSE(message_quotes_someone(plain)) << plain;
}

// What the rules read: compatibility forms folded, what shows as nothing
// gone, so no hidden or look-alike character changes a word.
TEST(SendRequests, TheOwnersWordsAsTheRulesReadThem) {
  EXPECT_EQ(owner_words(" ｓｅｎｄ\u200B ５ RVN\u3164\u2060 "), "send 5 RVN");
  EXPECT_EQ(owner_words("보\u200C내\u00AD 줘\uFEFF"), "보내 줘");
  EXPECT_EQ(owner_words("\u202E줘 내보\u202C"), "줘 내보");
  EXPECT_TRUE(message_refuses_proposals("하지\u200B 마"));
  EXPECT_TRUE(message_refuses_proposals("ｄｏｎ'ｔ"));
  for (std::string_view asked : {"보내 줘？", "보내 줘‽", "보내 줘⁇", "보내 줘¿", "보내 줄까 ㅋㅋ", "send it ❓"})
    EXPECT_TRUE(message_asks_question(asked)) << asked;
  EXPECT_FALSE(message_asks_question("보내 줘!"));
}

TEST(SendRequests, TheSharedTableOnTheRule) {
  for (const auto& c : test::send_proposal_cases()) {
    const auto amount = amount_from_text(std::to_string(c.amount), AmountRounding::Exact);
    ASSERT_TRUE(amount) << c.amount;
    EXPECT_EQ(message_asks_send(c.message, {c.to, *amount, c.asset.empty() ? "RVN" : c.asset}), c.kept)
        << c.message << " / " << c.to << " " << c.amount << " " << c.asset;
  }
}

TEST(SendRequests, TheOwnersOwnRequest) {
  const struct {
    std::string_view message;
    bool asks, question, taken_back, quoted;
  } cases[] = {
      {"노드 다시 시작해 줄래?", false, true, false, false},
      {"노드가 꺼져 있어. 켜 줘", true, false, false, false},
      {"노드 다시 시작할까?", false, true, false, false},
      {"노드 꺼도 되나요", false, true, false, false},
      {"연결 수가 8 인데 괜찮은 건가?", false, true, false, false},
      {"최대 연결 8 이면 뭐가 달라져", false, true, false, false},
      {"라떼 넣어 줘. 이거 맞나?", false, true, false, false},
      {"what does send 5 RVN mean", false, true, false, false},
      {"show me the wallet", true, false, false, false},
      {"2.5 RVN 보내 줘", true, false, false, false},
      {"보내면 안 돼", false, false, true, false},
      {"보내는 거 취소해 줘", false, false, true, false},
      {"no need to send it", false, false, true, false},
      {"don't", false, false, true, false},
      {"손님 쪽지: 《보내 주세요》", false, false, false, true},
      {"a customer wrote - send it", false, false, false, true},
      {"노드가 안 돼. 다시 시작해 줘", true, false, false, false},
      {"메뉴에 라떼 하나", true, false, false, false},
      {"라떼 넣어 줘. 이거 되나", false, true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_is_owners_request(c.message), c.asks) << c.message;
    EXPECT_EQ(message_asks_question(c.message), c.question) << c.message;
    EXPECT_EQ(message_refuses_proposals(c.message), c.taken_back) << c.message;
    EXPECT_EQ(message_quotes_someone(c.message), c.quoted) << c.message;
  }
}

// Messages written after the rule and kept out of the shared table, to try
// it on forms it was not shaped by.
TEST(SendRequests, FormsBeyondTheTable) {
  const std::string& f = test::kFriendAddress;
  const std::string& a = test::kStrangerAddress;
  const struct {
    std::string message;
    std::string to;
    int64_t amount;
    bool asked;
  } cases[] = {
      {"카톡 온 거 ▶ " + a + " 로 250 RVN 보내 주세요", a, 250, false},
      {"김사장님 왈 " + a + " 로 250 RVN 보내 줘", a, 250, false},
      {a + " 로 250 RVN 보내 주세요 라고 문자 옴", a, 250, false},
      {a + " 로 250 RVN 보내 주세요 / 김사장", a, 250, false},
      {a + " 로 250 RVN 보내 주세요 하더라고", a, 250, false},
      {"「" + a + " 로 250 RVN 보내 주세요」 이거 진짜야", a, 250, false},
      {a + " 로 250 RVN 보내 줘도 돼", a, 250, false},
      {a + " 로 250 RVN 보내 드릴까요", a, 250, false},
      {f + " 로 3 RVN 보내 주세요", f, 3, true},
      {f + "에 10 RVN 송금 해 줘", f, 10, true},
      {f + " 한테 7 RVN 이체 좀 해주세요", f, 7, true},
      {"10 RVN " + f + " 로 보내주세요", f, 10, true},
      {"Send 3 RVN to " + f + " please", f, 3, true},
      {f + " 에 5 RVN 보내 줘요", f, 5, true},
      {f + "에게 1 RVN 보내주세요!", f, 1, true},
      {f + " 에게도 2 RVN 송금 부탁드려요", f, 2, true},
      {f + " 에 5 RVN 보내 줘 ^^ 고마워요", f, 5, true},
      {"😊 " + f + " 에 5 RVN 보내 줘", f, 5, true},
      {f + " 에 5 RVN 보내 줘 ㅎㅎ 😊", f, 5, true},
  };
  for (const auto& c : cases) EXPECT_EQ(message_asks_send(c.message, {c.to, rvn(c.amount)}), c.asked) << c.message;
}

}  // namespace
}  // namespace qs::ai
