#pragma once
// A loopback web server for the browser tests: it serves the pages from the
// program's asset table exactly as the desktop shell does (policy, nonces,
// path fallbacks) and answers POST /__invoke/<command> by handing the JSON
// body to the core, answering the bridge's envelope (a raw answer is then
// fetched once, as from the shell).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_config/assets.h"
#include "platform/shell.h"
#include "support/loopback_server.h"

namespace qs::test {

class PageServer {
 public:
  using InvokeFn = std::function<InvokeAnswer(const std::string& command, Json payload)>;
  PageServer(const app_config::AssetTable& table, app_config::CspDirectives csp, InvokeFn invoke);
  std::string url(std::string_view path = "/") const { return server_->url(path); }

 private:
  void serve(testing::Connection& c);
  std::string hold_bytes(std::vector<std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> take_bytes(const std::string& token);
  const app_config::AssetTable& table_;
  app_config::CspDirectives csp_;
  InvokeFn invoke_;
  std::mutex mu_;
  std::uint64_t last_token_ = 0;
  std::map<std::string, std::vector<std::uint8_t>> held_;
  std::unique_ptr<testing::LoopbackServer> server_;
};

// The bridge's answer envelope of one invoke answer.
std::string bridge_envelope(const InvokeAnswer& a);

}  // namespace qs::test
