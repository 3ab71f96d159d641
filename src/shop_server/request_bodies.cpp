#include "shop_server/request_bodies.h"

#include "base/text.h"

namespace qs::shop_server {

// Customers' bodies (the order routes' own are in orders/order_bodies.cpp).
// Defaulted keys may be left off the end of the array form.

const RecordForm<AskBody>& record_form(Tag<AskBody>) {
  static const RecordForm<AskBody> form{"AskBody", {{"question", &AskBody::question}}};
  return form;
}

// Owner's, staff's and scanner's bodies: every array element is required.

const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>) {
  static const RecordForm<StaffRefundBody> form{"StaffRefundBody",
                                                {{"order_address", &StaffRefundBody::order_address},
                                                 {"request_id", &StaffRefundBody::request_id},
                                                 {"to", &StaffRefundBody::to},
                                                 {"krw", &StaffRefundBody::krw},
                                                 {"reason", &StaffRefundBody::reason},
                                                 {"passphrase", &StaffRefundBody::passphrase}}};
  return form;
}

const RecordForm<PublishBody>& record_form(Tag<PublishBody>) {
  static const RecordForm<PublishBody> form{
      "PublishBody", {{"shop", &PublishBody::shop}, {"ai_provider", &PublishBody::ai_provider}}};
  return form;
}

const RecordForm<AdminAiBody>& record_form(Tag<AdminAiBody>) {
  static const RecordForm<AdminAiBody> form{"AdminAiBody",
                                            {{"provider", &AdminAiBody::provider},
                                             {"message", &AdminAiBody::message},
                                             {"state", &AdminAiBody::state},
                                             {"history", &AdminAiBody::history}}};
  return form;
}

const RecordForm<IssueBody>& record_form(Tag<IssueBody>) {
  static const RecordForm<IssueBody> form{"IssueBody",
                                          {{"name", &IssueBody::name},
                                           {"qty", &IssueBody::qty},
                                           {"units", &IssueBody::units},
                                           {"reissuable", &IssueBody::reissuable},
                                           {"ipfs_hash", &IssueBody::ipfs_hash},
                                           {"confirm", &IssueBody::confirm},
                                           {"passphrase", &IssueBody::passphrase}}};
  return form;
}

const RecordForm<ScanBody>& record_form(Tag<ScanBody>) {
  static const RecordForm<ScanBody> form{"ScanBody", {{"query", &ScanBody::query}}};
  return form;
}

const RecordForm<ScanInBody>& record_form(Tag<ScanInBody>) {
  static const RecordForm<ScanInBody> form{"ScanInBody", {{"asset", &ScanInBody::asset}}};
  return form;
}

// Phone and relay bodies.

const RecordForm<SendBody>& record_form(Tag<SendBody>) {
  static const RecordForm<SendBody> form{"SendBody", {{"hex", &SendBody::hex}}};
  return form;
}

const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted}}};
  return form;
}

const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  static const RecordForm<QueryBody> form{"QueryBody", {{"filter", &QueryBody::filter}}};
  return form;
}

// ---------------------------------------------------------------- query strings

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space; "%" with two hex digits is that byte, any
// other "%" stays as it is.
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<AddressQuery> read_address_query(std::string_view query) {
  std::optional<std::string> address;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != "address") continue;
    if (address) return fail("duplicate field `address`");
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    // Texts are UTF-8 throughout; an escape that decodes to anything else is refused.
    if (!utf8_valid(value)) return fail("invalid unicode code point");
    address = std::move(value);
  }
  if (!address) return fail("missing field `address`");
  return AddressQuery{std::move(*address)};
}

}  // namespace qs::shop_server
