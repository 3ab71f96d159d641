#pragma once
// One model step of the assistant's question loop: the agent's fixed
// instructions and the step's request text to the owner's provider, the raw
// reply back, or a sentence the owner understands that says no money moved.
// Blocking: run it on the blocking pool.
#include <string>
#include <string_view>

#include "ai/usage_counters.h"
#include "base/result.h"

namespace qs::ai {

// Thirteen lines joined by line feeds, none after the last.
extern const std::string_view kAgentInstructions;

inline constexpr std::string_view kAgentKeyText = "AI 열쇠가 맞지 않아요. 열쇠를 다시 넣어 주세요. 실행한 송금은 없어요.";
inline constexpr std::string_view kAgentBusyText =
    "AI 사용 한도에 걸렸거나 AI가 바빠요. 잠시 뒤 다시 물어봐 주세요. 실행한 송금은 없어요.";
inline constexpr std::string_view kAgentOfflineText =
    "AI에 연결하지 못했어요. 인터넷을 확인하고 잠시 뒤 다시 물어봐 주세요. 실행한 송금은 없어요.";
inline constexpr std::string_view kAgentNoAnswerText = "AI 응답을 받지 못했어요. 실행한 송금은 없어요.";

// The owner's sentence for a chat call's failure text: the first row of
// key, limit and connection words found in it (lower-cased), else no answer.
std::string_view agent_failure_sentence(std::string_view failure);

// Asks the provider with at most 600 reply tokens; no use counted.
Result<std::string> agent_model_reply(std::string_view provider, std::string_view request);

}  // namespace qs::ai
