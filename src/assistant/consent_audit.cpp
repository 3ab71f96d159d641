/*
 * Keeps two small JSON files in the data home: the owner's consent and a log of tool runs. Both
 * loads share one size-capped reader that turns a missing file into a default value and other
 * trouble into one fixed failure text. Both writes replace the whole file through a temporary name
 * while the shared lock is held.
 */
#include "assistant/consent_audit.h"

#include <algorithm>

#include "assistant/tool_registry.h"
#include "base/clock.h"
#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::assistant {

BOOST_DESCRIBE_STRUCT(Consent, (), (reviewed, balance, transactions, shop))
const RecordForm<Consent>& record_form(Tag<Consent>) {
  static const RecordForm<Consent> form = described_form<Consent>("Consent", refuse_unknown_keys);
  return form;
}

BOOST_DESCRIBE_STRUCT(Audit, (), (name, at, success))
const RecordForm<Audit>& record_form(Tag<Audit>) {
  static const RecordForm<Audit> form = described_form<Audit>("Audit", refuse_unknown_keys);
  return form;
}

namespace {

template <class T>
Result<T> load_capped(const fs::path& path, size_t max_bytes) {
  // The handlers stand for a file that was read, one that is missing and one that failed. Only the
  // missing one yields a default T, so a damaged file is never taken for an empty one.
  return read_file(path, ReadMost{max_bytes})
      .match(
          [&](std::string_view bytes) -> Result<T> {
            auto record = read_text<T>(bytes);
            if (!record) return fail(std::string(kAssistantStoreFailed));
            return record;
          },
          []() -> Result<T> { return T{}; },
          [](std::string) -> Result<T> { return fail(std::string(kAssistantStoreFailed)); });
}

}  // namespace

Result<Consent> load_consent(const fs::path& data_home) {
  return load_capped<Consent>(data_home / kConsentFile, kMaxConsentBytes);
}

Result<std::vector<Audit>> load_audit(const fs::path& data_home) {
  return load_capped<std::vector<Audit>>(data_home / kAuditFile, kMaxAuditBytes);
}

void append_audit(std::vector<Audit>& log, Audit entry) {
  log.push_back(std::move(entry));
  // With 201 entries the one at the front, the oldest, goes; a longer log shrinks to the limit in
  // one step.
  if (log.size() > kMaxAuditEntries)
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kMaxAuditEntries));
}

std::mutex& agent_files_lock() {
  static std::mutex lock;
  return lock;
}

namespace {

// The caller holds agent_files_lock(): the temporary name is fixed per file, so two writers at
// once would share it.
Status write_agent_file(const fs::path& data_home, std::string_view name, const std::string& text) {
  std::error_code ec;
  fs::create_directories(data_home, ec);  // a failure shows in the write
  const std::string temp = std::string(name) + ".tmp";
  if (!write_file_atomic(data_home / name, text, {.temp_name = temp})) return fail(std::string(kAssistantStoreFailed));
  return {};
}

}  // namespace

Status save_consent(const fs::path& data_home, const Consent& consent) {
  if (!consent.reviewed) return fail(std::string(kToolArgsText));
  std::lock_guard hold(agent_files_lock());
  return write_agent_file(data_home, kConsentFile, write_record(consent));
}

Status append_audit_entry(const fs::path& data_home, std::string_view name, bool success) {
  std::lock_guard hold(agent_files_lock());
  // Read under the same lock as the write, or two appends could start from one log and the later
  // write would drop the other's entry.
  auto log = load_audit(data_home);
  if (!log) return std::move(log).take_error();
  const bool tool = std::find(kToolNames.begin(), kToolNames.end(), name) != kToolNames.end();
  append_audit(*log, Audit{tool ? std::string(name) : std::string("rejected"), std::max<int64_t>(now_unix(), 0), success});
  return write_agent_file(data_home, kAuditFile, write_record(*log));
}

}  // namespace qs::assistant
