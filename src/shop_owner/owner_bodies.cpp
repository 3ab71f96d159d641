#include "shop_owner/owner_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::shop_owner {

// Every array element is required.

BOOST_DESCRIBE_STRUCT(PublishBody, (), (shop, ai_provider))
const RecordForm<PublishBody>& record_form(Tag<PublishBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<PublishBody> form = described_form<PublishBody>("PublishBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(AdminAiBody, (), (provider, message, state, history))
const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<AdminAiBody> form = described_form<AdminAiBody>("AdminAiBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(IssueBody, (), (name, qty, units, reissuable, ipfs_hash, confirm, passphrase))
const RecordForm<IssueBody>& record_form(Tag<IssueBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<IssueBody> form = described_form<IssueBody>("IssueBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(ScanBody, (), (query))
const RecordForm<ScanBody>& record_form(Tag<ScanBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<ScanBody> form = described_form<ScanBody>("ScanBody");
  return form;
}

BOOST_DESCRIBE_STRUCT(ScanInBody, (), (asset))
const RecordForm<ScanInBody>& record_form(Tag<ScanInBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<ScanInBody> form = described_form<ScanInBody>("ScanInBody");
  return form;
}

}  // namespace qs::shop_owner
