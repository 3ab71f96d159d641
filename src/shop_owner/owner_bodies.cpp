/*
 * Ties each posted body to the record form its reader uses. Every form is built once, on the first
 * call, from the members listed in its describe macro, and shared from then on. All of them carry
 * the same hook, body_opened.
 */
#include "shop_owner/owner_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::shop_owner {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

// Every array element is required.

BOOST_DESCRIBE_STRUCT(PublishBody, (), (shop, ai_provider))
const RecordForm<PublishBody>& record_form(Tag<PublishBody>) {
  static const RecordForm<PublishBody> form = described_form<PublishBody>("PublishBody", marks_reach(&body_opened));
  return form;
}

// A member missing from this list is not part of the form, so a new field in the struct needs its
// name here as well.
BOOST_DESCRIBE_STRUCT(AdminAiBody, (), (provider, message, state, history, pieces))
const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>) {
  static const RecordForm<AdminAiBody> form = described_form<AdminAiBody>("AdminAiBody", marks_reach(&body_opened));
  return form;
}

// The confirm name is only carried here; comparing it with name is left to admin_issue_route.
BOOST_DESCRIBE_STRUCT(IssueBody, (), (name, qty, units, reissuable, ipfs_hash, confirm, passphrase))
const RecordForm<IssueBody>& record_form(Tag<IssueBody>) {
  static const RecordForm<IssueBody> form = described_form<IssueBody>("IssueBody", marks_reach(&body_opened));
  return form;
}

BOOST_DESCRIBE_STRUCT(ScanBody, (), (query))
const RecordForm<ScanBody>& record_form(Tag<ScanBody>) {
  static const RecordForm<ScanBody> form = described_form<ScanBody>("ScanBody", marks_reach(&body_opened));
  return form;
}

BOOST_DESCRIBE_STRUCT(ScanInBody, (), (asset))
const RecordForm<ScanInBody>& record_form(Tag<ScanInBody>) {
  static const RecordForm<ScanInBody> form = described_form<ScanInBody>("ScanInBody", marks_reach(&body_opened));
  return form;
}

}  // namespace qs::shop_owner
