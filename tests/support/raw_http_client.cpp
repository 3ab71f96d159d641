/*
 * Drives one blocking TCP connection for tests, with no HTTP library between the test and the
 * bytes. What arrives is appended to one buffer, from which answers are cut off the front, so
 * bytes read early, even by the close checks, stay there for the next answer. Waiting reads share
 * a single deadline across their polls, so a slow trickle of bytes can't extend the bound. The end
 * of the stream is remembered once seen, and later reads then work only from the buffer.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace qs::test {

// The search starts at the first CRLF, which skips the status line. Names match without regard to
// case, the first match wins, and only leading spaces are dropped: "Content-Length:  5" gives "5"
// for "content-length".
std::optional<std::string> RawAnswer::header(std::string_view name) const {
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t end = head.find("\r\n", pos + 2);
    std::string_view line(head.data() + pos + 2, (end == std::string::npos ? head.size() : end) - pos - 2);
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

// A failed socket, bind or connect leaves fd_ at -1, which connected() reports. The local port
// stays 0, so the system picks a free one.
RawHttpClient::RawHttpClient(uint16_t port, std::string_view source, std::string_view host) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (!source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, std::string(source).c_str(), &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      close();
      return;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, std::string(host).c_str(), &to.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) close();
}

RawHttpClient::~RawHttpClient() { close(); }

void RawHttpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// One send may take only part of the bytes, so the rest is sent again. MSG_NOSIGNAL turns a write
// to a closed peer into a false result instead of a SIGPIPE that would end the test program.
bool RawHttpClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Adds at most one chunk to the buffer. False with eof_ still unset means no end was seen, such as
// when time ran out; closed_by_peer relies on that difference. A recv error, such as a reset,
// counts as the end too.
bool RawHttpClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_ || fd_ < 0) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[16384];
  ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

namespace {

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<RawAnswer> RawHttpClient::read_answer(bool head_request, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(deadline)) return std::nullopt;
  RawAnswer a;
  a.head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  // Each answer starts right where the one before ended by its length, with
  // its status line: any other byte there is a fault of the server's (a body
  // sent after a HEAD, a length that was wrong).
  const std::string_view line = std::string_view(a.head).substr(0, a.head.find("\r\n"));
  // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11 and a space at 12; a bare "HTTP/1.1 200"
  // passes as well.
  if (line.size() < 12 || !(line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ")) ||
      !digits(line.substr(9, 3)) || (line.size() > 12 && line[12] != ' '))
    return std::nullopt;
  a.status = std::atoi(a.head.c_str() + 9);
  size_t length = 0;
  if (auto cl = a.header("content-length")) {
    if (!digits(*cl)) return std::nullopt;
    length = static_cast<size_t>(std::stoull(*cl));
  }
  // These answers carry no body even when they state a length, so waiting for one would use up the
  // bound.
  if (head_request || a.status == 101 || a.status == 204 || a.status == 304) length = 0;
  while (buffer_.size() < length)
    if (!fill(deadline)) return std::nullopt;
  a.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return a;
}

bool RawHttpClient::closed_by_peer(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!eof_) {
    if (!fill(deadline) && !eof_) return false;
  }
  return true;
}

bool RawHttpClient::closed_now() {
  // A close shows only after the bytes sent before it are read, hence the loop.
  while (!eof_ && fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char chunk[16384];
    ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      eof_ = true;
      break;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  return eof_;
}

std::string raw_request(std::string_view method, std::string_view target, std::string_view host,
                        std::string_view extra_headers, std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nhost: ").append(host).append("\r\n");
  out.append(extra_headers);
  // An empty POST still states "content-length: 0".
  if (!body.empty() || method == "POST") out.append("content-length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

}  // namespace qs::test
