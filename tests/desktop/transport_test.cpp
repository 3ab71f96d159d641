// What travels between a real page and the core: JSON both ways through
// the project's reader and writer, raw bytes both ways, failures with their
// values, answers that outlive their page, channels and bursts of events.
#include <condition_variable>

#include "commands/args.h"
#include "commands/registry.h"
#include "desktop_fixture.h"

namespace qs::test {
namespace {

constexpr std::size_t kBigAnswer = 32u << 20;

std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>((i * 7 + 3) & 0xff); }

// Commands of the transport tests, answering as their names say.
class TransportCommands {
 public:
  CommandHandler handler() {
    return [this](Invoke&& inv) {
      const std::string c = inv.command;
      if (c == "echo") {
        {
          std::lock_guard lock(mu_);
          seen_ = inv.payload;
        }
        inv.reply.ok(inv.payload);
      } else if (c == "written_echo") {
        inv.reply.written(json_write(inv.payload));
      } else if (c == "raw_echo") {
        std::vector<std::uint8_t> raw = inv.raw.value_or(std::vector<std::uint8_t>{});
        {
          std::lock_guard lock(mu_);
          raw_ = raw;
        }
        inv.reply.bytes(std::move(raw));
      } else if (c == "big") {
        std::vector<std::uint8_t> bytes(kBigAnswer);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern(i);
        inv.reply.bytes(std::move(bytes));
      } else if (c == "fail_text") {
        inv.reply.fail("그만 \"멈춤\"");
      } else if (c == "fail_value") {
        inv.reply.fail_value(Json{{"code", 7}, {"why", "no"}, {"list", Json::array({1, 2})}});
      } else if (c == "hold") {
        std::lock_guard lock(mu_);
        held_.push_back(std::move(inv.reply));
        cv_.notify_all();
      } else if (c == "progress" || c == "burst") {
        auto ch = command_arg_channel(inv, "progress");
        const std::string window = inv.window;
        Shell* app = inv.app;
        const bool burst = c == "burst";
        auto reply = std::make_shared<Responder>(std::move(inv.reply));
        // From a worker, as tasks do.
        std::thread([=]() mutable {
          if (burst) {
            for (int n = 0; n < 100; ++n) (void)app->emit_to(window, "tick", Json(n));
          } else if (ch) {
            for (int n = 0; n < 3; ++n) (void)ch->send(Json{{"step", n}});
          }
          reply->ok(burst || ch.ok() ? Json("done") : Json(ch.message()));
        }).detach();
      } else {
        return false;
      }
      return true;
    };
  }

  Json seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::vector<std::uint8_t> raw() {
    std::lock_guard lock(mu_);
    return raw_;
  }
  // Waits for a held invoke and hands its reply over.
  std::optional<Responder> take_held() {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_.empty(); })) return std::nullopt;
    Responder r = std::move(held_.front());
    held_.erase(held_.begin());
    return r;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Json seen_;
  std::vector<std::uint8_t> raw_;
  std::vector<Responder> held_;
};

class Transport : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    shell().set_command_handler(commands_.handler());
  }
  TransportCommands commands_;
};

TEST_F(Transport, TrickyJsonReachesTheCoreAndComesBackUnchangedBothWays) {
  // Each string a writer that pastes text into script, or a reader that
  // stops early, would break.
  const Json tricky = Json{{"quote", "\"'`${x}</script><script>"},
                           {"slash", "\\ \\\\ \\u0041 \\n"},
                           {"lines", "a\nb\rc\td\u2028e\u2029f"},
                           {"nul", std::string("a\0b", 3)},
                           {"korean", "한국어 😀 \xEF\xBF\xBD"},
                           {"numbers", Json::array({0, -1, 9007199254740991ll, 1.5, 0.1, 1e300})},
                           {"nested", Json{{"empty", Json::object()}, {"none", nullptr}, {"t", true}}}};
  const std::string literal = json_write(tricky);
  drive([&] {
    open("main");
    // The page sends what the core's own writer made; the core reads it
    // with its reader and answers it with its writer.
    Json answer = eval("main", "const v = " + literal + "; const r = await t.invoke('echo', v); return r;");
    EXPECT_EQ(commands_.seen(), tricky);
    EXPECT_EQ(answer, tricky);
    // A value the core wrote already arrives as the same value.
    EXPECT_EQ(eval("main", "const v = " + literal + "; return await t.invoke('written_echo', v);"), tricky);
    // An event's name and payload take the same road.
    const std::string name = "odd\"name'</script>\u2028";
    EXPECT_EQ(eval("main", "await listenTo(" + json_write(Json(name)) + "); return true;"), Json(true));
    ASSERT_TRUE(shell().emit_to("main", name, tricky).ok());
    EXPECT_TRUE(eventually_true("main", "return got.length === 1;"));
    EXPECT_EQ(eval("main", "return got[0];"), (Json{{"event", name}, {"payload", tricky}}));
  });
}

TEST_F(Transport, RawBytesGoUpAndComeDownAsArrayBuffersByteForByte) {
  drive([&] {
    open("main");
    // Every byte value, twice, up as raw bytes and straight back down.
    Json echoed = eval("main",
                       "const up = new Uint8Array(512); for (let i = 0; i < 512; i++) up[i] = i & 255;"
                       "const down = await t.invoke('raw_echo', up);"
                       "return [down instanceof ArrayBuffer, Array.from(new Uint8Array(down))];");
    std::vector<std::uint8_t> expected(512);
    for (int i = 0; i < 512; ++i) expected[i] = static_cast<std::uint8_t>(i & 255);
    EXPECT_EQ(commands_.raw(), expected);
    ASSERT_EQ(echoed[0], Json(true));
    EXPECT_EQ(echoed[1].get<std::vector<std::uint8_t>>(), expected);

    // 32 MiB down, checked byte for byte in the page.
    Json big = eval("main",
                    "const b = await t.invoke('big'); if (!(b instanceof ArrayBuffer)) return 'not a buffer';"
                    "const u = new Uint8Array(b); if (u.length !== " + std::to_string(kBigAnswer) + ") return u.length;"
                    "for (let i = 0; i < u.length; i++) if (u[i] !== ((i * 7 + 3) & 255)) return 'byte ' + i;"
                    "return 'same';");
    EXPECT_EQ(big, Json("same"));
    EXPECT_EQ(pattern(kBigAnswer - 1), static_cast<std::uint8_t>(((kBigAnswer - 1) * 7 + 3) & 0xff));
  });
}

TEST_F(Transport, ABytesPayloadToANamedArgumentIsRefusedWithTheDecodersText) {
  auto registry = std::make_shared<Registry>();
  // A real command name: the registry takes no other.
  registry->add("datadir_set", cmd::at_once, cmd::args(cmd::text("path")), [](std::string v) { return Json(v); });
  shell().set_command_handler([registry](Invoke&& inv) { return registry->dispatch(std::move(inv)); });
  drive([&] {
    open("main");
    Json refused = eval("main", "try { await t.invoke('datadir_set', [1, 2, 3]); return 'ran'; } catch (e) { return e; }");
    EXPECT_EQ(refused, Json("invalid args `path` for command `datadir_set`: command datadir_set expected a value for "
                            "key path but the IPC call used a bytes payload"));
    EXPECT_EQ(eval("main", "return await t.invoke('datadir_set', {path: 'ok'});"), Json("ok"));
  });
}

TEST_F(Transport, AFailureRejectsWithItsValueAndUnknownNamesWithTheShellsText) {
  drive([&] {
    open("main");
    EXPECT_EQ(eval("main", "try { await t.invoke('fail_text'); } catch (e) { return e; }"), Json("그만 \"멈춤\""));
    EXPECT_EQ(eval("main", "try { await t.invoke('fail_value'); } catch (e) { return e; }"),
              (Json{{"code", 7}, {"why", "no"}, {"list", Json::array({1, 2})}}));
    EXPECT_EQ(eval("main", "try { await t.invoke('no_such_command'); } catch (e) { return e; }"),
              Json("Command no_such_command not found"));
  });
}

TEST_F(Transport, AnAnswerAfterItsPageOrWindowIsGoneIsDropped) {
  drive([&] {
    open("main");
    open("mini");
    // A window destroyed while its task still runs.
    EXPECT_EQ(eval("mini", "t.invoke('hold'); return true;"), Json(true));
    auto for_mini = commands_.take_held();
    ASSERT_TRUE(for_mini.has_value());
    ASSERT_TRUE(shell().destroy_window("mini").ok());
    ASSERT_TRUE(eventually([&] { return !shell().window("mini"); }));
    EXPECT_TRUE(for_mini->ok(Json("late")));

    // A page that reloaded does not receive its predecessor's answer.
    EXPECT_EQ(eval("main", "t.invoke('hold'); return true;"), Json(true));
    auto for_old_page = commands_.take_held();
    ASSERT_TRUE(for_old_page.has_value());
    EXPECT_EQ(eval("main", "window.before = true; return true;"), Json(true));
    eval_ending_page("main", "location.reload();");
    ASSERT_TRUE(eventually_true("main", "return window.ready === true && window.before !== true;"));
    EXPECT_EQ(eval("main",
                   "window.answers = 0;"
                   "document.addEventListener('qs:answer', () => window.answers++); return true;"),
              Json(true));
    EXPECT_TRUE(for_old_page->ok(Json("late")));
    // Something the page does answer afterwards, so the late one had time.
    EXPECT_EQ(eval("main", "return await t.invoke('echo', {n: 1});"), (Json{{"n", 1}}));
    EXPECT_EQ(eval("main", "return window.answers;"), Json(1));
  });
}

// Answers given long after their invokes, out of order, some past the size
// that goes as script: each reaches its own invoke whole, and the page's
// invokes in between are answered meanwhile.
TEST_F(Transport, LateLargeAndManyAnswersEachReachTheirInvokeWhole) {
  drive([&] {
    open("main");
    EXPECT_EQ(eval("main",
                   "window.late = {}; for (let i = 0; i < 12; i++) t.invoke('hold', {i}).then("
                   "(v) => (window.late[i] = [v.length, v[0], v[v.length - 1]]), (e) => (window.late[i] = String(e)));"
                   "return true;"),
              Json(true));
    std::vector<Responder> held;
    for (int i = 0; i < 12; ++i) {
      auto r = commands_.take_held();
      ASSERT_TRUE(r.has_value());
      held.push_back(std::move(*r));
    }
    EXPECT_EQ(eval("main", "return await t.invoke('echo', {n: 2});"), (Json{{"n", 2}}));
    // The holds were taken in the order they came; answered backwards,
    // every other one past a megabyte and ending in a mark of its own.
    for (int i = 11; i >= 0; --i) {
      const std::size_t size = i % 2 ? (3u << 20) : 1000;
      std::string text(size, static_cast<char>('a' + i));
      text.back() = static_cast<char>('A' + i);
      EXPECT_TRUE(held[static_cast<std::size_t>(i)].ok(Json(std::move(text))));
    }
    ASSERT_TRUE(eventually_true("main", "return Object.keys(window.late).length === 12;"));
    Json expected = Json::object();
    for (int i = 0; i < 12; ++i)
      expected[std::to_string(i)] = Json::array({i % 2 ? (3 << 20) : 1000, std::string(1, static_cast<char>('a' + i)),
                                                 std::string(1, static_cast<char>('A' + i))});
    EXPECT_EQ(eval("main", "return window.late;"), expected);
  });
}

TEST_F(Transport, ChannelMessagesAndAHundredEventsFromAWorkerArriveInOrder) {
  drive([&] {
    open("main");
    Json steps = eval("main",
                      "const seen = []; const ch = new t.Channel((m) => seen.push(m.step));"
                      "const r = await t.invoke('progress', {progress: ch});"
                      "for (let i = 0; i < 100 && seen.length < 3; i++) await new Promise((f) => setTimeout(f, 20));"
                      "return [r, seen];");
    EXPECT_EQ(steps, (Json::array({"done", Json::array({0, 1, 2})})));

    EXPECT_EQ(eval("main", "await listenTo('tick'); return true;"), Json(true));
    EXPECT_EQ(eval("main", "return await t.invoke('burst');"), Json("done"));
    ASSERT_TRUE(eventually_true("main", "return got.length === 100;"));
    Json order = eval("main", "return got.map((g) => g.payload);");
    Json expected = Json::array();
    for (int n = 0; n < 100; ++n) expected.push_back(n);
    EXPECT_EQ(order, expected);
  });
}

TEST_F(Transport, AnEmitToAWindowWhosePageIsNotLoadedFails) {
  drive([&] {
    WindowSpec spec;
    spec.label = "standby";
    spec.url = "http://127.0.0.1:9/never";  // refused before any page commits
    ASSERT_TRUE(shell().create_window(spec).ok());
    EXPECT_FALSE(shell().emit_to("standby", "x", nullptr).ok());
    EXPECT_FALSE(shell().emit_to("nowhere", "x", nullptr).ok());
  });
}

}  // namespace
}  // namespace qs::test
