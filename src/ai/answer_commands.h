#pragma once
// The interface's question commands: a customer question with shop
// information the interface gives (one provider, or the first of the
// customer order that answers), the owner's own question with their
// figures, and one question put to two providers at once. None takes a use
// of the daily allowance. Blocking: run them on the blocking pool.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

inline constexpr std::string_view kDebateNeedsTwoText =
    "두 곳 이상의 API 키가 있어야 합니다. 설정에서 하나 더 넣어 주세요.";
extern const std::string_view kDebateRules;

Result<std::string> ai_answer(std::string_view provider, std::string_view question, const Json& shop);

struct AnyAnswer {
  std::string text;
  std::string provider;
  std::vector<std::string> tried;
};
const RecordForm<AnyAnswer>& record_form(Tag<AnyAnswer>);
Result<AnyAnswer> ai_answer_any(std::string_view provider, std::string_view question, const Json& shop);

struct OwnerAnswer {
  std::string provider;
  std::string text;
};
const RecordForm<OwnerAnswer>& record_form(Tag<OwnerAnswer>);
// `owner`: the owner's figures, or nothing.
Result<OwnerAnswer> ai_ask_owner(std::string_view provider, std::string_view question, const Json* owner);

struct DebateReply {
  std::string provider;
  std::string text;
};
const RecordForm<DebateReply>& record_form(Tag<DebateReply>);
struct DebateFailure {
  std::string provider;  // always ""
  std::string error;
};
const RecordForm<DebateFailure>& record_form(Tag<DebateFailure>);
using DebateSide = std::variant<DebateReply, DebateFailure>;
// One provider's outcome as the debate shows it.
DebateSide debate_answer_json(std::string_view provider, const Result<std::string>& outcome);
struct DebateAnswer {
  DebateSide a;
  DebateSide b;
};
const RecordForm<DebateAnswer>& record_form(Tag<DebateAnswer>);
// The first two providers of the owner order, asked at the same time.
Result<DebateAnswer> ai_debate(std::string_view question);

}  // namespace qs::ai
