/*
 * Turns the node's connection count and peer list into what the shop's screens show. network_state
 * and node_reachability make the node calls and map a failure to a plain answer, offline or
 * unknown, so their Result carries no error. The work on the values is done by network_state_for
 * and peer_reachability, which make no calls and can be used on data already read. Separately,
 * peer_network_kind sorts a single peer entry by network.
 */
#include "chain/network_state.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::chain {
namespace {

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

// Digits only, 0 to 65535.
bool is_port(std::string_view s) {
  // Five digits at most keep `n` at 99999 or less, so it can't overflow. "65535" passes and
  // "65536" fails the last check.
  if (s.empty() || s.size() > 5) return false;
  std::uint32_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n <= 65535;
}

// Expects a host with a port: IPv6 in square brackets, IPv4 bare. An IPv6 address without brackets
// is cut at its first colon and ends as "unknown", as does a host name.
std::string_view socket_address_kind(std::string_view a) {
  if (a.starts_with('[')) {
    const auto close = a.find(']');
    // The length is tested before `a[close + 1]` is read, so a text ending in "]" is not read past
    // its end.
    if (close == std::string_view::npos || close + 1 >= a.size() || a[close + 1] != ':') return "unknown";
    // inet_pton needs a text ending in a zero byte, which a view into a longer text doesn't have;
    // hence the copy.
    const std::string host(a.substr(1, close - 1));
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && is_port(a.substr(close + 2))) return "ipv6";
    return "unknown";
  }
  const auto colon = a.find(':');
  if (colon == std::string_view::npos) return "unknown";
  const std::string host(a.substr(0, colon));
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && is_port(a.substr(colon + 1))) return "ipv4";
  return "unknown";
}

}  // namespace

std::string_view peer_network_kind(const Json& peer) {
  if (const std::string* n = member_str(peer, "network")) {
    for (std::string_view kind : {"ipv4", "ipv6", "onion", "i2p", "unknown"})
      if (*n == kind) return kind;
  }
  const std::string* addr = member_str(peer, "addr");
  const std::string_view a = addr ? std::string_view(*addr) : std::string_view();
  // With no colon, find gives npos and the whole address is the host.
  const std::string_view host = a.substr(0, a.find(':'));
  if (ends_with(host, ".onion") || ends_with(a, ".onion")) return "onion";
  if (ends_with(host, ".b32.i2p") || ends_with(a, ".b32.i2p")) return "i2p";
  return socket_address_kind(a);
}

const RecordForm<Reachability>& record_form(Tag<Reachability>) {
  using R = Reachability;
  static const RecordForm<R> form{
      "Reachability", {{"state", &R::state}, {"inbound", &R::inbound, omit_absent}, {"total", &R::total, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(NetworkState, (),
                      (peers, online, zero_conf_ok, headline, still_works, stopped, advice, held_hours))
const RecordForm<NetworkState>& record_form(Tag<NetworkState>) {
  using N = NetworkState;
  static const RecordForm<N> form = described_form<N>("NetworkState");
  return form;
}

// With 8 peers of which 2 are inbound the state is "receiving"; with none inbound it is
// "not_seen". An empty list is "unknown" but still carries both counts as 0, unlike a value that
// is no array. An entry without a boolean `inbound` adds to the total only.
Reachability peer_reachability(const Json& peers) {
  if (!peers.is_array()) return Reachability{};
  std::uint64_t inbound = 0;
  for (const auto& p : peers) {
    const Json* flag = json_member(p, "inbound");
    if (flag != nullptr && flag->is_boolean() && flag->get<bool>()) ++inbound;
  }
  const std::uint64_t total = peers.size();
  return Reachability{.state = total == 0 ? "unknown" : inbound > 0 ? "receiving" : "not_seen",
                      .inbound = inbound,
                      .total = total};
}

NetworkState network_state_for(std::int64_t peers) {
  // One peer is enough to be online; zero or a negative count is offline. The other texts and
  // `zero_conf_ok` follow from this flag.
  const bool online = peers > 0;
  using Texts = std::vector<std::string>;
  return NetworkState{
      .peers = peers,
      .online = online,
      .zero_conf_ok = online,
      .headline = online ? std::to_string(peers) + "곳과 연결됨" : std::string("인터넷이 끊겼습니다"),
      .still_works = Texts{"손님 폰 주문 (가게 와이파이만 있으면 됩니다)", "회원권 확인·출입 QR", "수업 신청과 대기자",
                           "메뉴·사진 보여주기"},
      .stopped = online ? Texts{}
                        : Texts{"받은 돈 확인 — 새 블록이 오지 않습니다",
                                "보내기 — 받아 두었다가 인터넷이 돌아오면 나갑니다"},
      .advice = online ? std::string()
                       : std::string("인터넷이 돌아올 때까지 큰 금액은 현금으로 받으세요. 소액도 확인이 안 된 상태입니다."),
      .held_hours = 336};
}

Result<NetworkState> network_state() {
  std::int64_t peers = 0;
  // An answer that is no integer counts as 0 peers, the same as a failed call.
  if (auto r = node_rpc("getconnectioncount", Json::array())) peers = json_i64(&*r).value_or(0);
  return network_state_for(peers);
}

Result<Reachability> node_reachability() {
  auto r = node_rpc("getpeerinfo", Json::array());
  if (!r) return Reachability{};
  return peer_reachability(*r);
}

}  // namespace qs::chain
