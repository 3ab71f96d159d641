#include "assistant/consent_audit.h"

namespace qs::assistant {

const RecordForm<Consent>& record_form(Tag<Consent>) {
  static const RecordForm<Consent> form{"Consent",
                                        {{"reviewed", &Consent::reviewed},
                                         {"balance", &Consent::balance},
                                         {"transactions", &Consent::transactions},
                                         {"shop", &Consent::shop}},
                                        refuse_unknown_keys};
  return form;
}

const RecordForm<Audit>& record_form(Tag<Audit>) {
  static const RecordForm<Audit> form{
      "Audit", {{"name", &Audit::name}, {"at", &Audit::at}, {"success", &Audit::success}}, refuse_unknown_keys};
  return form;
}

namespace {

template <class T>
Result<T> load_capped(const fs::path& path, size_t max_bytes) {
  FileRead file = read_file(path);
  if (file.missing()) return T{};
  if (!file.ok() || file.content.size() > max_bytes) return fail(std::string(kAssistantStoreFailed));
  auto record = read_text<T>(file.content);
  if (!record) return fail(std::string(kAssistantStoreFailed));
  return record;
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
  if (log.size() > kMaxAuditEntries)
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kMaxAuditEntries));
}

}  // namespace qs::assistant
