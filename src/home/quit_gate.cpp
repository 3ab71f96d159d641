#include "home/quit_gate.h"

#include <atomic>
#include <mutex>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "platform/shell.h"

namespace qs {

namespace {

std::atomic<bool> g_close_requested{false};

struct Gate {
  std::mutex mu;
  std::uint64_t in_flight = 0;
  bool quitting = false;
};
Gate& gate() {
  static NeverDestroyed<Gate> g;
  return *g;
}

std::mutex g_ops_mu;
WalletLockOps& ops() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<WalletLockOps> o;
  return *o;
}

Status wallet_lock() {
  std::function<Status()> f;
  {
    std::lock_guard lock(g_ops_mu);
    f = ops().lock;
  }
  if (!f) return fail("no wallet");
  return f();
}

void set_quitting(bool on) {
  std::lock_guard lock(gate().mu);
  gate().quitting = on;
}

}  // namespace

std::string quit_wallet_lock_state() {
  std::function<std::string()> f;
  {
    std::lock_guard lock(g_ops_mu);
    f = ops().lock_state;
  }
  return f ? f() : std::string("unknown");
}

BOOST_DESCRIBE_STRUCT(QuitPrepared, (), (lock))
const RecordForm<QuitPrepared>& record_form(Tag<QuitPrepared>) {
  static const RecordForm<QuitPrepared> form = described_form<QuitPrepared>("QuitPrepared");
  return form;
}

void set_close_requested() { g_close_requested.exchange(true); }
bool take_close_request() { return g_close_requested.exchange(false); }

QuitGateView quit_gate_view() {
  std::lock_guard lock(gate().mu);
  return QuitGateView{gate().in_flight, gate().quitting};
}

Status node_call_begin() {
  std::lock_guard lock(gate().mu);
  if (gate().quitting) return fail(std::string(kQuitPreparingText));
  ++gate().in_flight;
  return {};
}

void node_call_end() {
  std::lock_guard lock(gate().mu);
  if (gate().in_flight > 0) --gate().in_flight;
}

Result<NodeCallGuard> NodeCallGuard::admit() {
  Status s = node_call_begin();
  if (!s) return std::move(s).take_error();
  return NodeCallGuard();
}

NodeCallGuard::~NodeCallGuard() {
  if (held_) node_call_end();
}

void set_wallet_lock_ops(WalletLockOps o) {
  std::lock_guard lock(g_ops_mu);
  ops() = std::move(o);
}

Result<QuitPrepared> prepare_quit() {
  {
    std::lock_guard lock(gate().mu);
    if (gate().in_flight != 0 || gate().quitting) return fail(std::string(kQuitBusyText));
    gate().quitting = true;
  }
  std::string state = quit_wallet_lock_state();
  if (state != "open") return QuitPrepared{std::move(state)};
  if (!wallet_lock()) {
    set_quitting(false);
    return fail("지갑을 잠그지 못했어요. 계속 쓰기로 돌아가 다시 확인해 주세요.");
  }
  if (quit_wallet_lock_state() == "locked") return QuitPrepared{"locked"};
  set_quitting(false);
  return fail("지갑 잠금을 확인하지 못했어요.");
}

void cancel_quit() { set_quitting(false); }

Status finish_quit(Shell& app) {
  std::lock_guard lock(gate().mu);
  if (!gate().quitting || gate().in_flight != 0) return fail(std::string(kQuitNotReadyText));
  // Only posts the request to the event loop.
  app.exit(0);
  return {};
}

Status hide_main(Shell& app) {
  if (!app.tray_exists("main")) return fail("트레이를 사용할 수 없어요.");
  if (!app.window(kMainWindow)) return fail("창을 찾지 못했어요.");
  if (!app.hide_window(kMainWindow)) return fail("창을 숨기지 못했어요.");
  return {};
}

}  // namespace qs
