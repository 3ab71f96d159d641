#pragma once
// The close flag, the quit gate and the admission of node calls that change
// the wallet or the chain.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs {

class Shell;

inline constexpr std::string_view kQuitPreparingText = "프로그램 종료를 준비하고 있어요.";
inline constexpr std::string_view kQuitBusyText = "진행 중인 전송이 끝난 뒤 종료해 주세요.";
inline constexpr std::string_view kQuitNotReadyText = "종료 준비가 끝나지 않았어요.";

// --- close_requested: one process-wide atomic flag ---
void set_close_requested();
// Swaps the flag to false and answers its earlier value.
bool take_close_request();

// --- the quit gate ---
struct QuitGateView {
  std::uint64_t in_flight = 0;
  bool quitting = false;
};
QuitGateView quit_gate_view();

// Admits a wallet- or chain-changing node call, or refuses it with
// kQuitPreparingText while the program prepares to quit. An admitted caller
// calls node_call_end exactly once when its call has ended.
Status node_call_begin();
void node_call_end();

// Releases an admission when it goes out of scope.
class NodeCallGuard {
 public:
  static Result<NodeCallGuard> admit();
  NodeCallGuard(NodeCallGuard&& o) noexcept : held_(o.held_) { o.held_ = false; }
  NodeCallGuard& operator=(NodeCallGuard&&) = delete;
  NodeCallGuard(const NodeCallGuard&) = delete;
  ~NodeCallGuard();

 private:
  NodeCallGuard() = default;
  bool held_ = true;
};

// The node wallet's side of the quit preparation, provided by the wallet
// module: the lock state ("unencrypted", "locked", "open", "unknown") and
// locking the wallet. Without it the state is "unknown".
struct WalletLockOps {
  std::function<std::string()> lock_state;
  std::function<Status()> lock;
};
void set_wallet_lock_ops(WalletLockOps ops);
// The wallet's lock state through those operations; "unknown" without them
// or when the node cannot tell.
std::string quit_wallet_lock_state();

// tavik_prepare_quit: sets `quitting` when no admitted call runs, then makes
// sure an open wallet is locked. Answers the wallet's lock state.
struct QuitPrepared {
  std::string lock;
};
const RecordForm<QuitPrepared>& record_form(Tag<QuitPrepared>);
Result<QuitPrepared> prepare_quit();
// tavik_cancel_quit: clears `quitting`.
void cancel_quit();
// tavik_finish_quit: asks the shell to exit with code 0 when the quit is
// prepared and no admitted call runs.
Status finish_quit(Shell& app);
// tavik_hide_main: hides the main window into the tray.
Status hide_main(Shell& app);

}  // namespace qs
