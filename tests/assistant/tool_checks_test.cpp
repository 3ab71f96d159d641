/*
 * Pins the gates between a model's tool call and its effect: the owner's consent, the question's
 * topic, the form of the arguments and, for tools that prepare a screen or a change, the words the
 * owner typed. The gates are separate functions and none stands in for another; a name unknown to
 * the program, for one, passes the consent gate after review and is stopped by the argument check.
 * The tests are mostly tables of input and verdict and share no objects, so a row can be added
 * without touching the others.
 */
#include <gtest/gtest.h>

#include "assistant/tool_checks.h"
#include "assistant/tool_registry.h"
#include "base/json.h"
#include "base/record.h"
#include "support/passed_on_text.h"

namespace qs::assistant {
namespace {

// Keeps the order in which the tools are offered, so comparing the result pins the order as well
// as the set.
std::vector<std::string> offered_names(const Consent& consent, std::string_view question) {
  std::vector<std::string> names;
  for (const Json& spec : offered_tool_specs(consent, question)) names.push_back(spec["name"]);
  return names;
}

TEST(ToolConsent, TheTableAndNarrowing) {
  // The flags stand in the order reviewed, balance, transactions, shop. This one grants everything
  // except the review, which shows that the other three count for nothing until reviewed is true.
  const Consent before_review{false, true, true, true};
  const Consent no_shop{true, true, true, false};
  // What is left for a question about the node when nothing has been reviewed: no wallet, shop or
  // backup tool, although the balance, transactions and shop flags are on. A new tool that needs
  // no review may have to be added here, at its place in the order.
  EXPECT_EQ(offered_names(before_review, "노드 괜찮아?"),
            (std::vector<std::string>{"rvn_price_krw", "node_status", "chain_overview", "node_reach", "open_screen",
                                      "prepare_promo"}));
  // The shop flag also governs fee_status and groupbuy_status, whose names do not mention the
  // shop.
  for (auto name : {"shop_sales", "shop_orders", "fee_status", "groupbuy_status"})
    EXPECT_FALSE(tool_allowed(no_shop, name)) << name;
  // Once reviewed, a name outside the shop and wallet groups passes, even one that does not exist.
  // A true result therefore says nothing about whether the tool is known.
  for (auto name : {"backup_status", "prepare_send", "wallet_balance", "recent_transactions", "no_such_tool"})
    EXPECT_TRUE(tool_allowed(no_shop, name)) << name;
  EXPECT_FALSE(tool_allowed(before_review, "backup_status"));
  EXPECT_FALSE(tool_allowed(before_review, "no_such_tool"));
  // The balance flag alone closes wallet_balance; having transactions and shop on does not make up
  // for it.
  EXPECT_FALSE(tool_allowed(Consent{true, false, true, true}, "wallet_balance"));

  // Narrowing means that a flag went from on to off, as balance does in the first row and reviewed
  // in the third. Turning flags on, or leaving them as they were, is not narrowing.
  const struct {
    Consent before, after;
    bool narrowed;
  } cases[] = {
      {{true, true, false, false}, {true, false, false, false}, true},
      {{false, false, false, false}, {true, true, true, true}, false},
      {{true, true, true, true}, {false, true, true, true}, true},
      {{true, false, false, false}, {true, true, false, false}, false},
      {{true, true, true, true}, {true, true, true, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(consent_narrowed(c.before, c.after), c.narrowed);
}

TEST(ToolConsent, RelevanceLowerCasesTheQuestion) {
  // Some tools fit any topic and others need a word of their own: with an empty question
  // node_status is relevant and wallet_balance is not. Folding stops at letter case, so the
  // full-width ＳＥＣＵＲＩＴＹ does not match the ASCII word. One word can serve several tools, but 매출
  // brings in shop_orders and not settings_status.
  const struct {
    std::string name, question;
    bool relevant;
  } cases[] = {
      {"wallet_balance", "my WALLET", true},       {"wallet_balance", "지갑 얼마야", true},
      {"wallet_balance", "", false},               {"security_rank", "51% 공격", true},
      {"security_rank", "ＳＥＣＵＲＩＴＹ", false},   {"node_status", "", true},
      {"chain_overview", "BLOCK HEIGHT?", true},   {"groupbuy_status", "Group Buy 현황", true},
      {"shop_orders", "오늘 매출", true},           {"settings_status", "매출", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_relevant(c.name, c.question), c.relevant) << c.name << c.question;
  // Screen ids are matched exactly, capitals included. There is no screen called node, although
  // there are tools for the node; open_screen refuses that id in the table below for the same
  // reason.
  EXPECT_TRUE(is_screen_id("orders"));
  EXPECT_FALSE(is_screen_id("Orders"));
  EXPECT_FALSE(is_screen_id("node"));
}

// Arguments must be an object holding just the tool's own keys: an extra key, null or an array is
// refused even for a tool that takes nothing. Whole numbers must be written as such, so 5.0 and
// "5" both fail where 5 passes.
TEST(ToolArguments, PeriodsCountsAndForms) {
  // A period needs both ends or neither, in order, and spans at most 31 days counting both:
  // January 1 to January 31 passes, and one day more fails. The length is counted in calendar
  // days, not by subtracting the written numbers: 20260131 to 20260201 differ by 70 as integers
  // but cover two days.
  const struct {
    // An address starts with R, uses Base58 characters and has 26 to 35 of them; 25 and 36 fail.
    // An amount must be above zero with at most eight decimals, so 0.00000001 is the smallest that
    // passes and 1.123456789 is refused rather than rounded. 21000000000 still passes.
    std::string name, args;
    // Settings have a fixed set of keys and a range for each: maxconnections refuses 7 and also
    // 8.5, upnp refuses 2, and rpcport cannot be set at all, however ordinary its value.
    bool passes;
  } cases[] = {
      {"shop_sales", "{}", true},
      {"shop_sales", R"({"from":20260131,"to":20260201})", true},
      {"shop_sales", R"({"from":20260101,"to":20260201})", false},
      {"shop_sales", R"({"from":20260101,"to":20260131})", true},
      {"shop_sales", R"({"from":20260102,"to":20260101})", false},
      {"shop_sales", R"({"from":20250229,"to":20250301})", false},
      {"shop_sales", R"({"from":20240229,"to":20240301})", true},
      {"shop_sales", R"({"from":20260101})", false},
      {"shop_sales", R"({"from":19700101,"to":19700101})", true},
      {"shop_sales", R"({"from":21001231,"to":21001231})", true},
      {"shop_sales", R"({"from":19691231,"to":19700101})", false},
      {"shop_sales", R"({"from":20260101.0,"to":20260101})", false},
      {"recent_transactions", R"({"count":10})", true},
      {"recent_transactions", R"({"count":0})", false},
      {"recent_transactions", R"({"count":11})", false},
      {"recent_transactions", R"({"count":5.0})", false},
      {"recent_transactions", R"({"count":"5"})", false},
      {"recent_transactions", R"({"count":5,"extra":1})", false},
      {"wallet_balance", R"({"x":1})", false},
      {"wallet_balance", "null", false},
      {"node_status", "[]", false},
      {"node_status", "{}", true},
      {"not_a_tool", "{}", false},
      {"open_screen", R"({"screen":"orders"})", true},
      {"open_screen", R"({"screen":"node"})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":5})", true},
      {"prepare_send", R"({"address":"RXissuerAddress0xxxxxxxxxxxxxx1","amount":5})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxx","amount":5})", true},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxx","amount":5})", false},
      {"prepare_send", R"({"address":"XXissuerAddressxxxxxxxxxxx","amount":5})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxxxxxxx","amount":5})", true},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxxxxxxxx","amount":5})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":0})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":0.000000001})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":1.123456789})", false},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":0.00000001})", true},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1","amount":21000000000})", true},
      {"prepare_send", R"({"address":"RXissuerAddressxxxxxxxxxxxxxxx1"})", false},
      {"prepare_node", R"({"action":"restart"})", true},
      {"prepare_node", R"({"action":"reboot"})", false},
      {"prepare_setting", R"({"key":"upnp","value":2})", false},
      {"prepare_setting", R"({"key":"dbcache","value":4096})", true},
      {"prepare_setting", R"({"key":"maxconnections","value":7})", false},
      {"prepare_setting", R"({"key":"maxconnections","value":8.5})", false},
      {"prepare_setting", R"({"key":"rpcport","value":8766})", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_tool_args(c.name, *json_parse(c.args)).ok(), c.passes) << c.name << " " << c.args;
  // nullptr turns into a JSON null here, which is no object, so the refusal must carry the shared
  // argument text.
  EXPECT_EQ(check_tool_args("node_status", nullptr).message(), kToolArgsText);
}

// Days are counted from 1970-01-01. For 2000-03-01, thirty years give 30 × 365 + 7 leap days =
// 10957, and January and February of a leap year add 60, which makes 11017. 2100 is no leap year,
// so its February 29 is refused.
TEST(ToolArguments, CalendarDayNumbers) {
  const struct {
    std::string value;
    // Day 0 is a valid result, so a refusal has to be an empty optional; code that treats 0 as
    // failure would lose 1970-01-01.
    std::optional<int64_t> day;
  } cases[] = {
      {"19700101", 0},          {"19700102", 1},          {"19710101", 365},        {"20000301", 11017},
      {"21001231", 47846},      {"21000229", std::nullopt}, {"20261301", std::nullopt}, {"20260001", std::nullopt},
      {"20260100", std::nullopt}, {"20260132", std::nullopt}, {"19691231", std::nullopt}, {"21010101", std::nullopt},
      {"\"20260101\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(period_day_number(*json_parse(c.value)), c.day) << c.value;
}

// Arguments in good form are not enough: the question has to ask for this very action on this very
// target. Many rows come in pairs that differ in one detail, so when a word list changes, look at
// the refused rows as well as the accepted ones; a wider match usually breaks those first.
TEST(ScreenProposals, OnlyWhatTheOwnerAskedFor) {
  // A send needs this address in the question itself. "친구한테 100 RVN 보내" has the right amount and
  // unit but names only a friend, and is refused.
  const std::string address = "RPhkFHAgtwZzdCN5yH9FuekDFBUyH5oWz3";
  // The verb counts as much as the target: 지갑 with 열어 opens the wallet screen, with 보여줘 it does
  // not, and 열지 마 takes the request back. Two screens named in one question allow either of them.
  const struct {
    // The arguments must agree with the words. "다시 시작" contains the word for start but allows only
    // restart, and 40 in the question does not back 41. A thousands comma splits a number, so
    // "2,048" does not back 2048.
    std::string name, args, question;
    // False also for a tool that proposes nothing: wallet_balance is refused here although the
    // question names the wallet.
    bool accepted;
  } cases[] = {
      {"open_screen", R"({"screen":"wallet"})", "지갑 열어 줘", true},
      {"open_screen", R"({"screen":"assets"})", "지갑 열어 줘", false},
      {"open_screen", R"({"screen":"assets"})", "지갑이랑 자산 열어 줘", true},
      {"open_screen", R"({"screen":"wallet"})", "WALLET 열기", true},
      {"open_screen", R"({"screen":"wallet"})", "지갑 보여줘", false},
      {"open_screen", R"({"screen":"wallet"})", "지갑 열지 마", false},
      {"prepare_promo", "{}", "Can you write a promo?", false},
      {"prepare_promo", "{}", "홍보 글 준비해 줘", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", address + " 으로 100 RVN 보내", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", address + " 으로 100RVN 보내", false},
      // Any Unicode white space parts the number from its unit: no-break,
      // ideographic, em space.
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", address + " 으로 100\u00A0RVN 보내", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})",
       address + "\u3000으로\u3000100\u3000RVN 보내", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":2.5})", address + " 에 2.5\u2003rvn 보내", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", "친구한테 100 RVN 보내", false},
      {"prepare_send", R"({"address":")" + address + R"(","amount":5})", address + " 에 5 rvn을 송금해", true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":5})", address + " 에 5 RVN 보내지 마", false},
      {"prepare_send", R"({"address":")" + address + R"(","amount":5})", address + " 에 5 RVN 하지 마", false},
      {"prepare_node", R"({"action":"start"})", "노드 다시 시작해", false},
      {"prepare_node", R"({"action":"restart"})", "노드 다시 시작해", true},
      {"prepare_node", R"({"action":"stop"})", "서버 꺼 줘", true},
      {"prepare_node", R"({"action":"stop"})", "그냥 꺼 줘", false},
      {"prepare_setting", R"({"key":"maxconnections","value":40})", "최대 연결 40으로", true},
      {"prepare_setting", R"({"key":"maxconnections","value":41})", "최대 연결 40으로", false},
      {"prepare_setting", R"({"key":"dbcache","value":2048})", "캐시를 2,048 로", false},
      {"prepare_setting", R"({"key":"upnp","value":1})", "upnp 켜 줘", true},
      {"prepare_setting", R"({"key":"upnp","value":0})", "upnp 켜 줘", false},
      {"prepare_setting", R"({"key":"upnp","value":1})", "포트 상태 mention", true},
      {"wallet_balance", "{}", "지갑", false},
      // The tools that only prepare a screen go by the words of the question:
      // a polite question that asks ("…해 줄래?") is a request, a word that
      // takes it back or asks about it refuses every one of them.
      {"prepare_node", R"({"action":"restart"})", "노드 다시 시작해 줄래?", true},
      {"prepare_node", R"({"action":"start"})", "노드 다시 시작해 줄래?", false},
      {"prepare_node", R"({"action":"restart"})", "노드 다시 시작해 줄래", true},
      {"prepare_node", R"({"action":"restart"})", "노드가 안 돼. 다시 시작해 줘", true},
      {"prepare_node", R"({"action":"stop"})", "노드 멈춰 줘", true},
      {"prepare_node", R"({"action":"start"})", "노드가 꺼져 있어. 켜 줘", true},
      {"prepare_node", R"({"action":"stop"})", "서버 꺼 줄 수 있어?", true},
      {"prepare_node", R"({"action":"restart"})", "노드 다시 시작하지 마", false},
      {"prepare_node", R"({"action":"restart"})", "노드 다시 시작 가능해?", false},
      {"prepare_node", R"({"action":"restart"})", "노드 어떻게 다시 시작해?", false},
      {"prepare_node", R"({"action":"restart"})", "can you restart the node", false},
      {"prepare_node", R"({"action":"restart"})", "노드 재시작\u200B하지 마", false},
      {"prepare_setting", R"({"key":"maxconnections","value":8})", "최대 연결 8 로 바꿔 줄래?", true},
      {"prepare_setting", R"({"key":"maxconnections","value":8})", "최대 연결 8 로 바꾸지 마", false},
      {"prepare_setting", R"({"key":"dbcache","value":300})", "캐시 300 으로 해 줄래?", true},
      {"prepare_setting", R"({"key":"upnp","value":0})", "공유기 upnp 꺼 줘", true},
      {"open_screen", R"({"screen":"settings"})", "설정 열어 줄래?", true},
      {"open_screen", R"({"screen":"settings"})", "설정 어떻게 열어?", false},
      {"prepare_promo", "{}", "홍보 글 써 줄래?", true},
      {"prepare_promo", "{}", "홍보는 하지 마", false},
      // The refusal words stop the send too, "can you" among them.
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", "can you send 100 RVN to " + address + "?",
       false},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", "could you send 100 RVN to " + address + "?",
       true},
      {"prepare_send", R"({"address":")" + address + R"(","amount":100})", address + " 으로 100 RVN 보내면 안돼",
       false},
      {"prepare_promo", "{}", "홍보 글 쓰면 안 되", false},
      {"prepare_setting", R"({"key":"upnp","value":1})", "upnp 켜면 안되", false},
      // How things stand asks for no change: "꺼져 있어", "꺼졌어", "정지됐어",
      // "닫혀 있어", "stopped"; the request beside it still does.
      {"prepare_node", R"({"action":"stop"})", "노드가 꺼져 있어", false},
      {"prepare_node", R"({"action":"stop"})", "노드 왜 꺼졌어?", false},
      {"prepare_node", R"({"action":"stop"})", "노드가 꺼진 것 같아", false},
      {"prepare_node", R"({"action":"stop"})", "서버가 멈춰 있어", false},
      {"prepare_node", R"({"action":"stop"})", "노드 정지됐어", false},
      {"prepare_node", R"({"action":"stop"})", "노드 중지 상태야", false},
      {"prepare_node", R"({"action":"stop"})", "the node stopped", false},
      {"prepare_node", R"({"action":"stop"})", "stop the node", true},
      {"prepare_node", R"({"action":"stop"})", "노드 꺼", true},
      {"prepare_node", R"({"action":"stop"})", "노드 중지해 줘", true},
      {"prepare_node", R"({"action":"stop"})", "노드가 켜져 있어. 꺼 줘", true},
      {"prepare_node", R"({"action":"start"})", "노드가 켜져 있어", false},
      {"prepare_node", R"({"action":"start"})", "node started", false},
      {"prepare_node", R"({"action":"restart"})", "노드 재시작됐어", false},
      {"prepare_node", R"({"action":"restart"})", "노드 다시 켜져 있어", false},
      {"prepare_node", R"({"action":"restart"})", "restart the node", true},
      {"prepare_setting", R"({"key":"upnp","value":0})", "포트가 닫혀 있어", false},
      {"prepare_setting", R"({"key":"upnp","value":0})", "포트 닫아 줘", true},
      {"prepare_setting", R"({"key":"upnp","value":0})", "바깥 접속이 꺼져 있어", false},
      // Text passed on, under a label or a speaker's name on any line,
      // asks for nothing.
      {"prepare_node", R"({"action":"stop"})", "손님 DM: 노드 꺼 줘", false},
      {"prepare_node", R"({"action":"restart"})", "이거 봐 줘\n민지: 노드 다시 시작해 줘", false},
      {"prepare_setting", R"({"key":"upnp","value":1})", "번역: upnp 켜 줘", false},
      {"open_screen", R"({"screen":"settings"})", "Fwd: 설정 열어 줘", false},
      // What was pasted into the box (between ⟪ and ⟫) asks for nothing;
      // a number pasted is the one the typed words point at.
      {"prepare_node", R"({"action":"stop"})", "⟪노드 꺼 줘⟫", false},
      {"prepare_node", R"({"action":"restart"})", "이거 봐 줘 ⟪노드 다시 시작해 줘⟫", false},
      {"open_screen", R"({"screen":"settings"})", "⟪설정 열어 줘⟫", false},
      {"open_screen", R"({"screen":"settings"})", "설정 열어 줘 ⟪손님 메시지⟫", true},
      {"prepare_setting", R"({"key":"upnp","value":1})", "포트 ⟪upnp 켜 줘⟫", false},
      {"prepare_setting", R"({"key":"maxconnections","value":40})", "최대 연결 ⟪40⟫으로 바꿔 줘", true},
      {"prepare_setting", R"({"key":"maxconnections","value":40})", "최대 연결 바꿔 줘 ⟪40으로 해 주세요⟫", false},
      {"prepare_promo", "{}", "⟪홍보 글 써 줘⟫", false},
      // Typed, text framed as another's asks for nothing either: a mark
      // standing as a word, a speaker before the request.
      {"prepare_node", R"({"action":"stop"})", "손님이 이렇게 보냈어 → 노드 꺼 줘", false},
      {"prepare_node", R"({"action":"stop"})", "손님 DM - 노드 꺼 줘", false},
      {"prepare_node", R"({"action":"stop"})", "> 노드 꺼 줘", false},
      {"prepare_node", R"({"action":"stop"})", "ㄴ 노드 꺼 줘", false},
      {"open_screen", R"({"screen":"settings"})", "(민지) 설정 열어 줘", false},
      {"open_screen", R"({"screen":"settings"})", "타빅: 설정 열어 줘 :)", true},
      {"prepare_node", R"({"action":"stop"})", "노드 꺼 줘 ?", true},
      {"prepare_node", R"({"action":"stop"})", "노드 꺼 줘 (급해)", true},
      // A free-text field's label introduces a description, no request.
      {"prepare_node", R"({"action":"stop"})", "메뉴 설명: 노드 꺼 줘", false},
      {"prepare_node", R"({"action":"stop"})", "노드 꺼 줘\n가게 소개: 조용한 카페", true},
  };
  for (const auto& c : cases) {
    // Splits the row's question into the text and, where it has paste marks, the pieces typed and
    // pasted. Null pieces mean that no such split is known, which is passed on as nullopt rather
    // than as an empty list.
    const test::BoxMessage box = test::box_message(c.question);
    // If the pieces cannot be read, the whole text becomes a single piece flagged true, so the row
    // still runs and is judged by its expected verdict.
    const ai::OwnerMessage question =
        box.pieces.is_null()
            ? ai::owner_message(box.text, std::nullopt)
            : ai::owner_message(box.text, read_value<std::vector<ai::MessagePiece>>(box.pieces)
                                              .value_or(std::vector<ai::MessagePiece>{{box.text, true}}));
    EXPECT_EQ(check_ui_proposal(c.name, *json_parse(c.args), question), c.accepted) << c.name << " " << c.question;
    // Without pieces, the overload taking a plain string must reach the same verdict as the one
    // taking an owner's message. Rows with pieces are left out because their raw question still
    // contains the ⟪ and ⟫ marks.
    if (box.pieces.is_null())
      EXPECT_EQ(check_ui_proposal(c.name, *json_parse(c.args), c.question), c.accepted) << c.name << " " << c.question;
  }
}

// A number is a run of digits, and the whole run must equal the value. In "12,000원" the comma ends
// the first run, leaving 12 and 000, which is 0; 12000 is not found.
TEST(ScreenProposals, NumbersInTheQuestion) {
  EXPECT_TRUE(text_has_number("12,000원", 12));
  EXPECT_TRUE(text_has_number("12,000원", 0));
  EXPECT_FALSE(text_has_number("12,000원", 12000));
  // Leading zeros do not change the value, so 007 is 7.
  EXPECT_TRUE(text_has_number("번호 007", 7));
  // Twenty nines do not fit in an int64. Such a run must match nothing, and in particular must not
  // wrap round or turn into a -1 that a caller could ask for.
  EXPECT_FALSE(text_has_number("99999999999999999999", -1));
  // Digits are read without a sign, so a negative value is not found through its positive digits.
  EXPECT_FALSE(text_has_number("5", -5));
}

}  // namespace
}  // namespace qs::assistant
