#include "pairing/request_filters.h"

#include <limits>

namespace qs::pairing {

std::vector<std::string> waiting_guest_qr_requests(const std::vector<PhoneRequest>& requests) {
  std::vector<std::string> out;
  for (const PhoneRequest& r : requests)
    if (r.t == "req.guestqr" && r.status == "waiting") out.push_back(r.id);
  return out;
}

std::vector<std::pair<std::string, std::string>> unlock_waiting_requests(const std::vector<PhoneRequest>& requests) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const PhoneRequest& r : requests)
    if (r.status == "waiting_unlock") out.emplace_back(r.id, r.peer);
  return out;
}

namespace {

bool spends_today(const PhoneRequest& r, int64_t now_ms) {
  if (r.mode != "auto") return false;
  if (r.status != "done" && r.status != "sending" && r.status != "unknown" && r.status != "waiting_unlock")
    return false;
  // Widened so that times far apart cannot overflow the difference.
  const __int128 age = static_cast<__int128>(now_ms) - r.received_at;
  return age <= kAutoSpendWindowMs;
}

}  // namespace

uint64_t peer_auto_spent_sats(const std::vector<PhoneRequest>& requests, std::string_view peer, int64_t now_ms) {
  uint64_t total = 0;
  for (const PhoneRequest& r : requests) {
    if (r.peer != peer || !spends_today(r, now_ms)) continue;
    const uint64_t add = r.amount_sats.value_or(0);
    total = add > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + add;
  }
  return total;
}

std::vector<std::pair<std::string, double>> auto_spent_today_by_peer(const std::vector<Peer>& phones,
                                                                     const std::vector<PhoneRequest>& requests,
                                                                     int64_t now_ms) {
  std::vector<std::pair<std::string, double>> out;
  for (const Peer& p : phones) {
    bool seen = false;
    for (const auto& entry : out) seen = seen || entry.first == p.sign;
    if (seen) continue;
    out.emplace_back(p.sign, static_cast<double>(peer_auto_spent_sats(requests, p.sign, now_ms)) / 100'000'000.0);
  }
  return out;
}

namespace {

bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool relay_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  size_t labels = 0;
  std::string_view last;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!lower_letter(c) && !digit(c) && c != '-') return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return false;
  for (char c : last)
    if (lower_letter(c)) return true;
  return false;
}

bool relay_port(std::string_view port) {
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  uint32_t value = 0;
  for (char c : port) {
    if (!digit(c)) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= 65535;
}

}  // namespace

bool is_relay_address(std::string_view text) {
  constexpr std::string_view scheme = "wss://";
  if (text.size() < 6 || text.size() > 200 || !text.starts_with(scheme)) return false;
  const std::string_view rest = text.substr(scheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view path = rest.substr(slash);
  if (path != "/relay" && path != "/api/relay") return false;
  const std::string_view authority = rest.substr(0, slash);
  const size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return relay_host(authority);
  return relay_host(authority.substr(0, colon)) && relay_port(authority.substr(colon + 1));
}

std::vector<std::string> valid_relay_addresses(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts)
    if (is_relay_address(t)) out.push_back(t);
  return out;
}

}  // namespace qs::pairing
