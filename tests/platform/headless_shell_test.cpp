/*
 * Exercises HeadlessShell and its Responder, ShellRef and managed state from the calling side,
 * with lambdas standing in for the command handler and the event listeners. Most tests stay on one
 * thread: calls act directly on the shell, and pump() is called by hand where an exit has to be
 * worked through. Two tests bring in more threads, one to run the loop beside its callers and one
 * to destroy a shell that is still held. The lambdas write into locals of the test by reference,
 * so the checks read those locals after the call or thread that fills them is done.
 */
#include "platform/headless_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace qs {
namespace {

WindowSpec window_spec(std::string label, bool visible = true) {
  WindowSpec s;
  s.label = std::move(label);
  s.url = "index.html";
  s.visible = visible;
  return s;
}

// Each answering call returns whether it was the one that went through. After fail("first") both
// ok and bytes return false and never reach the callback, so got stays at one entry, the error.
TEST(Responder, TakesExactlyOneAnswer) {
  std::vector<InvokeAnswer> got;
  Responder r([&](InvokeAnswer a) { got.push_back(std::move(a)); });
  EXPECT_FALSE(r.answered());
  EXPECT_TRUE(r.fail("first"));
  EXPECT_FALSE(r.ok(Json(1)));
  EXPECT_FALSE(r.bytes({1, 2}));
  EXPECT_TRUE(r.answered());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, InvokeAnswer::Kind::error);
  EXPECT_EQ(got[0].error, "first");
}

// The channel goes with a move: the responder moved to answers once, the
// one moved from answers nothing and counts as answered, and a responder
// moved onto an open one drops that one's channel unanswered.
TEST(Responder, MovedChannelStillTakesExactlyOneAnswer) {
  std::vector<std::string> got;
  Responder first([&](InvokeAnswer a) { got.push_back("first:" + a.error); });
  Responder moved = std::move(first);
  EXPECT_TRUE(first.answered());
  EXPECT_FALSE(first.fail("from the old one"));
  EXPECT_FALSE(moved.answered());

  Responder other([&](InvokeAnswer a) { got.push_back("other:" + a.error); });
  // The prefix in got tells whose channel was used: the text "one" given to other arrives as
  // "first:one", and no "other:" entry appears at any point.
  other = std::move(moved);
  EXPECT_TRUE(other.fail("one"));
  EXPECT_FALSE(other.fail("two"));
  EXPECT_TRUE(other.answered());
  EXPECT_EQ(got, std::vector<std::string>{"first:one"});

  // A responder built without a channel has nowhere to send an answer, so it counts as answered
  // from the start.
  Responder none;
  EXPECT_TRUE(none.answered());
  EXPECT_FALSE(none.ok(Json(1)));
}

TEST(HeadlessShell, InvokeCarriesTheShellsLabelAndUnknownNamesAreAnsweredByTheShell) {
  HeadlessShell shell;
  std::string seen_window;
  Shell* seen_app = nullptr;
  shell.set_command_handler([&](Invoke&& inv) {
    // Returning false hands the invoke back without a reply, and the shell then answers it with
    // the "not found" error checked at the end.
    if (inv.command != "known") return false;
    seen_window = inv.window;
    seen_app = inv.app;
    inv.reply.ok(inv.payload);
    return true;
  });
  // A "window" member in the payload is only an argument.
  auto t = shell.invoke("mini", "known", Json{{"window", "main"}});
  // The answer is there as soon as invoke returns: no loop is running, and the handler has already
  // been called on the way.
  ASSERT_TRUE(t.answered());
  EXPECT_EQ(seen_window, "mini");
  EXPECT_EQ(seen_app, &shell);
  EXPECT_EQ(t.wait().value, (Json{{"window", "main"}}));

  auto u = shell.invoke("main", "unknown");
  ASSERT_TRUE(u.answered());
  EXPECT_EQ(u.wait().error, "Command unknown not found");
}

TEST(HeadlessShell, RawPayloadReachesTheHandler) {
  HeadlessShell shell;
  shell.set_command_handler([&](Invoke&& inv) {
    EXPECT_TRUE(inv.payload.is_null());
    // For a raw invoke the bytes come through raw and the JSON payload is null, so a handler must
    // look at raw before it dereferences it.
    inv.reply.bytes(*inv.raw);
    return true;
  });
  auto t = shell.invoke_raw("main", "anything", {7, 8});
  EXPECT_EQ(t.wait().bytes, (std::vector<std::uint8_t>{7, 8}));
}

TEST(HeadlessShell, WindowsAreRecordsAndEventsAreRecordedPerWindow) {
  HeadlessShell shell;
  ASSERT_TRUE(shell.create_window(window_spec("main")).ok());
  ASSERT_TRUE(shell.create_window(window_spec("mini", false)).ok());
  // A label names one window at a time, so a second "main" is refused while the first exists.
  EXPECT_FALSE(shell.create_window(window_spec("main")).ok());

  EXPECT_FALSE(shell.window("mini")->visible);
  ASSERT_TRUE(shell.show_window("mini").ok());
  EXPECT_TRUE(shell.window("mini")->visible);
  ASSERT_TRUE(shell.hide_window("main").ok());
  EXPECT_FALSE(shell.window("main")->visible);
  EXPECT_FALSE(shell.show_window("standby").ok());

  ASSERT_TRUE(shell.emit_to("main", "one", Json(1)).ok());
  EXPECT_FALSE(shell.emit_to("standby", "lost", nullptr).ok());
  // Being hidden does not cut a window off: main was hidden above and still records this event,
  // which makes two for main ("one", "both") and one for mini.
  shell.emit_all("both", nullptr);
  auto main_events = shell.events("main");
  ASSERT_EQ(main_events.size(), 2u);
  EXPECT_EQ(main_events[0].event, "one");
  EXPECT_EQ(main_events[0].payload, Json(1));
  EXPECT_EQ(main_events[1].event, "both");
  ASSERT_EQ(shell.events("mini").size(), 1u);
}

TEST(HeadlessShell, CloseRequestCanBeHeldBackAndTheLastWindowAsksToExitWithoutCode) {
  HeadlessShell shell;
  ASSERT_TRUE(shell.create_window(window_spec("main")).ok());
  ASSERT_TRUE(shell.create_window(window_spec("mini")).ok());
  std::vector<std::string> seen;
  shell.set_window_event_listener([&](Shell&, const std::string& label, WindowEvent& ev) {
    seen.push_back(label + (ev.kind == WindowEvent::Kind::close_requested ? ":close" : ":other"));
    // Only main's close is vetoed; mini's goes through, so the two calls below show both outcomes.
    if (label == "main" && ev.kind == WindowEvent::Kind::close_requested) ev.prevent_close();
  });
  std::vector<std::optional<int>> exit_requests;
  int exits = 0;
  bool hold = true;
  shell.set_run_event_listener([&](Shell&, RunEvent& ev) {
    if (ev.kind == RunEvent::Kind::exit_requested) {
      exit_requests.push_back(ev.exit_code);
      // A request without a code is held back, while one that carries a code passes even though
      // hold stays true.
      if (hold && !ev.exit_code) ev.prevent_exit();
    }
    if (ev.kind == RunEvent::Kind::exit) ++exits;
  });

  // The call reports success although the listener keeps the window: ok here means the request was
  // made, not that the window is gone.
  ASSERT_TRUE(shell.close_window("main").ok());
  EXPECT_TRUE(shell.window("main").has_value());
  ASSERT_TRUE(shell.close_window("mini").ok());
  EXPECT_FALSE(shell.window("mini").has_value());
  // Destroying takes main away in spite of the veto on closing. It is the last window, so one exit
  // request without a code follows; closing mini earlier gave none because main was still there.
  ASSERT_TRUE(shell.destroy_window("main").ok());
  EXPECT_EQ(shell.pump(), std::nullopt);  // held back
  ASSERT_EQ(exit_requests.size(), 1u);
  EXPECT_EQ(exit_requests[0], std::nullopt);
  EXPECT_EQ(exits, 0);

  shell.exit(3);
  // exit(3) raises a second exit_requested, this time with the code 3. The listener lets it pass,
  // so pump returns 3 and the exit event comes once.
  EXPECT_EQ(shell.pump(), 3);
  EXPECT_EQ(exit_requests.back(), 3);
  EXPECT_EQ(exits, 1);
  shell.exit(4);  // after the exit nothing more happens
  // The first code stays: pump still answers 3, not 4, and the exit event is not repeated.
  EXPECT_EQ(shell.pump(), 3);
  EXPECT_EQ(exits, 1);
}

TEST(HeadlessShell, RunsSetupThenTheLoopUntilExitAndTakesInvokesFromOtherThreads) {
  HeadlessShell shell;
  std::thread::id loop_id;
  std::promise<void> setup_ran;
  shell.set_setup_hook([&](Shell& app) {
    loop_id = std::this_thread::get_id();
    EXPECT_TRUE(app.on_loop_thread());
    // Signalled last in the hook, so loop_id is already written when the test thread goes on.
    setup_ran.set_value();
    return Status{};
  });
  std::thread::id handler_id;
  shell.set_command_handler([&](Invoke&& inv) {
    handler_id = std::this_thread::get_id();
    inv.reply.ok(true);
    return true;
  });
  std::thread::id listener_id;
  shell.set_window_event_listener([&](Shell&, const std::string&, WindowEvent& ev) {
    listener_id = std::this_thread::get_id();
    // Keeps main open, so the run is ended by the exit(0) below and not by the last window going
    // away.
    ev.prevent_close();
  });
  ASSERT_TRUE(shell.create_window(window_spec("main")).ok());
  std::promise<int> code;
  std::thread loop([&] { code.set_value(shell.run()); });
  // Makes sure run() is under way on the other thread before this one starts to invoke.
  setup_ran.get_future().wait();
  // Invokes from this thread are queued to the loop.
  EXPECT_EQ(shell.invoke("main", "x").wait().value, Json(true));
  EXPECT_FALSE(shell.on_loop_thread());
  // A close asked from here reaches the listener on the loop thread.
  ASSERT_TRUE(shell.close_window("main").ok());
  shell.exit(0);
  EXPECT_EQ(code.get_future().get(), 0);
  // The ids are plain variables written on the loop thread; joining it before they are compared
  // makes those writes visible here without a lock.
  loop.join();
  EXPECT_EQ(handler_id, loop_id);
  EXPECT_EQ(listener_id, loop_id);
}

TEST(HeadlessShell, FailingSetupEndsTheRun) {
  HeadlessShell shell;
  shell.set_setup_hook([](Shell&) -> Status { return fail("no companion"); });
  // Nothing calls exit() here, so the run coming back with a nonzero code is the work of the
  // failed hook alone.
  EXPECT_NE(shell.run(), 0);
}

TEST(HeadlessShell, ManagedStateIsOnePerType) {
  HeadlessShell shell;
  struct Counter {
    int n = 0;
  };
  EXPECT_EQ(shell.state().get<Counter>(), nullptr);
  EXPECT_TRUE(shell.state().manage(std::make_shared<Counter>(Counter{4})));
  // A second object of the same type is refused and does not replace the first: the count read
  // back is 4, not 5.
  EXPECT_FALSE(shell.state().manage(std::make_shared<Counter>(Counter{5})));
  EXPECT_EQ(shell.state().get<Counter>()->n, 4);
}

TEST(HeadlessShell, OpenerRecordsTrayStubAndAssets) {
  HeadlessShell shell;
  ASSERT_TRUE(shell.open_external("https://example.org/a b").ok());
  // The address is recorded as given, with its space left unencoded.
  EXPECT_EQ(shell.opened_urls(), std::vector<std::string>{"https://example.org/a b"});
  EXPECT_FALSE(shell.tray_exists("main"));
  ASSERT_TRUE(shell.tray_create("main", "Quillstone").ok());
  EXPECT_TRUE(shell.tray_exists("main"));
  shell.tray_remove("main");
  EXPECT_FALSE(shell.tray_exists("main"));

  // Without a provider every path tried here is a 404. The provider set next fills only the body,
  // and the response still comes out as 200.
  EXPECT_EQ(shell.fetch_asset("/index.html").status, 404);
  shell.set_asset_provider([](std::string_view path) {
    AssetResponse r;
    r.body.assign(path.begin(), path.end());
    return r;
  });
  auto r = shell.fetch_asset("/mini.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "/mini.html");
}

// Work on another thread that holds the shell keeps it whole until it lets
// go; once the shell has begun to go, that work gets nothing.
TEST(ShellRef, TheShellGoesOnlyOnceWhatIsHeldIsLetGoAndGivesNothingAfter) {
  auto shell = std::make_unique<HeadlessShell>();
  ASSERT_TRUE(shell->create_window(window_spec("main")).ok());
  const ShellRef ref = shell->ref();

  // The promises fix the order: the worker has its hold before the destroyer starts, and keeps it
  // until let_go is set.
  std::promise<void> holding;
  std::promise<void> let_go;
  std::atomic<bool> window_seen_while_going{false};
  std::thread worker([&] {
    // The hold lasts until the lambda returns, so the window lookup at its end still runs under
    // it.
    const ShellRef::Held held = ref.held();
    ASSERT_TRUE(held);
    holding.set_value();
    let_go.get_future().wait();
    window_seen_while_going = held->window("main").has_value();
  });
  holding.get_future().wait();
  std::promise<void> going;
  std::thread destroyer([&] {
    // Set before the reset, because the reset does not return while the worker holds the shell.
    going.set_value();
    shell.reset();
  });
  going.get_future().wait();
  // Time for the destroyer to reach the shell's end, so that a shell that
  // did not wait would be gone under the worker (the outcome is the same
  // for one that waits, however long this is).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  let_go.set_value();
  worker.join();
  destroyer.join();
  EXPECT_TRUE(window_seen_while_going);
  // The ref outlives the shell and may still be asked; it then gives an empty hold, not a pointer
  // to the deleted object.
  EXPECT_FALSE(ref.held());
}

}  // namespace
}  // namespace qs
