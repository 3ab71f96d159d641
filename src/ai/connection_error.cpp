/*
 * Sorts an HTTP status into a failure kind, gives each kind its word, and builds the record that a
 * failed connection check answers with. Failures with and without a status go through the same
 * record, whose form leaves an absent status out.
 */
#include "ai/connection_error.h"

#include "base/record_write.h"
#include "net/http_status.h"

namespace qs::ai {

const char* connection_error_kind_text(ConnectionError::Kind kind) {
  using K = ConnectionError::Kind;
  switch (kind) {
    case K::storage: return "storage";
    case K::format: return "format";
    case K::setup: return "setup";
    case K::timeout: return "timeout";
    case K::network: return "network";
    case K::rejected: return "rejected";
    case K::quota: return "quota";
    case K::server: return "server";
    case K::http: return "http";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "network";
}

ConnectionError connection_error_from_status(uint16_t status) {
  using K = ConnectionError::Kind;
  K kind = K::http;
  // An empty `named` equals none of the constants, so a number without a name still reaches the
  // range test: 599 gives server, while 404 stays http.
  const std::optional<HttpStatus> named = http_status_from_wire(status);
  if (named == HttpStatus::bad_request || named == HttpStatus::unauthorized || named == HttpStatus::forbidden)
    kind = K::rejected;
  else if (named == HttpStatus::too_many_requests)
    kind = K::quota;
  else if (status >= 500 && status <= 599)
    kind = K::server;
  return ConnectionError{kind, status};
}

const RecordForm<ConnectionErrorAnswer>& record_form(Tag<ConnectionErrorAnswer>) {
  using A = ConnectionErrorAnswer;
  static const RecordForm<A> form{"ConnectionErrorAnswer",
                                  {{"kind", &A::kind}, {"status", &A::status, omit_absent}}};
  return form;
}

ConnectionErrorAnswer connection_error_answer(const ConnectionError& error) {
  ConnectionErrorAnswer answer{connection_error_kind_text(error.kind), std::nullopt};
  if (error.status) answer.status = *error.status;
  return answer;
}

}  // namespace qs::ai
