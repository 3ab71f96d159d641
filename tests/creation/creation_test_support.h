#pragma once
// The creation commands behind a shell without a display, in a data home of
// the test's own, with the history file's helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "creation/create_history.h"
#include "creation/creation_commands.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"
#include "support/file_text.h"

namespace qs::creation::test_support {

// What a program run with the arguments (no shell) writes on its output.
inline std::string output_of(const std::string& command_line) {
  std::string out;
  FILE* p = popen(command_line.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// A fingerprint of the form issued assets carry.
inline const std::string kPrint = "QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";

class CreationCommands {
 public:
  CreationCommands() : registry_(std::make_shared<Registry>()) {
    creation_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  const Registry& registry() const { return *registry_; }
  InvokeTicket start(std::string_view command, Json payload) {
    return shell_.invoke("main", command, std::move(payload));
  }
  // The answer as compact JSON, or "error: " and the text.
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

class HistoryHome : public qs::test::DataHomeTest {
 protected:
  void TearDown() override {
    clear_test_clock();
    issue_in_progress() = false;
  }
  static std::filesystem::path file() { return create_history_path(); }
  static void write(const std::string& text) { std::ofstream(file(), std::ios::binary) << text; }
  static std::string bytes() { return file_text(file()); }
  static Json history() { return json_parse(bytes()).value_or(Json()); }
  static Json entry(const std::string& id) {
    const Json h = history();
    for (const Json& e : h["entries"])
      if (e.is_object() && e.value("id", "") == id) return e;
    return Json();
  }
};

}  // namespace qs::creation::test_support
