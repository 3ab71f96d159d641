/*
 * Reads the owner's provider settings and decides whether a base URL, a model name and a key may
 * be used together. check_ai_base_url first bounds the raw texts, then has parse_url split the
 * trimmed address, judges the parts, and rebuilds the address from those it allows. parse_url
 * reports user info, query and fragment only as flags, so refusing them is left to its caller. It
 * also lower-cases scheme and host, which the later comparisons with "https", "http" and
 * "localhost" rely on.
 */
#include "ai/custom_provider.h"

#include <arpa/inet.h>

#include <cstring>

#include "ai/settings_files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::ai {

BOOST_DESCRIBE_STRUCT(DeviceCustomConfig, (), (label, base_url, model))
const RecordForm<DeviceCustomConfig>& record_form(Tag<DeviceCustomConfig>) {
  static const RecordForm<DeviceCustomConfig> form = described_form<DeviceCustomConfig>("DeviceCustomConfig");
  return form;
}

namespace {

// The parts of an absolute URL that the check looks at.
struct UrlParts {
  std::string scheme;  // lower case
  bool has_userinfo = false;
  bool has_query = false;
  bool has_fragment = false;
  std::string host;  // lower case; IPv6 in brackets
  std::optional<unsigned> port;
  std::string path;
};

bool scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
         c == '%';
}

// Absolute URLs of the form scheme://[userinfo@]host[:port][/path][?q][#f].
std::optional<UrlParts> parse_url(std::string_view text) {
  UrlParts u;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i)
    if (!scheme_char(text[i], i == 0)) return std::nullopt;
  u.scheme = to_lower_ascii(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // The fragment is cut off before the query is looked for, because a ? after # belongs to the
  // fragment: /v1#a?b sets has_fragment alone.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.has_fragment = true;
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    rest = rest.substr(0, q);
  }
  // An address such as mailto:x keeps an empty host, and check_ai_base_url refuses it for that.
  if (!rest.starts_with("//")) return u;  // no host
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  for (char c : u.path)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
  // The last @ ends the user info, so a@b@host leaves `host` as the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    u.has_userinfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // A bracketed host is split at its closing bracket, since an IPv6 address has colons of its own
  // that the rfind below would take for the port's.
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
    in6_addr addr{};
    const std::string inside(host.substr(1, host.size() - 2));
    if (::inet_pton(AF_INET6, inside.c_str(), &addr) != 1) return std::nullopt;
  } else if (const size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  u.host = to_lower_ascii(host);
  if (!u.host.starts_with("["))
    for (char c : u.host)
      if (!host_char(c)) return std::nullopt;
  if (!port.empty()) {
    // Five digits at most keep the sum far from overflow: 99999 is still computed and then refused
    // as above 65535. An empty port, as in "host:", counts as none.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65'535) return std::nullopt;
    u.port = value;
  }
  return u;
}

}  // namespace

std::optional<DeviceCustomConfig> read_custom_provider() {
  const auto value = read_json_object(app_home_dir() / "custom.json");
  if (!value) return std::nullopt;
  DeviceCustomConfig out;
  // One missing or non-text member voids the whole config, so a caller never gets a half-filled
  // one; empty texts pass.
  for (auto [name, member] : {std::pair{"label", &out.label}, {"base_url", &out.base_url}, {"model", &out.model}}) {
    auto it = value->find(name);
    if (it == value->end() || !it->is_string()) return std::nullopt;
    *member = it->get<std::string>();
  }
  return out;
}

bool has_control_char(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F is C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool is_local_ai_host(std::string_view host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  // inet_pton wants four full decimal parts, so a name that merely begins like a private address,
  // such as 10.example, is not local.
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    const uint32_t a = ntohl(v4.s_addr);
    // The /12 test compares the top 12 bits: 172.16 to 172.31 all give (172 << 4) | 1 = 2753,
    // while 172.32 gives 2754.
    return (a >> 24) == 10 || (a >> 24) == 127 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // Masking out the lowest bit lets both fc and fd match as the first byte, which is the 7-bit
    // prefix.
    return (v6.s6_addr[0] & 0xFE) == 0xFC;
  }
  return false;
}

Result<std::string> check_ai_base_url(std::string_view base_url, std::string_view model, std::string_view key) {
  // This looks at the untrimmed text, so a trailing line break is refused, not trimmed away.
  if (base_url.size() > 2'048 || has_control_char(base_url)) return fail(std::string(kBaseUrlText));
  if (model.size() > 200 || trim_unicode_ws(model).empty() || has_control_char(model))
    return fail(std::string(kModelNameText));
  if (key.size() > 4'096 || has_control_char(key)) return fail(std::string(kKeyLineText));
  const auto url = parse_url(trim_unicode_ws(base_url));
  if (!url) return fail(std::string(kBaseUrlText));
  if (url->has_userinfo || url->has_query || url->has_fragment || url->host.empty() || url->port == 0u)
    return fail(std::string(kUrlExtrasText));
  const bool https = url->scheme == "https";
  const bool local_http = url->scheme == "http" && is_local_ai_host(url->host) && trim_unicode_ws(key).empty();
  if (!https && !local_http) return fail(std::string(kHttpRemoteText));
  std::string out = url->scheme + "://" + url->host;
  const unsigned default_port = https ? 443 : 80;
  if (url->port && *url->port != default_port) out += ":" + std::to_string(*url->port);
  out += url->path;
  while (out.ends_with('/')) out.pop_back();
  return out;
}

}  // namespace qs::ai
