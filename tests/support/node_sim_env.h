#pragma once
// One simulated node (main chain, so its ".cookie" lies in the data folder)
// that the program under test finds as its node: the data home is a
// temporary folder whose "dorod-datadir.txt" names the node's folder.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::test {

// Points the program's data home at a fresh folder that names `node_dir`
// as the node data folder.
class NodeHome {
 public:
  explicit NodeHome(const std::filesystem::path& node_dir) : home_("qs-node-home") { point_at(node_dir); }
  ~NodeHome() { ::unsetenv("QUORN_DOROD_HOME"); }
  // Makes this the data home again and names `node_dir` in it.
  void point_at(const std::filesystem::path& node_dir) const {
    ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1);
    std::ofstream(home_.path() / "dorod-datadir.txt", std::ios::trunc) << node_dir.string() << "\n";
  }

 private:
  TempDir home_;
};

inline SimNodeOptions main_chain(std::vector<std::string> args = {}) {
  SimNodeOptions o;
  o.chain = "main";
  o.args = std::move(args);
  return o;
}

// A started node and the home that names it, for one test suite.
struct SimEnv {
  explicit SimEnv(SimNodeOptions options = main_chain()) : node(std::move(options)) {
    ok = node.start();
    home = std::make_unique<NodeHome>(node.datadir());
  }
  SimNode node;
  std::unique_ptr<NodeHome> home;
  bool ok = false;

  // The "result" of a control or plain call, parsed.
  Json result(const std::string& method, const std::string& params = "[]") {
    auto r = json_parse(node.result(method, params));
    return r ? *r : Json();
  }
  // How many calls of `method` the node has received so far.
  int calls_of(const std::string& method) {
    int n = 0;
    for (const auto& m : result("sim_calls"))
      if (m == method) ++n;
    return n;
  }
};

// A test suite that shares one node: started before its first test, each
// test starting with the program pointed at it and no faults left over.
class SimSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { env_ = new SimEnv(); }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text();
    env_->home->point_at(env_->node.datadir());
    env_->node.clear_faults();
  }
  static inline SimEnv* env_ = nullptr;
};

}  // namespace qs::test
