#pragma once
// The relay query a phone posts, read with `qs::read_body<T>` before the
// route's handler runs (see shop_server/request_bodies.h): the reader checks
// kinds only, values are the handler's business.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::nostr {

// `filter` of QueryBody. Other filter keys (ids, since, limit, #t, ...) are
// skipped and never reach the relays.
struct QueryFilter {
  std::vector<int64_t> kinds;
  std::vector<std::string> authors;
  std::vector<std::string> p;  // the key "#p"
  std::vector<std::string> e;  // the key "#e": the rooms whose posts are read
};
const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>);

// POST /api/nostr/query.
struct QueryBody {
  QueryFilter filter;
};
const RecordForm<QueryBody>& record_form(Tag<QueryBody>);

}  // namespace qs::nostr
