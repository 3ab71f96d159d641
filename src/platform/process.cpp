/*
 * Starts child processes with posix_spawn and follows them to their end. spawn_process sets up
 * pipes, descriptors, signals and session, then gives each piped output to a detached reader
 * thread that fills a ChildStream. Copies of a Child share one State, whose mutex covers the exit
 * status, the reaping and the signals, so no signal goes to a pid that was already reaped here.
 * run_collect puts these together: spawn, wait, end the child on expiry, then gather the output.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/text.h"

extern char** environ;

namespace qs {

// One piped output of a child, filled by its reader thread. (Outside the
// unnamed namespace: Child::State holds it.)
struct ChildStream {
  // Guards data, done and watch_seen. The other fields are set before the reader thread starts and
  // do not change afterwards, so the reader uses them without the lock.
  std::mutex mu;
  std::condition_variable cv;
  std::string data;
  std::size_t limit = 0;
  bool keep = false;
  bool done = false;
  std::string watch_word;  // lower case; empty: none
  bool watch_seen = false;
  std::function<void(std::string_view)> on_chunk;
};

namespace {

// Looks for the stream's watch word in one more chunk, carrying the last
// bytes over in `window` so that a word split between reads is found.
void watch_chunk(ChildStream& s, std::string& window, std::string_view chunk) {
  // watch_seen is read here without the lock because only this reader thread ever writes it.
  if (s.watch_word.empty() || s.watch_seen) return;
  window.append(to_lower_ascii(chunk));
  if (window.find(s.watch_word) != std::string::npos) {
    std::lock_guard lock(s.mu);
    s.watch_seen = true;
    return;
  }
  // One byte less than the word is enough to complete a split match. For "denied" 5 bytes stay: a
  // chunk ending in "deni" followed by one starting with "ed" is found, and the window never grows
  // past 5 bytes plus one chunk.
  const std::size_t carry = s.watch_word.size() - 1;
  if (window.size() > carry) window.erase(0, window.size() - carry);
}

void read_to_end(int fd, std::shared_ptr<ChildStream> s) {
  char buf[8192];
  std::string window;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the stream; a read error ends it the same way.
    if (n <= 0) break;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    watch_chunk(*s, window, chunk);
    // Called without the lock, so a slow callback does not block captured_out, though it does
    // delay the emptying of the pipe. It must not throw: an exception leaving a thread function
    // ends the program.
    if (s->on_chunk) s->on_chunk(chunk);
    if (s->keep) {
      std::lock_guard lock(s->mu);
      // Past the limit the bytes are still read but dropped. With a limit of 10 and 8 bytes held,
      // a chunk of 5 adds 2.
      std::size_t room = s->limit > s->data.size() ? s->limit - s->data.size() : 0;
      s->data.append(buf, std::min<std::size_t>(room, chunk.size()));
    }
  }
  ::close(fd);
  std::lock_guard lock(s->mu);
  s->done = true;
  s->cv.notify_all();
}

// exit(3) gives exited with code 3; death by SIGKILL gives signal 9 and leaves code at -1.
ExitStatus decode_status(int st) {
  ExitStatus e;
  if (WIFEXITED(st)) {
    e.exited = true;
    e.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    e.signal = WTERMSIG(st);
  }
  return e;
}

bool executable_file(const fs::path& p) {
  // stat follows links, so a link to a program counts. The regular file test is needed because
  // folders usually pass X_OK too.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(p.c_str(), X_OK) == 0;
}

// Reaps a child nobody holds any more, whenever it ends.
void reap_in_background(int pid) {
  try {
    std::thread([pid] {
      int st = 0;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the child stays unreaped until the program ends.
  }
}

// Closes whatever ends it still has, so every early return of spawn_process is covered; an end
// handed on is set to -1 first.
struct Pipe {
  int r = -1;
  int w = -1;
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
};

std::string collect(const std::shared_ptr<ChildStream>& s, std::chrono::milliseconds limit) {
  if (!s) return {};
  std::unique_lock lock(s->mu);
  // Returns at once when the stream is done; on expiry the caller gets a copy of what has arrived
  // so far.
  s->cv.wait_for(lock, limit, [&] { return s->done; });
  return s->data;
}

}  // namespace

struct Child::State {
  int pid = -1;
  std::mutex mu;
  std::optional<ExitStatus> status;
  std::shared_ptr<ChildStream> out;
  std::shared_ptr<ChildStream> err;

  // Runs when the last Child copy goes, so no lock is needed. Without a reaper a child still
  // running would stay a zombie after its end.
  ~State() {
    if (!status && pid > 0) reap_in_background(pid);
  }
};

std::optional<fs::path> find_in_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    fs::path p{std::string(name)};
    if (executable_file(p)) return p;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    // Without a colon substr takes the whole rest, which is the last entry. "/usr/bin::/bin" is
    // tried as "/usr/bin", "." and "/bin".
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder.
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(std::string(dir))) / std::string(name);
    if (executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

int Child::pid() const { return s_ ? s_->pid : -1; }

std::optional<ExitStatus> Child::try_wait() {
  // An empty handle counts as ended, otherwise wait() on it would loop for ever.
  if (!s_) return ExitStatus{};
  std::lock_guard lock(s_->mu);
  // The status can be fetched from the system only once, so the first answer is kept for all later
  // calls and all copies.
  if (s_->status) return s_->status;
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(s_->pid, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // A result of 0 means still running: status stays empty and is returned so.
  if (r == s_->pid) {
    s_->status = decode_status(st);
  } else if (r < 0) {
    // Not our child any more (reaped elsewhere): it has ended.
    s_->status = ExitStatus{};
  }
  return s_->status;
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (auto st = try_wait()) return st;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms, cut short at the deadline. No lock is
    // held while sleeping, so another thread can call terminate or kill meanwhile. A limit of 0
    // asks exactly once.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
}

ExitStatus Child::wait() {
  for (;;) {
    if (auto st = wait_for(std::chrono::hours(1))) return *st;
  }
}

void Child::terminate() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  if (s_->status) return;
  // The leader of its own session: signalling the group reaches what it
  // started too. The pid stays ours until it is reaped under this lock.
  if (::kill(-s_->pid, SIGTERM) != 0) ::kill(s_->pid, SIGTERM);
}

void Child::kill() {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  if (s_->status) return;
  // The whole group first; the single pid is the fallback when the group cannot be signalled.
  if (::kill(-s_->pid, SIGKILL) != 0) ::kill(s_->pid, SIGKILL);
}

std::string Child::captured_out(std::chrono::milliseconds limit) { return s_ ? collect(s_->out, limit) : ""; }
std::string Child::captured_err(std::chrono::milliseconds limit) { return s_ ? collect(s_->err, limit) : ""; }

bool Child::err_mentions_watch_word() const {
  if (!s_ || !s_->err) return false;
  std::lock_guard lock(s_->err->mu);
  return s_->err->watch_seen;
}

Result<Child> spawn_process(const fs::path& program, const std::vector<std::string>& args,
                            const SpawnOptions& options) {
  fs::path exe = program;
  // posix_spawn does not search PATH, so a bare name is resolved here, before anything is opened.
  if (program.native().find('/') == std::string::npos) {
    auto found = find_in_path(program.native());
    if (!found) return fail(os_error_text(ENOENT));
    exe = *found;
  }

  Pipe out_pipe, err_pipe;
  auto make_pipe = [](ChildOutput mode, Pipe& p) -> int {
    if (mode == ChildOutput::Null) return 0;
    int fds[2];
    // Close-on-exec keeps the pipe ends out of other children started meanwhile; a write end
    // living on there would keep the reader from ever seeing the end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.r = fds[0];
    p.w = fds[1];
    return 0;
  };
  if (int e = make_pipe(options.out, out_pipe)) return fail(os_error_text(e));
  if (int e = make_pipe(options.err, err_pipe)) return fail(os_error_text(e));

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // The actions run in the child in the order they are added.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_pipe.w >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_pipe.w, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_pipe.w >= 0)
    posix_spawn_file_actions_adddup2(&fa, err_pipe.w, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The change of folder comes before the exec, so a relative program path is looked up from
  // `cwd`.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  // A descriptor handed over under its own number would keep its
  // close-on-exec flag through dup2: hand over a copy under another number.
  std::vector<int> handed_copies;
  // Closes the copies on every way out; after the spawn the child has its own.
  struct CopiesClosed {
    std::vector<int>& fds;
    ~CopiesClosed() {
      for (int fd : fds) ::close(fd);
    }
  } copies_closed{handed_copies};
  for (const auto& h : options.inherit) {
    int source = h.fd;
    if (h.as < 3 || source < 0) {
      posix_spawn_file_actions_destroy(&fa);
      posix_spawnattr_destroy(&attr);
      return fail(os_error_text(EBADF));
    }
    // A source that is also another entry's target would be overwritten by that entry's dup2. With
    // 5 as 6 and 6 as 7, number 6 is first copied to 64 or above, and 7 is made from the copy.
    bool clash = source == h.as;
    for (const auto& other : options.inherit) clash = clash || (&other != &h && other.as == source);
    if (clash) {
      source = ::fcntl(source, F_DUPFD_CLOEXEC, 64);
      if (source < 0) {
        const int err = errno;
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        return fail(os_error_text(err));
      }
      handed_copies.push_back(source);
    }
    posix_spawn_file_actions_adddup2(&fa, source, h.as);
  }

  // Own session; no signal blocked or ignored on the way in.
  sigset_t none, all;
  // A blocked mask and ignored signals survive an exec, so both are reset for the child.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_store;
  // argv points into these strings: the vector must be complete before the pointers are taken and
  // must live until posix_spawn returns.
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(exe.native());
  for (const auto& a : args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) return fail(os_error_text(rc));

  Child child;
  child.s_ = std::make_shared<Child::State>();
  child.s_->pid = pid;
  // Our write end is closed before the reader starts, or the stream would not end when the child
  // closes its own. The read end passes to the thread, hence p.r becomes -1.
  auto start_reader = [&](ChildOutput mode, Pipe& p) -> std::shared_ptr<ChildStream> {
    if (mode == ChildOutput::Null) return nullptr;
    ::close(p.w);
    p.w = -1;
    auto s = std::make_shared<ChildStream>();
    s->keep = mode == ChildOutput::Capture;
    s->limit = options.capture_limit;
    if (&p == &err_pipe) s->watch_word = to_lower_ascii(options.err_watch_word);
    if (&p == &out_pipe) s->on_chunk = options.on_out;
    int fd = p.r;
    p.r = -1;
    try {
      std::thread(read_to_end, fd, s).detach();
    } catch (...) {
      // Without a reader the pipe must not fill up: let the child write
      // into nothing (it sees a closed pipe).
      ::close(fd);
      // No thread will ever set it, and collect would wait out its whole limit.
      s->done = true;
    }
    return s;
  };
  child.s_->out = start_reader(options.out, out_pipe);
  child.s_->err = start_reader(options.err, err_pipe);
  return child;
}

Result<int> spawn_detached(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd) {
  SpawnOptions o;
  o.cwd = cwd;
  auto c = spawn_process(program, args, o);
  if (!c) return std::move(c).take_error();
  // Dropping the handle leaves the child running and hands it to a reaper.
  return c->pid();
}

Result<RunOutput> run_collect(const fs::path& program, const std::vector<std::string>& args,
                              const RunOptions& options) {
  SpawnOptions o;
  o.out = ChildOutput::Capture;
  o.err = options.capture_err ? ChildOutput::Capture : ChildOutput::Null;
  o.capture_limit = options.capture_limit;
  auto c = spawn_process(program, args, o);
  if (!c) return std::move(c).take_error();
  RunOutput r;
  if (options.limit) {
    r.status = c->wait_for(*options.limit);
    // Once the limit has passed the run counts as timed out, even if the child then ends by itself
    // within the grace time.
    if (!r.status) {
      r.timed_out = true;
      c->terminate();
      if (!c->wait_for(options.grace)) {
        c->kill();
        c->wait();
      }
      r.status.reset();
    }
  } else {
    r.status = c->wait();
  }
  // The streams end with the child; anything it left running that holds
  // them open is not waited for beyond a moment.
  const auto drain = std::chrono::milliseconds(r.timed_out ? 200 : 2000);
  r.out = c->captured_out(drain);
  if (options.capture_err) r.err = c->captured_err(drain);
  return r;
}

}  // namespace qs
