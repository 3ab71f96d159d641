#pragma once
// A real Secret Service for a test suite: a private session bus
// (dbus-daemon) with gnome-keyring's secrets component, its login keyring
// made with a fixed password and left unlocked. The process's
// DBUS_SESSION_BUS_ADDRESS points at the bus while it runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

extern "C" char** environ;

namespace qs::test {

class SecretServiceBus {
 public:
  // Starts the bus and the keyring; ok() says whether both came up.
  SecretServiceBus() : files_("qs-keyring") {
    if (!bus_.spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, files_.path())) return;
    if (!eventually([&] { return bus_.stdout_text().find('\n') != std::string::npos; })) return;
    address_ = bus_.stdout_text().substr(0, bus_.stdout_text().find('\n'));
    const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                                    {"HOME", files_.path().string()},
                                                    {"XDG_DATA_HOME", (files_.path() / "data").string()},
                                                    {"XDG_RUNTIME_DIR", files_.path().string()}};
    keyring_ = spawn_keyring(env);
    if (keyring_ <= 0) return;
    // Ready once it owns the service's name on the bus.
    SimProcess wait;
    if (!wait.spawn({"/usr/bin/gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"}, env,
                    files_.path()))
      return;
    if (wait.wait_exit(40) != 0) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ok_ = true;
  }
  ~SecretServiceBus() {
    if (keyring_ > 0) {
      ::kill(keyring_, SIGCONT);
      ::kill(keyring_, SIGTERM);
      ::waitpid(keyring_, nullptr, 0);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  SecretServiceBus(const SecretServiceBus&) = delete;
  SecretServiceBus& operator=(const SecretServiceBus&) = delete;

  bool ok() const { return ok_; }
  // The keyring stops answering, its name still owned, as a daemon that
  // hangs: every call then waits the bus's limit (25 s).
  void stop_answering() {
    if (keyring_ > 0) ::kill(keyring_, SIGSTOP);
  }

 private:
  // The keyring daemon, given its login password on standard input.
  static pid_t spawn_keyring(const std::map<std::string, std::string>& env) {
    int in[2];
    if (::pipe(in) != 0) return -1;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets",
                                     "--foreground"};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    (void)!::write(in[1], "qs-test", 7);
    ::close(in[1]);
    return pid;
  }

  TempDir files_;
  SimProcess bus_;
  pid_t keyring_ = -1;
  std::string address_;
  bool ok_ = false;
};

// A suite sharing one such bus.
class SecretServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = std::make_unique<SecretServiceBus>();
    ASSERT_TRUE(bus_->ok());
  }
  static void TearDownTestSuite() { bus_.reset(); }
  static inline std::unique_ptr<SecretServiceBus> bus_;
};

}  // namespace qs::test
