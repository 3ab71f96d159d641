/*
 * Exercises a command registry from the adding of an entry to the answer its caller gets. Most
 * tests add entries, put the registry behind a headless shell with install(), invoke by window
 * label and command name, and compare the answer's kind, value or error text. The fixture's
 * registry is shared with the handler built from it, while tests that try both run modes build one
 * registry for each mode. Answers that depart from an entry's declared type are gathered by
 * CaughtFaults and compared as text. Compile-time checks on entry sources, the text of envelopes
 * and the wiping of decoded arguments are tested beside these.
 */
#include "commands/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/gate.h"
#include "platform/headless_shell.h"
#include "support/caught_shape_faults.h"
#include "support/waiting.h"

namespace qs {
namespace {

// An entry's source file is the file its registration is written in: no
// caller can give another.
template <class Registry_>
concept FileGivenByCaller = requires(Registry_& r, void (*body)()) {
  // Because r has a template parameter's type, a call that does not compile makes the concept
  // false instead of stopping the build.
  r.template add<void>("some_entry", RunMode::at_once, body, "src/wallet/wallet_commands.cpp");
};
static_assert(!FileGivenByCaller<Registry>);
// This check covers explicit construction and the next one implicit conversion, so a path in a
// string becomes an EntrySource in neither way.
static_assert(!std::is_constructible_v<EntrySource, const char*>);
static_assert(!std::is_convertible_v<const char*, EntrySource>);
// Nor hand on one it was given: a helper cannot register under its caller's file.
static_assert(!std::is_copy_constructible_v<EntrySource>);
// With moving barred as well, std::move on a named source does not get round the ban on copying.
static_assert(!std::is_move_constructible_v<EntrySource>);

// Both ways of adding are covered. __builtin_FILE() yields the file it is written in, here this
// one, and the string_view wrappers make the comparison one of text, not of pointers.
TEST(RegistrySource, EachEntryKeepsTheFileItIsRegisteredIn) {
  Registry r;
  r.add<void>("entry_here", RunMode::at_once, [] {});
  r.add_entry("entry_plain", RunMode::at_once, [](Invoke&&) {});
  EXPECT_EQ(std::string_view(r.source_file("entry_here")), std::string_view(__builtin_FILE()));
  EXPECT_EQ(std::string_view(r.source_file("entry_plain")), std::string_view(__builtin_FILE()));
  // A name nobody registered answers an empty text.
  EXPECT_EQ(r.source_file("entry_none"), "");
}

using namespace qs::cmd;

// State that an entry asks for by type through state<Tokens>(); the preset text lets a test see
// that the managed object reached the body.
struct Tokens {
  std::string owner = "owner-token";
};

// The record that typed entries below declare as their answer. Its defaults matter: a Repair built
// from nothing is written as {"ok":true,"note":""}.
struct Repair {
  bool ok = true;
  std::string note;
  std::optional<std::string> why;
};
// Lists the members in the order an answer must carry them, so an answer with `note` before `ok`
// counts as a fault. omit_absent leaves `why` out when it is empty, where a null would otherwise
// have to stand. The form is static because callers get a reference to it.
const RecordForm<Repair>& record_form(Tag<Repair>) {
  static const RecordForm<Repair> form{
      "Repair", {{"ok", &Repair::ok}, {"note", &Repair::note}, {"why", &Repair::why, omit_absent}}};
  return form;
}

using test::CaughtFaults;

struct Dispatch : ::testing::Test {
  HeadlessShell shell;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  // Makes a handler over the shared registry and gives it to the shell; the tests call it once
  // their entries are added.
  void install() { shell.set_command_handler(make_invoke_handler(registry)); }
};

// The body notes its thread in a plain variable, which needs no lock because an at-once body runs
// on the invoking thread.
TEST_F(Dispatch, AtOnceEntriesRunOnTheCallingThreadAndAnswerBeforeReturning) {
  std::thread::id ran_on;
  registry->add("today_ymd", at_once, args(i64("nowUnix")), [&](std::int64_t now) {
    ran_on = std::this_thread::get_id();
    return now + 1;
  });
  install();
  auto t = shell.invoke("main", "today_ymd", Json{{"nowUnix", 41}});
  // Asked before wait(), which would hide an answer that came late.
  ASSERT_TRUE(t.answered());
  EXPECT_EQ(t.wait().value, Json(42));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Both bodies are held at one gate, so the test can look at the two pending answers while the
// bodies are surely still running.
TEST_F(Dispatch, TaskEntriesStayPendingWhileTheirBodyRunsAndTwoInvokesRunTwoTasks) {
  std::promise<void> release;
  // Shared, because two bodies wait on the same release and a plain future is meant for a single
  // waiter.
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  std::thread::id caller = std::this_thread::get_id();
  // Atomic, like the counter, since two task threads may touch it at once. It starts true and is
  // cleared if a body finds itself on the invoking thread.
  std::atomic<bool> off_caller{true};
  registry->add("boot_report", task, [&] {
    if (std::this_thread::get_id() == caller) off_caller = false;
    ++started;
    gate.wait();
    return Json{{"pending", true}};
  });
  install();
  auto a = shell.invoke("main", "boot_report");
  auto b = shell.invoke("main", "boot_report");
  while (started < 2) std::this_thread::yield();  // both bodies run at once
  // By now both bodies have counted themselves in and neither can pass the gate, so an answer here
  // could not have come from a finished body.
  EXPECT_FALSE(a.answered());
  EXPECT_FALSE(b.answered());
  // Has to come before the waits below; with the gate shut, neither body would return and wait()
  // would not end.
  release.set_value();
  EXPECT_EQ(a.wait().value, (Json{{"pending", true}}));
  EXPECT_EQ(b.wait().value, (Json{{"pending", true}}));
  EXPECT_TRUE(off_caller);
}

TEST_F(Dispatch, ArgumentsDecodeInOrderAndTheFirstFailureStopsTheEntry) {
  bool ran = false;
  // A fresh registry for each mode, because a second registration of the same name is refused.
  for (auto mode : {at_once, task}) {
    auto r = std::make_shared<Registry>();
    r->add("set_order_state", mode, args(text("address"), text("newState")),
           [&](std::string, std::string) { ran = true; });
    shell.set_command_handler(make_invoke_handler(r));
    // Both arguments are bad: `address` is missing and `newState` is a number where text is asked
    // for. The error names `address`, which shows decoding follows the declared order and ends at
    // the first failure.
    auto t = shell.invoke("main", "set_order_state", Json{{"newState", 5}});
    EXPECT_EQ(t.wait().error,
              "invalid args `address` for command `set_order_state`: command set_order_state missing required key "
              "address");
  }
  EXPECT_FALSE(ran);
}

// One entry for each shape a body may return: Json, nothing, Result, Status, raw bytes, a
// ready-made InvokeAnswer and a plain string. The checks after install() show the kind of answer
// each becomes.
TEST_F(Dispatch, BodyResultsBecomeAnswers) {
  registry->add("mode_get", at_once, [] { return Json{{"mode", "shop"}, {"chosen", true}}; });
  registry->add("move_cancel", at_once, [] {});
  registry->add("mode_set", at_once, args(text("mode")), [](std::string m) -> Result<Json> {
    if (m != "shop") return fail("고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.");
    return Json{{"mode", m}};
  });
  // A failure with an empty text must still arrive as an error, so the kind decides, not whether
  // there is a text.
  registry->add("lock_wallet", at_once, [] { return Status(fail("")); });
  registry->add("tavik_tts_read", task, args(u64("offset"), u64("len")),
                [](std::uint64_t off, std::uint64_t len) {
                  // Gives `len` bytes, each the low byte of `off`: offset 7 and length 2 come back
                  // as {7, 7}.
                  return RawBytes{std::vector<std::uint8_t>(len, static_cast<std::uint8_t>(off))};
                });
  // A body that builds its own InvokeAnswer has it passed on, here a rejection that carries a JSON
  // value instead of a text.
  registry->add("ai_check_connection", task, [] {
    InvokeAnswer a;
    a.kind = InvokeAnswer::Kind::error_value;
    a.value = Json{{"kind", "auth"}, {"status", 401}};
    return a;
  });
  registry->add("today_ymd", at_once, [] { return std::string("20260101"); });
  install();

  EXPECT_EQ(shell.invoke("main", "mode_get").wait().value, (Json{{"mode", "shop"}, {"chosen", true}}));
  auto nothing = shell.invoke("main", "move_cancel").wait();
  EXPECT_EQ(nothing.kind, InvokeAnswer::Kind::value);
  // A body that returns nothing answers with a null value, not with an error.
  EXPECT_TRUE(nothing.value.is_null());
  EXPECT_EQ(shell.invoke("main", "mode_set", Json{{"mode", "business"}}).wait().error,
            "고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.");
  auto empty = shell.invoke("main", "lock_wallet").wait();
  EXPECT_EQ(empty.kind, InvokeAnswer::Kind::error);
  EXPECT_EQ(empty.error, "");
  auto bytes = shell.invoke("main", "tavik_tts_read", Json{{"offset", 7}, {"len", 2}}).wait();
  EXPECT_EQ(bytes.kind, InvokeAnswer::Kind::bytes);
  EXPECT_EQ(bytes.bytes, (std::vector<std::uint8_t>{7, 7}));
  auto rejected = shell.invoke("main", "ai_check_connection").wait();
  EXPECT_EQ(rejected.kind, InvokeAnswer::Kind::error_value);
  EXPECT_EQ(rejected.value["status"], Json(401));
  EXPECT_EQ(shell.invoke("main", "today_ymd").wait().value, Json("20260101"));
}

// The page decides by a failure's kind, so the body's kind travels with
// its text, whether the body answers a Status or a Result, at once or on a
// task; a kind given owner's words answers them in its text's place.
TEST_F(Dispatch, AFailuresKindTravelsWithItsText) {
  registry->add("lock_wallet", at_once, [] { return Status(fail(ErrorKind::Locked, "잠겨 있습니다")); });
  // The helper puts its own mark before the text, so the page is expected to get "SENT_UNKNOWN: "
  // followed by the sentence given here.
  registry->add("mode_get", task, []() -> Result<Json> { return sent_unknown_error("보냈는지 모릅니다"); });
  // No kind is given, so the failure travels as ErrorKind::Failed.
  registry->add("mode_set", at_once, args(text("mode")),
                [](std::string) -> Result<int> { return fail("그냥 안 됩니다"); });
  registry->add("today_ymd", task, []() -> Result<std::string> {
    return fail(ErrorKind::NodeUnreachable, "Could not read /home/me/.dorod/.cookie");
  });
  std::vector<std::string> told;
  // Words are set for one kind only; the other kinds in the table keep their bodies' text. The
  // function notes what it was handed, so the test can see that it got the original text with the
  // path in it.
  registry->set_failure_words(ErrorKind::NodeUnreachable, [&told](std::string_view text) {
    told.emplace_back(text);
    return std::string("노드가 꺼져 있습니다.");
  });
  install();

  struct Case {
    const char* command;
    ErrorKind kind;
    std::string text;
  };
  // The last row names a command this registry does not hold, so its kind and text come from the
  // failed lookup and not from a body.
  const Case cases[] = {
      {"lock_wallet", ErrorKind::Locked, "잠겨 있습니다"},
      {"mode_get", ErrorKind::SentUnknown, "SENT_UNKNOWN: 보냈는지 모릅니다"},
      {"mode_set", ErrorKind::Failed, "그냥 안 됩니다"},
      {"today_ymd", ErrorKind::NodeUnreachable, "노드가 꺼져 있습니다."},
      {"send_rvn", ErrorKind::NoCommand, "Command send_rvn not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // One payload serves every row: only `mode_set` reads `mode`, and the entries without
    // arguments ignore it.
    const InvokeAnswer a = shell.invoke("main", c.command, Json{{"mode", "x"}}).wait();
    ASSERT_EQ(a.kind, InvokeAnswer::Kind::error);
    EXPECT_EQ(a.error_kind, c.kind);
    EXPECT_EQ(a.error, c.text);
  }
  // The words were made from the body's own text, which nothing else saw.
  EXPECT_EQ(told, std::vector<std::string>{"Could not read /home/me/.dorod/.cookie"});
  // A bad argument keeps the decoder's text.
  const InvokeAnswer bad = shell.invoke("main", "mode_set", Json::object()).wait();
  EXPECT_EQ(bad.kind, InvokeAnswer::Kind::error);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(bad.error.rfind("invalid args `mode` for command `mode_set`", 0), 0u) << bad.error;
}

// A refusal's name travels with it: one the body gave as it is, one its
// kind's topic reads from the text otherwise, before the kind's words
// replace the text.
TEST_F(Dispatch, ARefusalsNameTravelsWithIt) {
  // The body sets the code itself and no reader is set for Conflict, so both code and text go out
  // as given.
  registry->add("lock_wallet", at_once, [] {
    Error refused = fail(ErrorKind::Conflict, "NOT_MEMBER: 회원이 아닙니다");
    refused.code = "NOT_MEMBER";
    return Status(refused);
  });
  registry->add("mode_get", task,
                []() -> Result<Json> { return fail(ErrorKind::NodeRefused, "sendtoaddress: Insufficient funds"); });
  // The text here would be read as "FUNDS", yet the answer carries "OWN": a code given by the body
  // is not overwritten by the one read from the text.
  registry->add("mode_set", at_once, args(text("mode")), [](std::string) -> Result<int> {
    Error refused = fail(ErrorKind::NodeRefused, "sendtoaddress: Insufficient funds");
    refused.code = "OWN";
    return refused;
  });
  registry->add("today_ymd", at_once,
                []() -> Result<std::string> { return fail(ErrorKind::NodeRefused, "getblock: Block not found"); });
  // Returns an empty view when it does not know the text, which leaves the code empty, as the
  // "getblock" row shows.
  registry->set_failure_code(ErrorKind::NodeRefused, [](std::string_view text) {
    return text.find("Insufficient funds") != std::string_view::npos ? std::string_view("FUNDS") : std::string_view();
  });
  // The replacement no longer contains "Insufficient funds". Were it put in before the code is
  // read, `mode_get` would lose its "FUNDS".
  registry->set_failure_words(ErrorKind::NodeRefused, [](std::string_view) { return std::string("거절했습니다"); });
  install();
  struct Case {
    const char* command;
    std::string code;
    std::string text;
  };
  const Case cases[] = {
      {"lock_wallet", "NOT_MEMBER", "NOT_MEMBER: 회원이 아닙니다"},
      {"mode_get", "FUNDS", "거절했습니다"},
      {"mode_set", "OWN", "거절했습니다"},
      {"today_ymd", "", "거절했습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const InvokeAnswer a = shell.invoke("main", c.command, Json{{"mode", "x"}}).wait();
    ASSERT_EQ(a.kind, InvokeAnswer::Kind::error);
    EXPECT_EQ(a.error_code, c.code);
    EXPECT_EQ(a.error, c.text);
  }
}

// The text is placed in the envelope without being parsed, so the result must equal, byte for
// byte, the envelope written from the value itself.
TEST(InvokeEnvelope, AWrittenValueStandsWhereTheValueWouldBeWritten) {
  const Json value = {{"ok", true}, {"rows", {1, "두"}}};
  EXPECT_EQ(written_envelope(json_write(value)), json_write(Json{{"k", "v"}, {"v", value}}));
}

// Left out, the kind is written as "Failed"; the `code` member appears only when a code is given,
// after the kind.
TEST(InvokeEnvelope, AFailureTextCarriesTheNameOfItsKind) {
  EXPECT_EQ(error_envelope("없음", ErrorKind::NoCommand), R"({"k":"e","v":"없음","kind":"NoCommand"})");
  EXPECT_EQ(error_envelope("그냥"), R"({"k":"e","v":"그냥","kind":"Failed"})");
  EXPECT_EQ(error_envelope("x: fee", ErrorKind::NodeRefused, "FEE"),
            R"({"k":"e","v":"x: fee","kind":"NodeRefused","code":"FEE"})");
  EXPECT_EQ(error_kind_name(ErrorKind::NodeUnreachable), "NodeUnreachable");
  EXPECT_EQ(error_kind_name(ErrorKind::SentUnknown), "SentUnknown");
}

// In either run mode the exception ends inside the dispatch, and the caller gets one fixed text
// that does not include the exception's own "boom".
TEST_F(Dispatch, ABodyThatThrowsIsStillAnsweredOnce) {
  for (auto mode : {at_once, task}) {
    auto r = std::make_shared<Registry>();
    r->add("check_alive", mode, [] () -> Json { throw std::runtime_error("boom"); });
    shell.set_command_handler(make_invoke_handler(r));
    EXPECT_EQ(shell.invoke("main", "check_alive").wait().error, kBodyStoppedText);
  }
}

TEST_F(Dispatch, InjectedHandlesNeverReadThePayload) {
  registry->add("owner_tokens", at_once, args(app(), state<Tokens>()), [this](Shell& a, Tokens& t) {
    // Compares addresses: the body must be given this very shell.
    EXPECT_EQ(&a, &shell);
    return t.owner;
  });
  install();
  // Not managed yet: a start-up defect, said as such.
  auto missing = shell.invoke("main", "owner_tokens").wait();
  // Decoding fails before the body runs, so no reference to a missing Tokens is made.
  EXPECT_EQ(missing.error.rfind("state not managed for field `state` on command `owner_tokens`", 0), 0u)
      << missing.error;
  // Managed after install() and after a failed invoke, and still found by the next one: the state
  // is looked up at each call, not when the entry is added.
  ASSERT_TRUE(shell.state().manage(std::make_shared<Tokens>()));
  // Payload members named like the handles change nothing.
  auto t = shell.invoke("main", "owner_tokens", Json{{"app", 1}, {"state", "x"}}).wait();
  EXPECT_EQ(t.value, Json("owner-token"));
}

// Arguments are looked up by key, which a bytes payload does not have, so the first of them fails
// even though `audio` is itself a list of bytes. The window marks are there because the invokes
// come from the companion and mini windows, whose gate refuses unmarked entries.
TEST_F(Dispatch, RawBytesPayloadFailsOnTheFirstArgumentButNotWithoutArguments) {
  registry->add("voice_transcribe", task | in_companion, args(byte_list("audio"), u32("durationMs")),
                [](std::vector<std::uint8_t>, std::uint32_t) { return true; });
  registry->add("mini_state", at_once | in_mini, [] { return 1; });
  install();
  EXPECT_EQ(shell.invoke_raw("tavik-companion", "voice_transcribe", {1, 2}).wait().error,
            "invalid args `audio` for command `voice_transcribe`: command voice_transcribe expected a value for key "
            "audio but the IPC call used a bytes payload");
  // With no argument to decode, the form of the payload does not matter.
  EXPECT_EQ(shell.invoke_raw("mini", "mini_state", {1}).wait().value, Json(1));
}

TEST_F(Dispatch, UnregisteredAndUnknownNamesAreTheShellsNotFound) {
  registry->add("inbox", task, [] { return Json::array(); });
  install();
  EXPECT_EQ(shell.invoke("main", "send_rvn").wait().error, "Command send_rvn not found");  // in the set
  EXPECT_EQ(shell.invoke("main", "send_rvn").wait().error_kind, ErrorKind::NoCommand);
  // The name is repeated in the error exactly as it came, so the empty one gives "Command  not
  // found" with two spaces.
  for (const std::string& name : std::vector<std::string>{"Inbox", "inbox ", "inbo", "", "abcd", std::string(31, 'x')})
    EXPECT_EQ(shell.invoke("main", name).wait().error, "Command " + name + " not found");
  EXPECT_TRUE(shell.invoke("main", "inbox").wait().value.is_array());
}

// The page names a channel by a string with a number at its end, and messages arrive as events
// named after that number: "__CHANNEL__:12" posts to "channel:12".
TEST_F(Dispatch, AChannelArgumentPostsToTheCallingPage) {
  registry->add("tavik_agent_chat", task, args(text("q"), channel("progress")),
                [](std::string q, MessageChannel progress) {
                  (void)progress.send(Json{{"step", 1}});
                  (void)progress.send(Json{{"step", 2}});
                  return q;
                });
  install();
  WindowSpec main_window;
  main_window.label = "main";
  ASSERT_TRUE(shell.create_window(main_window).ok());
  auto t = shell.invoke("main", "tavik_agent_chat", Json{{"q", "hi"}, {"progress", "__CHANNEL__:12"}});
  EXPECT_EQ(t.wait().value, Json("hi"));
  // Read after the answer has been awaited, since the body sends both messages before it returns.
  auto sent = shell.events("main");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "channel:12");
  EXPECT_EQ(sent[1].payload, (Json{{"step", 2}}));
  // "x" is not a number, so the argument is refused while decoding and the body does not start.
  EXPECT_EQ(shell.invoke("main", "tavik_agent_chat", Json{{"q", "hi"}, {"progress", "__CHANNEL__:x"}}).wait().error,
            "invalid args `progress` for command `tavik_agent_chat`: invalid value: string \"__CHANNEL__:x\", "
            "expected a channel");
}

// The type given to add<> is the declared answer. Comparing written text and not Json values also
// pins the order of the members.
TEST_F(Dispatch, DeclaredRecordAnswersAreWrittenByTheRecordWriter) {
  registry->add<Repair>("chain_heal", task, [] { return Repair{true, "다시 계산합니다", std::nullopt}; });
  registry->add<Repair>("sync_stalled", at_once, args(boolean("fail")), [](bool f) -> Result<Repair> {
    // A failure takes the error path and is not written as a Repair.
    if (f) return fail("표시를 못 남겼습니다");
    return Repair{false, "", "w"};
  });
  // The inner braces make one default Repair, so the list has one element and is not empty.
  registry->add<std::vector<Repair>>("boot_report", at_once, [] { return std::vector<Repair>{{}}; });
  registry->add<void>("move_cancel", at_once, [] { return Status(); });
  install();
  EXPECT_EQ(json_write(shell.invoke("main", "chain_heal").wait().value), R"({"ok":true,"note":"다시 계산합니다"})");
  EXPECT_EQ(json_write(shell.invoke("main", "sync_stalled", Json{{"fail", false}}).wait().value),
            R"({"ok":false,"note":"","why":"w"})");
  EXPECT_EQ(shell.invoke("main", "sync_stalled", Json{{"fail", true}}).wait().error, "표시를 못 남겼습니다");
  EXPECT_EQ(json_write(shell.invoke("main", "boot_report").wait().value), R"([{"ok":true,"note":""}])");
  EXPECT_TRUE(shell.invoke("main", "move_cancel").wait().value.is_null());
}

TEST_F(Dispatch, AnswersThatDepartFromTheirDeclarationAreReportedWithTheCommand) {
  CaughtFaults caught;
  // Bodies still building their answer by hand are held to the declaration.
  registry->add<Repair>("chain_heal", task, [] { return Json{{"note", "n"}, {"ok", true}}; });
  // No fault is expected here in spite of the name: the members are in order and the missing `why`
  // may be left out.
  registry->add<Repair>("chain_broken", at_once, [] { return Json{{"ok", true}, {"note", "n"}}; });
  registry->add<Repair>("sync_stalled", at_once, [] { return Result<Json>(fail("실패는 검사하지 않습니다")); });
  registry->add<void>("move_cancel", at_once, [] { return Json(false); });
  registry->add<RawBytes>("tavik_tts_read", at_once, [] { return Json("not bytes"); });
  // FreeJson declares that the value may have any form, while `mode_set` below declares nothing at
  // all; neither has a form to be held to.
  registry->add<FreeJson>("mode_get", at_once, [] { return Json{{"anything", 1}}; });
  registry->add("mode_set", at_once, [] { return Json{{"undeclared", 1}}; });
  install();
  for (const char* name : {"chain_heal", "chain_broken", "sync_stalled", "move_cancel", "tavik_tts_read", "mode_get",
                           "mode_set"})
    (void)shell.invoke("main", name).wait();
  // The answers themselves go out unchanged.
  EXPECT_EQ(shell.invoke("main", "chain_heal").wait().value, (Json{{"note", "n"}, {"ok", true}}));
  // Taken after every invoke was awaited. `chain_heal` was called twice, at the start of the loop
  // and again after it, so its fault stands both first and last.
  auto faults = caught.take();
  EXPECT_EQ(faults, (std::vector<std::string>{
                        "answer of chain_heal: member `note` where `ok` belongs",
                        "answer of move_cancel: expected null, found boolean `false`",
                        "answer of tavik_tts_read: a value where bytes are declared",
                        "answer of chain_heal: member `note` where `ok` belongs",
                    }));
}

// An at-once entry said to wait on nothing is held to it as a server's lane
// is: one that held its caller is told to the fault sink by its name; the
// same body in an at-once entry that may wait or in a task, and a quick one
// said to wait on nothing, are not. Only at-once entries can say it.
TEST_F(Dispatch, AnEntrySaidToWaitOnNothingThatHoldsItsCallerIsAFault) {
  // The check relies on the scheduler counts read from here; where they cannot be read, the test
  // is skipped, not failed.
  if (::access("/proc/thread-self/schedstat", R_OK) != 0) GTEST_SKIP() << "the kernel keeps no scheduler counts";
  CaughtFaults caught;
  // Sleeping gives up the processor for 200 ms, so the caller is held by waiting and not by work.
  auto nap = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
  };
  registry->add<bool>("kept_nap", at_once | waits_on_nothing, nap);
  registry->add<bool>("kept_locked_nap", at_once | while_locked | waits_on_nothing, nap);
  registry->add<bool>("kept_quick", at_once | waits_on_nothing, [] { return true; });
  registry->add<bool>("plain_nap", at_once, nap);
  registry->add<bool>("task_nap", task, nap);
  ASSERT_EQ(registry->problems(), std::vector<std::string>{});
  install();
  for (const char* name : {"kept_nap", "kept_locked_nap", "kept_quick", "plain_nap", "task_nap"})
    EXPECT_EQ(shell.invoke("main", name).wait().value, Json(true)) << name;
  const auto faults = caught.take();
  // Five calls, two faults: the naps in the two entries marked waits_on_nothing. The added
  // while_locked mark does not lift the check.
  ASSERT_EQ(faults.size(), 2u);
  // Only the start is compared, as the measured part that follows differs from run to run.
  EXPECT_TRUE(faults[0].starts_with("command kept_nap: said to wait on nothing, it held its caller ")) << faults[0];
  EXPECT_TRUE(faults[1].starts_with("command kept_locked_nap: said to wait on nothing, it held its caller "))
      << faults[1];

  Registry r;
  // The clash of marks is noted when the entry is added, without a call, so a registry of its own
  // keeps the problem out of the list checked above.
  r.add<bool>("task_kept", task | waits_on_nothing, [] { return true; });
  EXPECT_EQ(r.problems(), std::vector<std::string>{"a task said to wait on nothing: task_kept"});
}

TEST_F(Dispatch, WrittenAnswersGoOutAsTheirTextAndAreHeldToTheirDeclaration) {
  CaughtFaults caught;
  // Of the five written answers this one is right. The others have members out of order, a space
  // after a colon, a failure in place of text, and JSON cut short.
  registry->add<Repair>("chain_heal", at_once, [] { return WrittenJson{R"({"ok":true,"note":"다시"})"}; });
  registry->add<Repair>("chain_broken", at_once, [] { return WrittenJson{R"({"note":"n","ok":true})"}; });
  // The value itself fits the declaration, but the text goes out as it stands, so one extra space
  // is enough to make it differ from the compact form.
  registry->add<Repair>("sync_stalled", at_once, [] { return WrittenJson{R"({"ok": true,"note":"n"})"}; });
  registry->add<Repair>("move_cancel", at_once, [] { return Result<WrittenJson>(fail("실패는 글로 갑니다")); });
  // The text ends after its comma, at its 11th character, which is the column the fault reports.
  registry->add<Repair>("boot_report", at_once, [] { return WrittenJson{R"({"ok":true,)"}; });
  install();
  std::vector<InvokeAnswer> sent;
  for (const char* name : {"chain_heal", "chain_broken", "sync_stalled", "move_cancel", "boot_report"}) {
    // Goes straight to the registry, since awaiting through the shell turns written text into a
    // value and would hide the `written` kind.
    Invoke inv;
    inv.command = name;
    inv.payload = Json::object();
    // The entries are all at-once, so each answer is in `sent` before dispatch() returns and the
    // indexes below follow the order of the names.
    inv.reply = Responder([&sent](InvokeAnswer a) { sent.push_back(std::move(a)); });
    ASSERT_TRUE(registry->dispatch(std::move(inv)));
  }
  // Answers with faults are counted too: a fault is reported beside the answer and does not hold
  // it back.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].kind, InvokeAnswer::Kind::written);
  EXPECT_EQ(sent[0].text, R"({"ok":true,"note":"다시"})");
  EXPECT_EQ(sent[3].kind, InvokeAnswer::Kind::error);
  EXPECT_EQ(sent[3].error, "실패는 글로 갑니다");
  EXPECT_EQ(caught.take(), (std::vector<std::string>{
                               "answer of chain_broken: member `note` where `ok` belongs",
                               "answer of sync_stalled: written text that is not the value's compact form",
                               "answer of boot_report: written text that is not JSON: EOF while parsing a value at "
                               "line 1 column 11",
                           }));
  // A page awaiting the answer reads the value.
  const InvokeAnswer awaited = shell.invoke("main", "chain_heal").wait();
  EXPECT_EQ(awaited.kind, InvokeAnswer::Kind::value);
  EXPECT_EQ(json_write(awaited.value), R"({"ok":true,"note":"다시"})");
}

// A short text moved out of its slot leaves its bytes there (it lives in
// the string object itself); the wipe clears them.
TEST(DecodedWipe, ShortTextMovedOutIsWiped) {
  // Seven characters fit in the small buffer that common string implementations keep inside the
  // object, so the move copies bytes and does not hand over a heap block.
  std::optional<std::string> slot(std::in_place, "hunter2");
  // Taken before the move, so the same bytes can be looked at once the string says it is empty.
  const char* inside = slot->data();
  const std::string taken = std::move(*slot);
  EXPECT_EQ(taken, "hunter2");
  ASSERT_TRUE(slot->empty());
  // The move writes a terminator over the first byte only, so of "hunter2" the six bytes "unter2"
  // are still there.
  EXPECT_EQ(std::string_view(inside + 1, 6), "unter2") << "the move copied and ended the text, nothing more";
  wipe_decoded(slot);
  EXPECT_EQ(std::string_view(inside, 7), std::string(7, '\0'));
  // In JSON the wipe goes down into members: the text "pw" is emptied while its key stays.
  std::vector<Json> values{Json{{"passphrase", "pw"}}, Json("words")};
  wipe_decoded(values);
  EXPECT_EQ(values[0]["passphrase"], "");
  EXPECT_EQ(values[1], "");
}

// Records when it is wiped; found by argument-dependent lookup.
// The log is shared with the worker that runs a task, which wipes after the
// reply has gone.
struct ProbeLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Hands over the lines and leaves the log empty, so each later check sees only what came after
  // the one before.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  // Lets a test wait for lines to arrive without taking them away.
  size_t size() {
    std::lock_guard lock(mutex);
    return lines.size();
  }
};
// A probe without a log is wiped silently, so probes that did not come from the test's decoder add
// no lines.
struct WipeProbe {
  ProbeLog* log = nullptr;
};
void wipe_decoded(WipeProbe& p) {
  if (p.log) p.log->add("wiped");
}

TEST_F(Dispatch, EachDecodedValueIsWipedAfterItsBody) {
  ProbeLog log;
  // Makes a parameter whose decoder ignores the payload and gives a probe tied to the log, so an
  // empty object is enough to call these entries.
  auto probe = [&log](std::string_view key) {
    return param<WipeProbe>(key, [&log](const Invoke&, std::string_view) -> Result<WipeProbe> {
      return WipeProbe{&log};
    });
  };
  registry->add("today_ymd", at_once, args(probe("a"), probe("b")), [&](WipeProbe, WipeProbe) { log.add("body"); });
  // The body stops by throwing after it has logged, which shows that the wipe does not depend on a
  // normal return.
  registry->add("mode_set", task, args(probe("a")), [&](WipeProbe) -> Json {
    log.add("body");
    throw std::runtime_error("stopped");
  });
  install();
  shell.invoke("main", "today_ymd", Json::object()).wait();
  // One "wiped" for each of the two arguments, both after the body. They can be read at once
  // because the entry ran on this thread.
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"body", "wiped", "wiped"}));
  EXPECT_EQ(shell.invoke("main", "mode_set", Json::object()).wait().error, kBodyStoppedText);
  // The reply leaves before the worker wipes, so having the answer does not yet mean the second
  // line is there.
  ASSERT_TRUE(test::eventually([&] { return log.size() >= 2; }));
  EXPECT_EQ(log.taken(), (std::vector<std::string>{"body", "wiped"}));
}

// Refused registrations do not throw; each leaves a line in problems(), in the order the calls
// were made, and the entry is dropped.
TEST(Registry, RefusesNamesOutsideTheFormAndSecondRegistrations) {
  Registry r;
  r.add("wallet_balance", task, [] { return 0; });
  // Same name but another run mode, so that the check of run_mode() below can tell which
  // registration was kept: the first.
  r.add("wallet_balance", at_once, [] { return 1; });
  r.add("Wallet_balance", at_once, [] { return 1; });
  // 4 bytes is one too short and the 31 of the next name one too long.
  r.add("abcd", at_once, [] { return 1; });
  r.add(std::string(31, 'a'), at_once, [] { return 1; });
  EXPECT_EQ(r.problems(),
            (std::vector<std::string>{"registered twice: wallet_balance", "not a command name: Wallet_balance",
                                      "not a command name: abcd", "not a command name: " + std::string(31, 'a')}));
  EXPECT_EQ(r.run_mode("wallet_balance"), task);
  EXPECT_EQ(r.registered_names(), std::vector<std::string_view>{"wallet_balance"});
}

}  // namespace
}  // namespace qs
