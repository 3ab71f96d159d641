/*
 * Runs command tests against one simulated daemon process that a whole suite shares, while the
 * command registry and the shell are made anew for each test. Before each test the simulator is
 * reset and the client's API root and gateway base are aimed at its two ports; afterwards both
 * settings are put back. Tests then queue faults, send commands through the shell and look at the
 * requests the simulator recorded. A separate scoped class gives a test its own data home.
 */
#pragma once
// The IPFS daemon stand-in started once per suite, the client pointed at
// it, and the program's commands reached through a headless shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "ipfs/ipfs_commands.h"
#include "ipfs/ipfs_gateway.h"
#include "node/node_process.h"
#include "platform/headless_shell.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::ipfs::test {

// A data home of its own for one test (no node runs there), with the node
// folder named; the old setting comes back at the end.
class ScopedDataHome {
 public:
  ScopedDataHome() {
    // saved_ stays empty when the variable was unset, which the destructor tells apart from a
    // variable set to an empty text: the first is unset again, the second restored.
    if (const char* old = ::getenv("QUORN_DOROD_HOME")) saved_ = old;
    ::setenv("QUORN_DOROD_HOME", dir_.path().c_str(), 1);
    std::filesystem::create_directories(dir_.path() / "node");
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before the test can read it.
    std::ofstream(dir_.path() / "dorod-datadir.txt") << (dir_.path() / "node").string();
  }
  ~ScopedDataHome() {
    if (saved_)
      ::setenv("QUORN_DOROD_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("QUORN_DOROD_HOME");
  }
  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

 private:
  qs::test::TempDir dir_;
  std::optional<std::string> saved_;
};

class IpfsDaemon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new qs::test::SimService();
    daemon_ok_ = daemon_->start("ipfs-sim", {"serve"});
    // The gateway listens on a port of its own, which the simulator reports; it stays 0 if the
    // answer is not JSON or names no port.
    if (daemon_ok_) gateway_port_ = json_parse(sim("/sim/gateway").body).value_or(Json::object()).value("port", 0);
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    // A failed start is only recorded during suite setup; here it fails each test before daemon_
    // is used.
    ASSERT_TRUE(daemon_ok_);
    ASSERT_EQ(sim("/sim/reset").status, 200);
    point_at_daemon();
    auto registry = std::make_shared<Registry>();
    register_ipfs_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    node::set_ipfs_api_root_for_tests("");
    set_ipfs_gateway_base(std::string(kDefaultIpfsGatewayBase));
  }

  static void point_at_daemon() {
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(daemon_->port()));
    set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(gateway_port_));
  }
  // Nothing listens there.
  static void point_at_nothing() {
    // Static, so the closed port is picked once and held for the rest of the process; later calls
    // reuse it.
    static const qs::test::ClosedLoopbackPort closed;
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closed.port());
    node::set_ipfs_api_root_for_tests(nowhere);
    set_ipfs_gateway_base(nowhere);
  }

  static qs::test::HttpReply sim(const std::string& path, const std::string& body = "{}") {
    return qs::test::http_request(daemon_->port(), "POST", path, body);
  }
  // The next `count` calls of the endpoint ("add", "id", ...) fail so.
  static void fault(const std::string& endpoint, const std::string& kind, const std::string& extra = "") {
    // `extra` is pasted in after the kind's closing quote, so it must begin with a comma: "add",
    // "x" and `,"n":2` give {"path":"add","kind":"x","n":2}. A failed check here leaves only this
    // function, and the test runs on.
    ASSERT_EQ(sim("/sim/fault", R"({"path":")" + endpoint + R"(","kind":")" + kind + "\"" + extra + "}").status, 200);
  }
  static Json requests() { return *json_parse(sim("/sim/requests").body); }
  static Json last_request() {
    Json all = requests();
    // Null JSON when nothing was recorded, since back() needs a non-empty array.
    return all.empty() ? Json() : all.back();
  }

  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  InvokeAnswer run_text(std::string_view command, const std::string& payload) {
    return run(command, *json_parse(payload));
  }

  static inline qs::test::SimService* daemon_ = nullptr;
  static inline bool daemon_ok_ = false;
  static inline int gateway_port_ = 0;
  HeadlessShell shell_;
};

}  // namespace qs::ipfs::test
