#pragma once
// The shop's member groups ("member_groups.json") and the groups of one
// member: the list's rules, renaming and dropping groups across the book,
// and assigning a member's groups.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::members {

using GroupNames = std::vector<std::string>;
using GroupRenames = std::vector<std::pair<std::string, std::string>>;

// Taken before member_book_lock wherever both are needed.
std::mutex& member_groups_lock();

// Callers hold member_groups_lock. A missing file is the empty list.
Result<GroupNames> load_member_groups();
// At most 20 names of 1 to 12 characters (trimmed), none twice: the trimmed list.
Result<GroupNames> check_group_list(const std::vector<std::string>& groups);
// At most 5 of the shop's names, repeats dropped, in order of first appearance.
Result<GroupNames> check_member_groups(const std::vector<std::string>& groups, const GroupNames& shop);
// Groups that arrive as a raw JSON value: an array of texts.
Result<std::vector<std::string>> parse_member_groups(const Json& value);

Result<GroupNames> member_groups_get();
Result<GroupNames> member_groups_set(const std::vector<std::string>& groups, const std::optional<GroupRenames>& renames);

struct MemberGroups {
  std::string code;
  GroupNames groups;
};
const RecordForm<MemberGroups>& record_form(Tag<MemberGroups>);

Result<MemberGroups> assign_member_groups(std::string_view asset, const std::vector<std::string>& groups);
// The normalised groups, checked against the shop's list; the book is not read.
Result<GroupNames> resolve_member_groups(const std::vector<std::string>& groups);

}  // namespace qs::members
