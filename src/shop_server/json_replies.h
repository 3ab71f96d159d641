#pragma once
// The JSON answers the server's handlers share: a record or value with its
// status, and the {"error": <text>} refusal of the customer and owner routes.
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/record_write.h"
#include "base/result.h"
#include "net/server_request.h"

namespace qs::shop_server {

// {"error": <text>}
struct ErrorReply {
  std::string error;
};
const RecordForm<ErrorReply>& record_form(Tag<ErrorReply>);

// The one table from a failure's kind to the status a route answers with.
// A route names the kind of its refusal, never the number; the gates'
// access refusals (401, 403) and the body reader's (413, 415, 422) keep
// their own tables.
HttpStatus http_status(ErrorKind kind);

// The value as compact JSON, application/json, with the given status.
ServerResponse json_reply(HttpStatus status, const Json& body);
ServerResponse error_reply(ErrorKind kind, std::string_view text);

// A failure text fit for a public route's caller: every local path in it
// cut to its last name ("/home/ann/.raven/.cookie" → ".cookie"); the
// folders of this computer are nobody's business outside it.
std::string public_failure_text(std::string_view text);
// {"error": the public form of `text`}; the whole text goes to the log,
// under `what` (the route).
ServerResponse public_error_reply(ErrorKind kind, std::string_view what, std::string_view text);

template <class R>
ServerResponse record_reply(HttpStatus status, const R& record) {
  return json_reply(status, record_json(record));
}
template <class R>
ServerResponse record_reply(ErrorKind kind, const R& record) {
  return json_reply(http_status(kind), record_json(record));
}

}  // namespace qs::shop_server
