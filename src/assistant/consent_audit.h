#pragma once
// The owner's data consent for the assistant ("tavik-consent.json") and the
// log of the tools it ran ("tavik-audit.json", oldest first).
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::assistant {

// Refuses unknown keys on both paths.
struct Consent {
  bool reviewed = false;
  bool balance = false;
  bool transactions = false;
  bool shop = false;
};
const RecordForm<Consent>& record_form(Tag<Consent>);

// One tool run. Refuses unknown keys.
struct Audit {
  std::string name;  // "rejected" for a name that is no tool
  int64_t at = 0;    // Unix seconds
  bool success = false;
};
const RecordForm<Audit>& record_form(Tag<Audit>);

inline constexpr std::string_view kConsentFile = "tavik-consent.json";
inline constexpr std::string_view kAuditFile = "tavik-audit.json";
inline constexpr size_t kMaxConsentBytes = 512;
inline constexpr size_t kMaxAuditBytes = 65536;
inline constexpr size_t kMaxAuditEntries = 200;
inline constexpr std::string_view kAssistantStoreFailed = "타빅 설정·기록을 안전하게 읽거나 저장하지 못했어요.";

// Missing: all four false. Too large, unreadable or not a Consent: the
// failure kAssistantStoreFailed.
Result<Consent> load_consent(const fs::path& data_home);
// Missing: empty. Too large, unreadable or not a list of Audit: the failure.
Result<std::vector<Audit>> load_audit(const fs::path& data_home);

// Appends, then keeps the newest kMaxAuditEntries.
void append_audit(std::vector<Audit>& log, Audit entry);

inline constexpr std::string_view kToolArgsText = "도구 이름이나 인자가 올바르지 않아요.";

// The one lock of every audit append and consent save; reads take none.
std::mutex& agent_files_lock();
// Refuses an unreviewed consent with kToolArgsText; writes through
// "tavik-consent.json.tmp", the folder made when missing.
Status save_consent(const fs::path& data_home, const Consent& consent);
// One entry for a run now: the tool's name, or "rejected" for any other
// name. A log that cannot be read is left as it is and the failure told.
Status append_audit_entry(const fs::path& data_home, std::string_view name, bool success);

}  // namespace qs::assistant
