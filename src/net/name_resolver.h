#pragma once
// Asking for every address of a host name (IPv4 and IPv6) under a time
// limit. Callers hold a NameResolver so that tests can answer for the
// system's resolver.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

struct Resolution {
  enum class Outcome { found, timed_out, failed };
  Outcome outcome = Outcome::failed;
  std::vector<std::string> addresses;  // numeric texts in the resolver's order, IPv6 without brackets
  std::string error;                   // the resolver's text when it failed
};

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // `host` may be a name, a dotted IPv4 text or an IPv6 text with or
  // without brackets.
  virtual Resolution resolve(std::string_view host, std::uint16_t port, std::chrono::milliseconds limit) = 0;
};

// getaddrinfo on the runtime's blocking pool. A look-up that outlives its
// limit is left to finish there on its own.
std::shared_ptr<NameResolver> system_resolver();

}  // namespace qs
