#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace qs {

Responder::Responder(Sink sink) : ch_(std::make_shared<Channel>()) { ch_->sink = std::move(sink); }

bool Responder::answer(InvokeAnswer a) {
  if (!ch_) return false;
  if (ch_->done.exchange(true)) return false;
  if (ch_->sink) ch_->sink(std::move(a));
  return true;
}

bool Responder::ok(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::value;
  a.value = std::move(value);
  return answer(std::move(a));
}

bool Responder::fail(std::string text) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error;
  a.error = std::move(text);
  return answer(std::move(a));
}

bool Responder::fail_value(Json value) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::error_value;
  a.value = std::move(value);
  return answer(std::move(a));
}

bool Responder::bytes(std::vector<std::uint8_t> data) {
  InvokeAnswer a;
  a.kind = InvokeAnswer::Kind::bytes;
  a.bytes = std::move(data);
  return answer(std::move(a));
}

bool Responder::answered() const { return !ch_ || ch_->done.load(); }

std::string command_not_found_text(std::string_view command) {
  std::string s = "Command ";
  s.append(command);
  s += " not found";
  return s;
}

Status spawn_xdg_open(std::string_view url) {
  std::string arg(url);
  char prog[] = "xdg-open";
  char* argv[] = {prog, arg.data(), nullptr};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The opener's output has no reader here: it goes to /dev/null.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, prog, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return fail(std::string("xdg-open: ") + std::strerror(rc));
  // Reap the child without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace qs
