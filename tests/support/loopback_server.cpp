/*
 * Accepts loopback connections on one thread and runs the test's handler for each on another, with
 * blocking sockets throughout. A Connection gathers received bytes in a buffer and cuts requests
 * out of it, so a handler can read several in turn from one connection. Descriptors stay open
 * until the server is destroyed; its destructor shuts them down to wake blocked threads, joins
 * those threads and only then closes.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "base/text.h"

namespace qs::testing {

std::optional<std::string> RawRequest::header(std::string_view name) const {
  // Starting at the first line end skips the request line. read_request cuts the head before the
  // blank line, so the last header has no line end: `end` is then npos, and the loop stops after
  // that line.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    std::string_view line(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals_ascii(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    pos = end;
  }
  return std::nullopt;
}

bool Connection::fill() {
  char chunk[4096];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  // A closed peer (0) and a receive error (-1) both count as the end of the connection.
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<RawRequest> Connection::read_request() {
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return std::nullopt;
  RawRequest r;
  r.head = buffer_.substr(0, end);
  // Removes the head and its four-byte blank-line ending; what stays is the body and perhaps the
  // start of the next request.
  buffer_.erase(0, end + 4);
  size_t sp1 = r.head.find(' ');
  size_t sp2 = r.head.find(' ', sp1 + 1);
  r.method = r.head.substr(0, sp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is 2 characters from position
  // 4: "/a".
  r.target = r.head.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t length = 0;
  if (auto cl = r.header("content-length")) length = std::strtoul(cl->c_str(), nullptr, 10);
  while (buffer_.size() < length)
    if (!fill()) return std::nullopt;
  r.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return r;
}

void Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Gives up silently when the peer is gone; MSG_NOSIGNAL keeps that from killing the test
    // process with SIGPIPE.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void Connection::wait_for_close() {
  while (fill()) buffer_.clear();
}

LoopbackServer::LoopbackServer(Handler handler, int backlog) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, backlog) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  // The bind asked for port 0, so the system chose a free one, and getsockname has put it in addr.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

void LoopbackServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;  // the listening socket was shut down
    int index = connections_++;
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd, index] {
      Connection c(fd);
      c.index = index;
      handler_(c);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

LoopbackServer::~LoopbackServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  // With the acceptor ended first, no connection can be added while the loops below run.
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);  // wakes handlers in recv()
  }
  for (auto& t : threads_) t.join();
  // Closing waits for the joins, so a descriptor's number cannot be reused while a handler still
  // holds it.
  for (int fd : open_fds_) ::close(fd);
  ::close(listen_fd_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string http_answer(int status, std::string_view body, std::string_view extra_headers) {
  // Each extra header must bring its own "\r\n", because the one added after them is the blank
  // line that ends the head.
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
}

}  // namespace qs::testing
