#include "shop_server/request_bodies.h"

#include "base/text.h"

namespace qs::shop_server {

// Customers' bodies (the order routes' own are in orders/order_bodies.cpp).
// Defaulted keys may be left off the end of the array form.

const RecordForm<AskBody>& record_form(Tag<AskBody>) {
  static const RecordForm<AskBody> form{"AskBody", {{"question", &AskBody::question}}};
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
