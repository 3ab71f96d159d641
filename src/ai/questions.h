#pragma once
// Questions asked through the shop server: a customer's about the shop, and
// the owner's or staff's about their own shop. Each takes one usage slot,
// walks the provider order and answers with the first reply and the uses
// left today. A customer's question counts one use of the day and of its
// client's share, however many providers it takes; the owner's one use per
// provider tried. Blocking: each request runs
// on its connection's own thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/usage_counters.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr size_t kQuestionMaxChars = 500;
inline constexpr std::string_view kAutoAnswerOffText = "이 가게는 자동 응대를 켜지 않았습니다.";
inline constexpr std::string_view kOwnerAskOffText =
    "타빅이 아직 자고 있어요. 가게 컴퓨터의 Quillstone Desktop → AI 화면의 「AI 키」에서 한 번만 넣어 주세요.";
inline constexpr std::string_view kOwnerAskRefusedText = "사장이나 직원 화면에서만 물을 수 있어요.";
inline constexpr std::string_view kQuestionTooLongText = "질문이 너무 깁니다.";
inline constexpr std::string_view kQuestionEmptyText = "질문이 비어 있습니다.";
inline constexpr std::string_view kNoProviderKeyText = "API 키가 하나도 없습니다. AI 화면의 「AI 키」에서 넣어 주세요.";

// 200 with {answer, left}, or a status with {error}.
struct QuestionReply {
  std::optional<ErrorKind> failed;  // the kind of a failure, whose text is `error`
  std::string answer;
  std::uint32_t left = 0;
  std::string error;
};

// A walk over providers until one answers.
struct ProviderWalk {
  std::optional<std::string> answer;
  std::string provider;            // the one that answered
  std::vector<std::string> tried;  // in the order asked
  std::string failure;             // when none answered, or `before` refused
  ErrorKind failure_kind = ErrorKind::Upstream;
};
// Asks each provider in turn; `before` (counting a use) runs before each
// attempt and its refusal ends the walk with its text. When all fail: the
// count, "곳 모두 실패했습니다. 마지막 이유: " and the last reason.
ProviderWalk walk_providers(const std::vector<std::string>& providers, const std::function<Status()>& before,
                            const std::function<Result<std::string>(const std::string&)>& attempt);

// What an AI failure is to the one who asked: Busy (a use limit reached),
// Unavailable (the usage could not be saved), else Upstream (the providers
// failed).
ErrorKind ai_failure_kind(ErrorKind kind);

// `provider`: the shop's chosen provider ("" when answers are off);
// `client`: the address the request is counted under.
QuestionReply customer_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                           std::string_view question, std::string_view client);
// One customer question to one provider: the empty-question and key checks,
// then the customer prompt with the shop information.
Result<std::string> ai_answer_task(std::string_view provider, std::string_view question, const Json& shop);
// The caller has checked that an owner or staff member asks.
QuestionReply owner_ask(AiUsageCounters& usage, std::string_view provider, const Json& shop,
                        std::string_view question);

}  // namespace qs::ai
