#pragma once
// A data home, a home folder and a machine identifier of the test's own,
// and the identity commands behind a headless shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "recovery/identity_commands.h"
#include "recovery/node_identity.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::recovery::identity_test {

using qs::test::ScopedEnv;
using qs::test::TempDir;

class IdentityHome : public ::testing::Test {
 protected:
  void SetUp() override {
    data_env_.emplace("QUORN_DOROD_HOME", data_.path().string());
    home_env_.emplace("HOME", home_.path().string());
    // Empty counts as unset: the user-dirs file is looked for under HOME.
    config_env_.emplace("XDG_CONFIG_HOME", "");
    qs::test::touch(machine_file(), "  abc123\n");
    set_machine_id_files_for_tests({machine_file()});
    auto registry = std::make_shared<Registry>();
    register_identity_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    set_machine_id_files_for_tests({});
    clear_test_clock();
  }

  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  std::filesystem::path node_file() const { return data_ / "node.json"; }
  std::filesystem::path machine_file() const { return etc_ / "machine-id"; }
  std::string file_text(const std::filesystem::path& p) const {
    return read_file(p, kSettingsMost)
        .match([](std::string bytes) { return bytes; }, [] { return std::string("<missing>"); },
               [](std::string) { return std::string("<unreadable>"); });
  }
  // The identifier this test's computer and home folder derive.
  std::string own_id() const { return node_id_for("abc123", home_.path().string()); }

  TempDir data_{"qs-id-data"};
  TempDir home_{"qs-id-home"};
  TempDir etc_{"qs-id-etc"};
  std::optional<ScopedEnv> data_env_, home_env_, config_env_;
  HeadlessShell shell_;
};

}  // namespace qs::recovery::identity_test
