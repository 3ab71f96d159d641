// The voice pack download against the model-hosting double over HTTPS with
// a manifest of small files: resumed and whole files checked before they
// are put in place, each failure kind with its retries, a cancel, the
// progress events, and the commands while a download runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/data_home_test.h"
#include "support/sha256_hex.h"
#include "support/sim_node.h"
#include "support/waiting.h"
#include "voice/voice_commands.h"
#include "voice/voice_download.h"
#include "voice/voice_pack.h"

namespace qs::assistant {
namespace {

using namespace std::chrono_literals;

// tests/support/voice-pack-sim from C++.
class PackHost {
 public:
  // Two ports are in play: the double is steered over plain HTTP on its own port, and its info
  // reply names the HTTPS port and the CA file for the downloads. A reply without https_port reads
  // as 0 and counts as a failed start.
  bool start() {
    if (!sim_.start("voice-pack-sim")) return false;
    auto info = json_parse(test::http_request(sim_.port(), "GET", "/sim/info", "").body);
    if (!info || !info->is_object()) return false;
    https_port_ = info->value("https_port", 0);
    ca_file_ = info->value("ca_file", "");
    return https_port_ > 0;
  }
  // No slash at the end here, while SetUp adds one. The recorded path is /r/rev1234/LICENSE with
  // the added slash, so the downloader has to join both forms without doubling it.
  std::string base() const { return "https://127.0.0.1:" + std::to_string(https_port_) + "/r"; }
  const std::string& ca_file() const { return ca_file_; }
  bool reset() { return post("reset", Json::object()); }
  // Answers are laid under rev1234, the revision that manifest() names; the two must stay alike or
  // the worker asks for paths with no answer. A list of one answer serves all the tries of a
  // download.
  bool set(const std::string& path, Json answers) {
    return post("set", Json{{"path", "/r/rev1234/" + path}, {"answers", std::move(answers)}});
  }
  // Takes the path from the server's root, for redirect targets and for files of another revision.
  bool set_raw(const std::string& path, Json answers) {
    return post("set", Json{{"path", path}, {"answers", answers}});
  }
  // What the double was asked since its last reset, with path, range and agent of each request. A
  // reply that is not JSON reads as an empty list.
  Json requests() {
    auto r = json_parse(test::http_request(sim_.port(), "GET", "/sim/requests", "").body);
    return r ? *r : Json::array();
  }

 private:
  bool post(const std::string& what, const Json& body) {
    return test::http_request(sim_.port(), "POST", "/sim/" + what, json_write(body)).status == 200;
  }
  test::SimService sim_;
  int https_port_ = 0;
  std::string ca_file_;
};

// 3000 bytes here and 25 in the licence give the 3025 that the progress events below are compared
// with; changing either text means changing those numbers.
const std::string kModel(3000, 'm');
const std::string kLicence = "licence text of the model";

// One host serves the whole suite and is reset before each test, while the shell and the pack
// folder belong to the single test. The pack settings are shared by the process, so TearDown puts
// the defaults back.
class VoiceDownload : public test::DataHomeTest {
 protected:
  static void SetUpTestSuite() {
    host_ = new PackHost;
    ASSERT_TRUE(host_->start());
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(host_->reset());
    VoicePackSettings s;
    s.base = host_->base() + "/";
    s.ca_file = host_->ca_file();
    // Short waits keep the failure cases quick: a download may be tried three times, and a chunk
    // wait of 1 s runs out well within the 3 s for which the double stalls.
    s.retry_pause_ms = 20;
    s.chunk_wait = 1s;
    // A fixed 1 TiB, so that the space check passes whatever the disk of the test machine holds.
    s.free_bytes = [](const fs::path&) { return std::optional<uint64_t>(1ull << 40); };
    set_voice_pack_settings(s);
    WindowSpec main;
    main.label = "main";
    ASSERT_TRUE(shell_.create_window(main));
    auto registry = std::make_shared<Registry>();
    voice_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
    serve_both();
  }
  InvokeAnswer shell_invoke(std::string_view command) { return shell_.invoke("main", command, Json::object()).wait(); }
  void TearDown() override { set_voice_pack_settings({}); }
  void serve_both() {
    ASSERT_TRUE(host_->set("onnx/model.onnx", Json::array({Json{{"data", kModel}}})));
    ASSERT_TRUE(host_->set("LICENSE", Json::array({Json{{"data", kLicence}}})));
  }
  // Digests and sizes are computed from the very texts that serve_both lays out, so a plain
  // download verifies. A case that wants a mismatch changes the served answer, not the manifest.
  VoiceManifest manifest() const {
    return {"rev1234",
            {{"onnx/model.onnx", test::sha256_hex(kModel), kModel.size()},
             {"LICENSE", test::sha256_hex(kLicence), kLicence.size()}}};
  }
  // The worker run to its end on this thread; its final object.
  std::string download() {
    // Old events go first, because the last event of the window is taken as this run's final
    // object. The worker runs on the calling thread, so everything it sent is there when it
    // returns.
    shell_.clear_events();
    voice_download_worker(&shell_, pack(), manifest(), progress_ = std::make_shared<VoiceDownloadProgress>());
    const auto done = shell_.events("main");
    EXPECT_FALSE(done.empty());
    return done.empty() ? "" : json_write(done.back().payload);
  }
  std::vector<Json> progress_events() {
    std::vector<Json> out;
    for (const auto& e : shell_.events("main"))
      if (e.event == "tavik-voice-progress") out.push_back(e.payload);
    return out;
  }
  fs::path pack() const { return path("tavik-voice"); }
  std::string file(const std::string& name) const { return content("tavik-voice/" + name); }
  // Matches the end of the path after a slash, whatever stands before it. A request for
  // /moved/LICENSE therefore counts for the licence too, which is why the redirect to https
  // expects two requests.
  Json requests_of(const std::string& name) {
    Json out = Json::array();
    for (const Json& r : host_->requests())
      if (r["path"].get<std::string>().ends_with("/" + name)) out.push_back(r);
    return out;
  }

  static inline PackHost* host_ = nullptr;
  HeadlessShell shell_;
  std::shared_ptr<VoiceDownloadProgress> progress_;
};

TEST_F(VoiceDownload, FilesArriveResumedCheckedAndInPlace) {
  // Ten bytes of the licence are on disk already: the rest is asked for.
  test::touch(voice_part_path(pack() / "LICENSE"), kLicence.substr(0, 10));
  // The digest covers the whole file, so the ten bytes on disk must be hashed along with the
  // fifteen that arrive.
  EXPECT_EQ(download(), R"({"ok":true})");
  EXPECT_EQ(file("onnx/model.onnx"), kModel);
  EXPECT_EQ(file("LICENSE"), kLicence);
  EXPECT_FALSE(fs::exists(voice_part_path(pack() / "LICENSE")));
  const Json licence = requests_of("LICENSE");
  ASSERT_EQ(licence.size(), 1u);
  EXPECT_EQ(licence[0]["range"], "bytes=10-");
  EXPECT_EQ(licence[0]["agent"], "Quillstone-Desktop");
  EXPECT_EQ(licence[0]["path"], "/r/rev1234/LICENSE");
  EXPECT_EQ(requests_of("model.onnx")[0]["range"], nullptr);
  const auto events = progress_events();
  ASSERT_FALSE(events.empty());
  // Bytes that were on disk before count as done: 3000 of the model and all 25 of the licence,
  // though just 15 of those were sent.
  EXPECT_EQ(json_write(events.back()), R"({"done":3025,"total":3025})");
  EXPECT_EQ(progress_->done.load(), 3025u);
  EXPECT_EQ(json_write(test::answer_json(tavik_voice_pack_status())["last"]), R"({"ok":true})");

  // Everything verified: no request at all.
  const size_t asked = host_->requests().size();
  // Both files now match in size and digest, so the worker skips them, yet it still reports the
  // full count and a final object.
  EXPECT_EQ(download(), R"({"ok":true})");
  EXPECT_EQ(host_->requests().size(), asked);
  EXPECT_EQ(json_write(progress_events().back()), R"({"done":3025,"total":3025})");

  // A file of the right size but another content is fetched again; a server
  // that ignores the range sends it whole over the part.
  test::touch(pack() / "LICENSE", std::string(kLicence.size(), 'x'));
  test::touch(voice_part_path(pack() / "LICENSE"), "0123456789");
  ASSERT_TRUE(host_->set("LICENSE", Json::array({Json{{"data", kLicence}, {"range", false}}})));
  // The 25 bytes of x pass the size check and fail the digest. The part asks for a range, but the
  // answer is the whole file; appended to the ten bytes it would make 35 and a mismatch, so the
  // part must be started anew.
  EXPECT_EQ(download(), R"({"ok":true})");
  EXPECT_EQ(file("LICENSE"), kLicence);
}

TEST_F(VoiceDownload, FailuresEndTheDownloadAsTheirKindSays) {
  struct Case {
    const char* what;
    Json licence;         // the licence's answers
    std::string part;     // a part on disk before
    std::string outcome;  // the final object
    size_t requests;      // of the licence
  };
  const std::string longer = kLicence + "!";
  // Network and mismatch failures use up three tries, while an insecure redirect ends the download
  // at once. A part of 25 bytes asks for bytes=25-, is refused with 416 and costs a second
  // request; a part of 26 is longer than the file and is dropped before asking, so one request is
  // enough.
  const std::vector<Case> cases = {
      {"416, then whole", Json::array({Json{{"data", kLicence}}}), kLicence, R"({"ok":true})", 2},
      {"part longer than the file", Json::array({Json{{"data", kLicence}}}), longer, R"({"ok":true})", 1},
      {"206 unasked", Json::array({Json{{"status", 206}}}), "", R"({"ok":false,"reason":"network"})", 3},
      {"500", Json::array({Json{{"status", 500}}}), "", R"({"ok":false,"reason":"network"})", 3},
      {"one byte too many", Json::array({Json{{"data", kLicence}, {"extra", "!"}}}), "",
       R"({"ok":false,"reason":"mismatch"})", 3},
      {"another content", Json::array({Json{{"data", std::string(kLicence.size(), 'z')}}}), "",
       R"({"ok":false,"reason":"mismatch"})", 3},
      {"short", Json::array({Json{{"data", kLicence.substr(1)}}}), "", R"({"ok":false,"reason":"mismatch"})", 3},
      {"redirect to http", Json::array({Json{{"redirect", "http:/r/rev1234/LICENSE"}}}), "",
       R"({"ok":false,"reason":"insecure"})", 1},
      {"redirect to https", Json::array({Json{{"redirect", "https:/moved/LICENSE"}}}), "", R"({"ok":true})", 2},
      {"stalled", Json::array({Json{{"data", kLicence}, {"stall", 3}, {"stall_after", 5}}}), "",
       R"({"ok":false,"reason":"network"})", 3},
  };
  ASSERT_TRUE(host_->set_raw("/moved/LICENSE", Json::array({Json{{"data", kLicence}}})));
  for (const Case& c : cases) {
    // Each case starts from an empty folder, since a file verified in an earlier case would be
    // skipped and its requests would not be made.
    fs::remove_all(pack());
    ASSERT_TRUE(host_->reset());
    serve_both();
    ASSERT_TRUE(host_->set_raw("/moved/LICENSE", Json::array({Json{{"data", kLicence}}})));
    // Has to follow serve_both, which lays the good licence under the same path and would
    // otherwise replace the answer of the case.
    ASSERT_TRUE(host_->set("LICENSE", c.licence));
    if (!c.part.empty()) test::touch(voice_part_path(pack() / "LICENSE"), c.part);
    EXPECT_EQ(download(), c.outcome) << c.what;
    EXPECT_EQ(requests_of("LICENSE").size(), c.requests) << c.what;
    // The file finished before a failure stays.
    EXPECT_EQ(file("onnx/model.onnx"), kModel) << c.what;
  }
  // After 416 the next try asks for the whole file.
  fs::remove_all(pack());
  ASSERT_TRUE(host_->reset());
  serve_both();
  test::touch(voice_part_path(pack() / "LICENSE"), kLicence);
  EXPECT_EQ(download(), R"({"ok":true})");
  const Json tries = requests_of("LICENSE");
  ASSERT_EQ(tries.size(), 2u);
  // A full part is not taken as finished by its length; the worker asks from byte 25 on, and the
  // refusal makes it drop the range.
  EXPECT_EQ(tries[0]["range"], "bytes=" + std::to_string(kLicence.size()) + "-");
  EXPECT_EQ(tries[1]["range"], nullptr);

  // A stalled body keeps what came for the next download to resume.
  fs::remove_all(pack());
  ASSERT_TRUE(host_->set("LICENSE", Json::array({Json{{"data", kLicence}, {"stall", 3}, {"stall_after", 5}}})));
  EXPECT_EQ(download(), R"({"ok":false,"reason":"network"})");
  // The three tries may each have added to the part, so just the first five bytes, those of the
  // first try, are compared.
  EXPECT_EQ(content("tavik-voice/LICENSE.part").substr(0, 5), kLicence.substr(0, 5));
}

TEST_F(VoiceDownload, RedirectsAreFollowedFourTimesAtMost) {
  // With 4 the chain is LICENSE to /hop/1, then 2, 3 and 4, which holds the text: four redirects.
  // With 5 there is one more, and the download ends as a network failure.
  for (int hops : {4, 5}) {
    fs::remove_all(pack());
    ASSERT_TRUE(host_->reset());
    serve_both();
    ASSERT_TRUE(host_->set("LICENSE", Json::array({Json{{"redirect", "https:/hop/1"}}})));
    // Lays the hops before the last one, each pointing to the next by a bare path without scheme
    // or host; the last hop gets the data below.
    for (int i = 1; i < hops; ++i)
      ASSERT_TRUE(host_->set_raw("/hop/" + std::to_string(i),
                                 Json::array({Json{{"redirect", "/hop/" + std::to_string(i + 1)}}})));
    ASSERT_TRUE(host_->set_raw("/hop/" + std::to_string(hops), Json::array({Json{{"data", kLicence}}})));
    EXPECT_EQ(download(), hops == 4 ? R"({"ok":true})" : R"({"ok":false,"reason":"network"})") << hops;
  }
}

TEST_F(VoiceDownload, RefusedBeforeAnyRequestAndCancelled) {
  // Starts from the settings of SetUp, so the CA file and the short retry pause stay while single
  // fields are changed.
  VoicePackSettings s = voice_pack_settings();
  s.base = "http://127.0.0.1:1/r";
  set_voice_pack_settings(s);
  EXPECT_EQ(download(), R"({"ok":false,"reason":"insecure"})");
  s.base = host_->base();
  // The two files need 3025 * 3 / 2 = 4537 bytes and 1000 are free. Both are told in whole
  // megabytes, hence the two zeros.
  s.free_bytes = [](const fs::path&) { return std::optional<uint64_t>(1000); };
  set_voice_pack_settings(s);
  EXPECT_EQ(download(), R"({"ok":false,"reason":"nospace","needMb":0,"haveMb":0})");
  EXPECT_TRUE(host_->requests().empty());

  // Cancelled in the middle of a file: its part is deleted.
  s.free_bytes = {};
  // Longer than the 20 s stall, so the wait cannot run out first and turn the cancel into a
  // network failure. The 5 s bound below then shows that a cancel does not sit out the wait for a
  // chunk.
  s.chunk_wait = 30s;
  set_voice_pack_settings(s);
  ASSERT_TRUE(
      host_->set("onnx/model.onnx", Json::array({Json{{"data", kModel}, {"stall", 20}, {"stall_after", 100}}})));
  shell_.clear_events();
  auto progress = std::make_shared<VoiceDownloadProgress>();
  // On a thread of its own, because this one has to raise the cancel. The lambda holds its locals
  // by reference, so the worker must be joined before they go.
  auto worker = std::async(std::launch::async, [&] { voice_download_worker(&shell_, pack(), manifest(), progress); });
  // The double falls silent after 100 bytes; waiting for that count puts the cancel in the middle
  // of the file, with a part on disk.
  ASSERT_TRUE(test::eventually([&] { return progress->done.load() == 100; }));
  const auto asked = std::chrono::steady_clock::now();
  progress->cancel = true;
  worker.get();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_EQ(json_write(shell_.events("main").back().payload), R"({"ok":false,"reason":"cancelled"})");
  // A stalled download keeps its part for the next one, a cancelled download does not.
  EXPECT_FALSE(fs::exists(voice_part_path(pack() / "onnx/model.onnx")));
}

TEST_F(VoiceDownload, ProgressIsSentAtMostOncePerInterval) {
  auto now = std::chrono::steady_clock::time_point{};
  auto progress = std::make_shared<VoiceDownloadProgress>();
  // The clock is moved by hand. The interval runs from the start, so the report at 0 ms and the
  // one at 200 ms stay silent; 301 ms passes the 300 and sends 20. The report 200 ms later is
  // silent again, and 100 of 100 goes out without any time passing.
  VoiceProgressReporter reporter(&shell_, progress, 300ms, [&] { return now; });
  reporter.report(0, 100);  // at the start
  now += 200ms;
  reporter.report(10, 100);
  now += 101ms;
  reporter.report(20, 100);
  now += 200ms;
  reporter.report(30, 100);
  reporter.report(100, 100);  // the end always goes out
  EXPECT_EQ(progress->done.load(), 100u);
  std::vector<std::string> sent;
  for (const Json& e : progress_events()) sent.push_back(json_write(e));
  EXPECT_EQ(sent, (std::vector<std::string>{R"({"done":20,"total":100})", R"({"done":100,"total":100})"}));

  uint64_t base = 1000, total = 5000;
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  // The relay adds the bytes of finished files to those of the current one: 1000 + 250 = 1250. It
  // sees the later change of base to 3000, so it refers to the variable, which must outlive it.
  ProgressOffsetRelay relay([&](uint64_t d, uint64_t t) { seen.emplace_back(d, t); }, base, total);
  relay(250);
  base = 3000;
  relay(0);
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1250, 5000}, {3000, 5000}}));
}

TEST_F(VoiceDownload, TheCommandsWhileADownloadRuns) {
  // The pack's own files, the first one held silent.
  std::string text = std::string(voice_pack_manifest_text_for_tests());
  // Every digest becomes 64 times the letter a, which has the form the manifest demands. No file
  // can match it, but the test cancels before one is complete.
  text =
      std::regex_replace(text, std::regex(R"("sha256": "[0-9a-f]*")"), R"("sha256": ")" + std::string(64, 'a') + "\"");
  VoicePackSettings s = voice_pack_settings();
  s.manifest_text = text;
  s.base = host_->base();
  s.chunk_wait = 30s;
  set_voice_pack_settings(s);
  // The path holds the built-in manifest's revision and the first file asked for. One byte of two
  // is sent before the silence, and the cancel comes before another file would need an answer.
  ASSERT_TRUE(host_->set_raw("/r/aafc6e32416a594460b32413efc49d7fe4ce6d46/onnx/duration_predictor.onnx",
                             Json::array({Json{{"data", "dp"}, {"stall", 20}, {"stall_after", 1}}})));
  // The worker sends its events through the handle of the command.
  InvokeAnswer started = shell_invoke("tavik_voice_download");
  EXPECT_EQ(json_write(started.value), R"({"ok":true,"started":true})");
  // The start command returns while the worker runs on; the recorded request proves that the
  // download is under way before the busy answers are checked.
  ASSERT_TRUE(test::eventually([&] { return !requests_of("duration_predictor.onnx").empty(); }));
  EXPECT_EQ(json_write(shell_invoke("tavik_voice_download").value), R"({"ok":false,"reason":"busy"})");
  EXPECT_EQ(json_write(shell_invoke("tavik_voice_remove").value), R"({"ok":false,"reason":"busy"})");
  const Json running = shell_invoke("tavik_voice_pack_status").value;
  EXPECT_EQ(running["downloading"], true);
  EXPECT_EQ(running["total"], 398'668'255u);
  EXPECT_EQ(json_write(shell_invoke("tavik_voice_cancel").value), R"({"ok":true})");
  // The download may have seen the first cancel and ended already.
  EXPECT_THAT(json_write(shell_invoke("tavik_voice_cancel").value),
              ::testing::AnyOf(R"({"ok":true})", R"({"ok":true,"idle":true})"));
  // The cancel command just asks for the end and does not wait for it, so the status is polled
  // until the worker has stopped and left its outcome in last.
  ASSERT_TRUE(
      test::eventually([&] { return !shell_invoke("tavik_voice_pack_status").value["downloading"].get<bool>(); }));
  EXPECT_EQ(json_write(shell_invoke("tavik_voice_pack_status").value["last"]), R"({"ok":false,"reason":"cancelled"})");
  bool done_event = false;
  // Looked up by name, since progress events go to the same window.
  for (const auto& e : shell_.events("main")) done_event = done_event || e.event == "tavik-voice-done";
  EXPECT_TRUE(done_event);
  EXPECT_EQ(json_write(shell_invoke("tavik_voice_remove").value), R"({"ok":true})");
  // Removing the pack also forgets the outcome of the last download.
  EXPECT_EQ(shell_invoke("tavik_voice_pack_status").value["last"], nullptr);
}

}  // namespace
}  // namespace qs::assistant
