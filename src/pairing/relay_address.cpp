#include "pairing/relay_address.h"

#include <algorithm>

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

bool valid_port(std::string_view port) {
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

}  // namespace

bool is_valid_relay_address(std::string_view address) {
  constexpr std::string_view kScheme = "wss://";
  if (address.size() < 6 || address.size() > 200 || !address.starts_with(kScheme)) return false;
  const std::string_view rest = address.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view path = rest.substr(slash);
  if (path != "/relay" && path != "/api/relay") return false;
  const std::string_view authority = rest.substr(0, slash);
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return valid_host(authority);
  return valid_host(authority.substr(0, colon)) && valid_port(authority.substr(colon + 1));
}

}  // namespace qs::pairing
