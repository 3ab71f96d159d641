#pragma once
// Bodies that phones and tablets post to the shop server, read before the
// route's handler runs. Every body reads with `qs::read_body<T>`, which keeps
// the member keys and array positions leading to a failing value; the
// handler turns the failure and its path into its answer. Unknown keys are
// skipped with their values; each body may also come as a positional array.
// The readers check kinds only: values are the handlers' business.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop_server {

// ---------------------------------------------------------------- customers

// POST /api/ask and POST /api/owner-ask.
struct AskBody {
  std::string question;
};
const RecordForm<AskBody>& record_form(Tag<AskBody>);

// ---------------------------------------------------------------- owner, staff, scanner

// POST /api/staff/refund.
struct StaffRefundBody {
  std::string order_address;
  std::string request_id;  // the same on every retry of one refund
  std::string to;
  double krw = 0;
  std::string reason;
  std::optional<std::string> passphrase;  // the staff page sends null
};
const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>);

// POST /api/admin/publish.
struct PublishBody {
  Json shop;
  std::optional<std::string> ai_provider;
};
const RecordForm<PublishBody>& record_form(Tag<PublishBody>);

// POST /api/admin/ai.
struct AdminAiBody {
  std::string provider;
  std::string message;
  Json state;
  Json history;
};
const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>);

// POST /api/admin/issue.
struct IssueBody {
  std::string name;
  double qty = 0;
  uint8_t units = 0;
  bool reissuable = false;
  std::optional<std::string> ipfs_hash;
  std::string confirm;  // the name typed again
  std::optional<std::string> passphrase;
};
const RecordForm<IssueBody>& record_form(Tag<IssueBody>);

// POST /api/scan/check.
struct ScanBody {
  std::string query;
};
const RecordForm<ScanBody>& record_form(Tag<ScanBody>);

// POST /api/scan/in.
struct ScanInBody {
  std::string asset;
};
const RecordForm<ScanInBody>& record_form(Tag<ScanInBody>);

// ---------------------------------------------------------------- phone and relays

// POST /api/chain/send: a transaction the phone signed, as hex.
struct SendBody {
  std::string hex;
};
const RecordForm<SendBody>& record_form(Tag<SendBody>);

// `filter` of QueryBody. Other filter keys (ids, since, limit, #e, ...) are
// skipped and never reach the relays.
struct QueryFilter {
  std::vector<int64_t> kinds;
  std::vector<std::string> authors;
  std::vector<std::string> p;  // the key "#p"
};
const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>);

// POST /api/nostr/query.
struct QueryBody {
  QueryFilter filter;
};
const RecordForm<QueryBody>& record_form(Tag<QueryBody>);

// ---------------------------------------------------------------- query strings

// The query string of GET /api/chain/address.
struct AddressQuery {
  std::string address;
};

// Reads a form-encoded query string ("+" as space, %XX decoded, a "%" that
// starts no escape kept as it is). Only "address" is taken; other pairs are
// skipped. Fails with "missing field `address`" or "duplicate field
// `address`".
Result<AddressQuery> read_address_query(std::string_view query);

}  // namespace qs::shop_server
