/*
 * Looks a host up with getaddrinfo on a blocking thread while the caller waits on a future, at
 * most for its limit. The job and the caller share a promise, and the job has its own copies of
 * the name and port, so the caller can leave first.
 */
#include "net/name_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <mutex>

#include "base/never_destroyed.h"
#include "runtime/runtime.h"

namespace qs {

namespace {

Resolution getaddrinfo_all(const std::string& host, std::uint16_t port) {
  Resolution out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list an address once for each type it supports.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // The outcome stays at its default, failed.
    out.error = ::gai_strerror(rc);
    return out;
  }
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (a->ai_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
    else if (a->ai_family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
    else
      continue;
    out.addresses.emplace_back(text);
  }
  ::freeaddrinfo(list);
  out.outcome = Resolution::Outcome::found;
  return out;
}

class SystemResolver final : public NameResolver {
 public:
  Resolution resolve(std::string_view host, std::uint16_t port, std::chrono::milliseconds limit) override {
    std::string name(host);
    // getaddrinfo takes an IPv6 text bare: "[::1]" is looked up as "::1".
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // The job owns what it reads and writes: it may outlive this call.
    auto answer = std::make_shared<std::promise<Resolution>>();
    std::future<Resolution> answered = answer->get_future();
    (void)rt_spawn_blocking([answer, name, port] { answer->set_value(getaddrinfo_all(name, port)); });
    // The limit also covers the time the job waits to be started. After a timeout its answer goes
    // into the promise unread, and the last holder frees it.
    if (answered.wait_for(limit) != std::future_status::ready) {
      Resolution late;
      late.outcome = Resolution::Outcome::timed_out;
      return late;
    }
    return answered.get();
  }
};

}  // namespace

std::shared_ptr<NameResolver> system_resolver() {
  // Never destroyed: a connection's retry may still ask for it as the process ends.
  static const NeverDestroyed<std::shared_ptr<NameResolver>> resolver(std::make_shared<SystemResolver>());
  return *resolver;
}

}  // namespace qs
