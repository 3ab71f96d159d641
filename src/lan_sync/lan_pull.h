#pragma once
// The page a pull hands a device: from its cursor, the entries of other
// devices whose kind its certificate may read, at most 50 and 65536 bytes
// of entries text, each entry rendered once. An entry too big to travel
// alone is passed over and said on the error output.
#include <cstdint>

#include "base/json.h"
#include "lan_sync/lan_log.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

struct PullPage {
  Json entries = Json::array();
  int64_t next = 0;   // the cursor of the following page
  bool more = false;  // entries remain after next
};

// Whether a certificate with these scopes may pull an entry of this kind.
bool pull_allowed(const DeviceCertParts& cert, std::string_view kind);

// The log's journal lock is held by the caller; the cursor is at most the
// log's end.
PullPage build_pull_page(const LanLog& log, const DeviceCertParts& cert, int64_t cursor);

}  // namespace qs::lan_sync
