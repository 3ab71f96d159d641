/*
 * Runs a small HTTP server on a thread of its own for as long as the object lives. The constructor
 * opens the listening socket, writes the settings file with the port it got and then starts the
 * thread. That thread takes one connection at a time, stores the request and sends the same reply
 * to each. The test's thread and the server's share the request list under a mutex.
 */
#pragma once
// A stand-in node on 127.0.0.1 that records each request it reads and
// answers it with a scripted HTTP reply, for exact looks at what the
// program sends and at reply shapes the simulated node never gives. The
// data home names a folder whose "dorod.conf" points at it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/node_sim_env.h"

namespace qs::test {

struct CapturedRequest {
  std::string head;  // request line and header lines
  std::string body;
};

class CaptureNode {
 public:
  // reply_body: sent with status 200 and "Content-Type: application/json".
  explicit CaptureNode(std::string reply_body) : reply_(std::move(reply_body)), folder_("qs-capture-node") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // NodeHome gets the folder.
    std::ofstream(folder_.path() / "dorod.conf")
        << "rpcuser=shop\nrpcpassword=pa:ss\nrpcport=" << port_ << "\n";
    home_ = std::make_unique<NodeHome>(folder_.path());
    thread_ = std::thread([this] { serve(); });
  }
  ~CaptureNode() {
    // Set before the shutdown that wakes a waiting accept, so the loop ends; the join keeps the
    // members alive until the thread is done with them.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  CaptureNode(const CaptureNode&) = delete;
  CaptureNode& operator=(const CaptureNode&) = delete;

  std::vector<CapturedRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      std::size_t need = std::string::npos;
      std::size_t head_end = std::string::npos;
      while (true) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
          std::size_t length = 0;
          const auto at = lower(in.substr(0, head_end)).find("content-length:");
          if (at != std::string::npos) length = std::stoul(in.substr(at + 15));
          // With the blank line at 120 and a Content-Length of 35, the request is whole at 120 + 4
          // + 35 = 159 bytes; without that header, at 124.
          need = head_end + 4 + length;
        }
        if (need != std::string::npos && in.size() >= need) break;
      }
      // Stored before the reply goes out, so a caller holding its answer finds its request in
      // requests().
      if (head_end != std::string::npos) {
        std::lock_guard lock(mu_);
        requests_.push_back({in.substr(0, head_end), in.substr(head_end + 4)});
      }
      const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              std::to_string(reply_.size()) + "\r\n\r\n" + reply_;
      (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  static std::string lower(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  std::string reply_;
  TempDir folder_;
  std::unique_ptr<NodeHome> home_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<CapturedRequest> requests_;
  std::thread thread_;
};

}  // namespace qs::test
