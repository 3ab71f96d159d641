// The one-shot hand-over of a secret text to a child through an inherited
// pipe: the child reads it as a file under /dev/fd; "delivered" only once
// it has read every byte; a child that never reads, or ends first, leaves
// it undelivered, and giving up never hangs.
#include "platform/words_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

bool pipe_test_eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A text larger than a pipe holds, so the writer has to wait for the reader.
std::string big_text() {
  std::string s;
  for (int i = 0; s.size() < 200000; ++i) s += "mnemonic=line " + std::to_string(i) + "\n";
  return s;
}

Child spawn_with_pipe(WordsPipeServer& pipe, const std::vector<std::string>& argv, ChildOutput out) {
  SpawnOptions o;
  o.out = out;
  o.capture_limit = 1 << 21;
  o.inherit = {{pipe.child_end(), kWordsPipeChildFd}};
  auto child = spawn_process(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), o);
  pipe.close_child_end();
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.message());
  return child.ok() ? std::move(*child) : Child();
}

TEST(WordsPipe, AChildReadsTheWholeTextAndThenSeesItsEnd) {
  for (const std::string& text : {std::string("mnemonic=abandon ability\nbip44=1\n"), big_text()}) {
    auto pipe = WordsPipeServer::create();
    ASSERT_TRUE(pipe.ok());
    (*pipe)->serve(text);
    Child cat = spawn_with_pipe(**pipe, {"/bin/cat", WordsPipeServer::child_path()}, ChildOutput::Capture);
    ASSERT_TRUE(pipe_test_eventually([&] { return (*pipe)->delivered(); }));
    (*pipe)->finish();
    EXPECT_TRUE((*pipe)->ended());
    // cat ends by itself: it saw the end of the text, so no copy of the
    // write end went with it.
    auto st = cat.wait_for(10s);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(st->success());
    EXPECT_EQ(cat.captured_out(5s), text);
  }
}

TEST(WordsPipe, NothingReadIsNeverDeliveredAndCancelEndsTheWriter) {
  struct Case {
    const char* what;
    std::string text;
  };
  // A small text waits in the pipe; a large one keeps the writer waiting
  // for room.
  for (const Case& c : {Case{"small", "mnemonic=x\n"}, Case{"large", big_text()}}) {
    auto pipe = WordsPipeServer::create();
    ASSERT_TRUE(pipe.ok());
    (*pipe)->serve(c.text);
    Child sleeper = spawn_with_pipe(**pipe, {"/bin/sleep", "30"}, ChildOutput::Null);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE((*pipe)->delivered()) << c.what;
    EXPECT_FALSE((*pipe)->ended()) << c.what;
    (*pipe)->cancel();
    EXPECT_TRUE((*pipe)->ended()) << c.what;
    EXPECT_FALSE((*pipe)->delivered()) << c.what;
    sleeper.kill();
    sleeper.wait();
  }
}

TEST(WordsPipe, AChildThatEndsWithoutReadingLeavesTheTextUnread) {
  auto pipe = WordsPipeServer::create();
  ASSERT_TRUE(pipe.ok());
  (*pipe)->serve("mnemonic=x\n");
  Child quitter = spawn_with_pipe(**pipe, {"/bin/true"}, ChildOutput::Null);
  quitter.wait();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE((*pipe)->delivered());
  (*pipe)->cancel();
  EXPECT_FALSE((*pipe)->delivered());
}

TEST(WordsPipe, AnEmptyTextIsDeliveredAtOnce) {
  auto pipe = WordsPipeServer::create();
  ASSERT_TRUE(pipe.ok());
  (*pipe)->serve("");
  EXPECT_TRUE(pipe_test_eventually([&] { return (*pipe)->delivered(); }));
  (*pipe)->finish();
}

TEST(WordsPipe, DroppingAServerThatNeverServedClosesEverything) {
  auto pipe = WordsPipeServer::create();
  ASSERT_TRUE(pipe.ok());
  const int end = (*pipe)->child_end();
  ASSERT_GE(end, 0);
  pipe->reset();
  EXPECT_EQ(::fcntl(end, F_GETFD), -1);  // closed
}

TEST(SpawnInherit, ADescriptorArrivesUnderTheNumberAskedFor) {
  // The read end of a pipe handed over as 3, and as 7: the child reads the
  // text under that number.
  for (const int as : {3, 7}) {
    auto pipe = WordsPipeServer::create();
    ASSERT_TRUE(pipe.ok());
    (*pipe)->serve("hello");
    SpawnOptions o;
    o.out = ChildOutput::Capture;
    o.inherit = {{(*pipe)->child_end(), as}};
    auto child = spawn_process("/bin/cat", {WordsPipeServer::child_path(as)}, o);
    (*pipe)->close_child_end();
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child->wait_for(10s).has_value());
    EXPECT_EQ(child->captured_out(5s), "hello") << as;
    EXPECT_TRUE((*pipe)->delivered() || pipe_test_eventually([&] { return (*pipe)->delivered(); }));
  }

  SpawnOptions bad;
  bad.inherit = {{0, 2}};  // standard streams are not handed over this way
  EXPECT_FALSE(spawn_process("/bin/true", {}, bad).ok());
}

}  // namespace
}  // namespace qs
