/*
 * Talks to an Electrum server on the loopback interface, one short connection per request.
 * electrum_call connects, sends a JSON line, reads a line back and hands out its `result`; each
 * failure on the way becomes a text. electrum_status builds on it by asking for the server's
 * version, and takes any failure as not running. Port and read time-out come from two process-wide
 * atomics that tests can override, with 0 standing for the built-in values.
 */
#include "chain/electrum_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/record_write.h"
#include "base/text.h"
#include "crypto/hash.h"

namespace qs::chain {
namespace {

std::atomic<int> g_port{0};
std::atomic<long long> g_read_ms{0};

int endpoint_port() {
  const int p = g_port.load();
  return p > 0 ? p : kElectrumPort;
}

std::chrono::milliseconds read_timeout() {
  const long long ms = g_read_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(kElectrumReadTimeout);
}

// With the receive time-out set in electrum_call, an expired wait shows up as EAGAIN or
// EWOULDBLOCK, whose system text would not mention a time-out.
std::string os_error_text(int err) {
  if (err == EAGAIN || err == EWOULDBLOCK) return "timed out waiting for the reply";
  return std::strerror(err);
}

// Closes the socket on every way out.
class Socket {
 public:
  // The constructor can't report failure, so a failed socket leaves `fd_` negative; electrum_call
  // checks that before use. SOCK_CLOEXEC keeps the descriptor from programs this process starts.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit one that had
  // since been reused.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool connect_loopback(int fd, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  // Calling connect again after EINTR would not give the result of the attempt already under way,
  // so the code waits for that one instead.
  if (errno != EINTR) return false;
  // An interrupted connect goes on by itself; wait for its outcome.
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return false;
  // Being writable only means the attempt has ended. SO_ERROR tells how: 0 for connected,
  // otherwise the error.
  int err = 0;
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// send may take only part of the data, so the loop drops what was sent and goes on with the rest.
// MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error, where SIGPIPE would by
// default end the process.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Up to and including the first line feed, or to the end of the stream.
// What follows the line feed is dropped with the connection.
Result<std::string> read_line(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // The server closed the connection. What has arrived so far is still returned, so a reply
    // without a final line feed can be read.
    if (n == 0) break;
    const std::string_view chunk(buf, static_cast<size_t>(n));
    const auto nl = chunk.find('\n');
    if (nl != std::string_view::npos) {
      line.append(chunk.substr(0, nl + 1));
      break;
    }
    line.append(chunk);
  }
  // Checked on the whole line, because a character of several bytes may be split between two
  // chunks.
  if (!utf8_valid(line)) return fail("the reply is not valid UTF-8");
  return line;
}

}  // namespace

Result<Json> electrum_call(std::string_view method, const Json& params) {
  Socket sock;
  if (sock.fd() < 0 || !connect_loopback(sock.fd(), endpoint_port())) return fail(std::string(kElectrumOffText));

  const auto ms = read_timeout().count();
  timeval tv{};
  // tv_usec has to stay below one million, hence the split: 1500 ms becomes 1 second and 500000
  // microseconds.
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return fail(os_error_text(errno));

  Json request = Json::object();
  request["id"] = 1;
  request["method"] = std::string(method);
  request["params"] = params;
  std::string line = json_write(request);
  // The line feed ends the request; the server reads requests line by line.
  line.push_back('\n');
  if (auto w = write_all(sock.fd(), line); !w) return fail("보내지 못했습니다: " + w.message());

  auto reply_line = read_line(sock.fd());
  if (!reply_line) return fail("응답을 읽지 못했습니다: " + reply_line.message());
  auto reply = json_parse(*reply_line);
  if (!reply) return fail("응답이 JSON이 아닙니다: " + reply.message());

  if (reply->is_object()) {
    const auto error = reply->find("error");
    // Checked before `result`, because a reply may carry both members. An `error` of null means no
    // error.
    if (error != reply->end() && !error->is_null()) return fail(std::string(method) + ": " + json_write(*error));
    const auto result = reply->find("result");
    // A `result` of null is still a success; only a missing one falls through to the failure
    // below.
    if (result != reply->end()) return Json(*result);
  }
  return fail(std::string(method) + ": 결과가 없습니다");
}

std::string electrum_script_hash(ByteView script) {
  Hash256 digest = sha256(script);
  // The Electrum protocol names scripts by the digest in reversed byte order. A lookup with the
  // unreversed digest would ask for a different script. The 32 bytes become 64 hex digits.
  std::reverse(digest.begin(), digest.end());
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string electrum_source() { return "127.0.0.1:" + std::to_string(endpoint_port()); }

const RecordForm<ElectrumStatus>& record_form(Tag<ElectrumStatus>) {
  using E = ElectrumStatus;
  static const RecordForm<E> form{"ElectrumStatus",
                                  {{"running", &E::running},
                                   {"server", &E::server, omit_absent},
                                   {"why", &E::why, omit_absent},
                                   {"what", &E::what},
                                   {"how", &E::how, omit_absent}}};
  return form;
}

ElectrumStatus electrum_status() {
  // The parameters are the client's name and the lowest and highest protocol version it accepts.
  auto version = electrum_call("server.version", Json::array({std::string(kElectrumClientName), Json::array({"1.4", "1.4.2"})}));
  if (version)
    return ElectrumStatus{.running = true,
                          .server = std::move(*version),
                          .what = "주소별 자산 조회가 됩니다. 출입 확인을 파일이 아니라 공개 장부에서 합니다."};
  return ElectrumStatus{.running = false,
                        .why = version.message(),
                        .what =
                            "없어도 다 돌아갑니다. 켜면 회원 확인이 공개 장부에서 직접 되고, 손님 폰의 경량 지갑도 "
                            "이 서버에 붙을 수 있습니다.",
                        .how = std::string(kElectrumWhereToGet)};
}

void set_electrum_endpoint_for_tests(int port, std::chrono::milliseconds read_timeout) {
  g_port.store(port);
  // Port 0 clears the time-out as well, so the override is undone as a whole.
  g_read_ms.store(port > 0 ? read_timeout.count() : 0);
}

}  // namespace qs::chain
