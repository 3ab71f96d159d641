/*
 * Keeps the shop's list of group names, and the names each member carries, in step with each
 * other. Changing the list checks the new names and the renames, rewrites the groups of the
 * members in the book, and then saves the list. Assigning groups to one member checks them against
 * the stored list and saves only the book. Both hold the groups lock from reading the list to the
 * last save, and take the book lock inside it, so the list cannot change between the check and the
 * write.
 */
#include "members/member_groups.h"

#include <algorithm>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "home/paths.h"
#include "members/member_book.h"
#include "members/member_privacy.h"

namespace qs::members {

namespace {

constexpr std::string_view kPickListed = "가게 목록에 있는 분류를 골라 주세요.";
constexpr std::string_view kRenameInvalid = "이름 바꾸기의 이전·새 분류와 중복을 확인해 주세요.";

bool listed(const GroupNames& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Status save_group_list(const GroupNames& groups) {
  if (Status dir = ensure_owner_only_dir(app_home_dir()); !dir) return dir;
  return write_file_atomic(app_home_path("member_groups.json"), write_record_pretty(GroupList{groups}),
                           {.temp_name = "member_groups.json.tmp", .keep_backup = true});
}

// Every member's groups carried over the renames and kept where the new
// list has them; then the book and the list are written.
Status apply_group_list(const GroupNames& groups, const GroupRenames& renames) {
  std::lock_guard lock(member_book_lock());
  PassBook book = load_passes();
  if (book.unreadable) return fail(std::string(kBookUnreadable));
  for (Json& record : book.records) {
    if (!record.is_object()) continue;
    Json kept = Json::array();
    // Each old name is looked up once and the first matching rename wins, so renames do not chain.
    // With A to B and B to A, a member in A ends in B and is not carried back.
    for (const Json& old : member_group_names(record)) {
      std::string target = old.get<std::string>();
      for (const auto& [from, to] : renames)
        if (from == target) {
          target = to;
          break;
        }
      // A name missing from the new list is dropped here, which is how deleting a group reaches
      // the members. The second test merges: with A to C and B to C, a member in both keeps one C.
      if (listed(groups, target) && std::find(kept.begin(), kept.end(), Json(target)) == kept.end())
        kept.push_back(target);
    }
    record["groups"] = std::move(kept);
  }
  // The book goes first, so when its save fails the stored list is still the old one and still
  // matches the members.
  if (Status saved = save_passes(book.records); !saved) return saved;
  return save_group_list(groups);
}

}  // namespace

std::mutex& member_groups_lock() {
  static std::mutex lock;
  return lock;
}

Result<GroupNames> check_group_list(const std::vector<std::string>& groups) {
  if (groups.size() > 20) return member_refusal("GROUP_INVALID", "분류는 20개까지 만들 수 있습니다.");
  GroupNames out;
  for (const std::string& name : groups) {
    // Length and repeats are judged on the trimmed name, so "A" and " A " are the same group. The
    // comparison is exact otherwise: "Gold" and "gold" can stand side by side.
    const std::string_view trimmed = trim_unicode_ws(name);
    const size_t n = utf8_length(trimmed);
    // Control characters are looked for in the name as sent, so one at the edge is refused even
    // where trimming would have removed it.
    if (has_control_char(name) || n < 1 || n > 12)
      return member_refusal("GROUP_INVALID", "분류 이름은 제어문자 없이 1~12자로 적어 주세요.");
    if (listed(out, trimmed)) return member_refusal("GROUP_INVALID", "같은 분류 이름을 두 번 쓸 수 없습니다.");
    out.emplace_back(trimmed);
  }
  return out;
}

Result<GroupNames> load_member_groups() {
  using Groups = Result<GroupNames>;
  return read_file(app_home_path("member_groups.json"), kBookMost)
      .match(
          [](std::string_view bytes) -> Groups {
            constexpr std::string_view kDamaged = "회원 분류 설정이 손상되었습니다.";
            auto doc = json_parse(bytes);
            if (!doc || !doc->is_object()) return fail(std::string(kDamaged));
            auto list = read_value<GroupList>(*doc);
            if (!list) return fail(std::string(kDamaged));
            // The stored list must pass the same rules as a new one. A file with 21 names, or with
            // one name twice, is reported as damaged and not cut down to fit.
            auto checked = check_group_list(list->groups);
            if (!checked) return fail(std::string(kDamaged));
            return checked;
          },
          []() -> Groups { return GroupNames{}; },
          [](std::string) -> Groups { return fail("회원 분류 설정을 읽지 못했습니다."); });
}

Result<GroupNames> check_member_groups(const std::vector<std::string>& groups, const GroupNames& shop) {
  // Counted before repeats are dropped: six entries are refused even when they all name the same
  // group.
  if (groups.size() > 5) return member_refusal("GROUP_INVALID", "회원 분류는 5개까지 지정할 수 있습니다.");
  GroupNames out;
  for (const std::string& name : groups) {
    const std::string_view trimmed = trim_unicode_ws(name);
    if (has_control_char(name) || !listed(shop, trimmed)) return member_refusal("GROUP_INVALID", kPickListed);
    if (!listed(out, trimmed)) out.emplace_back(trimmed);
  }
  return out;
}

Result<std::vector<std::string>> parse_member_groups(const Json& value) {
  // An empty array passes, since `all_of` holds for no elements; it stands for a member without
  // groups.
  const bool texts = value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
  if (!texts) return member_refusal("GROUP_INVALID", "분류는 문자열 배열로 보내 주세요.");
  return value.get<std::vector<std::string>>();
}

Result<GroupNames> member_groups_get() {
  std::lock_guard lock(member_groups_lock());
  return load_member_groups();
}

Result<GroupNames> member_groups_set(const std::vector<std::string>& groups, const std::optional<GroupRenames>& renames) {
  auto list = check_group_list(groups);
  if (!list) return list;
  GroupRenames pairs;
  // Trimmed because both lists they are compared with hold trimmed names.
  if (renames)
    for (const auto& [from, to] : *renames) pairs.emplace_back(trim_unicode_ws(from), trim_unicode_ws(to));
  std::lock_guard lock(member_groups_lock());
  auto current = load_member_groups();
  if (!current) return current;
  // A rename must lead from a name in the stored list to one in the new list, and a source may
  // appear once, as a second target for it would be ambiguous. Two sources may share a target,
  // which merges them. The whole set is checked before the book is touched, so one bad pair leaves
  // everything as it was.
  for (size_t i = 0; i < pairs.size(); ++i) {
    const bool repeated = std::any_of(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const auto& earlier) { return earlier.first == pairs[i].first; });
    if (!listed(*current, pairs[i].first) || !listed(*list, pairs[i].second) || repeated)
      return member_refusal("GROUP_INVALID", kRenameInvalid);
  }
  if (Status applied = apply_group_list(*list, pairs); !applied) return std::move(applied).take_error();
  return list;
}

// The record form is built from this field list, so a field added to the struct has to be added
// here to be written.
BOOST_DESCRIBE_STRUCT(MemberGroups, (), (code, groups))
const RecordForm<MemberGroups>& record_form(Tag<MemberGroups>) {
  static const RecordForm<MemberGroups> form = described_form<MemberGroups>("MemberGroups");
  return form;
}

Result<MemberGroups> assign_member_groups(std::string_view asset, const std::vector<std::string>& groups) {
  std::lock_guard groups_lock(member_groups_lock());
  auto shop = load_member_groups();
  if (!shop) return std::move(shop).take_error();
  auto chosen = check_member_groups(groups, *shop);
  if (!chosen) return std::move(chosen).take_error();
  std::lock_guard book_lock(member_book_lock());
  PassBook book = load_passes();
  // Points into `book.records`, so changing `*record` changes what is saved below; the records
  // must not be added to or removed in between.
  Json* record = find_member(book.records, asset);
  if (!record) return member_refusal("NOT_MEMBER", kNotMemberText);
  if (is_redacted(*record)) return member_refusal("MEMBER_REDACTED", kMemberRedactedText);
  (*record)["groups"] = *chosen;
  if (Status saved = save_passes(book.records); !saved) return std::move(saved).take_error();
  return MemberGroups{std::string(asset), std::move(*chosen)};
}

Result<GroupNames> resolve_member_groups(const std::vector<std::string>& groups) {
  std::lock_guard lock(member_groups_lock());
  auto shop = load_member_groups();
  if (!shop) return shop;
  return check_member_groups(groups, *shop);
}

}  // namespace qs::members
