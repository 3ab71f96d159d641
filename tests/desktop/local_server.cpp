/*
 * Answers HTTP requests one at a time on a background thread, from a map of paths fixed at
 * construction. The constructor has the socket listening before the thread starts, so a client may
 * connect as soon as it returns. The thread and the tests share the list of requested paths under
 * a mutex, and an atomic flag ends the loop.
 */
#include "local_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace qs::test {

LocalServer::LocalServer(std::map<std::string, LocalAnswer> answers) : answers_(std::move(answers)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one.
  addr.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listener_, 16);
  thread_ = std::thread([this] { serve(); });
}

LocalServer::~LocalServer() {
  // The loop sees the flag after at most one 50 ms poll, or once the request in hand is done. The
  // join comes before the close because the thread still uses the listener.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> LocalServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// Searches a copy, so the lock is not held during the search. The match is exact, query string
// included.
bool LocalServer::asked(const std::string& path) const {
  auto r = requests();
  return std::find(r.begin(), r.end(), path) != r.end();
}

void LocalServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string request;
    char buf[4096];
    // A request may arrive in pieces, so reading goes on until the blank line that ends its
    // headers. A client silent for two seconds is not waited for any longer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    if (auto sp = request.find(' '); sp != std::string::npos) {
      auto sp2 = request.find(' ', sp + 1);
      // "GET /away HTTP/1.1" has spaces at 3 and 9, so five characters from index 4 give "/away".
      path = request.substr(sp + 1, sp2 - sp - 1);
    }
    {
      // Recorded before the reply is written, so a client that has its answer finds its path in
      // the list.
      std::lock_guard lock(mu_);
      requests_.push_back(path);
    }
    auto it = answers_.find(path);
    std::string reply;
    if (it == answers_.end()) {
      reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      reply = "HTTP/1.0 200 OK\r\nContent-Type: " + it->second.type + "\r\nAccess-Control-Allow-Origin: *\r\n" +
              it->second.headers + "Content-Length: " + std::to_string(it->second.body.size()) +
              "\r\nConnection: close\r\n\r\n" + it->second.body;
    }
    size_t sent = 0;
    // One write may take only part of a large body, so it goes on from what was sent.
    while (sent < reply.size()) {
      ssize_t n = ::write(c, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(c);
  }
}

std::string tiny_png() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00,
      0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f,
      0xee, 0x03, 0xfd, 0x8b, 0x5f, 0x14, 0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
      0x82};
  // The length is passed explicitly because the bytes contain zeros, which would end a C string
  // early.
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

}  // namespace qs::test
