/*
 * Builds a payment link and its QR code for an address, after asking the node whether that address
 * is valid. One validateaddress answer supplies the validity test and both ownership flags, so
 * they describe the same moment. The QR code encodes the whole link, not just the address.
 */
#include "receiving/recv_qr.h"

#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "receiving/qr_svg.h"
#include "wallet/address_checks.h"

namespace qs::receiving {

std::string payment_request_uri(std::string_view address, std::optional<Amount> amount,
                                const std::optional<std::string>& label) {
  std::string uri = "raven:" + std::string(address);
  // Becomes '&' once an amount is written, so a label alone gives "raven:A?label=tea" and a label
  // after an amount starts with "&label=".
  char sep = '?';
  if (amount && amount->is_positive()) {
    uri += sep + std::string("amount=") + amount->plain();
    sep = '&';
  }
  if (label) {
    const std::string_view trimmed = trim_unicode_ws(*label);
    if (!trimmed.empty()) uri += sep + std::string("label=") + percent_encode(trimmed);
  }
  return uri;
}

// described_form takes the record's members from this list, so a field added to the struct must be
// added here too.
BOOST_DESCRIBE_STRUCT(PaymentRequest, (), (address, uri, svg, mine, watching))
const RecordForm<PaymentRequest>& record_form(Tag<PaymentRequest>) {
  using P = PaymentRequest;
  static const RecordForm<P> form = described_form<P>("PaymentRequest");
  return form;
}

Result<PaymentRequest> recv_qr(std::string_view address_arg, std::optional<Amount> amount,
                               const std::optional<std::string>& label) {
  const std::string address(trim_unicode_ws(address_arg));
  auto facts = node_rpc("validateaddress", Json::array({address}));
  if (!facts) return std::move(facts).take_error();
  // Only validity is required. An address of someone else's wallet still gets a link, with `mine`
  // false.
  if (!wallet::member_is_true(*facts, "isvalid")) return fail(std::string(kNotRavenAddressText));
  std::string uri = payment_request_uri(address, amount, label);
  auto svg = qr_svg_text(uri);
  if (!svg) return std::move(svg).take_error();
  return PaymentRequest{.address = address,
                        .uri = std::move(uri),
                        .svg = std::move(*svg),
                        .mine = wallet::member_is_true(*facts, "ismine"),
                        .watching = wallet::member_is_true(*facts, "iswatchonly")};
}

}  // namespace qs::receiving
