#pragma once
// A small HTTP server on 127.0.0.1 for the desktop tests: fixed answers by
// path, every request's path recorded.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::test {

struct LocalAnswer {
  std::string type = "text/html";
  std::string body;
  std::string headers;  // more header lines, each ending in CR LF
};

class LocalServer {
 public:
  explicit LocalServer(std::map<std::string, LocalAnswer> answers);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The paths asked for so far, oldest first.
  std::vector<std::string> requests() const;
  bool asked(const std::string& path) const;

 private:
  void serve();
  std::map<std::string, LocalAnswer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A 2 x 2 PNG picture.
std::string tiny_png();

}  // namespace qs::test
