#pragma once
// The bodies phones post to the chain routes, read with `qs::read_body<T>`
// before the route's handler runs (see shop_server/request_bodies.h): the
// reader checks kinds only, values are the handler's business.
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::phone_api {

// POST /api/chain/send: a transaction the phone signed, as hex.
struct SendBody {
  std::string hex;
};
const RecordForm<SendBody>& record_form(Tag<SendBody>);

}  // namespace qs::phone_api
