// The owner's upkeep of the history (details, forget, restart) through the
// commands, and the daily clean-up's retention and sweeps (injected clock,
// files aged by their modification time).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "creation/history_steps.h"
#include "creation/history_upkeep.h"
#include "creation/printouts.h"
#include "creation_test_support.h"

namespace qs::creation {
namespace {

using test_support::CreationCommands;
using test_support::HistoryHome;
using test_support::kPrint;

constexpr std::int64_t kDay = 86'400;
// The injected present, in seconds; the ages in these tests count back from it.
constexpr std::int64_t kNow = 1'760'000'000;

// An id is 32 lower-case hex digits padded with zeros, so 0xab gives thirty zeros and "ab". The
// buffer holds one character more for the terminator.
std::string id_n(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

// A finished entry with every personal field filled in. Its `at` lies 500 days before kNow, which
// matters when done_at is left out: the retention then counts from `at`.
Json done_entry(int n, std::optional<std::int64_t> done_at, const std::string& status = "done") {
  Json e{{"id", id_n(n)}, {"status", status}, {"at", kNow - 500 * kDay}, {"kind", "certificate"}, {"title", "t"},
         {"brand", "ABC"}, {"count", 1}, {"fingerprint", kPrint}, {"names", {"ABC#A"}}, {"recipients", {"김"}},
         {"issuer", "i"}, {"signer", "s"}, {"description", "d"}, {"file_name", "f"}, {"rows", {{{"note", "n"}}}},
         {"txid", "tx"}};
  if (done_at) e["done_at"] = *done_at;
  return e;
}

class Upkeep : public HistoryHome {
 protected:
  // A non-empty prefix is written as the whole file and the entries are then ignored.
  void write_entries(const Json& entries, const std::string& prefix = "") {
    Json h = new_create_history();
    h["entries"] = entries;
    write(prefix.empty() ? json_write(h) : prefix);
  }
  // Sets the item's modification time `age` seconds before kNow.
  void age(const std::string& name, std::int64_t seconds) {
    // Sets both access and modification time, on a link itself rather than its target. Call it
    // after the last write to the item: adding a file to a folder renews the folder's time.
    const timespec when[2] = {{static_cast<time_t>(kNow - seconds), 0}, {static_cast<time_t>(kNow - seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << name;
  }
  CreationCommands c_;
};

TEST_F(Upkeep, DetailsRewrite) {
  Json e = done_entry(1, kNow);
  // The count of 10 disagrees with the three names on purpose: four recipients are refused below,
  // so the names set the limit when there are any.
  e["count"] = 10;
  e["names"] = Json::array({"A", "B", "C"});
  e["photo_slot"] = true;
  // Has neither names nor count, so its limit falls back to one recipient.
  Json bare{{"id", id_n(2)}, {"status", "started"}, {"kind", "certificate"}};
  write_entries(Json::array({e, bare}));
  // Omitted keys of the replaced group go; `rows` stays when not given;
  // `file_name` is never touched.
  const Json a = *json_parse(c_.outcome("create_history_details",
                                        Json{{"id", id_n(1)}, {"details", {{"signer", " 새 "}, {"file_name", "x"}}}}));
  // Only the signer was given, so the issuer and description of the same group are removed rather
  // than kept.
  EXPECT_FALSE(a.contains("issuer"));
  EXPECT_FALSE(a.contains("description"));
  // The spaces around the given value are trimmed before it is stored.
  EXPECT_EQ(a["signer"], "새");
  EXPECT_EQ(a["file_name"], "f");
  EXPECT_EQ(a["rows"], e["rows"]);
  EXPECT_EQ(a["photo_slot"], true);
  // The entry was written without a template; the answer fills in this default.
  EXPECT_EQ(a["template"], "course");
  // Reading the entry back gives the same object, so the answer shows what was stored.
  EXPECT_EQ(*json_parse(c_.outcome("create_history_get", Json{{"id", id_n(1)}})), a);
  // A given `rows` the check drops removes it, as does a non-boolean slot.
  const Json b = *json_parse(c_.outcome(
      "create_history_details", Json{{"id", id_n(1)}, {"details", {{"rows", {Json::object()}}, {"photo_slot", 1}}}}));
  EXPECT_FALSE(b.contains("rows"));
  EXPECT_FALSE(b.contains("photo_slot"));
  // Recipients are held to the issued names, else the count, else one.
  EXPECT_EQ(c_.outcome("create_history_details", Json{{"id", id_n(1)}, {"details", {{"recipients", {"a", "b", "c", "d"}}}}}),
            "error: 받는 사람이 장수보다 많아요.");
  EXPECT_TRUE(json_parse(c_.outcome("create_history_details",
                                    Json{{"id", id_n(1)}, {"details", {{"recipients", {"a", "b", "c"}}}}}))
                  ->is_object());
  EXPECT_TRUE(json_parse(c_.outcome("create_history_details", Json{{"id", id_n(2)}, {"details", {{"recipients", {"a"}}}}}))
                  ->is_object());
  EXPECT_EQ(c_.outcome("create_history_details", Json{{"id", id_n(2)}, {"details", {{"recipients", {"a", "b"}}}}}),
            "error: 받는 사람이 장수보다 많아요.");
  // One digit too many makes 33 characters, and the id is refused as malformed even though the
  // details are null as well.
  EXPECT_EQ(c_.outcome("create_history_details", Json{{"id", id_n(1) + "0"}, {"details", nullptr}}),
            "error: " + std::string(kBadIdText));
}

TEST_F(Upkeep, ForgetAndRestart) {
  write_entries(Json::array({done_entry(1, kNow), done_entry(2, kNow, "sending")}));
  put("printouts/certificate-" + id_n(1) + ".html", "x");
  put("create-photos/" + id_n(1) + "/0.img", "x");
  // A mint still marked as sending may have gone out, so its record must not be lost.
  EXPECT_EQ(c_.outcome("create_history_forget", Json{{"id", id_n(2)}}),
            "error: 보냈는지 아직 모르는 기록이라 지우지 않았어요. 기록될 때까지 기다린 뒤 「다시 확인」을 눌러 주세요.");
  EXPECT_EQ(c_.outcome("create_history_forget", Json{{"id", id_n(1)}}), "null");
  // Forgetting an entry that is already gone succeeds too, so the call can be repeated.
  EXPECT_EQ(c_.outcome("create_history_forget", Json{{"id", id_n(1)}}), "null");
  EXPECT_EQ(history()["entries"].size(), 1u);
  // The entry's printout and photo folder go together with it.
  EXPECT_FALSE(exists("printouts/certificate-" + id_n(1) + ".html"));
  EXPECT_FALSE(exists("create-photos/" + id_n(1)));

  EXPECT_EQ(c_.outcome("create_history_restart"), "error: 만든 기록은 멀쩡해요 — 새로 시작할 필요가 없어요.");
  // Cut off in the middle of an entry: every whole fingerprint before the
  // cut survives, once, and the damaged file stays beside.
  const std::string second = "QmdfTbBqBPQ7VNxZEYEj14VmRuZBkqFbiwReogJgS1zR1n";
  Json h = new_create_history();
  h["fingerprints"] = Json::array({kPrint});
  // The note holds a fingerprint in the middle of other text, followed by a "Qm" too short to be
  // another. The search must find the whole one and skip the stub.
  h["entries"] = Json::array({Json{{"fingerprint", kPrint}, {"note", "x" + second + "Qm"}}, Json{{"fingerprint", kPrint}}});
  const std::string text = json_write_pretty(h);
  // Keeps only 10 characters of the last copy of kPrint. Two whole copies remain before the cut
  // and count once; with the one from the note that makes the 2 reported below.
  const std::string cut = text.substr(0, text.rfind(kPrint) + 10);
  write(cut);
  // The test clock takes milliseconds, while the kept file's name carries seconds: 1760000000.
  set_test_clock_ms(kNow * 1000);
  EXPECT_EQ(c_.outcome("create_history_restart"),
            R"({"kept":"create_history.corrupt-1760000000.json","fingerprints":2})");
  EXPECT_EQ(content("create_history.corrupt-1760000000.json"), cut);
  EXPECT_EQ(history()["fingerprints"], Json::array({kPrint, second}));
  // Only the fingerprints are carried over; the new history starts without entries.
  EXPECT_EQ(history()["entries"], Json::array());
  // One that cannot be read at all is no damaged file to start over from.
  std::filesystem::remove(file());
  // A folder in the file's place makes reading fail, whichever user runs the test.
  std::filesystem::create_directory(file());
  EXPECT_EQ(c_.outcome("create_history_restart"), "error: " + std::string(kHistoryReadText));
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  std::filesystem::remove(file());
}

// Personal details go after the retention; everything else stays.
TEST_F(Upkeep, RetentionTable) {
  // The limits fit months of 31 days: 6 * 31 = 186 and, by default, 12 * 31 = 372, with the entry
  // cleared on that very day. A damaged policy falls back to the default, a done_at of 0 is kept
  // despite its apparent age, and an entry in state sent-unknown is not cleared.
  struct Case {
    std::string what;
    std::optional<std::string> policy;  // member_privacy.json
    Json entry;
    bool cleared;
  } cases[] = {
      {"6 months, 186 days", R"({"level":"name","retention_months":6})", done_entry(1, kNow - 186 * kDay), true},
      {"6 months, 185 days", R"({"level":"name","retention_months":6})", done_entry(1, kNow - 185 * kDay), false},
      {"default, 371 days", std::nullopt, done_entry(1, kNow - 371 * kDay), false},
      {"default, 372 days", std::nullopt, done_entry(1, kNow - 372 * kDay), true},
      {"damaged policy, 372 days", "{", done_entry(1, kNow - 372 * kDay), true},
      {"no done_at, at 500 days", std::nullopt, done_entry(1, std::nullopt), true},
      {"done_at 0", std::nullopt, done_entry(1, 0), false},
      {"sent-unknown", std::nullopt, done_entry(1, kNow - 900 * kDay, "sent-unknown"), false},
      {"already cleared", std::nullopt, [] {
         Json e = done_entry(1, kNow - 900 * kDay);
         // The key's presence marks the entry as cleared even when its value is null, so the
         // recipients stay untouched.
         e["personal_cleared_at"] = nullptr;
         return e;
       }(), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Drops the policy of the previous row, so that rows without one really run on the default.
    std::filesystem::remove(path("member_privacy.json"));
    if (k.policy) put("member_privacy.json", *k.policy);
    write_entries(Json::array({k.entry}));
    put("printouts/certificate-" + id_n(1) + "-1.html", "x");
    // Brand new, so if the printout goes, it goes with the personal details and not because of its
    // own age.
    age("printouts/certificate-" + id_n(1) + "-1.html", 0);
    clean_create_history(kNow);
    const Json e = history()["entries"][0];
    EXPECT_EQ(e.contains("recipients"), !k.cleared);
    EXPECT_EQ(exists("printouts/certificate-" + id_n(1) + "-1.html"), !k.cleared);
    if (!k.cleared) continue;
    EXPECT_EQ(e["personal_cleared_at"], kNow);
    for (const char* gone : {"rows", "issuer", "signer", "description", "file_name"}) EXPECT_FALSE(e.contains(gone));
    // The facts of the mint itself survive the clearing unchanged.
    for (const char* kept : {"title", "names", "txid", "fingerprint"}) EXPECT_EQ(e[kept], k.entry[kept]);
  }
}

// Leftovers of interrupted work: orphan photo folders, stray temporaries,
// old or unknown printouts; a damaged history keeps what is young.
TEST_F(Upkeep, Sweeps) {
  write_entries(Json::array({done_entry(1, kNow), done_entry(2, kNow, "sending"), done_entry(0xab, kNow)}));
  // A folder named with the upper-case form of an id is no entry's.
  const std::string upper = std::string(30, '0') + "AB";
  put("create-photos/" + upper + "/0.img", "x");
  // 600 seconds is the age from which a folder without an entry is removed.
  age("create-photos/" + upper, 600);
  for (const std::string& f : {"create-photos/" + id_n(1) + "/0.img", "create-photos/" + id_n(9) + "/0.img",
                               "create-photos/" + id_n(8) + "/0.img"})
    put(f, "x");
  // Far older than the limit, but its entry exists, so the folder stays.
  age("create-photos/" + id_n(1), 9999);
  age("create-photos/" + id_n(9), 600);
  // One second short of the limit: it may belong to work still under way.
  age("create-photos/" + id_n(8), 599);
  // A temporary with 16 hex digits goes although it was not aged here; the shorter name below does
  // not have that form and stays.
  put("create_history.pending-0123456789ABCDEF", "x");
  put("create_history.pending-0123", "x");
  const std::string p1 = "printouts/certificate-" + id_n(1);
  const std::string p9 = "printouts/certificate-" + id_n(9);
  // A known entry's printout stays until it is 7 * 86,400 = 604,800 seconds old, an unknown
  // entry's only until 600. Pending files follow the 600-second limit even for a known entry, and
  // a file whose name is no printout's is left alone at any age.
  struct Printout {
    std::string name;
    std::int64_t age;
    bool stays;
  } printouts[] = {
      {p1 + ".html", 7 * kDay - 1, true},       {p1 + "-2.html", 7 * kDay, false},
      {p9 + ".html", 599, true},                {p9 + "-1.html", 600, false},
      {p1 + ".pending-00000000000000aa", 599, true}, {p1 + ".pending-00000000000000bb", 600, false},
      {"printouts/readme.txt", 99 * kDay, true},
  };
  for (const auto& p : printouts) {
    put(p.name, "x");
    age(p.name, p.age);
  }
  clean_create_history(kNow);
  EXPECT_TRUE(exists("create-photos/" + id_n(1)));
  EXPECT_FALSE(exists("create-photos/" + upper));
  EXPECT_FALSE(exists("create-photos/" + id_n(9)));
  EXPECT_TRUE(exists("create-photos/" + id_n(8)));
  EXPECT_FALSE(exists("create_history.pending-0123456789ABCDEF"));
  EXPECT_TRUE(exists("create_history.pending-0123"));
  for (const auto& p : printouts) EXPECT_EQ(exists(p.name), p.stays) << p.name;
  // The clean-up also settles an entry left in sending: whether it went out is unknown, so it is
  // marked as such and as interrupted.
  EXPECT_EQ(history()["entries"][1]["status"], "sent-unknown");
  EXPECT_EQ(history()["entries"][1]["interrupted"], true);

  // Damaged: no photo folder goes, printouts only after seven days.
  write("{");
  put("create-photos/" + id_n(7) + "/0.img", "x");
  // With no readable entries, nothing proves that this folder is an orphan, so even 99 days do not
  // remove it.
  age("create-photos/" + id_n(7), 99 * kDay);
  put(p9 + "-3.html", "x");
  // Two days is far past the 600 seconds that apply to an unknown entry in a readable history, but
  // here it stays.
  age(p9 + "-3.html", 2 * kDay);
  put(p9 + "-4.html", "x");
  age(p9 + "-4.html", 8 * kDay);
  clean_create_history(kNow);
  EXPECT_TRUE(exists("create-photos/" + id_n(7)));
  EXPECT_TRUE(exists(p9 + "-3.html"));
  EXPECT_FALSE(exists(p9 + "-4.html"));
  // The clean-up leaves the damaged text as it was, so a restart can still search it for
  // fingerprints.
  EXPECT_EQ(content("create_history.json"), "{");
}

}  // namespace
}  // namespace qs::creation
