#pragma once
// The door scanner's member search: by a piece of the name or card, or the
// phone's last four digits, filtered by group and status; at most 30 rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::members {

struct MemberRow {
  std::string code, name;
  int64_t until = 0;
  std::string kind;
  std::optional<int64_t> visits_left;  // null unless a punch pass
  std::vector<std::string> groups;
  std::string status;
};
const RecordForm<MemberRow>& record_form(Tag<MemberRow>);

struct MemberSearch {
  std::vector<MemberRow> results;
  bool more = false;
};
const RecordForm<MemberSearch>& record_form(Tag<MemberSearch>);

// Refused criteria fail as BadInput, "QUERY_INVALID: " and this reason;
// a group list that cannot be read fails with its own text.
inline constexpr std::string_view kQueryInvalidReason = "검색어와 분류·상태 조건을 확인해 주세요.";

Result<MemberSearch> member_search(std::string_view query, const std::optional<std::string>& group,
                                   const std::optional<std::string>& status, int64_t now);

}  // namespace qs::members
