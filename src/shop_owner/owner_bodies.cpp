#include "shop_owner/owner_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"

namespace qs::shop_owner {

// Every array element is required.

const RecordForm<PublishBody>& record_form(Tag<PublishBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<PublishBody> form{"PublishBody",
                                            {{"shop", &PublishBody::shop}, {"ai_provider", &PublishBody::ai_provider}}};
  return form;
}

const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<AdminAiBody> form{"AdminAiBody",
                                            {{"provider", &AdminAiBody::provider},
                                             {"message", &AdminAiBody::message},
                                             {"state", &AdminAiBody::state},
                                             {"history", &AdminAiBody::history}}};
  return form;
}

const RecordForm<IssueBody>& record_form(Tag<IssueBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<IssueBody> form{"IssueBody",
                                          {{"name", &IssueBody::name},
                                           {"qty", &IssueBody::qty},
                                           {"units", &IssueBody::units},
                                           {"reissuable", &IssueBody::reissuable},
                                           {"ipfs_hash", &IssueBody::ipfs_hash},
                                           {"confirm", &IssueBody::confirm},
                                           {"passphrase", &IssueBody::passphrase}}};
  return form;
}

const RecordForm<ScanBody>& record_form(Tag<ScanBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<ScanBody> form{"ScanBody", {{"query", &ScanBody::query}}};
  return form;
}

const RecordForm<ScanInBody>& record_form(Tag<ScanInBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<ScanInBody> form{"ScanInBody", {{"asset", &ScanInBody::asset}}};
  return form;
}

}  // namespace qs::shop_owner
