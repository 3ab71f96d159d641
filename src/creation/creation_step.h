#pragma once
// The rules of the creation wizard's three steps ("brand", "ticket",
// "uniques") and the one node request that issues a step that passes them.
// Checks texts and numbers only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace qs::creation {

inline constexpr std::string_view kBrandText = "브랜드 이름을 확인해 주세요.";
inline constexpr std::string_view kFingerprintFormText = "파일 지문 모양이 올바르지 않습니다.";
inline constexpr std::uint64_t kTicketLimit = 1'000'000;
inline constexpr std::size_t kWorksLimit = 50;

struct IssueCall {
  std::string method;  // "issue" or "issueunique"
  Json params;         // an array
};

Result<IssueCall> check_creation_step(std::string_view step, std::string_view brand,
                                      const std::vector<std::string>& names, std::uint64_t quantity,
                                      const std::optional<std::string>& fingerprint,
                                      const std::optional<std::string>& change_address);

}  // namespace qs::creation
