#pragma once
// A bare HTTP/1.1 client on one TCP connection for server tests: sends the
// bytes it is given (malformed ones too) from a chosen local address and
// reads answers strictly by their Content-Length: each must start with its
// status line where the one before ended.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::test {

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

class RawHttpClient {
 public:
  // Connects to `host`:`port`; with `source` set, binds that local address
  // first (any 127.x.y.z works on Linux loopback).
  explicit RawHttpClient(uint16_t port, std::string_view source = "", std::string_view host = "127.0.0.1");
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // One answer; nothing when the connection ended first, the bound passed,
  // or what arrived is no answer's head (bytes past the last one's length).
  std::optional<RawAnswer> read_answer(bool head_request = false,
                                       std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Whether the server closed the connection within the bound.
  bool closed_by_peer(std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Whether the server has closed the connection by now, without waiting
  // (what arrived meanwhile is kept for read_answer).
  bool closed_now();
  void close();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// "GET <target> HTTP/1.1" with Host and the extra header lines ("a: b\r\n").
std::string raw_request(std::string_view method, std::string_view target, std::string_view host,
                        std::string_view extra_headers = "", std::string_view body = "");

}  // namespace qs::test
