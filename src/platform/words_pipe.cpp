#include "platform/words_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "base/files.h"

namespace qs {

namespace {

// How long the writer waits in one step before it looks at the cancel flag.
constexpr int kStepMs = 50;

void wipe_buffer(std::vector<char>& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes the whole text without ever blocking longer than a step; false
// when cancelled or the pipe failed.
bool write_all_steps(int fd, const std::vector<char>& text, const WordsPipeServer::Shared& shared) {
  std::size_t done = 0;
  while (done < text.size()) {
    if (shared.cancel.load()) return false;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kStepMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (p.revents & (POLLERR | POLLNVAL)) return false;
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until the reader has taken every byte (nothing left in the pipe),
// or the cancel flag is set.
bool wait_drained(int kept_read, const WordsPipeServer::Shared& shared) {
  for (;;) {
    // The flag is read first, so a cancelled wait still takes one last look
    // at the pipe after the canceller saw why it gives up.
    const bool cancelled = shared.cancel.load();
    int left = 0;
    if (::ioctl(kept_read, FIONREAD, &left) != 0) return false;
    if (left == 0) return true;
    if (cancelled) return false;
    ::usleep(kStepMs * 1000);
  }
}

}  // namespace

Result<std::unique_ptr<WordsPipeServer>> WordsPipeServer::create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return std::unique_ptr<WordsPipeServer>(new WordsPipeServer(fds[0], fds[1]));
}

WordsPipeServer::WordsPipeServer(int read_end, int write_end)
    : child_end_(read_end), write_end_(write_end), shared_(std::make_shared<Shared>()) {
  // The writer never blocks on a full pipe: it polls.
  const int flags = ::fcntl(write_end_, F_GETFL);
  if (flags >= 0) (void)::fcntl(write_end_, F_SETFL, flags | O_NONBLOCK);
  kept_read_ = ::fcntl(child_end_, F_DUPFD_CLOEXEC, 3);
}

WordsPipeServer::~WordsPipeServer() {
  cancel();
  close_child_end();
  close_fd(kept_read_);
  close_fd(write_end_);
}

std::string WordsPipeServer::child_path(int child_fd) { return "/dev/fd/" + std::to_string(child_fd); }

void WordsPipeServer::close_child_end() { close_fd(child_end_); }

void WordsPipeServer::serve(std::string_view text) {
  if (thread_.joinable() || write_end_ < 0) return;
  auto buffer = std::make_shared<std::vector<char>>(text.begin(), text.end());
  const int write_end = write_end_;
  const int kept_read = kept_read_;
  write_end_ = -1;
  kept_read_ = -1;
  auto shared = shared_;
  auto run = [buffer, write_end, kept_read, shared]() mutable {
    const bool written = kept_read >= 0 && write_all_steps(write_end, *buffer, *shared);
    wipe_buffer(*buffer);
    // The reader sees the end of the text only once our write end is gone.
    int w = write_end;
    close_fd(w);
    if (written && wait_drained(kept_read, *shared)) shared->delivered.store(true);
    int r = kept_read;
    close_fd(r);
    shared->ended.store(true);
  };
  try {
    thread_ = std::thread(run);
  } catch (...) {
    // No thread to be had: nothing is written, the hand-over fails.
    wipe_buffer(*buffer);
    int w = write_end;
    int r = kept_read;
    close_fd(w);
    close_fd(r);
    shared_->ended.store(true);
  }
}

void WordsPipeServer::cancel() {
  shared_->cancel.store(true);
  finish();
}

void WordsPipeServer::finish() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace qs
