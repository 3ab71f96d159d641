#pragma once
// A one-shot hand-over of a secret text to one child process through an
// inherited pipe: the child gets the read end as a fixed descriptor and
// opens it as "/dev/fd/<n>" (for a configuration file, say). Nothing has a
// name, so no other process can connect.
//
//   auto pipe = WordsPipeServer::create();          // or its failure
//   SpawnOptions o; o.inherit = {{pipe->child_end(), kWordsPipeChildFd}};
//   pipe->serve(text);                               // a copy; wipe yours
//   auto child = spawn_process(program, args, o);
//   pipe->close_child_end();
//   ... poll pipe->delivered(); pipe->cancel() when giving up ...
//
// "Delivered" means the child has read every byte: our write end is closed
// and our own kept read end shows nothing left in the pipe. The writer
// thread never blocks for long (it polls in short steps and watches the
// cancel flag), and its copy of the text is wiped once written or given up.
#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace qs {

// The descriptor number the child reads the text from.
inline constexpr int kWordsPipeChildFd = 3;

class WordsPipeServer {
 public:
  // A fresh pipe (both ends close-on-exec); the system's text on failure.
  static Result<std::unique_ptr<WordsPipeServer>> create();
  ~WordsPipeServer();  // cancel()
  WordsPipeServer(const WordsPipeServer&) = delete;
  WordsPipeServer& operator=(const WordsPipeServer&) = delete;

  // The read end to map into the child; -1 after close_child_end().
  int child_end() const { return child_end_; }
  // "/dev/fd/<n>" of the child's descriptor.
  static std::string child_path(int child_fd = kWordsPipeChildFd);
  // Closes this process's copy of the child's read end (after the spawn).
  void close_child_end();

  // Starts the writer thread with a copy of `text`. Only once.
  void serve(std::string_view text);
  bool delivered() const { return shared_->delivered.load(); }
  // The thread has ended (delivered, given up or failed).
  bool ended() const { return shared_->ended.load(); }
  // Sets the cancel flag and waits for the thread (at most one poll step).
  void cancel();
  // Waits for the thread (after delivered() was seen).
  void finish();

  struct Shared {
    std::atomic<bool> delivered{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> ended{false};
  };

 private:
  WordsPipeServer(int read_end, int write_end);
  int child_end_ = -1;
  int kept_read_ = -1;  // ours, to see what is left in the pipe
  int write_end_ = -1;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace qs
