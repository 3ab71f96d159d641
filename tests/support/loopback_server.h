#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (a free port) for client tests.
// Each accepted connection runs the handler on its own thread; everything
// stops when the server goes out of scope.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qs::testing {

struct RawRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and header lines
  std::string body;
  std::optional<std::string> header(std::string_view name) const;
};

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // The next request, or nothing once the peer closed.
  std::optional<RawRequest> read_request();
  void write(std::string_view bytes);
  // Blocks until the peer closes the connection.
  void wait_for_close();
  int index = 0;  // 0 for the first connection the server accepted

 private:
  bool fill();
  int fd_;
  std::string buffer_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit LoopbackServer(Handler handler, int backlog = 16);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status>" with a Content-Length and the body.
std::string http_answer(int status, std::string_view body, std::string_view extra_headers = "");

}  // namespace qs::testing
