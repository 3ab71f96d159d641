/*
 * Starts real system programs through run_collect, spawn_process and spawn_detached, then checks
 * their output, their exit status and what is left of them. Process state is read from /proc, so
 * the tests need Linux. Whatever happens at a time the test can't know, such as a file being
 * written or a process being reaped, is polled through wait_until. Several children write a file
 * to say how far they have come, and the test waits for it before it sends a signal.
 */
#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

// A file that can't be opened gives an empty string, so callers can poll for contents before the
// file exists.
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// True once the process is gone or only a zombie waiting for its reaper.
bool process_ended(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return true;
  std::string line;
  std::getline(f, line);
  // The program name stands in parentheses and may hold spaces or parentheses itself, so the
  // search is for the last one. In "1234 (sh) Z 1" it is at index 8, and the state letter is two
  // further on, at 10.
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the limit, so a condition that came true during the final sleep still
  // counts.
  return cond();
}

TEST(ProcessTest, FindsProgramsOnPathOnly) {
  auto sh = find_in_path("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_FALSE(find_in_path("no-such-program-qs-test"));
  EXPECT_FALSE(find_in_path(""));
  EXPECT_TRUE(find_in_path(sh->native()));
  // A file that exists but may not be run is not a program.
  test::TempDir dir;
  // A file made by a stream gets no execute permission, which is all that sets it apart from a
  // program here.
  std::ofstream(dir / "plain") << "x";
  EXPECT_FALSE(find_in_path((dir / "plain").native()));
}

TEST(ProcessTest, CapturesBothStreamsAndTheExitCode) {
  RunOptions ro;
  ro.capture_err = true;
  auto r = run_collect("sh", {"-c", "echo out; echo err >&2; exit 3"}, ro);
  ASSERT_TRUE(r) << r.message();
  ASSERT_TRUE(r->status);
  EXPECT_TRUE(r->status->exited);
  EXPECT_EQ(r->status->code, 3);
  EXPECT_FALSE(r->status->success());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_FALSE(r->timed_out);
}

TEST(ProcessTest, ArgumentsReachTheChildUnchanged) {
  // No shell between us and the child: quotes, spaces and $ stay as given.
  auto r = run_collect("printf", {"%s|", "a b", "$HOME", "'q'", ""});
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->out, "a b|$HOME|'q'||");
}

TEST(ProcessTest, StandardInputIsEmptyAndTheChildLeadsItsOwnSession) {
  auto r = run_collect("cat", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "");

  SpawnOptions o;
  o.out = ChildOutput::Capture;
  // Field 6 of the stat line is the session id and $$ is the shell's own pid; the two are equal
  // only when the child leads its session.
  auto c = spawn_process("sh", {"-c", "cut -d' ' -f6 /proc/$$/stat"}, o);
  ASSERT_TRUE(c) << c.message();
  c->wait();
  EXPECT_EQ(c->captured_out(2000ms), std::to_string(c->pid()) + "\n");
}

TEST(ProcessTest, MissingProgramFailsWithTheSystemText) {
  auto r = spawn_process("/nonexistent/qs-prog", {});
  ASSERT_FALSE(r);
  // Error 2 is ENOENT. It must come back from the spawn call itself, both for a full path and for
  // a bare name looked up on PATH.
  EXPECT_NE(r.message().find("(os error 2)"), std::string::npos) << r.message();
  auto bare = spawn_process("no-such-program-qs-test", {});
  ASSERT_FALSE(bare);
  EXPECT_NE(bare.message().find("(os error 2)"), std::string::npos);
}

TEST(ProcessTest, PollDoesNotBlockAndTerminateEndsTheWholeSession) {
  test::TempDir dir;
  const auto pidfile = dir / "grandchild";
  // The argument after the script becomes $0, so the path reaches the shell without being quoted
  // into the script. $! is the pid of the background sleep, and wait keeps the shell alive beside
  // it.
  auto c = spawn_process("sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pidfile.native()});
  ASSERT_TRUE(c) << c.message();
  EXPECT_FALSE(c->try_wait());
  EXPECT_TRUE(c->running());
  // Waits for contents and not just for the file, since the redirection creates it empty before
  // echo writes the pid.
  ASSERT_TRUE(wait_until([&] { return !slurp(pidfile).empty(); }));
  const int grandchild = std::stoi(slurp(pidfile));
  EXPECT_FALSE(c->wait_for(50ms));

  c->terminate();
  auto st = c->wait_for(5000ms);
  ASSERT_TRUE(st);
  // A child ended by a signal has exited false and the signal number set, so its code says
  // nothing.
  EXPECT_FALSE(st->exited);
  EXPECT_EQ(st->signal, SIGTERM);
  EXPECT_TRUE(wait_until([&] { return process_ended(grandchild); }));
  // Reaped: asking again answers the same and signals go nowhere.
  EXPECT_EQ(c->try_wait()->signal, SIGTERM);
  c->kill();
}

TEST(ProcessTest, KillEndsAChildThatIgnoresTerminate) {
  test::TempDir dir;
  const fs::path ready = dir / "ready";
  SpawnOptions o;
  o.out = ChildOutput::Discard;
  // The shell says when its trap is set: a terminate sent before would end it.
  auto c = spawn_process("sh", {"-c", "trap '' TERM; : > \"$0\"; while :; do sleep 0.05; done", ready.string()}, o);
  ASSERT_TRUE(c);
  ASSERT_TRUE(wait_until([&] { return fs::exists(ready); }));
  c->terminate();
  // An empty result means the child is still running 200 ms after the terminate, so its end below
  // is due to the kill.
  EXPECT_FALSE(c->wait_for(200ms));
  c->kill();
  auto st = c->wait_for(5000ms);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->signal, SIGKILL);
}

TEST(ProcessTest, TimeLimitEndsTheRun) {
  RunOptions ro;
  ro.limit = 100ms;
  ro.grace = 500ms;
  auto r = run_collect("sleep", {"30"}, ro);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  // A run cut off by its limit has no status, so timed_out has to be looked at before the status
  // is read.
  EXPECT_FALSE(r->status);

  RunOptions rq;
  rq.limit = 10000ms;
  auto quick = run_collect("echo", {"fast"}, rq);
  ASSERT_TRUE(quick);
  EXPECT_FALSE(quick->timed_out);
  ASSERT_TRUE(quick->status);
  EXPECT_TRUE(quick->status->success());
  EXPECT_EQ(quick->out, "fast\n");
}

TEST(ProcessTest, LargeOutputNeverBlocksTheChild) {
  // Far more than a pipe holds: a discarded stream is still read to its end
  // and a capture keeps only its limit.
  SpawnOptions o;
  o.out = ChildOutput::Capture;
  o.err = ChildOutput::Discard;
  // The child writes 500000 zero bytes and a newline to the captured stream; the first 1000 bytes
  // are kept and the child still ends with success.
  o.capture_limit = 1000;
  auto c = spawn_process("sh", {"-c", "head -c 3000000 /dev/zero >&2; head -c 500000 /dev/zero; echo"}, o);
  ASSERT_TRUE(c);
  auto st = c->wait_for(20000ms);
  ASSERT_TRUE(st) << "child blocked on a full pipe";
  EXPECT_TRUE(st->success());
  EXPECT_EQ(c->captured_out(2000ms).size(), 1000u);
  EXPECT_EQ(c->captured_err(), "");
}

TEST(ProcessTest, DetachedRunGoesOnWithoutItsHandle) {
  test::TempDir dir;
  auto pid = spawn_detached("sh", {"-c", "sleep 0.2; echo done > out.txt"}, dir.path());
  ASSERT_TRUE(pid) << pid.message();
  EXPECT_GT(*pid, 0);
  // Compares the whole text, as the file exists empty for a moment first. It is found under dir
  // because the relative name is resolved in the working directory passed to the spawn.
  EXPECT_TRUE(wait_until([&] { return slurp(dir / "out.txt") == "done\n"; }));
  // Its reaper collects it: no zombie is left behind.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(*pid)); }));
}

TEST(ProcessTest, DroppedHandleLeavesNoZombie) {
  int pid = -1;
  {
    auto c = spawn_process("sh", {"-c", "sleep 0.1"});
    ASSERT_TRUE(c);
    // Copied out because the handle is dropped at the end of this block, while the child is still
    // asleep.
    pid = c->pid();
  }
  // A zombie keeps its /proc entry, so the entry going away shows that the child was reaped and
  // not merely ended.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

}  // namespace
}  // namespace qs
