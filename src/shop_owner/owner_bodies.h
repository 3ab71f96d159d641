#pragma once
// Bodies the owner's, staff's and scanner's pages post, read with
// `qs::read_body<T>` before the route's handler runs (see
// shop_server/request_bodies.h): the readers check kinds only, values are
// the handler's business.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/passed_on.h"
#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::shop_owner {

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
  // The message as it came into the box, each piece typed or passed on;
  // missing: typed whole.
  std::optional<std::vector<ai::MessagePiece>> pieces;
};
const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>);

// POST /api/admin/issue.
struct IssueBody {
  std::string name;
  TypedAmount qty;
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

}  // namespace qs::shop_owner
