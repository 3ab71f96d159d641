#pragma once
// A name resolver whose answers the test sets.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/name_resolver.h"

namespace qs::test {

// Answers each host with the addresses (or outcome) a test set; a host it
// was not told of fails.
class ScriptedResolver final : public NameResolver {
 public:
  void answer(const std::string& host, std::vector<std::string> addresses) {
    std::lock_guard lock(mu_);
    Resolution r;
    r.outcome = Resolution::Outcome::found;
    r.addresses = std::move(addresses);
    table_[host] = std::move(r);
  }
  void answer(const std::string& host, Resolution::Outcome outcome) {
    std::lock_guard lock(mu_);
    Resolution r;
    r.outcome = outcome;
    table_[host] = std::move(r);
  }
  Resolution resolve(std::string_view host, std::uint16_t port, std::chrono::milliseconds) override {
    std::lock_guard lock(mu_);
    asked_.push_back(std::string(host) + ":" + std::to_string(port));
    auto it = table_.find(std::string(host));
    if (it == table_.end()) return Resolution{Resolution::Outcome::failed, {}, "unknown host"};
    return it->second;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, Resolution> table_;
  std::vector<std::string> asked_;
};

}  // namespace qs::test
