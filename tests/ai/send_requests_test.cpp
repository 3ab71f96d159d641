#include <gtest/gtest.h>

#include "ai/send_requests.h"
#include "base/json.h"
#include "base/record.h"
#include "support/passed_on_text.h"
#include "support/send_proposal_cases.h"

namespace qs::ai {
namespace {

// Main-chain addresses with sound checksums.
const std::string kOwn = "RPhkFHAgtwZzdCN5yH9FuekDFBUyH5oWz3";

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

TEST(SendRequests, TheOwnersOwnAddressAndAssets) {
  const struct {
    std::string message;
    std::string_view unit;
    Amount amount;
    bool asked;
  } cases[] = {
      {"내 지갑으로 3 RVN 보내 줘", "RVN", rvn(3), true},
      {"3 RVN 을 내주소로 보내", "RVN", rvn(3), true},
      {"3 RVN 을 내주소로 옮겨서 보내", "RVN", rvn(3), false},
      {"타빅아 제 지갑에 3 RVN 보내 줄래?", "RVN", rvn(3), true},
      {"타빅아 제 지갑에 RVN 3개 보내 줄래?", "RVN", rvn(3), false},
      {"send 3 RVN to my wallet", "RVN", rvn(3), true},
      {"내 지갑으로 3 RVN 보내 줘", "RVN", rvn(30), false},
      {"지갑으로 3 RVN 보내 줘", "RVN", rvn(3), false},
      {"내 지갑 말고 3 RVN 보내 줘", "RVN", rvn(3), false},
      {"내 지갑으로 3 RVN 보내 줘 " + test::kFriendAddress, "RVN", rvn(3), false},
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

// The message as the box sends it: what was pasted stands between ⟪ and ⟫.
OwnerMessage from_box(std::string_view written) {
  const test::BoxMessage box = test::box_message(written);
  if (box.pieces.is_null()) return owner_message(box.text, std::nullopt);
  auto pieces = read_value<std::vector<MessagePiece>>(box.pieces);
  EXPECT_TRUE(pieces) << written;
  return owner_message(box.text, pieces ? std::optional(*pieces) : std::nullopt);
}

// What a piece passed on may stand for, and pieces that do not make up the
// message: then it counts as passed on whole, and no typed send is read.
TEST(SendRequests, PiecesAsTheBoxSendsThem) {
  const struct {
    std::string piece;
    PassedOnKind kind;
  } kinds[] = {
      {" " + std::string(kOwn) + "\n", PassedOnKind::address},
      {"5", PassedOnKind::amount},
      {"5,000원", PassedOnKind::amount},
      {"₩5000", PassedOnKind::amount},
      {"2.5 RVN", PassedOnKind::amount},
      {"010-1234-5678", PassedOnKind::amount},
      {"김민수", PassedOnKind::name},
      {"Kim Minsu", PassedOnKind::name},
      {"바닐라 빈 라떼", PassedOnKind::name},
      {"r1", PassedOnKind::name},
      {"민지:", PassedOnKind::text},
      {"ㅋㅋ", PassedOnKind::text},
      {"a b c d", PassedOnKind::text},
      {"민수\n환불", PassedOnKind::text},
      {kOwn.substr(0, 20), PassedOnKind::name},
  };
  for (const auto& k : kinds) EXPECT_EQ(passed_on_kind(k.piece), k.kind) << k.piece;

  const std::string typed = kOwn + " 에 5 RVN 보내 줘";
  const SendAsk ask{kOwn, rvn(5)};
  EXPECT_TRUE(message_asks_send(owner_message(typed, std::nullopt), ask));
  EXPECT_TRUE(message_asks_send(owner_message(typed, std::vector<MessagePiece>{{typed, false}}), ask));
  const OwnerMessage short_pieces = owner_message(typed, std::vector<MessagePiece>{{kOwn, false}});
  EXPECT_TRUE(holds_passed_on(short_pieces));
  EXPECT_FALSE(message_asks_send(short_pieces, ask));
  // Blank pieces pasted are no text passed on.
  EXPECT_FALSE(holds_passed_on(owner_message("a ", std::vector<MessagePiece>{{"a", false}, {" ", true}})));
}

TEST(SendRequests, TheSharedTableOnTheRule) {
  for (const auto& c : test::send_proposal_cases()) {
    const auto amount = amount_from_text(std::to_string(c.amount), AmountRounding::Exact);
    ASSERT_TRUE(amount) << c.amount;
    EXPECT_EQ(message_asks_send(from_box(c.message), {c.to, *amount, c.asset.empty() ? "RVN" : c.asset}), c.kept)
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

}  // namespace
}  // namespace qs::ai
