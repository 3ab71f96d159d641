#include "shop_server/lan_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "base/json.h"
#include "base/record_describe.h"

namespace qs::shop_server {

std::optional<std::string> local_lan_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  // All zero apart from the family: any local address and a port of the system's choice.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  ::inet_pton(AF_INET, "8.8.8.8", &to.sin_addr);
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  // The order matters: connecting a UDP socket makes the system choose a route and with it the
  // local address, which `getsockname` can only then report. With no route the connect fails and
  // the result stays empty.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &mine.sin_addr, text, sizeof text)) out = std::string(text);
  }
  ::close(fd);
  return out;
}

bool shop_network_ipv4(std::string_view a) {
  if (a.starts_with("192.168.") || a.starts_with("10.")) return true;
  if (!a.starts_with("172.")) return false;
  std::string_view second = a.substr(4);
  second = second.substr(0, second.find('.'));
  int n = -1;
  auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), n);
  return ec == std::errc{} && end == second.data() + second.size() && n >= 16 && n <= 31;
}

std::vector<std::string> order_lan_ips(const std::vector<std::string>& candidates,
                                       const std::optional<std::string>& outgoing) {
  std::vector<std::string> kept;
  for (const std::string& c : candidates)
    if (shop_network_ipv4(c) && std::find(kept.begin(), kept.end(), c) == kept.end()) kept.push_back(c);
  if (outgoing) {
    auto it = std::find(kept.begin(), kept.end(), *outgoing);
    // A swap, not a shift: A, B, C with C outgoing becomes C, B, A.
    if (it != kept.end()) std::iter_swap(kept.begin(), it);
  }
  // Here the outgoing address is taken even if it is not private. When others were kept and it is
  // not among them, it is dropped.
  if (kept.empty() && outgoing) kept.push_back(*outgoing);
  return kept;
}

std::vector<std::string> all_local_ips() {
  std::vector<std::string> candidates;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      // An interface can have no address at all, so the null test must come before the family is
      // read.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
        candidates.emplace_back(text);
    }
    ::freeifaddrs(list);
  }
  // If the interface list could not be read, `candidates` is empty and the outgoing address is the
  // only possible result.
  return order_lan_ips(candidates, local_lan_address());
}

std::string now_ip() {
  auto ips = all_local_ips();
  return ips.empty() ? std::string("127.0.0.1") : ips.front();
}

BOOST_DESCRIBE_STRUCT(AddressCheck, (), (now, printed, changed))
const RecordForm<AddressCheck>& record_form(Tag<AddressCheck>) {
  static const RecordForm<AddressCheck> form = described_form<AddressCheck>("AddressCheck");
  return form;
}

AddressCheck address_check_with(const ServerState& state, const std::optional<std::string>& now_found) {
  const std::string now = now_found.value_or("127.0.0.1");
  const std::string printed = state.printed_address->get();
  const bool changed = !printed.empty() && printed != "127.0.0.1" && printed != now;
  return AddressCheck{.now = now, .printed = printed, .changed = changed};
}

AddressCheck address_check(const ServerState& state) { return address_check_with(state, local_lan_address()); }

}  // namespace qs::shop_server
