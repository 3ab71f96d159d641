#include "pairing/relay_address.h"

#include <algorithm>
#include <optional>

namespace qs::pairing {

namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool valid_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (!std::all_of(host.begin(), host.end(), [](char c) { return is_lower_or_digit(c) || c == '-' || c == '.'; }))
    return false;
  std::size_t labels = 0;
  std::string_view last;
  std::string_view rest = host;
  while (true) {
    const auto dot = rest.find('.');
    // With no dot left, find gives npos and substr takes the whole rest. A trailing dot, as in
    // "a.b.", leaves an empty last label, which is refused.
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (labels < 2) return false;
  return std::any_of(last.begin(), last.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool port_ok(std::string_view port) {
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // At most five digits, so value can't pass 99,999 and overflow; with a leading zero refused,
  // port 0 is out too.
  return value <= 65535;
}

bool relay_path_ok(std::string_view path) { return path == "/relay" || path == "/api/relay"; }

bool is_valid_relay_address(std::string_view address) {
  constexpr std::string_view kScheme = "wss://";
  if (address.size() < 6 || address.size() > 200 || !address.starts_with(kScheme)) return false;
  const std::string_view rest = address.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view path = rest.substr(slash);
  // The path runs to the end of the address, so a query or a further slash fails: "/relay?x=1" and
  // "/relay/" are refused.
  if (!relay_path_ok(path)) return false;
  const std::string_view authority = rest.substr(0, slash);
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return valid_host(authority);
  return valid_host(authority.substr(0, colon)) && port_ok(authority.substr(colon + 1));
}

namespace {

// One dotted-quad part: 1 to 3 digits, no leading zero, at most 255.
std::optional<unsigned> quad_part(std::string_view part) {
  if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  unsigned value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

}  // namespace

bool lan_relay_url_ok(std::string_view address) {
  constexpr std::string_view kScheme = "ws://";
  if (address.size() < 5 || address.size() > 64 || !address.starts_with(kScheme)) return false;
  const std::string_view rest = address.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view authority = rest.substr(0, slash);
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = authority.substr(0, colon);
  unsigned parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto dot = host.find('.');
    // A dot must follow each of the first three parts and none the fourth: "10.0.0" stops at the
    // third part, "10.0.0.1.5" at the fourth.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    const auto part = quad_part(host.substr(0, dot));
    if (!part) return false;
    parts[i] = *part;
    host = i < 3 ? host.substr(dot + 1) : std::string_view{};
  }
  const bool private_net = parts[0] == 10 || (parts[0] == 192 && parts[1] == 168) ||
                           (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31);
  return private_net && port_ok(authority.substr(colon + 1)) && relay_path_ok(rest.substr(slash));
}

bool relay_list_ok(const std::vector<std::string>& addresses) {
  if (addresses.size() > 3) return false;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (!is_valid_relay_address(addresses[i])) return false;
    // Compared byte for byte with those before it, so the same host with and without ":443" counts
    // as two addresses.
    for (size_t j = 0; j < i; ++j)
      if (addresses[j] == addresses[i]) return false;
  }
  return true;
}

}  // namespace qs::pairing
