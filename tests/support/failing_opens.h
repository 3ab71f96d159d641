#pragma once
// Opens of chosen data files fail as in a process whose descriptors ran out
// (EMFILE), through the file layer's own open, whatever other threads open
// meanwhile: the failure a test needs is certain, and no other file or
// thread is touched.
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"

namespace qs::test {

class FailingOpens {
 public:
  // Each open of a file whose name is one of `names` fails; with
  // `temporaries`, so does one of a name that begins with one and a dot
  // ("order-state.json" covers the writer's "order-state.json.tmp"). A test
  // that a read failure is never written over leaves the writer's opens be,
  // so that a write would show.
  explicit FailingOpens(std::vector<std::string> names, bool temporaries = false) : state_(std::make_shared<State>()) {
    state_->names = std::move(names);
    set_open_fault_for_tests([state = state_, temporaries](const fs::path& path) -> int {
      if (state->let_go.load()) return 0;
      const std::string name = path.filename().string();
      for (const std::string& n : state->names)
        if (name == n || (temporaries && name.starts_with(n + "."))) {
          ++state->failed;
          return EMFILE;
        }
      return 0;
    });
  }
  FailingOpens(const FailingOpens&) = delete;
  FailingOpens& operator=(const FailingOpens&) = delete;
  ~FailingOpens() { set_open_fault_for_tests(nullptr); }

  // The files open again from now on.
  void let_go() { state_->let_go = true; }
  // How many opens failed so far.
  int failed() const { return state_->failed.load(); }

 private:
  struct State {
    std::vector<std::string> names;
    std::atomic<bool> let_go{false};
    std::atomic<int> failed{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace qs::test
