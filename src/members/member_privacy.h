#pragma once
// The member book's privacy records: the data policy
// ("member_privacy.json", written indented), the member group names
// ("member_groups.json") and the last daily clean-up
// ("member_privacy_cleanup.json", compact).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::members {

struct Policy {
  std::string level;  // "none", "name", "name_last4", "name_phone"; any text reads
  uint32_t retention_months = 0;  // 3, 6 or 12 in a valid policy
};
const RecordForm<Policy>& record_form(Tag<Policy>);

// The policy when "member_privacy.json" does not exist.
Policy default_policy();

// The refusal text of a policy that was read but is not valid, or nothing.
std::optional<std::string> policy_problem(const Policy& policy);

struct GroupList {
  std::vector<std::string> groups;  // in the owner's order
};
const RecordForm<GroupList>& record_form(Tag<GroupList>);

struct CleanupResult {
  int64_t at = 0;  // Unix seconds
  bool ok = false;
  uint64_t redacted = 0;
  std::optional<std::string> error;  // one of the texts below when ok is false
};
const RecordForm<CleanupResult>& record_form(Tag<CleanupResult>);

inline constexpr std::string_view kCleanupPolicyDamaged = "회원 정보 설정 파일이 손상되었습니다.";
inline constexpr std::string_view kCleanupBookUnreadable = "회원 장부를 읽지 못했습니다.";
inline constexpr std::string_view kCleanupFailed = "정리 중 오류가 났습니다.";

// The files' written forms.
std::string write_policy(const Policy& policy);                // indented
std::string write_cleanup_result(const CleanupResult& result);  // compact, error as null when absent

inline constexpr std::string_view kConsentVersion = "member-privacy-v4";

// Taken alone, around every read and write of "member_privacy.json".
std::mutex& member_privacy_lock();

// The stored policy, the default one when there is no file.
Result<Policy> load_member_privacy();
// Checked, then written (the previous file kept as ".bak").
Result<Policy> save_member_privacy(const std::string& level, uint32_t retention_months);
// The policy's level, or the text that sends the owner to the settings.
Result<std::string> load_member_level();

// The consent notice a customer reads, per language.
struct NoticeTexts {
  std::string ko, en, ja, zh;
};
const RecordForm<NoticeTexts>& record_form(Tag<NoticeTexts>);
NoticeTexts privacy_notice_texts(const Policy& policy);

struct PrivacyState {
  std::string consent_version;
  std::optional<NoticeTexts> consent_text;
  std::optional<Policy> policy;
  std::optional<std::string> policy_error;
  std::optional<CleanupResult> last_cleanup;
};
const RecordForm<PrivacyState>& record_form(Tag<PrivacyState>);
PrivacyState member_privacy_state();

}  // namespace qs::members
