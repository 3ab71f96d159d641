#include "shop_public/address_routes.h"

#include <string>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "receiving/qr_svg.h"
#include "records/json_members.h"
#include "shop_public/public_answers.h"
#include "shop_server/json_replies.h"
#include "wallet/address_checks.h"

namespace qs::shop_public {

namespace {

ServerResponse address_not_valid() { return shop_server::json_reply(HttpStatus::ok, record_json(AddressInvalid{})); }

ServerResponse qr_empty(ErrorKind kind) {
  ServerResponse r = ServerResponse::empty(shop_server::http_status(kind));
  r.set_header("content-type", "text/plain");
  return r;
}

}  // namespace

ServerResponse check_address_route(const shop_server::ServerState&, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  const std::string address = last_query_value(*query, "a").value_or("");
  if (address.size() < kCheckAddressMinBytes || address.size() > kCheckAddressMaxBytes) return address_not_valid();
  // Every failure of the node reads as "not valid": the page shows no error.
  auto answer = wallet::validate_address_is_mine(address);
  if (!answer) return address_not_valid();
  return shop_server::json_reply(HttpStatus::ok,
                                 record_json(AddressChecked{wallet::member_is_true(*answer, "valid"),
                                                            wallet::member_is_true(*answer, "is_mine")}));
}

ServerResponse qr_route(const shop_server::ServerState&, ServerRequest& request) {
  auto query = decode_query(request.query());
  if (!query) return bad_request_undecodable();
  const auto text = last_query_value(*query, "text");
  if (!text || text->empty() || text->size() > kQrTextMaxBytes) return qr_empty(ErrorKind::BadInput);
  auto svg = receiving::qr_svg_text(*text);
  if (!svg) return qr_empty(ErrorKind::Failed);
  ServerResponse r = ServerResponse::empty(HttpStatus::ok);
  r.set_header("content-type", "image/svg+xml");
  r.body = std::move(svg.value());
  return r;
}

BOOST_DESCRIBE_STRUCT(AddressInvalid, (), (valid))
const RecordForm<AddressInvalid>& record_form(Tag<AddressInvalid>) {
  static const RecordForm<AddressInvalid> form = described_form<AddressInvalid>("AddressInvalid");
  return form;
}

BOOST_DESCRIBE_STRUCT(AddressChecked, (), (valid, is_mine))
const RecordForm<AddressChecked>& record_form(Tag<AddressChecked>) {
  static const RecordForm<AddressChecked> form = described_form<AddressChecked>("AddressChecked");
  return form;
}

}  // namespace qs::shop_public
