#pragma once
// One tool run: the argument check, the refusal of the screen actions, the
// consent and relevance gates when the caller gives a consent, the wallet
// lock check of the wallet tools, the data, its facts and their size cap.
// Blocking: run it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/consent_audit.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assistant {

inline constexpr std::string_view kPrepareOnlyText = "준비 도구는 대화의 직접 요청으로만 사용할 수 있어요.";
inline constexpr std::string_view kLockUnknownText = "지갑 상태 데이터 없음";
inline constexpr std::string_view kToolNoDataText = "도구 데이터 없음";
inline constexpr std::string_view kToolTooLargeText = "도구 결과 크기 상한을 넘었어요.";
inline constexpr std::string_view kToolSlowText = "도구 응답 시간이 지났어요.";
inline constexpr std::chrono::milliseconds kDirectToolLimit{12'000};

struct ToolRun {
  std::string name;
  const Json& args;
  std::string question;
  std::optional<Consent> consent;  // the gates apply only with one
  int64_t tz = 0;
};
Result<Json> run_tool(const ToolRun& run);

// The facts as they are, or the size text when their compact JSON passes
// the tool result cap.
Result<Json> within_result_cap(Json facts);

// Locked unless `unlocked` is true and any whole-number `unlocked_until`
// still lies ahead.
bool wallet_is_locked(const Json& lock);

inline constexpr std::chrono::milliseconds kBoundedToolLimit{4'000};
// run_tool with empty arguments, no question and no consent within `limit`;
// {"status":"no_data"} for a failure or a run that ran out of time.
Json run_tool_bounded(std::string_view name, int64_t tz, std::chrono::milliseconds limit);

// True for a result object whose status is "ok".
bool tool_succeeded(const Result<Json>& outcome);

// The interface's own tool run: `tz` checked, no consent, within `limit`,
// one audit entry whatever the outcome.
Result<Json> direct_tool(std::string_view name, const Json& args, int64_t tz, std::chrono::milliseconds limit);

}  // namespace qs::assistant
