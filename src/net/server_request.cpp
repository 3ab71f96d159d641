/*
 * Holds the header, target, query and body handling behind a server request, the builders of
 * responses, and the functions that turn a peer's address into a key for counting clients. A
 * target is first reduced by take_target_as_path; path and query then cut views out of it, and
 * decode_query turns the raw query into owned texts. The views that header lookups, path and query
 * return point into the request or response, so they hold only while the strings behind them stay
 * unchanged. client_block and client_network take the keys that client_key makes, not raw
 * addresses.
 */
#include "net/server_request.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text.h"

namespace qs {

namespace {

std::string lower_name(std::string_view name) { return to_lower_ascii(name); }

// Comma-separated header tokens, compared without case ("keep-alive, Upgrade").
bool header_has_token(const HttpHeaders& headers, std::string_view name, std::string_view token) {
  for (std::string_view value : headers.all(name)) {
    size_t start = 0;
    // The bound includes the end itself, so an empty value or one ending in a comma yields one
    // last empty piece; start then becomes size + 1 and the loop ends.
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string_view::npos) comma = value.size();
      std::string_view piece = value.substr(start, comma - start);
      while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
      while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
      if (iequals_ascii(piece, token)) return true;
      start = comma + 1;
    }
  }
  return false;
}

class TextBody final : public BodySource {
 public:
  explicit TextBody(std::string text) : text_(std::move(text)) {}
  BodyResult read_all(size_t limit) override {
    // A text of exactly the limit passes. The text is copied out rather than moved, so the source
    // can be read again.
    if (text_.size() > limit) return {BodyError::too_large, {}};
    return {BodyError::none, text_};
  }

 private:
  std::string text_;
};

}  // namespace

// An empty value passes, and bytes from 0x80 up fail, so UTF-8 beyond ASCII is refused.
bool header_visible_text(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string client_key(std::string_view address) {
  // A zone suffix is cut before parsing: "fe80::1%eth0" is read as "fe80::1", since inet_pton
  // takes no zone.
  const std::string text(address.substr(0, address.find('%')));
  in6_addr v6{};
  if (text.find(':') == std::string::npos || ::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::string(address);
  char out[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    ::inet_ntop(AF_INET, &v6.s6_addr[12], out, sizeof out);
    return out;
  }
  // Also ahead of the zeroing, which would turn ::1 into "::/64".
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return "::1";
  std::memset(&v6.s6_addr[8], 0, 8);
  ::inet_ntop(AF_INET6, &v6, out, sizeof out);
  return std::string(out) + "/64";
}

std::string client_block(std::string_view key, int bits) {
  if (bits == 24) {
    in_addr v4{};
    if (::inet_pton(AF_INET, std::string(key).c_str(), &v4) != 1) return {};
    reinterpret_cast<uint8_t*>(&v4)[3] = 0;
    char out[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &v4, out, sizeof out);
    return std::string(out) + "/24";
  }
  if (!key.ends_with("/64") || (bits != 56 && bits != 48)) return {};
  in6_addr a{};
  if (::inet_pton(AF_INET6, std::string(key.substr(0, key.size() - 3)).c_str(), &a) != 1) return {};
  // Clears from the first byte past the prefix: for 48 bits, bytes 6 to 15; for 56, bytes 7 to 15.
  // Both widths are whole bytes, so no partial mask is needed.
  std::memset(&a.s6_addr[bits / 8], 0, 16 - static_cast<size_t>(bits / 8));
  char out[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &a, out, sizeof out);
  return std::string(out) + "/" + std::to_string(bits);
}

std::string client_network(std::string_view key) {
  // At most one width fits a key: 48 needs the "/64" ending, 24 a bare IPv4 address. "::1" fits
  // neither and is returned as it is.
  for (const int bits : {48, 24})
    if (std::string block = client_block(key, bits); !block.empty()) return block;
  return std::string(key);
}

void HttpHeaders::add(std::string_view name, std::string value) {
  fields_.emplace_back(lower_name(name), std::move(value));
}

void HttpHeaders::set(std::string_view name, std::string value) {
  remove(name);
  add(name, std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return iequals_ascii(f.first, name); });
}

std::optional<std::string_view> HttpHeaders::first(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (iequals_ascii(n, name)) return std::string_view(v);
  return std::nullopt;
}

std::vector<std::string_view> HttpHeaders::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_)
    if (iequals_ascii(n, name)) out.emplace_back(v);
  return out;
}

size_t HttpHeaders::count(std::string_view name) const {
  size_t n = 0;
  for (const auto& f : fields_)
    if (iequals_ascii(f.first, name)) ++n;
  return n;
}

// On false the target is left untouched.
bool take_target_as_path(std::string_view method, std::string& target) {
  if (target.starts_with('/')) return true;
  if (target == "*") return method == "OPTIONS";
  std::string_view t = target;
  size_t scheme = t.find("://");
  if (scheme == std::string_view::npos) return false;
  const std::string_view name = t.substr(0, scheme);
  if (!iequals_ascii(name, "http") && !iequals_ascii(name, "https")) return false;
  const size_t end = t.find_first_of("/?", scheme + 3);
  // The result is an owned string because t views target, which is overwritten below.
  std::string path = end == std::string_view::npos ? std::string("/") : std::string(t.substr(end));
  if (path.front() == '?') path.insert(0, "/");
  target = std::move(path);
  return true;
}

std::string_view ServerRequest::path() const {
  std::string_view t = target;
  if (!t.empty() && t.front() != '/') {
    // Absolute form: the path begins at the first '/' after "scheme://host".
    size_t scheme = t.find("://");
    // A target without a scheme, such as "*", stays as it is.
    if (scheme != std::string_view::npos) {
      size_t slash = t.find_first_of("/?", scheme + 3);
      t = slash == std::string_view::npos || t[slash] == '?' ? std::string_view("/")
                                                              : t.substr(slash);
    }
  }
  size_t q = t.find('?');
  if (q != std::string_view::npos) t = t.substr(0, q);
  if (t.empty()) return "/";
  return t;
}

std::string_view ServerRequest::query() const {
  std::string_view t = target;
  size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

bool ServerRequest::has_query() const { return target.find('?') != std::string::npos; }

const BodyResult& ServerRequest::read_body() {
  // The result is kept even when it is an error, so a body_limit changed after the first call has
  // no effect. A request without a body source reads as empty and ok.
  if (!read_) {
    if (body) {
      read_ = body->read_all(body_limit);
    } else {
      read_ = BodyResult{};
    }
  }
  return *read_;
}

std::optional<QueryPairs> decode_query(std::string_view query) {
  auto decode = [](std::string_view raw) -> std::optional<std::string> {
    // Plus signs are replaced before percent decoding, so "a+b%2Bc" gives "a b+c"; the other order
    // would turn an encoded plus into a space.
    std::string plus(raw);
    for (char& c : plus)
      if (c == '+') c = ' ';
    auto out = percent_decode(plus);
    if (!out || !utf8_valid(*out)) return std::nullopt;
    return out;
  };
  QueryPairs pairs;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    // Empty pieces are skipped: "a=1&&b" gives ("a", "1") and ("b", ""). Only the first '='
    // splits, so "a=b=c" has the value "b=c".
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      auto name = decode(piece.substr(0, eq));
      auto value = decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      if (!name || !value) return std::nullopt;
      pairs.emplace_back(std::move(*name), std::move(*value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::optional<std::string> query_value(const QueryPairs& pairs, std::string_view name) {
  // With a repeated name the first pair wins.
  for (const auto& [n, v] : pairs)
    if (n == name) return v;
  return std::nullopt;
}

void ServerResponse::set_header(std::string_view name, std::string value) {
  // The name is copied before the erase, so it may be a view of a header that the erase removes.
  std::string lower = to_lower_ascii(name);
  std::erase_if(headers, [&](const auto& h) { return iequals_ascii(h.first, lower); });
  headers.emplace_back(std::move(lower), std::move(value));
}

std::optional<std::string_view> ServerResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals_ascii(n, name)) return std::string_view(v);
  return std::nullopt;
}

ServerResponse ServerResponse::empty(HttpStatus status) {
  ServerResponse r;
  r.status = status;
  return r;
}

ServerResponse ServerResponse::text(HttpStatus status, std::string body) {
  ServerResponse r;
  r.status = status;
  r.headers.emplace_back("content-type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

ServerResponse ServerResponse::json_text(HttpStatus status, std::string body) {
  ServerResponse r;
  r.status = status;
  r.headers.emplace_back("content-type", "application/json");
  r.body = std::move(body);
  return r;
}

ServerResponse bad_request_undecodable() {
  return ServerResponse::text(HttpStatus::bad_request, "Bad request: the address does not decode as UTF-8 text.");
}

bool is_websocket_upgrade(const ServerRequest& request) {
  // The method is compared with its case, the tokens without. Both headers must agree, and
  // "Connection: keep-alive, Upgrade" counts because each token is compared by itself.
  return request.method == "GET" && header_has_token(request.headers, "connection", "upgrade") &&
         header_has_token(request.headers, "upgrade", "websocket");
}

ServerResponse websocket_upgrade(size_t message_limit, std::function<void(WebSocket&)> session) {
  ServerResponse r;
  r.status = HttpStatus::switching_protocols;
  r.websocket = std::move(session);
  r.websocket_message_limit = message_limit;
  return r;
}

std::shared_ptr<BodySource> body_from_text(std::string text) {
  return std::make_shared<TextBody>(std::move(text));
}

// This default hands over each message with its own write and stops at the first failure, so
// earlier messages may already have gone out when it returns false. An empty list gives true.
bool WebSocket::write_all(const std::vector<std::string>& messages) {
  for (const std::string& m : messages)
    if (!write(m)) return false;
  return true;
}

}  // namespace qs
