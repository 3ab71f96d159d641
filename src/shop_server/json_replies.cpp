#include "shop_server/json_replies.h"

#include "base/json.h"
#include "shop_server/gates.h"

namespace qs::shop_server {

const RecordForm<ErrorReply>& record_form(Tag<ErrorReply>) {
  static const RecordForm<ErrorReply> form{"ErrorReply", {{"error", &ErrorReply::error}}};
  return form;
}

int http_status(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadInput:
    case ErrorKind::WrongPassphrase:
      return 400;
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::AlreadyExists:
    case ErrorKind::Conflict:
      return 409;
    case ErrorKind::Locked:
      return 423;
    case ErrorKind::Busy:
      return 429;
    case ErrorKind::NodeRefused:
    case ErrorKind::SentUnknown:
    case ErrorKind::Upstream:
      return 502;
    case ErrorKind::Unavailable:
      return 503;
    case ErrorKind::Failed:
    case ErrorKind::UnreadableNotSaved:
      break;
  }
  return 500;
}

ServerResponse json_reply(int status, const Json& body) {
  ServerResponse r = json_value_render(body);
  if (r.status == 200) r.status = status;  // a value that cannot be written stays 500
  return r;
}

ServerResponse error_reply(ErrorKind kind, std::string_view text) {
  return record_reply(kind, ErrorReply{std::string(text)});
}

}  // namespace qs::shop_server
