#include "shop_server/json_replies.h"

#include "base/json.h"
#include "shop_server/gates.h"

namespace qs::shop_server {

const RecordForm<ErrorReply>& record_form(Tag<ErrorReply>) {
  static const RecordForm<ErrorReply> form{"ErrorReply", {{"error", &ErrorReply::error}}};
  return form;
}

ServerResponse json_reply(int status, const Json& body) {
  ServerResponse r = json_value_render(body);
  if (r.status == 200) r.status = status;  // a value that cannot be written stays 500
  return r;
}

ServerResponse error_reply(int status, std::string_view text) {
  return record_reply(status, ErrorReply{std::string(text)});
}

}  // namespace qs::shop_server
