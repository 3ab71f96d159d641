#include "members/member_privacy.h"

#include <mutex>
#include <set>

#include "base/record_write.h"
#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::members {

const RecordForm<Policy>& record_form(Tag<Policy>) {
  static const RecordForm<Policy> form{
      "Policy", {{"level", &Policy::level}, {"retention_months", &Policy::retention_months}}};
  return form;
}

Policy default_policy() { return Policy{"name_last4", 6}; }

Result<Policy> load_member_privacy() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  FileRead read = read_file(app_home_dir() / "member_privacy.json");
  if (read.missing()) return default_policy();
  if (!read.ok()) return fail(std::string("회원 정보 설정을 읽지 못했습니다."));
  auto policy = read_text<Policy>(read.content);
  if (!policy) return fail(std::string("회원 정보 설정이 손상되었습니다."));
  return std::move(*policy);
}

std::optional<std::string> policy_problem(const Policy& policy) {
  const auto& l = policy.level;
  if (l != "none" && l != "name" && l != "name_last4" && l != "name_phone")
    return std::string("회원 정보 수집 범위가 올바르지 않습니다.");
  const uint32_t m = policy.retention_months;
  if (m != 3 && m != 6 && m != 12) return std::string("회원 정보 보관 개월 수가 올바르지 않습니다.");
  return std::nullopt;
}

const RecordForm<GroupList>& record_form(Tag<GroupList>) {
  static const RecordForm<GroupList> form{"GroupList", {{"groups", &GroupList::groups}}};
  return form;
}

namespace {

// C0, DEL and C1 controls (Unicode general category Cc).
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are encoded C2 80..C2 9F
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

}  // namespace

bool group_list_sound(const GroupList& list) {
  if (list.groups.size() > 20) return false;
  std::set<std::string_view> names;
  for (const auto& name : list.groups) {
    const size_t n = utf8_length(name);
    if (n < 1 || n > 12 || has_control(name)) return false;
    if (!names.insert(name).second) return false;
  }
  return true;
}

const RecordForm<CleanupResult>& record_form(Tag<CleanupResult>) {
  static const RecordForm<CleanupResult> form{"CleanupResult",
                                              {{"at", &CleanupResult::at},
                                               {"ok", &CleanupResult::ok},
                                               {"redacted", &CleanupResult::redacted},
                                               {"error", &CleanupResult::error}}};
  return form;
}

std::string write_policy(const Policy& policy) { return write_record_pretty(policy); }

std::string write_cleanup_result(const CleanupResult& result) { return write_record(result); }

}  // namespace qs::members
