// The creation history file: its form on disk, damage, the status steps as
// transitions, the begin with its pruning, and the queries through the
// commands.
#include <cstdio>
#include <functional>
#include <regex>
#include <thread>

#include "creation/history_steps.h"
#include "creation/printouts.h"
#include "creation_test_support.h"

namespace qs::creation {
namespace {

using test_support::CreationCommands;
using test_support::kPrint;
using test_support::HistoryHome;

// Gives n as 32 lower-case hex digits padded with zeros, the form an entry id has; buf holds one
// more char for the terminator. id_of(10) is thirty zeros and "0a", so different numbers give
// different ids that are easy to tell apart in a failure message.
std::string id_of(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

// Builds a bare entry with four keys and none of the fields a begin adds, such as kind, brand or
// count. The title takes the last four digits of the id, so id must have at least 28 characters or
// substr throws. The default time is the second that the clock of 1'750'000'000'000 ms stands for.
Json entry_with(const std::string& id, const std::string& status, std::int64_t at = 1'750'000'000) {
  Json e = Json::object();
  e["id"] = id;
  e["status"] = status;
  e["at"] = at;
  e["title"] = "제목 " + id.substr(28);
  return e;
}

// Starts from the program's own empty history, so the version key is whatever the code writes
// today, and replaces just the two arrays. Tests use it to put states on disk directly, without
// going through the steps that would lead there.
std::string history_text(const Json& entries, const Json& prints = Json::array()) {
  Json h = new_create_history();
  h["fingerprints"] = prints;
  h["entries"] = entries;
  return json_write(h);
}


class History : public HistoryHome {};

// What Python writes with json.dumps(indent=2, ensure_ascii=False), byte for
// byte: the file stays readable and diffable by the owner's own tools.
TEST_F(History, WrittenBytesAreThoseOfPython) {
  // The clock is set in milliseconds while the file keeps seconds, which is why the unknown block
  // expected at the end carries 1750000000.
  set_test_clock_ms(1'750'000'000'000);
  // The sample gathers values on which two JSON writers can easily differ: empty containers under
  // indentation, quotes, a backslash, a control character, Korean and accented letters, a
  // fraction, a negative number and null.
  write(R"({"version":1,"extra":{"a":[],"b":{}},"fingerprints":[],"entries":[)"
        R"({"id":")" + id_of(1) + R"(","status":"started","title":"감사 \"장\"\\ \u0001 é","at":5,"odd":[1.5,-2,null]}]})");
  // The text above is compact and was put there by the test, so one real step has to run before
  // the bytes on disk come from the program's own writer.
  ASSERT_TRUE(mark_history_sending(id_of(1), "brand", {}));
  const std::string path = file().string();
  // The script uses single quotes inside because the shell command wraps it in double quotes. It
  // prints without a closing newline, so the history file must not end in one either.
  const std::string script =
      "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
      "sys.stdout.write(json.dumps(d, indent=2, ensure_ascii=False))";
  const std::string python = test_support::output_of("/usr/bin/python3 -c \"" + script + "\" '" + path + "'");
  // Stops here when Python gave no output, so that a script which did not run is not reported as a
  // difference in formatting.
  ASSERT_FALSE(python.empty());
  EXPECT_EQ(bytes(), python);
  // Unknown keys stay where they stood; new keys go at the end.
  const Json h = history();
  std::vector<std::string> keys;
  for (const auto& [k, v] : h.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "extra", "fingerprints", "entries"}));
  // The status changes in place between id and title, while prev_status and unknown are appended
  // after odd. The entry's own "at" stays 5; the time of the send goes into the unknown block.
  EXPECT_EQ(json_write(h["entries"][0]),
            R"({"id":")" + id_of(1) + R"(","status":"sending","title":"감사 \"장\"\\ \u0001 é","at":5,"odd":[1.5,-2,null],)"
            R"("prev_status":"started","unknown":{"step":"brand","names":[],"at":1750000000}})");
}

// A damaged file is never written over: every step fails with the damage
// text and the bytes stay as they were.
TEST_F(History, DamagedFileIsLeftAlone) {
  const std::string entries = R"([{"id":")" + id_of(1) + R"(","status":"started"}])";
  // Each text is valid JSON with a wrong shape, so parsing alone would accept it. Version has to
  // be the integer 1: 2, 1.0 and "1" are all refused, as are a missing list, an object in place of
  // a list and a top-level array.
  const char* damaged[] = {
      R"({"version":2,"fingerprints":[],"entries":[]})",  R"({"version":1.0,"fingerprints":[],"entries":[]})",
      R"({"version":"1","fingerprints":[],"entries":[]})", R"({"version":1,"entries":[]})",
      R"({"version":1,"fingerprints":{},"entries":[]})",  R"({"version":1,"fingerprints":[],"entries":{}})",
      R"([1,2])",
  };
  for (std::string text : damaged) {
    SCOPED_TRACE(text);
    write(text);
    // None of these files holds the entry asked for, yet the answer is the damage text and not the
    // one for a missing entry: the shape is checked before the id is looked up.
    EXPECT_EQ(mark_history_sending(id_of(1), "brand", {}).message(), kHistoryCorruptText);
    EXPECT_EQ(record_file_fingerprint(kPrint).message(), kHistoryCorruptText);
    // The entry itself would pass the begin's checks, so the refusal can come from the file alone.
    EXPECT_EQ(begin_create_history(Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1}}).message(),
              kHistoryCorruptText);
    EXPECT_EQ(list_create_history().message(), kHistoryCorruptText);
    // This query has no error to return; with a damaged file it answers an empty list.
    EXPECT_TRUE(created_fingerprints().empty());
    EXPECT_EQ(bytes(), text);
  }
  // A cut-off file as well, with the commands' answers.
  const std::string cut = history_text(Json::array()).substr(0, 20);
  write(cut);
  CreationCommands c;
  EXPECT_EQ(c.outcome("create_history_list"), "error: " + std::string(kHistoryCorruptText));
  EXPECT_EQ(c.outcome("create_fingerprints"), "[]");
  EXPECT_EQ(bytes(), cut);
}

// Every transition of an entry's status, in the order the wizard takes them,
// with the fields each one leaves.
TEST_F(History, StatusTransitions) {
  set_test_clock_ms(1'750'000'000'000);
  const std::string a = id_of(10);
  // One entry goes through the whole table, and each row starts from the state the row before
  // left. Reordering, removing or adding a row changes what the later ones meet.
  write(history_text(Json::array({entry_with(a, "started")})));
  // A row with an empty error must succeed; any other must fail with exactly that text. The lists
  // present and absent name keys checked after the step in both cases. prev_status is the way
  // back: a send from "started" that is reverted ends at "started", and a works send from
  // "brand-sent" declared not sent ends at "brand-sent".
  struct Step {
    std::string what;
    std::function<Status()> run;
    std::string error;  // empty: succeeds
    std::string status;
    std::vector<std::string> present, absent;
  } steps[] = {
      {"send brand", [&] { return mark_history_sending(a, "brand", {}); }, "", "sending", {"prev_status", "unknown"}, {}},
      {"no second send", [&] { return mark_history_sending(a, "brand", {}); }, std::string(kAlreadySendingText),
       "sending", {}, {}},
      {"failed for certain", [&] { return revert_history_send(a); }, "", "started", {}, {"prev_status", "unknown"}},
      {"send again", [&] { return mark_history_sending(a, "brand", {}); }, "", "sending", {}, {}},
      {"answer lost", [&] { return mark_history_sent_unknown(a, "brand", {}); }, "", "sent-unknown", {"prev_status"}, {}},
      {"unknown is not resent", [&] { return mark_history_sending(a, "brand", {}); }, std::string(kAlreadySendingText),
       "sent-unknown", {}, {}},
      {"brand found", [&] { return mark_history_brand_sent(a, ""); }, "", "brand-sent", {"unknown", "brand_txid"},
       {"prev_status"}},
      {"send works", [&] { return mark_history_sending(a, "uniques", {"ABC#A"}); }, "", "sending", {"prev_status"}, {}},
      {"owner: not sent", [&] { return mark_history_not_sent(a); }, "", "brand-sent", {"not_sent_at"},
       {"unknown", "prev_status"}},
      {"send works again", [&] { return mark_history_sending(a, "uniques", {"ABC#A"}); }, "", "sending", {}, {}},
      {"works landed", [&] { return mark_history_done(a, {"ABC#A"}, "tx"); }, "", "done", {"unknown", "done_at"},
       {"prev_status"}},
      {"done is not resent", [&] { return mark_history_sending(a, "uniques", {"ABC#B"}); },
       std::string(kAlreadySendingText), "done", {}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Taken before the step so that a refused one can be shown to have left the file byte for byte
    // as it was.
    const std::string before = bytes();
    const Status r = s.run();
    if (s.error.empty()) {
      EXPECT_TRUE(r) << r.message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.message(), s.error);
      EXPECT_EQ(bytes(), before);
    }
    const Json e = entry(a);
    EXPECT_EQ(e["status"], s.status);
    for (const auto& k : s.present) EXPECT_TRUE(e.contains(k)) << k;
    for (const auto& k : s.absent) EXPECT_FALSE(e.contains(k)) << k;
  }
  const Json e = entry(a);
  // The refused row with ABC#B came last and left no trace in names. The time is the test clock in
  // seconds, and brand_txid stays as an empty string because the brand was found without a
  // transaction id.
  EXPECT_EQ(e["names"], Json::array({"ABC#A"}));
  EXPECT_EQ(e["txid"], "tx");
  EXPECT_EQ(e["done_at"], 1'750'000'000);
  EXPECT_EQ(e["brand_txid"], "");

  // Bad and unknown ids are told apart; the bad one never reads the file.
  write("not json");
  // The first id has the right length but a letter outside hex, the second has hex digits but just
  // 31 of them. Reading the file would give the damage text instead, so kBadIdText shows the order
  // of the checks.
  EXPECT_EQ(mark_history_sending("g" + a.substr(1), "brand", {}).message(), kBadIdText);
  EXPECT_EQ(revert_history_send(a.substr(1)).message(), kBadIdText);
  write(history_text(Json::array({entry_with(a, "started")})));
  EXPECT_EQ(mark_history_done(id_of(11), {}, "").message(), kEntryMissingText);
  // Upper-case digits pass the form but match no entry the program wrote.
  EXPECT_EQ(mark_history_brand_sent(std::string(30, '0') + "0A", "").message(), kEntryMissingText);
}

// An entry still "sending" while no issue runs was cut off by a stop: it
// becomes "sent-unknown"; while an issue runs it stays as it is.
TEST_F(History, UnresolvedSendsThroughTheCommand) {
  CreationCommands c;
  // With no history yet the query answers null, and asking must not create the file.
  EXPECT_EQ(c.outcome("create_unresolved"), "null");
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Entries 2 and 3 both count as unresolved and entry 1 does not. The first in file order is the
  // one answered.
  write(history_text(Json::array({entry_with(id_of(1), "done"), entry_with(id_of(2), "sending"),
                                  entry_with(id_of(3), "sent-unknown")})));
  // Set by hand to stand for a running issue. It has to go back to false below, because the same
  // query then treats a "sending" entry as cut off and rewrites it.
  issue_in_progress() = true;
  const std::string before = bytes();
  EXPECT_EQ(json_parse(c.outcome("create_unresolved")).value_or(Json())["id"], id_of(2));
  EXPECT_EQ(bytes(), before);
  issue_in_progress() = false;
  // The same question now changes the file: entry 2 becomes "sent-unknown" and is marked
  // interrupted. Entry 3 already had that status, so it gets no mark.
  const Json first = *json_parse(c.outcome("create_unresolved"));
  EXPECT_EQ(first["id"], id_of(2));
  EXPECT_EQ(first["status"], "sent-unknown");
  EXPECT_EQ(first["interrupted"], true);
  EXPECT_EQ(entry(id_of(2))["interrupted"], true);
  EXPECT_FALSE(entry(id_of(3)).contains("interrupted"));
  // A landed brand takes the mark away, and the next unresolved one shows.
  ASSERT_TRUE(mark_history_brand_sent(id_of(2), "t"));
  EXPECT_FALSE(entry(id_of(2)).contains("interrupted"));
  EXPECT_EQ(json_parse(c.outcome("create_unresolved")).value_or(Json())["id"], id_of(3));
}

// Begin through the command: the entry's form, and a send in flight blocks
// every new entry.
TEST_F(History, BeginThroughTheCommand) {
  set_test_clock_ms(1'760'000'000'000);
  CreationCommands c;
  // The input carries what the begin has to tidy: spaces around title and issuer, a blank and a
  // null recipient, a language that is not kept, and no template, for which "course" is stored.
  const Json begin{{"entry",
                    {{"kind", "certificate"},
                     {"title", "  수료증  "},
                     {"brand", "ACME"},
                     {"count", 2},
                     {"fingerprint", kPrint},
                     {"details", {{"recipients", {"김 하나", "", nullptr}}, {"issuer", " 학교 "}, {"lang", "fr"}}}}}};
  const Json id = *json_parse(c.outcome("create_history_begin", begin));
  ASSERT_TRUE(id.is_string()) << json_write(id);
  EXPECT_TRUE(std::regex_match(id.get<std::string>(), std::regex("[0-9a-f]{32}")));
  // Comparing the whole text pins the key order as well as the values. Two certificates with one
  // named recipient are accepted, since there may be fewer names than items.
  EXPECT_EQ(c.outcome("create_history_get", Json{{"id", id}}),
            R"({"id":)" + json_write(id) + R"(,"status":"started","at":1760000000,"kind":"certificate",)"
            R"("title":"수료증","brand":"ACME","count":2,"fingerprint":")" + kPrint + R"(","names":[],)"
            R"("template":"course","recipients":["김 하나"],"issuer":"학교"})");
  EXPECT_EQ(c.outcome("create_history_get", Json{{"id", "xyz"}}), "error: " + std::string(kBadIdText));
  EXPECT_EQ(c.outcome("create_history_get", Json{{"id", id_of(7)}}), "error: " + std::string(kEntryMissingText));
  EXPECT_TRUE(c.outcome("create_history_begin", Json::object()).starts_with("error: "));
  EXPECT_TRUE(c.registry().problems().empty());

  // Two steps bring the entry to "sent-unknown", the state that holds back every further begin.
  ASSERT_TRUE(mark_history_sending(id.get<std::string>(), "brand", {}));
  ASSERT_TRUE(mark_history_sent_unknown(id.get<std::string>(), "brand", {}));
  const std::string before = bytes();
  const std::string pending = "error: " + sent_unknown_pending_text(Json{{"title", "수료증"}});
  EXPECT_EQ(c.outcome("create_history_begin", begin), pending);
  EXPECT_NE(pending.find("(수료증)"), std::string::npos);
  // The prefix "error: " is seven characters long, so substr(7) leaves the bare message that the
  // direct call returns.
  EXPECT_EQ(check_no_send_in_flight().message(), pending.substr(7));
  EXPECT_EQ(bytes(), before);
}

// The begin's checks, first failure first; nothing is written.
TEST_F(History, BeginRefusals) {
  // The rows follow the order of the checks: kind, title, brand, count, fingerprint, details. The
  // first row has a bad kind and a null title and must be answered for the kind. Counts must be
  // integers, so 3.0 and "3" fail although three is in range; the upper limit is 50 for a work and
  // 1,000,000 for a ticket. The bad fingerprint ends in 0, a digit base58 does not have.
  struct Case {
    Json entry;
    std::string error;
  } cases[] = {
      {Json{{"kind", "album"}, {"title", nullptr}}, "무엇을 만드는지 다시 골라 주세요."},
      {Json{{"kind", "work"}, {"title", "  "}}, "무엇을 만드는지 제목을 적어 주세요."},
      {Json{{"kind", "work"}, {"title", "a\tb"}}, "제목에는 줄바꿈이나 제어 문자를 넣을 수 없어요."},
      {Json{{"kind", "work"}, {"title", std::string(81, 'x')}}, "제목은(는) 80자까지 적을 수 있어요."},
      {Json{{"kind", "work"}, {"title", "t"}, {"brand", "RVN"}, {"count", 1}}, "브랜드 이름을 확인해 주세요."},
      {Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 51}}, "1부터 50까지 적어 주세요."},
      {Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 3.0}}, "1부터 50까지 적어 주세요."},
      {Json{{"kind", "ticket"}, {"title", "t"}, {"brand", "ABC"}, {"count", "3"}}, "1부터 1000000까지 적어 주세요."},
      {Json{{"kind", "ticket"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1'000'001}},
       "1부터 1000000까지 적어 주세요."},
      {Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1}, {"fingerprint", kPrint.substr(0, 45) + "0"}},
       "파일 지문 모양이 올바르지 않습니다."},
      {Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1}, {"details", {{"template", "award"}}}},
       "양식을 다시 골라 주세요."},
      {Json{{"kind", "certificate"}, {"title", "t"}, {"brand", "ABC"}, {"count", 2},
            {"details", {{"recipients", {"a", "b", "c"}}}}},
       "받는 사람이 장수보다 많아요."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(json_write(k.entry));
    auto r = begin_create_history(k.entry);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), k.error);
  }
  // The refused begins did not even create an empty history file.
  EXPECT_FALSE(std::filesystem::exists(file()));
  // The limits themselves pass; a work may list more recipients than items.
  for (const Json& ok : {Json{{"kind", "ticket"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1'000'000}},
                         Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC123456789"}, {"count", 50},
                              {"fingerprint", ""}, {"details", {{"recipients", {"a", "b", "c"}}}}}}) {
    auto r = begin_create_history(ok);
    EXPECT_TRUE(r) << r.message();
  }
}

// Appending drops unfinished entries from 30 days on and the oldest beyond
// 2,000, and the dropped entries' printouts and photos go with them.
TEST_F(History, BeginPrunesAndRemovesTheFilesOfPrunedEntries) {
  const std::int64_t now = 1'760'000'000;
  set_test_clock_ms(now * 1000);
  Json entries = Json::array();
  // The limit is inclusive: an age of exactly kStaleSeconds is stale and one second less is not.
  // Age matters for unfinished entries alone, so the "done" entry from time 0 survives this pass
  // and falls to the cap instead.
  entries.push_back(entry_with(id_of(1), "started", now - kStaleSeconds));         // stale
  entries.push_back(entry_with(id_of(2), "started", now - kStaleSeconds + 1));     // kept
  entries.push_back(entry_with(id_of(3), "done", 0));                               // kept
  entries.push_back(entry_with(id_of(4), "brand-sent", now - kStaleSeconds - 9));  // stale
  Json no_time = entry_with(id_of(5), "started");
  no_time.erase("at");  // reads as 0: stale
  entries.push_back(no_time);
  // Fills the list to four above the cap, so both rules have work to do. With a cap of 2,000:
  // 2,004 entries less 3 stale ones are 2,001, the new one makes 2,002, and the two oldest left, 2
  // and 3, go to reach 2,000.
  for (int i = 6; entries.size() < kEntryCap + 4; ++i) entries.push_back(entry_with(id_of(i), "done", now));
  write(history_text(entries));
  // Files are laid out for entries dropped by either rule, 1 and 4 as stale, 2 and 3 by the cap,
  // and for entry 6, which stays and must keep its sheet.
  std::filesystem::create_directories(printouts_dir());
  for (const std::string& name : {"certificate-" + id_of(1) + ".html", "certificate-" + id_of(6) + "-2.html",
                                  "certificate-" + id_of(2) + ".html", "certificate-" + id_of(3) + "-list.csv"})
    put("printouts/" + name, "x");
  std::filesystem::create_directories(photo_folder(id_of(4)));
  put("create-photos/" + id_of(4) + "/0.img", "x");
  std::filesystem::create_directories(photo_folder(id_of(2)));

  auto id = begin_create_history(Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1}});
  ASSERT_TRUE(id) << id.message();
  const Json list = history()["entries"];
  ASSERT_EQ(list.size(), kEntryCap);
  // Stale 1, 4 and 5 went first; then the oldest (2, 3) to reach the cap.
  EXPECT_EQ(list[0]["id"], id_of(6));
  EXPECT_EQ(list[kEntryCap - 1]["id"], *id);
  EXPECT_FALSE(exists("printouts/certificate-" + id_of(1) + ".html"));
  EXPECT_FALSE(exists("printouts/certificate-" + id_of(2) + ".html"));
  EXPECT_FALSE(exists("printouts/certificate-" + id_of(3) + "-list.csv"));
  EXPECT_TRUE(exists("printouts/certificate-" + id_of(6) + "-2.html"));
  EXPECT_FALSE(exists("create-photos/" + id_of(4)));
  EXPECT_FALSE(exists("create-photos/" + id_of(2)));
}

// Two begins at once both land: the lock serialises the load-change-save.
TEST_F(History, BeginsAtOnceBothLand) {
  // Forty entries in all is far below the cap and all are fresh, so pruning cannot hide a lost
  // one. Without the lock, one thread could save a list loaded before the other's save and drop
  // that entry.
  constexpr int kEach = 20;
  auto run = [] {
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(begin_create_history(Json{{"kind", "work"}, {"title", "t"}, {"brand", "ABC"}, {"count", 1}}));
  };
  std::thread one(run), two(run);
  // Both threads must have ended before the file is counted.
  one.join();
  two.join();
  EXPECT_EQ(history()["entries"].size(), 2u * kEach);
}

// The finished list is latest first with ties in file order; fingerprints
// are kept once each, capped, and listed sorted.
TEST_F(History, ListAndFingerprints) {
  set_test_clock_ms(1'760'000'000'000);
  Json a = entry_with(id_of(1), "done"), b = entry_with(id_of(2), "done"), c2 = entry_with(id_of(3), "done"),
       d = entry_with(id_of(4), "started");
  // All entries share the same "at", so the order below can come from done_at alone: 9 puts entry
  // 2 first, and the tie at 5 leaves 1 before 3. Entry 4 is not done and is not listed.
  a["done_at"] = 5;
  b["done_at"] = 9;
  c2["done_at"] = 5;
  // The number 7 stands first as an element that is no fingerprint. With "QmZ" and the loop's
  // kFingerprintCap - 2 strings the list is exactly full, so the next new print must push one out,
  // and that is the 7.
  Json prints = Json::array({7, "QmZ"});
  for (int i = 0; i < static_cast<int>(kFingerprintCap) - 2; ++i) prints.push_back("Qm" + std::to_string(i));
  write(history_text(Json::array({a, d, b, c2}), prints));
  CreationCommands c;
  const Json list = *json_parse(c.outcome("create_history_list"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], id_of(2));
  EXPECT_EQ(list[1]["id"], id_of(1));
  EXPECT_EQ(list[2]["id"], id_of(3));

  // A malformed print is refused before it can take a place. The short ones already stored, such
  // as "Qm0", are not held to that form and stay.
  EXPECT_EQ(record_file_fingerprint("QmNotBase58").message(), "파일 지문 모양이 올바르지 않습니다.");
  ASSERT_TRUE(record_file_fingerprint(kPrint));
  // Recording the same print again must neither add it twice nor push out another old one, so the
  // bytes have to match this copy.
  const std::string once = bytes();
  ASSERT_TRUE(record_file_fingerprint(kPrint));
  const Json kept = history()["fingerprints"];
  ASSERT_EQ(kept.size(), kFingerprintCap);  // 20,001 then: the oldest went
  EXPECT_EQ(kept[0], "QmZ");
  EXPECT_EQ(kept.back(), kPrint);
  EXPECT_EQ(bytes(), once);
  const Json listed = *json_parse(c.outcome("create_fingerprints"));
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
  EXPECT_EQ(listed.size(), kFingerprintCap);
}

// One entry's files go with every whole-list file; other sheets, folders,
// links and names that are no printouts stay.
TEST_F(History, RemovingAnEntrysPrintouts) {
  const std::string a = id_of(0xA), b = id_of(0xB);
  // A folder with the name of a sheet: removal has to look at what an item is and not just at its
  // name.
  std::filesystem::create_directories(printouts_dir() / ("certificate-" + a + "-3.html"));
  // Four of these go: both sheets of a, and the list and the pending file that carry b's id. The
  // plain sheet of b stays, as does "-0.html", since 0 is not taken as a sheet number.
  for (const std::string& name : {"certificate-" + a + ".html", "certificate-" + a + "-2.html",
                                  "certificate-" + b + "-list.csv", "certificate-" + b + ".html",
                                  "certificate-" + b + "-all.pending-00000000000000ff", "certificate-" + a + "-0.html",
                                  std::string("notes.txt")})
    put("printouts/" + name, "x");
  // The link bears a valid sheet name for a, but neither it nor the file it points to may be
  // removed.
  std::filesystem::create_symlink(path("printouts/notes.txt"), printouts_dir() / ("certificate-" + a + "-4.html"));
  remove_printout_files(a);
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(printouts_dir()))
    left.push_back(item.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"certificate-" + a + "-0.html", "certificate-" + a + "-3.html",
                                            "certificate-" + a + "-4.html", "certificate-" + b + ".html",
                                            std::string("notes.txt")}));
  // An id that is no id removes only the whole-list files; no folder is fine.
  remove_printout_files("short");
  // With the folder gone, the last call must return quietly instead of throwing when it finds
  // nothing to iterate.
  std::filesystem::remove_all(printouts_dir());
  remove_printout_files(a);
}

}  // namespace
}  // namespace qs::creation
