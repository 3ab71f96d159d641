#pragma once
// What one subsystem brings to the program, in one place: its commands, its
// routes of the shop server and its share of the start and of the exit. Each topic exports one of these;
// the program's one list of them drives registration, the setup step and
// the exit sequence, so adding a subsystem touches that list only.
#include <functional>
#include <string_view>

namespace qs {

class Registry;

struct Subsystem {
  std::string_view name;
  // Adds the subsystem's command entries.
  void (*register_commands)(Registry&) = nullptr;
  // Adds the subsystem's routes to the local shop server, each with its
  // group, path and handler; runs once after every subsystem's install.
  void (*add_routes)() = nullptr;
  // Wiring done once before the start order runs: hooks that lower floors
  // call back through, listeners on shared state. Runs on the main thread.
  std::function<void()> install;
  // Work the setup step does on the event-loop thread before any command;
  // returns at once (long or periodic work is spawned as a task here).
  std::function<void()> setup;
  // Spawned as a task at the end of the setup step, after every
  // subsystem's setup work, so the event loop never waits for it.
  std::function<void()> setup_task;
  // The subsystem's step of the exit sequence; safe to run twice and never
  // reports a failure.
  std::function<void()> exit;
};

}  // namespace qs
