#pragma once
// Child processes: started from an argument vector (never a shell) in a
// session of their own, standard input from /dev/null, each output either
// to /dev/null or into a pipe that a reader thread empties, so a child never
// blocks on a full pipe. Exited children are reaped.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs {

namespace fs = std::filesystem;

// What becomes of one output stream of the child.
enum class ChildOutput {
  Null,     // /dev/null
  Capture,  // read to its end; the first `capture_limit` bytes are kept
  Discard,  // read to its end and thrown away (the child never blocks)
};

struct SpawnOptions {
  ChildOutput out = ChildOutput::Null;
  ChildOutput err = ChildOutput::Null;
  std::size_t capture_limit = 1 << 20;
  // A word (ASCII, lower case) looked for in everything standard error
  // carries, past `capture_limit` too, ASCII letters compared without case;
  // `Child::err_mentions_watch_word` tells whether it came.
  std::string err_watch_word;
  // Working folder of the child; empty: the program's own.
  fs::path cwd;
  // Descriptors of this process the child gets as fixed numbers (3 and
  // up): `fd` here becomes `as` there. The program's other descriptors are
  // close-on-exec and do not reach the child.
  struct InheritedFd {
    int fd = -1;
    int as = -1;
  };
  std::vector<InheritedFd> inherit;
  // Called on the reader thread with every chunk of standard output as it
  // arrives (its mode Capture or Discard), until the end of the stream.
  std::function<void(std::string_view chunk)> on_out;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); else by a signal
  int code = -1;        // exit code when `exited`
  int signal = 0;       // the signal otherwise
  bool success() const { return exited && code == 0; }
};

// The full path of a program found on PATH (names holding "/" are taken as
// they are); only regular files the user may execute count.
std::optional<fs::path> find_in_path(std::string_view name);

// A started child. Copies share the one process; every member may be called
// from any thread.
class Child {
 public:
  Child() = default;

  bool valid() const { return static_cast<bool>(s_); }
  int pid() const;

  // Asks without waiting; reaps the child when it has ended.
  std::optional<ExitStatus> try_wait();
  // Waits up to `limit`; nothing when the child still runs then.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  ExitStatus wait();
  bool running() { return !try_wait().has_value(); }

  // SIGTERM / SIGKILL to the child's process group (its session), so the
  // programs it started itself end too. Nothing once it has been reaped.
  void terminate();
  void kill();

  // The captured output so far; waits up to `limit` for the reader to reach
  // the end of the stream first (it does once the child and everything it
  // started have closed the stream).
  std::string captured_out(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
  std::string captured_err(std::chrono::milliseconds limit = std::chrono::milliseconds(0));
  // Whether standard error carried SpawnOptions::err_watch_word so far; call
  // after captured_err waited for the end to see all of it.
  bool err_mentions_watch_word() const;

  struct State;

 private:
  friend Result<Child> spawn_process(const fs::path&, const std::vector<std::string>&, const SpawnOptions&);
  std::shared_ptr<State> s_;
};

// Starts `program` (a path, or a bare name looked up on PATH in-process)
// with `args` (argv[1..]). The child inherits the environment. Failure is
// the system's error text.
Result<Child> spawn_process(const fs::path& program, const std::vector<std::string>& args,
                            const SpawnOptions& options = {});

// A run that outlives the program: started in its own session, outputs to
// /dev/null, reaped by a thread of its own while the program runs.
// Answers the child's process id.
Result<int> spawn_detached(const fs::path& program, const std::vector<std::string>& args,
                           const fs::path& cwd = {});

struct RunOutput {
  std::optional<ExitStatus> status;  // nothing when the time limit ended it
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Nothing: wait as long as it takes.
  std::optional<std::chrono::milliseconds> limit;
  bool capture_err = false;
  std::size_t capture_limit = 1 << 20;
  // After the limit: SIGTERM, this long to end, then SIGKILL.
  std::chrono::milliseconds grace = std::chrono::milliseconds(2000);
};

// Runs a program to its end, standard output collected (standard error too
// when asked). On expiry of the limit the child is ended and reaped and
// `timed_out` is set. Fails only when the program cannot be started.
Result<RunOutput> run_collect(const fs::path& program, const std::vector<std::string>& args,
                              const RunOptions& options = {});

}  // namespace qs
