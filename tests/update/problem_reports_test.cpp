// Problem reports against a product service double on loopback: the
// owner's reports through the command entry, parking and flushing, the node
// log excerpt's redaction, and the phones' reports relayed by the shop's
// route logic.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "home/paths.h"
#include "update/node_log_excerpt.h"
#include "update/problem_reports.h"
#include "update/update_commands.h"
#include "support/data_home_test.h"
#include "support/loopback_server.h"
#include "support/waiting.h"

namespace qs::update {
namespace {

// The product service: answers each POST with the status the test sets
// (0: no answer until the test lets go), keeping the bodies it got.
class ProductService {
 public:
  // The handler uses the lock, the bodies and the statuses, so server_ is declared after them:
  // they exist before the first connection and outlive the server.
  ProductService()
      : server_([this](testing::Connection& c) {
          while (auto r = c.read_request()) {
            int status = 0;
            {
              // Held for this block alone. A status of 0 waits below until the client hangs up,
              // and received() must still get the lock meanwhile: the flush test polls it while a
              // post hangs.
              std::lock_guard lock(mu_);
              bodies_.push_back(r->body);
              // Statuses are used up in order, then the fallback repeats: after answer({500, 204})
              // the posts get 500, 204, 200, 200 and so on.
              status = next_.empty() ? fallback_ : next_.front();
              if (!next_.empty()) next_.erase(next_.begin());
            }
            if (status == 0) {
              c.wait_for_close();
              return;
            }
            c.write(testing::http_answer(status, "{}"));
          }
        }) {}
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  void answer(std::vector<int> statuses, int fallback = 200) {
    std::lock_guard lock(mu_);
    next_ = std::move(statuses);
    fallback_ = fallback;
  }
  std::vector<Json> received() {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    // A body that is not JSON becomes null rather than being skipped, so positions in the result
    // match the order of the posts.
    for (const std::string& b : bodies_) out.push_back(json_parse(b).value_or(Json()));
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> bodies_;
  std::vector<int> next_;
  int fallback_ = 200;
  testing::LoopbackServer server_;
};

class ProblemReports : public test::DataHomeTest {
 protected:
  void SetUp() override {
    // The short limit is what ends a post the service leaves hanging (status 0); without it such a
    // test would wait on the default.
    set_report_settings({.origin = service_.origin(), .post_timeout = std::chrono::milliseconds(1500)});
    // The node's folder is the test's own, without a log until one is put.
    std::filesystem::create_directories(path("node"));
    put("dorod-datadir.txt", path("node").string());
  }
  // The settings outlive the fixture, so they are put back; otherwise later code would post to a
  // port whose server is gone.
  void TearDown() override { set_report_settings({}); }
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.run_json(command, std::move(payload));
  }
  // Sends a complete report with the members of `extra` laid over the defaults, so a test names
  // just what it changes. The spaces around the description are there to be trimmed. A post that
  // fails is not an error here: the command answers sent:false and parks the report.
  Json send(Json extra) {
    Json payload = {{"title", "t"}, {"description", " 결제가 안 돼요 "}, {"category", "pay"}, {"screen", "wallet"}};
    for (auto& [k, v] : extra.items()) payload[k] = v;
    const InvokeAnswer a = run("report_send", payload);
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  std::string parked_text() { return content(std::string(kParkedReportsFile)); }
  // GoogleTest builds a new fixture for each test, so every test starts with no bodies received
  // and 200 as the answer.
  ProductService service_;
  test::SubsystemShell shell_{update_subsystem()};
};

TEST_F(ProblemReports, OwnerReportIsBuiltAndPosted) {
  EXPECT_EQ(json_write(send({})), R"({"sent":true,"log_attached":false})");
  const Json r = service_.received().at(0);
  // The title comes from the trimmed description behind a prefix; the "t" the caller passed does
  // not show.
  EXPECT_EQ(r["title"], "[프로그램] 결제가 안 돼요");
  EXPECT_EQ(r["description"], "결제가 안 돼요");
  EXPECT_EQ(r["page_url"], "https://127.0.0.1/rvn");
  // Version, system and architecture are written out here and in the contexts below, so these
  // expectations change with the program's version and hold on linux x86_64.
  EXPECT_EQ(r["device_info"], "Quillstone Desktop 0.9.10 · linux x86_64");
  EXPECT_EQ(json_write(r["context"]), R"({"surface":"desktop","version":"0.9.10","os":"linux","arch":"x86_64",)"
                                      R"("screen":"wallet","pathname":"/rvn","host":"127.0.0.1"})");

  // The caller's own node_log goes, and the context's last member (its
  // host, appended after the caller's) takes its place.
  send({{"context", {{"version", "x"}, {"node_log", "forged"}, {"mine", 1}}}, {"attachLog", false}});
  // Before the removal the order is version, node_log, mine, surface, os, arch, screen, pathname,
  // host. Taking node_log out moves host into second place. The caller's "x" is overwritten where
  // it stands, so version stays first.
  EXPECT_EQ(json_write(service_.received().at(1)["context"]),
            R"({"version":"0.9.10","host":"127.0.0.1","mine":1,"surface":"desktop","os":"linux","arch":"x86_64",)"
            R"("screen":"wallet","pathname":"/rvn"})");
  // A context that is not an object goes through as it is, with nothing added, and a null
  // attachLog is accepted like a missing one.
  send({{"context", "just text"}, {"attachLog", nullptr}});
  EXPECT_EQ(service_.received().at(2)["context"], "just text");
  // No node log here: asked for, nothing attached.
  EXPECT_EQ(send({{"attachLog", true}})["log_attached"], false);

  // A missing log is an ordinary answer with ok:false and the reason, not a command error, so the
  // text is read from the value.
  EXPECT_EQ(json_write(run("report_log_preview").value),
            std::string(R"({"ok":false,"why":")") + std::string(kNoLogText) + R"("})");
  // One line for each outcome: kept as it is, masked whole because of the password setting, and
  // masked in part, where the port goes along with the address. A masked line still counts, hence
  // 3.
  put("node/debug.log", "start\nrpcpassword=x\npeer 10.1.2.3:8767\n");
  EXPECT_EQ(json_write(run("report_log_preview").value), R"({"ok":true,"text":"start\n<가림>\npeer <ip>","lines":3})");
  EXPECT_EQ(send({{"attachLog", true}})["log_attached"], true);
  EXPECT_EQ(service_.received().back()["context"]["node_log"], "start\n<가림>\npeer <ip>");
  EXPECT_EQ(test::json_keys(service_.received().back()["context"]).back(), "node_log");
  // Where the caller's node_log stood, the last member stands; one that is
  // itself last just goes; the excerpt comes last.
  const struct {
    Json context;
    std::vector<std::string> keys;
  } moved[] = {
      {{{"host", "h"}, {"node_log", "forged"}},
       {"host", "pathname", "surface", "version", "os", "arch", "screen", "node_log"}},
      {{{"surface", "s"},
        {"version", "v"},
        {"os", "o"},
        {"arch", "a"},
        {"screen", "w"},
        {"pathname", "p"},
        {"host", "h"},
        {"node_log", "forged"}},
       {"surface", "version", "os", "arch", "screen", "pathname", "host", "node_log"}},
  };
  // In the first case host is already the caller's, so pathname is the last member added and moves
  // into the gap. In the second all seven members are present and node_log is last, so nothing
  // moves. The excerpt is added after the removal and so ends both.
  for (const auto& c : moved) {
    send({{"context", c.context}, {"attachLog", true}});
    EXPECT_EQ(test::json_keys(service_.received().back()["context"]), c.keys) << json_write(c.context);
    EXPECT_EQ(service_.received().back()["context"]["node_log"], "start\n<가림>\npeer <ip>");
  }

  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "가";
  send({{"description", long_text}});
  // The cut counts characters, not bytes: each "가" is 3 bytes in UTF-8, so 60 of them are 180 of
  // the 300 bytes. The prefix is not counted in the 60.
  EXPECT_EQ(service_.received().back()["title"], "[프로그램] " + long_text.substr(0, 60 * 3));
  EXPECT_EQ(run("report_send", Json{{"title", "t"}, {"description", " \n "}, {"category", "c"}, {"screen", "s"}}).error,
            kReportEmptyText);
  // U+200B, the zero width space, is not ordinary white space, so trimming spaces alone would let
  // this through as a description.
  EXPECT_EQ(run("report_send",
                Json{{"title", "t"}, {"description", "\xE2\x80\x8B \xE2\x80\x8B"}, {"category", "c"}, {"screen", "s"}})
                .error,
            kReportEmptyText);
  // Format characters alone, and the Hangul fillers U+3164, U+115F, U+1160.
  for (const char* format_only : {"\xE2\x81\xA0", "\xEF\xBB\xBF", " \xE2\x81\xA0\xC2\xAD\xEF\xBB\xBF ", "\xE3\x85\xA4",
                                  "\xE3\x85\xA4 \xE1\x85\x9F\xE1\x85\xA0"})
    EXPECT_EQ(run("report_send", Json{{"title", "t"}, {"description", format_only}, {"category", "c"}, {"screen", "s"}})
                  .error,
              kReportEmptyText);
  EXPECT_TRUE(run("report_send", Json{{"title", "t"}, {"description", "x"}, {"category", "c"}}).is_error());
  // Refused reports are not parked either; parking is for a post that failed.
  EXPECT_FALSE(exists(std::string(kParkedReportsFile)));
}

TEST_F(ProblemReports, FailedPostsAreParkedAndFlushedLater) {
  // The second status shows that 204 counts as sent, not just 200.
  service_.answer({500, 204});
  EXPECT_EQ(json_write(send({})), R"({"sent":false,"parked":true,"log_attached":false})");
  EXPECT_EQ(json_write(send({})), R"({"sent":true,"log_attached":false})");
  // The successful send did not take the parked report along; it waits for report_flush.
  EXPECT_EQ(run("report_parked").value, 1);
  const std::string first = parked_text();
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);
  EXPECT_EQ(json_parse(first).value_or(Json())["description"], "결제가 안 돼요");

  // One posts, one fails again, one is not JSON, one is blank.
  put(std::string(kParkedReportsFile), first + "{not json\n   \n" + R"({"n":2})" + "\n");
  // The blank line is not counted but the broken one is, so this number can exceed what a flush is
  // able to send.
  EXPECT_EQ(run("report_parked").value, 3);
  service_.answer({200, 500});
  // The first report takes the 200 and {"n":2} the 500. The broken line is never posted, or it
  // would have used up the 500; it is dropped from the file and counted in neither number.
  EXPECT_EQ(json_write(run("report_flush").value), R"({"sent":1,"left":1})");
  EXPECT_EQ(parked_text(), std::string(R"({"n":2})") + "\n");
  service_.answer({}, 200);
  EXPECT_EQ(json_write(run("report_flush").value), R"({"sent":1,"left":0})");
  // With nothing left the file is removed, not left empty, and a flush without a file answers
  // zeros.
  EXPECT_FALSE(exists(std::string(kParkedReportsFile)));
  EXPECT_EQ(json_write(run("report_flush").value), R"({"sent":0,"left":0})");
  EXPECT_EQ(run("report_parked").value, 0);
}

TEST_F(ProblemReports, ReportsParkedDuringAFlushAreKept) {
  put(std::string(kParkedReportsFile), R"({"n":1})" "\n");
  service_.answer({0}, 500);  // the flush's post hangs until its limit
  // A future from std::async waits in its destructor, so if the ASSERT below leaves early the
  // flush still ends before the fixture is torn down.
  std::future<ReportsFlushed> flushing = std::async(std::launch::async, [] { return report_flush(); });
  // Once the body has arrived the flush has read the file and is inside its post, which is the
  // moment a new report could get lost when the file is rewritten.
  ASSERT_TRUE(test::eventually([&] { return service_.received().size() == 1; }));
  report_park(Json{{"n", 2}});
  // The report being posted stays counted until its outcome is known.
  EXPECT_EQ(report_parked(), 2u);
  const ReportsFlushed done = flushing.get();
  EXPECT_EQ(done.sent, 0u);
  // Counts just what this flush failed to send; the report parked meanwhile is not in it.
  EXPECT_EQ(done.left, 1u);
  // The flush puts its unsent report back behind whatever was parked meanwhile, so {"n":1} now
  // comes second.
  EXPECT_EQ(parked_text(), std::string(R"({"n":2})") + "\n" + R"({"n":1})" + "\n");
}

TEST_F(ProblemReports, PhoneReportsRelayed) {
  // Joins status and body into one string such as "400 {...}", so a case compares both at once.
  const auto relay = [](const std::string& body) {
    RelayAnswer a = report_relay(json_parse(body).value_or(Json()));
    return std::to_string(http_status_code(a.status)) + " " + json_write(record_json(a.body));
  };
  struct Case {
    std::string body, answer;
  };
  // 2000 characters are 6000 bytes here, so the pair of strings shows that the limit counts
  // characters: 2000 is accepted further down and 2001 is refused.
  std::string han2000, han2001;
  for (int i = 0; i < 2000; ++i) han2000 += "한";
  han2001 = han2000 + "한";
  const std::string empty = std::string("400 ") + R"({"ok":false,"why":")" + std::string(kReportEmptyText) + R"("})";
  const std::string too_long = std::string("413 ") + R"({"ok":false,"why":")" + std::string(kReportTooLongText) + R"("})";
  const std::vector<Case> cases = {
      {R"({"description":"   "})", empty},
      {R"({"description":" \u200b\n\u200B\u3000\u200b "})", empty},
      {R"({"description":"\u2060"})", empty},
      {R"({"description":"\ufeff"})", empty},
      {R"({"description":" \u2060\u00ad\u200d\ufeff\n"})", empty},
      {R"({"description":"\u3164"})", empty},
      {R"({"description":" \u3164\u115f\u1160\n\u3164 "})", empty},
      // No letter, digit or symbol: format characters outside
      // Default_Ignorable, the blank braille pattern, combining marks alone.
      {R"({"description":"\ufff9"})", empty},
      {R"({"description":"\ufffb \ufffa"})", empty},
      {R"({"description":"\ud80d\udc30"})", empty},
      {R"({"description":"\u2800\u2800"})", empty},
      {R"({"description":"\u0301"})", empty},
      {R"({"description":5})", empty},
      {R"(["x"])", empty},
      {R"({"description":")" + han2001 + R"("})", too_long},
      {R"({"description":"x","pad":")" + std::string(64'001 - 28, 'p') + R"("})", too_long},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relay(c.body), c.answer) << c.body.substr(0, 40);
  }
  EXPECT_TRUE(service_.received().empty());

  EXPECT_EQ(relay(R"({"description":")" + han2000 + R"("})"), R"(200 {"ok":true,"sent":true})");
  EXPECT_EQ(relay(R"({"description":" 앱이 멈춰요 ","context":{"surface":"desktop","screen":"menu"}})"),
            R"(200 {"ok":true,"sent":true})");
  const Json got = service_.received().at(1);
  // Unlike the owner's report, the relayed description keeps its outer spaces; trimming serves
  // only to decide whether it is empty.
  EXPECT_EQ(got["description"], " 앱이 멈춰요 ");
  // The phone's claim to be "desktop" is overwritten in place, while its screen is kept and the
  // shop's own members are added behind.
  EXPECT_EQ(json_write(got["context"]), R"({"surface":"customer-phone","screen":"menu","via":"shop-node",)"
                                        R"("version":"0.9.10","pathname":"/rvn","host":"127.0.0.1"})");
  EXPECT_EQ(relay(R"({"description":"a","context":null})"), R"(200 {"ok":true,"sent":true})");
  // An explicit null stays null, whereas a report with no context at all gets one built, as the
  // parked report below shows.
  EXPECT_EQ(service_.received().at(2)["context"], nullptr);

  service_.answer({500, 500});
  // The phone's request succeeded even though the post did not: sent:false tells it so, and the
  // report is parked at the shop.
  EXPECT_EQ(relay(R"({"description":"a"})"), R"(200 {"ok":true,"sent":false})");
  EXPECT_EQ(json_write(json_parse(parked_text()).value_or(Json())),
            R"({"description":"a","context":{"surface":"customer-phone","via":"shop-node","version":"0.9.10",)"
            R"("pathname":"/rvn","host":"127.0.0.1"}})");
  // Past the cap the phone's report is dropped, still answered 200.
  ReportSettings s = report_settings();
  // One report is parked and the limit of 10 is already passed, so the limit measures size, not
  // the number of reports. Starting from the current settings keeps the loopback origin and the
  // time limit.
  s.relay_park_limit = 10;
  set_report_settings(s);
  EXPECT_EQ(relay(R"({"description":"b"})"), R"(200 {"ok":true,"sent":false})");
  EXPECT_EQ(report_parked(), 1u);
}

TEST(NodeLogExcerpt, RedactionTable) {
  // Twelve words of the BIP 39 list in a row are masked as a possible recovery phrase, and eleven
  // are left. "Access" with a capital and "abandonment", which is not on the list, each break the
  // run, so 22 listed words around them stay readable.
  const std::string twelve = "abandon ability able about above absent absorb abstract absurd abuse access accident";
  const std::string eleven = "abandon ability able about above absent absorb abstract absurd abuse access";
  struct Case {
    std::string line, redacted;
  };
  // Masking prefers to hide too much: "wifi up" goes whole, and a version of four numbers passes
  // for an address. The limits matter as well: 999 is no valid octet, 12:34:56 is a time, and
  // "USERS" in capitals does not match the path rule. A port disappears with an IPv4 address but
  // stays behind a bracketed IPv6 one. ROUTE... contains O and 0, which base58 does not use.
  const std::vector<Case> cases = {
      {"2024 rpcuser=alice", "<가림>"},
      {"Using KEYPOOL size", "<가림>"},
      {"wifi up", "<가림>"},
      {R"(C:\Users\Shop PC\Documents\wallets)", R"(C:\Users\<사용자>\Documents\wallets)"},
      {"dir /home/guest", "dir /home/<사용자>"},
      {R"(C:\USERS\guest)", R"(C:\USERS\guest)"},
      {"/home//x", "/home//x"},
      {"Words: " + twelve, "Words: <가림>"},
      {"Words: " + eleven, "Words: " + eleven},
      {"Words: " + eleven + " Access " + eleven, "Words: " + eleven + " Access " + eleven},
      {"Words: " + eleven + " abandonment " + eleven, "Words: " + eleven + " abandonment " + eleven},
      {"peer 192.168.0.7:8767 connected", "peer <ip> connected"},
      {"peer [2001:db8::1]:8767", "peer [<ip>]:8767"},
      {"at 12:34:56 ok", "at 12:34:56 ok"},
      {"bad 999.1.1.1 x", "bad 999.1.1.1 x"},
      {"version 4.3.2.1", "version <ip>"},
      {"from 10.0.0.1.", "from <ip>."},
      {"best=000000000000000000000000000000000000000000000000000000000000abcd height=5",
       "best=<가림> height=5"},
      {"to RQxYQ8y3v9YkNqJ7JjXwYXz3bHn1pLfAaB fine", "to <가림> fine"},
      {"ROUTE1234567890123456789012345 txid", "ROUTE1234567890123456789012345 txid"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_log_line(c.line), c.redacted) << c.line;
}

TEST(NodeLogExcerpt, BoundsAndOrder) {
  std::string ten;
  // Windows line ends: the carriage return must go with the line feed, and the excerpt ends
  // without either.
  for (int i = 0; i < 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(log_excerpt_from(ten, false), "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9");
  std::string many;
  for (int i = 0; i < 150; ++i) many += "n" + std::to_string(i) + "\n";
  auto last = log_excerpt_from(many, false);
  ASSERT_TRUE(last);
  // The last 100 lines are kept in their order: n50 to n149 of n0 to n149.
  EXPECT_TRUE(last->starts_with("n50\n"));
  EXPECT_TRUE(last->ends_with("\nn149"));
  std::string wide;
  std::string spaced;  // 300 characters that no rule masks
  for (int i = 0; i < 50; ++i) spaced += "ab cd ";
  for (int i = 0; i < 100; ++i) wide += spaced + "\n";
  auto bounded = log_excerpt_from(wide, false);
  ASSERT_TRUE(bounded);
  // 67 line feeds join 68 lines, fewer than the 100 allowed, so total size is bounded too. As put
  // in, 68 lines of 300 characters and their joins come to 20,467.
  EXPECT_EQ(std::count(bounded->begin(), bounded->end(), '\n'), 67);
  std::string thousand;
  for (int i = 0; i < 200; ++i) thousand += "ab c ";
  // A single line is cut after 400 characters and marked with an ellipsis; this one has 1000.
  EXPECT_EQ(log_excerpt_from(thousand, false), thousand.substr(0, 400) + "…");
  // The flag says the text may begin in the middle of a line, so all up to the first line feed is
  // dropped. Half a line could hide the very word that would have masked it.
  EXPECT_EQ(log_excerpt_from("partial line\nwhole\n", true), "whole");
  // Without a line feed there is nothing to drop up to, so the text is kept rather than lost.
  EXPECT_EQ(log_excerpt_from("no line feed at all", true), "no line feed at all");
  // Blank lines alone give no excerpt at all, not an empty string.
  EXPECT_FALSE(log_excerpt_from("\n\n  \n", false));
  EXPECT_FALSE(log_excerpt_from("", false));
  // A byte that is not UTF-8 becomes U+FFFD, three bytes long, because the excerpt travels inside
  // JSON, which must be valid UTF-8.
  EXPECT_EQ(log_excerpt_from("bad \xff byte", false), "bad \xEF\xBF\xBD byte");
}

}  // namespace
}  // namespace qs::update
