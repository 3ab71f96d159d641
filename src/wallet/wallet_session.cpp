#include "wallet/wallet_session.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "runtime/runtime.h"

namespace qs::wallet {

namespace {

// Who holds the session and who asked for it since, in order. Each waiting
// entry is the grant of one flow: it runs once the session is that flow's.
struct SessionLine {
  std::mutex mu;
  bool held = false;
  std::deque<std::function<void()>> waiting;
};

SessionLine& session_line() {
  // Never destroyed: detached tasks may still release it at exit.
  static SessionLine* line = new SessionLine();
  return *line;
}

// The holder is done: the next flow in line gets the session, which stays
// taken in between, or it becomes free.
void hand_session_on() noexcept {
  SessionLine& line = session_line();
  std::function<void()> next;
  {
    std::lock_guard lock(line.mu);
    if (line.waiting.empty()) {
      line.held = false;
      return;
    }
    next = std::move(line.waiting.front());
    line.waiting.pop_front();
  }
  next();
}

}  // namespace

WalletSession::WalletSession() : held_(true) {
  SessionLine& line = session_line();
  std::unique_lock lock(line.mu);
  if (!line.held) {
    line.held = true;
    return;
  }
  bool granted = false;
  std::condition_variable turn;
  // The grant notifies under the line's lock, so this frame outlives it.
  line.waiting.push_back([&] {
    std::lock_guard g(line.mu);
    granted = true;
    turn.notify_one();
  });
  turn.wait(lock, [&] { return granted; });
}

void WalletSession::release() noexcept {
  if (!held_) return;
  held_ = false;
  hand_session_on();
}

void with_wallet_session(std::function<void(WalletSession)> flow) {
  SessionLine& line = session_line();
  {
    std::lock_guard lock(line.mu);
    if (line.held) {
      line.waiting.push_back([flow = std::move(flow)] {
        rt_spawn([flow] { flow(WalletSession(WalletSession::Granted{})); });
      });
      return;
    }
    line.held = true;
  }
  flow(WalletSession(WalletSession::Granted{}));
}

}  // namespace qs::wallet
