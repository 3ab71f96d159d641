#pragma once
// A data home of the test's own ($QUORN_DOROD_HOME on a fresh folder) with
// small file helpers, and a headless shell that runs one subsystem's
// command entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "commands/subsystem.h"
#include "platform/headless_shell.h"
#include "support/app_test_env.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qs::test {

class DataHomeTest : public ::testing::Test {
 protected:
  TempDir home_{"qs-home"};
  ScopedEnv env_{"QUORN_DOROD_HOME", home_.path().string()};

  std::filesystem::path path(const std::string& name) const { return home_.path() / name; }
  void put(const std::string& name, const std::string& content) const { touch(path(name), content); }
  std::string content(const std::string& name) const { return content_at(path(name)); }
  static std::string content_at(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  // Every file of the data home, by its path inside it, with its bytes: the
  // same before and after means nothing was written, moved aside or added.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.path()))
      if (e.is_regular_file()) out[e.path().lexically_relative(home_.path()).string()] = content_at(e.path());
    return out;
  }
  // Files of the data home whose name starts with `prefix` ("x.json.bad-").
  int count_named(std::string_view prefix) const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(home_.path()))
      n += e.path().filename().string().starts_with(prefix) ? 1 : 0;
    return n;
  }
};

// The command entries of one subsystem behind a headless shell.
class SubsystemShell {
 public:
  explicit SubsystemShell(const Subsystem& subsystem) {
    auto registry = std::make_shared<Registry>();
    subsystem.register_commands(*registry);
    problems_ = registry->problems();
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  const std::vector<std::string>& problems() const { return problems_; }
  // Starts the command and answers at once; wait() on the ticket.
  InvokeTicket start(std::string_view command, const Json& payload) { return shell_.invoke("main", command, payload); }
  InvokeAnswer run_json(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  // The payload as JSON text.
  InvokeAnswer run(std::string_view command, std::string_view payload) { return run_json(command, parse(payload)); }

 private:
  HeadlessShell shell_;
  std::vector<std::string> problems_;
};

}  // namespace qs::test
