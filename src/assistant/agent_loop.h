#pragma once
// The assistant's answer to one owner question: a short, bounded exchange
// with the model, which may ask for one read tool at a time (run here, its
// facts shown back) or propose one screen action the owner asked for in so
// many words and then confirms. Nothing here sends money, saves a form or
// changes a setting. Blocking: run it on the blocking pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/passed_on.h"
#include "ai/send_requests.h"
#include "assistant/consent_audit.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::assistant {

inline constexpr size_t kAgentSteps = 4;
inline constexpr size_t kAgentRequestMax = 24'000;
inline constexpr size_t kAgentAnswerMax = 4'096;
inline constexpr size_t kQuestionMaxBytes = 2'000;
inline constexpr std::chrono::milliseconds kAgentLimit{60'000};
inline constexpr std::string_view kStepsText = "타빅의 최대 4단계에 도달해 멈췄어요. 질문을 나눠 주세요.";
inline constexpr std::string_view kConsentChangedText = "정보 동의가 바뀌어 대화를 중단했어요.";
inline constexpr std::string_view kRequestTooLongText = "대화 입력 상한에 도달했어요.";
inline constexpr std::string_view kAnswerShapeText = "AI 답 형식·크기 상한을 지키지 못했어요.";
inline constexpr std::string_view kAnswerNotJsonText = "AI 답 형식이 올바르지 않아요.";
inline constexpr std::string_view kProposalRefusedText = ai::kOnlyAskedPreparedText;
inline constexpr std::string_view kProposalReadyText = "확인할 화면을 준비했어요. 최종 실행은 직접 확인해 주세요.";
inline constexpr std::string_view kQuestionSizeText = "질문은 2,000바이트 안으로 적어 주세요.";
inline constexpr std::string_view kAgentTimeText = "60초 응답 상한에 도달해 멈췄어요.";

// Words of a question about rich lists or holder rankings.
bool question_asks_rich_list(std::string_view question);

struct Proposal {
  std::string name;
  Json args;
};
const RecordForm<Proposal>& record_form(Tag<Proposal>);
struct AgentAnswer {
  std::string reply;
  std::vector<Proposal> prepared;
};
const RecordForm<AgentAnswer>& record_form(Tag<AgentAnswer>);

struct AgentTurn {
  std::string question;
  int64_t tz = 0;
  Consent start;
  fs::path home;
  // One model step (the use counted), the raw answer or the owner's text.
  std::function<Result<std::string>(const std::string& request)> model;
  // The name of each tool asked for; a failed send is not the loop's concern.
  std::function<void(const Json& name)> progress;
  // Set once the caller gave up: no audit entry or step follows.
  std::shared_ptr<std::atomic<bool>> abandoned;
  // The question as it came into the box, each piece typed or passed on;
  // none: typed whole.
  std::optional<std::vector<ai::MessagePiece>> pieces = {};
};
Result<AgentAnswer> run_agent_loop(const AgentTurn& turn);

// The command: tz and question checked, the consent read, one owner slot,
// the loop within `limit`, the slot given back when the limit passes.
// `pieces` tell which parts of the message were typed.
Result<AgentAnswer> tavik_agent_chat(std::string_view provider, std::string_view message, int64_t tz,
                                     std::function<void(const Json& name)> progress, std::chrono::milliseconds limit,
                                     std::optional<std::vector<ai::MessagePiece>> pieces = std::nullopt);

}  // namespace qs::assistant
