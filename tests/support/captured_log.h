#pragma once
// The program's log lines while the object lives, instead of its sinks.
#include <mutex>
#include <string>

#include "base/log.h"

namespace qs::test {

class CapturedLog {
 public:
  CapturedLog() { set_log_capture(&CapturedLog::take, this); }
  ~CapturedLog() { set_log_capture(nullptr, nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Every line so far, each ended by a line feed.
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  static void take(const std::string& line, void* self) {
    auto* log = static_cast<CapturedLog*>(self);
    std::lock_guard lock(log->mu_);
    log->text_ += line + "\n";
  }
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace qs::test
