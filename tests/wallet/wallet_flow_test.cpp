// The wallet flows' decoding: what a body takes out of its decoded slots is
// wiped from them once the body has run.
#include "wallet/wallet_flow.h"

#include <gtest/gtest.h>

#include <mutex>

#include "commands/gate.h"
#include "platform/headless_shell.h"
#include "support/waiting.h"

namespace qs::wallet {
namespace {

// What happened to the decoded values, in order, across threads.
struct WipeLog {
  std::mutex mu;
  std::vector<std::string> seen;
  void add(std::string what) {
    std::lock_guard lock(mu);
    seen.push_back(std::move(what));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return seen;
  }
};

struct FlowProbe {
  WipeLog* log = nullptr;
};
void wipe_decoded(FlowProbe& p) {
  if (p.log) p.log->add("wiped");
}

TEST(WalletFlow, DecodedSlotsAreWipedAfterTheBody) {
  WipeLog log;
  auto registry = std::make_shared<Registry>();
  auto probe = cmd::param<FlowProbe>("p", [&log](const Invoke&, std::string_view) -> Result<FlowProbe> {
    return FlowProbe{&log};
  });
  add_flow(*registry, "lock_wallet", cmd::args(probe), [&log](Done done, FlowProbe&&) {
    log.add("body");
    done(Json(nullptr));
  });
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  EXPECT_FALSE(shell.invoke("main", "lock_wallet", Json::object()).wait().is_error());
  // The decoder's own copy goes as soon as the slot holds the value; the
  // slot once the body is done.
  const std::vector<std::string> expected{"wiped", "body", "wiped"};
  EXPECT_TRUE(test::eventually([&] { return log.get() == expected; })) << log.get().size();
}

}  // namespace
}  // namespace qs::wallet
