/*
 * Runs the relay client against a simulated node whose relays follow scripts, checking how an
 * event is published to several relays and how events are read back and merged. A test installs
 * the scripts, makes a call, then compares the answer, the frames the node recorded or the number
 * of connections opened. Scripts have to be in place before the call, and a reset between rounds
 * keeps one round's frames out of the next. Tests that publish pin the clock, because an event's
 * time is checked before it is sent. Publishing fails when no relay accepts, while a read that
 * reaches no relay succeeds with an empty answer. The last test needs no relay, since it covers
 * only the text check for public keys.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_reads.h"
#include "relay_fixture.h"
#include "signed_events.h"
#include "support/json_text.h"
#include "support/scripted_resolver.h"
#include "support/sim_node.h"

namespace qs::nostr {
namespace {

using test::parse;
using test::RelayClientTest;
using Steady = std::chrono::steady_clock;

// The publish outcome in its written form, as the commands answer it.
Result<Json> publish_event_to_relays(const Json& event) { return record_result(publish_event(event)); }

// Builds a script that waits for one frame from the client, then sends ok_frame. A "$id" inside
// the frame becomes the id of the event just received, so one script serves whichever event a test
// publishes.
Json answer_with(Json ok_frame) { return Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"send", ok_frame}}})}}; }
const Json kAccept = answer_with(parse(R"(["OK","$id",true,""])"));

// Signs a throwaway event with the key chosen by fill and reads the public key from it, so
// key_of(3) is the author of the events the tests sign with a last argument of 3.
std::string key_of(uint8_t fill) { return test::signed_event(1, Json::array(), "", 0, fill)["pubkey"].get<std::string>(); }

class PublishToRelays : public RelayClientTest {};

// Each row is one relay's behaviour and the reason it gives ("" accepted);
// rows go three at a time beside a fourth relay that accepts.
TEST_F(PublishToRelays, EveryRelaysOutcome) {
  struct Case {
    std::string what;
    Json script;
    // For an accepted row the loop stops after checking this flag, so why is compared for refused
    // rows only.
    bool accepted;
    std::string why;  // a trailing '*' compares the beginning only
  };
  // Only a boolean true in third place counts as acceptance: the text "true" and a frame that ends
  // after the id are both refusals. A reason is passed on when it is text, even empty text, so
  // false with "" gives "" while false with 5 or with nothing gives the default "거절됨". An OK for
  // another id, such as "ffff", is skipped and the relay ends up as one that gave no answer.
  const Case cases[] = {
      {"accepts", kAccept, true, ""},
      {"refuses with a reason", answer_with(parse(R"(["OK","$id",false,"blocked: no"])")), false, "blocked: no"},
      {"refuses with an empty reason", answer_with(parse(R"(["OK","$id",false,""])")), false, ""},
      {"refuses without a reason", answer_with(parse(R"(["OK","$id",false])")), false, "거절됨"},
      {"refuses with a number", answer_with(parse(R"(["OK","$id",false,5])")), false, "거절됨"},
      {"answers only OK and the id", answer_with(parse(R"(["OK","$id"])")), false, "거절됨"},
      {"says \"true\" as text", answer_with(parse(R"(["OK","$id","true"])")), false, "거절됨"},
      {"answers another event, then nothing", answer_with(parse(R"(["OK","ffff",true,""])")), false, "답이 없습니다"},
      {"closes after the frame", parse(R"({"steps":[{"recv":1},{"close":true}]})"), false, "연결이 끊겼습니다"},
      {"never completes the upgrade", parse(R"({"upgrade":"stall"})"), false, "연결이 오래 걸립니다"},
      {"refuses the upgrade", parse(R"({"upgrade":"refuse"})"), false, "연결 실패: *"},
      {"pings, binary and a notice first",
       parse(R"({"steps":[{"recv":1},{"ping":"p"},{"binary":"b"},{"send":["NOTICE","hi"]},{"text":"not json"},
                          {"send":["OK","$id",true,""]}]})"),
       true, ""},
  };
  // The events below carry this same second as their created_at. Without the pinned clock they
  // would be refused as too old before any relay was tried.
  test::FixedClock clock(1'700'000'000);
  // list[i] is the address of the relay scripted as names()[i]; the checks below rely on the two
  // running in the same order.
  const std::vector<std::string> list = urls();
  // Twelve rows make four rounds, starting at rows 0, 3, 6 and 9. Grouping lets the slow rows,
  // such as the stalled upgrade, share a round's waiting time with others.
  for (size_t first = 0; first < std::size(cases); first += 3) {
    const Json event = test::rvn_post("row " + std::to_string(first), 1'700'000'000);
    ASSERT_TRUE(sim().reset());
    std::vector<const Case*> group;
    for (size_t i = first; i < first + 3 && i < std::size(cases); ++i) group.push_back(&cases[i]);
    // Relays past the end of the group accept. At least one acceptance is needed for the publish
    // to succeed at all, so a round of three refusals, such as rows 3 to 5, still returns the two
    // lists instead of an error.
    for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(sim().script(names()[i], i < group.size() ? group[i]->script : kAccept));
    Result<Json> r = publish_event_to_relays(event);
    ASSERT_TRUE(r) << r.message();
    for (size_t i = 0; i < group.size(); ++i) {
      const Case& c = *group[i];
      const Json& ok = (*r)["ok"];
      const bool accepted = std::find(ok.begin(), ok.end(), Json(list[i])) != ok.end();
      EXPECT_EQ(accepted, c.accepted) << c.what;
      if (c.accepted) continue;
      // Stays in place when the relay is in neither list, so the mismatch printed below tells a
      // missing relay from a wrong reason.
      std::string why = "(not listed)";
      for (const Json& f : (*r)["failed"])
        if (f["relay"] == list[i]) why = f["why"];
      // Opening failures end in a detail that depends on the system, so for "연결 실패: *" the star is
      // cut off and just the part before it has to match.
      if (c.why.ends_with('*'))
        EXPECT_TRUE(why.starts_with(c.why.substr(0, c.why.size() - 1))) << c.what << ": " << why;
      else
        EXPECT_EQ(why, c.why) << c.what;
    }
    // "ok" then "failed", in relay-list order.
    EXPECT_EQ(test::json_keys(*r), (std::vector<std::string>{"ok", "failed"}));
    // The fourth relay accepts in every round and is last in the list, so it has to close "ok"
    // however many of the others were accepted.
    EXPECT_EQ((*r)["ok"].back(), list[3]);
  }
}

TEST_F(PublishToRelays, EveryRelayGetsTheSameEventFrame) {
  test::FixedClock clock(1'700'000'000);
  script_all(kAccept);
  // Quotes, a line break and Korean text in the content make the comparison sensitive to escaping:
  // the event inside the frame has to be written exactly as json_write writes it.
  const Json event = test::signed_event(42, parse(R"([["e","room"],["t","ravencoin"]])"), "a \"quoted\"\nline 한글",
                                        1'700'000'000);
  Result<Json> r = publish_event_to_relays(event);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["ok"], Json(urls()));
  const std::string frame = "[\"EVENT\"," + json_write(event) + "]";
  // A vector of one frame also proves that a relay is sent the event once, with no repeat and no
  // other message before or after it.
  for (const std::string& n : names()) EXPECT_EQ(sim().frames(n), std::vector<std::string>{frame}) << n;
}

TEST_F(PublishToRelays, NothingIsOpenedForAnEventTheCheckRefuses) {
  test::FixedClock clock(1'700'000'000);
  script_all(kAccept);
  // 604,800 seconds are seven days, so this event is one second older than a week by the pinned
  // clock.
  const Json stale = test::rvn_post("old", 1'700'000'000 - 604'801);
  Result<Json> r = publish_event_to_relays(stale);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "이벤트 시각이 올바르지 않습니다. 기기 시계를 확인해 주세요.");
  Result<Json> not_event = publish_event_to_relays(Json("text"));
  ASSERT_FALSE(not_event);
  EXPECT_EQ(not_event.message(), "이벤트 모양이 올바르지 않습니다.");
  // Both refusals have to come before any relay is contacted. The relays are scripted to accept,
  // so a connection opened too early would be counted here.
  EXPECT_EQ(all_connections(), 0);
}

TEST_F(PublishToRelays, NoRelayTakingItNamesThreeAndTheLastReason) {
  test::FixedClock clock(1'700'000'000);
  script_all(answer_with(parse(R"(["OK","$id",false,"local says no"])")));
  // Replaces the script of the last relay alone. With a different text there, the message shows
  // whose reason is reported: the one from "d", not one of the "local says no" answers.
  ASSERT_TRUE(sim().script("d", answer_with(parse(R"(["OK","$id",false,"last says no"])"))));
  Result<Json> r = publish_event_to_relays(test::rvn_post("x", 1'700'000'000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "3곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: last says no");

  // No relay reachable at all: the last public relay's opening failure.
  const int closed = test::free_loopback_port();
  // The list holds a local relay at the server's own port besides the public ones. Moving that
  // port to one where nothing listens makes the local relay unreachable too; otherwise it could
  // still take the event.
  shop_server::set_server_start_options_for_tests({.port = static_cast<uint16_t>(closed)});
  const std::string nowhere = "ws://127.0.0.1:" + std::to_string(closed) + "/x";
  set_public_relays({nowhere, nowhere, nowhere});
  Result<Json> down = publish_event_to_relays(test::rvn_post("y", 1'700'000'000));
  ASSERT_FALSE(down);
  EXPECT_TRUE(
      down.message().starts_with("3곳 모두 받지 않았습니다. 인터넷이 되는지 확인해 주세요. 마지막 이유: 연결 실패: "))
      << down.message();
}

class ReadFromRelays : public RelayClientTest {};

// Ends a read immediately. "$sub" becomes the subscription id of the request received, so the same
// script answers "t1", "q1" and "a1". Without an EOSE a read would wait for its deadline.
const Json kEoseAtOnce = parse(R"({"steps":[{"recv":1},{"send":["EOSE","$sub"]}]})");

// The request frame each read sends, byte for byte, to every relay.
TEST_F(ReadFromRelays, RequestFramesByteForByte) {
  script_all(kEoseAtOnce);
  // k2 is upper case on purpose: the expected frames hold it unchanged, so keys must not be folded
  // to lower case on the way out.
  const std::string k1 = std::string(64, 'a'), k2 = std::string(64, 'B');
  std::vector<std::string> fifty_five;
  // 62 letters and a two-digit number give 64 hex characters, all different: 7 ends in "07" and 54
  // in "54". Distinct keys show which ones are kept, not just how many.
  for (int i = 0; i < 55; ++i) fifty_five.push_back(std::string(62, 'c') + (i < 10 ? "0" : "") + std::to_string(i));
  std::string first_fifty = "[";
  // The expected list stops at fifty of the fifty-five keys, since a profile request carries the
  // first fifty at most.
  for (int i = 0; i < 50; ++i) first_fifty += (i ? ",\"" : "\"") + fifty_five[i] + "\"";
  first_fifty += "]";
  // Repeated keys are not merged: eleven copies of one author are cut to ten and five copies of
  // one mention to three.
  std::vector<std::string> eleven(11, k1), five(5, k2);
  struct Case {
    std::string what;
    std::function<void()> read;
    std::string frame;
  };
  // Limits are held between 1 and 200, so 0 and -5 become 1 and 1000 becomes 200. Empty tag values
  // are dropped, leaving "a" and "b" of four, and of twelve values the first eight are sent. A
  // read by author with no kinds asks for 30402, and its limit is always 200 here. An author such
  // as "x" that is not a key is left out, and a filter with no entries left has no field in the
  // frame at all.
  const Case cases[] = {
      {"rooms", [] { (void)query_events({40}, "t", {"ravencoin"}, 50); },
       R"(["REQ","t1",{"kinds":[40],"#t":["ravencoin"],"limit":50}])"},
      {"limit 0", [] { (void)query_events({1, 1}, "t", {"a"}, 0); }, R"(["REQ","t1",{"kinds":[1,1],"#t":["a"],"limit":1}])"},
      {"limit -5", [] { (void)read_room_events({1}, "t", {"a"}, -5); }, R"(["REQ","t1",{"kinds":[1],"#t":["a"],"limit":1}])"},
      {"limit 1000", [] { (void)query_events({1}, "P", {"", "a", "", "b"}, 1000); },
       R"(["REQ","t1",{"kinds":[1],"#P":["a","b"],"limit":200}])"},
      {"twelve values",
       [] { (void)query_events({1}, "e", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, 5); },
       R"(["REQ","t1",{"kinds":[1],"#e":["1","2","3","4","5","6","7","8"],"limit":5}])"},
      {"by author", [&] { (void)query_events_by_author({}, {k1}, {}); },
       R"(["REQ","q1",{"kinds":[30402],"limit":200,"authors":[")" + k1 + R"("]}])"},
      {"by mention", [&] { (void)query_events_by_author({40}, {"x"}, {k2}); },
       R"(["REQ","q1",{"kinds":[40],"limit":200,"#p":[")" + k2 + R"("]}])"},
      {"ten authors, three mentions", [&] { (void)query_events_by_author({1}, eleven, five); },
       R"(["REQ","q1",{"kinds":[1],"limit":200,"authors":[)" + std::string("\"") + k1 + "\"" +
           [&] {
             // The first author is written before this piece, so nine more make the ten that are
             // expected.
             std::string s;
             for (int i = 0; i < 9; ++i) s += ",\"" + k1 + "\"";
             return s;
           }() +
           R"(],"#p":[")" + k2 + "\",\"" + k2 + "\",\"" + k2 + R"("]}])"},
      {"profiles", [&] { (void)query_profiles({0}, fifty_five, 60); },
       R"(["REQ","a1",{"kinds":[0],"authors":)" + first_fifty + R"(,"limit":60}])"},
      {"profiles limit 500", [&] { (void)query_profiles({0}, {k1}, 500); },
       R"(["REQ","a1",{"kinds":[0],"authors":[")" + k1 + R"("],"limit":200}])"},
  };
  for (const Case& c : cases) {
    // frames() has to hold this case's request alone, so what earlier cases sent is cleared and
    // the scripts are installed again.
    ASSERT_TRUE(sim().reset());
    script_all(kEoseAtOnce);
    c.read();
    for (const std::string& n : names()) EXPECT_EQ(sim().frames(n), std::vector<std::string>{c.frame}) << c.what << " " << n;
  }
  // A room's posts by the room's id, whoever wrote them.
  ASSERT_TRUE(sim().reset());
  // The room id alone is enough to narrow the read: with no author and no mention it is not
  // refused, and the filter carries just "#e".
  script_all(kEoseAtOnce);
  (void)query_events_by_author({42}, {}, {}, {k1});
  const std::string by_room = R"(["REQ","q1",{"kinds":[42],"limit":200,"#e":[")" + k1 + R"("]}])";
  for (const std::string& n : names()) EXPECT_EQ(sim().frames(n), std::vector<std::string>{by_room}) << n;
}

TEST_F(ReadFromRelays, RefusalsComeBeforeAnyConnection) {
  script_all(kEoseAtOnce);
  struct Case {
    std::function<std::string()> read;
    std::string message;
  };
  // Success becomes an empty text, so a read that should have been refused fails the comparison
  // with its expected message.
  const auto events_error = [](Result<std::vector<Json>> r) { return r ? std::string() : r.message(); };
  // A tag name is a single ASCII letter: two letters, none, a digit and "é", which is more than
  // one byte, are refused. Empty values are dropped before the check for something to narrow by,
  // so {"", ""} counts as no values.
  const Case cases[] = {
      {[&] { return events_error(query_events({}, "t", {"a"}, 5)); }, "무엇을 읽을지 알려 주세요."},
      {[&] { return events_error(query_events({1}, "tt", {"a"}, 5)); }, "태그가 올바르지 않습니다."},
      {[&] { return events_error(query_events({1}, "", {"a"}, 5)); }, "태그가 올바르지 않습니다."},
      {[&] { return events_error(query_events({1}, "1", {"a"}, 5)); }, "태그가 올바르지 않습니다."},
      {[&] { return events_error(query_events({1}, "é", {"a"}, 5)); }, "태그가 올바르지 않습니다."},
      {[&] { return events_error(query_events({1}, "t", {"", ""}, 5)); }, "무엇으로 좁힐지 알려 주세요."},
      {[&] {
         // None of the three is a key: one is a character short, one has the right length but ends
         // in "g", one is empty. Once they are dropped nobody is left to ask about, which is an
         // error here.
         auto r = query_events_by_author({}, {std::string(63, 'a'), std::string(63, 'a') + "g", ""}, {});
         return r ? std::string() : r.message();
       },
       "누구 글인지 알려 주세요."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.message);
  // Profile reads differ from the others: with no kinds, or no usable key, they answer with an
  // empty list instead of an error, still without contacting a relay.
  auto none = query_profiles({}, {std::string(64, 'a')}, 5);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto no_key = query_profiles({0}, {"x"}, 5);
  ASSERT_TRUE(no_key);
  EXPECT_TRUE(no_key->empty());
  EXPECT_EQ(all_connections(), 0);
}

TEST_F(ReadFromRelays, CopiesMergeOnceNewestFirstAndForgeriesAreLeftOut) {
  // Created out of time order, so that newest first (300, 200, 100) differs both from the order of
  // creation and from the order in which the relays send them.
  const Json a = test::rvn_post("a", 100), b = test::rvn_post("b", 300), c = test::rvn_post("c", 200);
  // The content is changed after signing, so it no longer agrees with the event's id. This event
  // and the one without an id are dated 400 and 500, later than the valid ones, and would lead the
  // answer if they were kept.
  Json forged = test::rvn_post("d", 400);
  forged["content"] = "RVN changed";
  Json no_id = test::rvn_post("e", 500);
  no_id.erase("id");
  const auto serve = [](std::vector<Json> frames) {
    Json steps = Json::array({Json{{"recv", 1}}});
    for (Json& f : frames) steps.push_back(Json{{"send", std::move(f)}});
    return Json{{"steps", steps}};
  };
  // Takes the subscription id as written, unlike "$sub", so that a frame can be addressed to a
  // subscription the client did not open.
  const auto ev = [](const char* sub, const Json& e) { return Json::array({"EVENT", sub, e}); };
  ASSERT_TRUE(sim().script("api/relay", serve({ev("t1", a), ev("t1", forged), Json::array({"EOSE", "t1"})})));
  // Event b comes from this relay alone, after an EOSE for "other", an EVENT with no event in it,
  // an event without an id and one that is plain text. Its presence in the answer shows that none
  // of these ends the read.
  ASSERT_TRUE(sim().script("b", serve({ev("other", c), Json::array({"EOSE", "other"}), Json::array({"EVENT", "t1"}),
                                       ev("t1", a), ev("t1", no_id), ev("t1", Json("text")), ev("t1", b),
                                       Json::array({"CLOSED", "t1", "no"}), ev("t1", c), Json::array({"EOSE", "t1"})})));
  ASSERT_TRUE(sim().script("c", serve({ev("t1", a), ev("t1", c), Json::array({"EOSE", "t1"})})));
  // One relay that cannot be opened must not turn the whole read into an error; the answers of the
  // other three are still merged.
  ASSERT_TRUE(sim().script("d", parse(R"({"upgrade":"refuse"})")));
  const auto started = Steady::now();
  auto r = query_events({1}, "t", {"ravencoin"}, 10);
  ASSERT_TRUE(r) << r.message();
  std::vector<std::string> ids;
  for (const Json& e : *r) ids.push_back(e["id"]);
  // Event a is served by three relays and c by more than one, yet each id appears once.
  EXPECT_EQ(ids, (std::vector<std::string>{b["id"], c["id"], a["id"]}));
  // Every relay ended with its EOSE, none waited for the deadline.
  EXPECT_LT(Steady::now() - started, std::chrono::milliseconds(1800));
}

// A relay's answer is checked against what was asked: an author's other
// signed events are not taken for their profile, a room's posts or a tag's.
TEST_F(ReadFromRelays, OnlyEventsMatchingTheRequestAreKept) {
  const Json post = test::rvn_post("tagged", 1000, 3);
  const Json untagged = test::signed_event(1, Json::array(), "RVN no tag", 1001, 3);
  const Json profile = test::signed_event(0, Json::array(), R"({"name":"me"})", 900, 3);
  // Same author as the real profile but kind 1, with profile-like content and a later time. A
  // check on the author alone would let it through.
  const Json note_as_profile = test::signed_event(1, Json::array(), R"({"name":"fake"})", 2000, 3);
  // The right kind from the wrong key, newer than the wanted profile.
  const Json someone_else = test::signed_event(0, Json::array(), R"({"name":"other"})", 3000, 4);
  const Json room_post = test::signed_event(42, parse(R"([["e","room-a"]])"), "hi", 1100, 3);
  const Json other_room = test::signed_event(42, parse(R"([["e","room-b"]])"), "hi", 1200, 3);
  // Sends all the given events and then the EOSE, whether or not they fit the request, so the
  // filtering has to happen in the client.
  const auto serve = [](const char* sub, std::vector<Json> events) {
    Json steps = Json::array({Json{{"recv", 1}}});
    for (Json& e : events) steps.push_back(Json{{"send", Json::array({"EVENT", sub, std::move(e)})}});
    steps.push_back(Json{{"send", Json::array({"EOSE", sub})}});
    return Json{{"steps", steps}};
  };
  struct Case {
    const char* what;
    const char* sub;
    std::function<std::vector<std::string>()> ask;
    std::vector<std::string> kept;
  };
  // A failed read gives an empty list, which cannot equal kept because each case expects one id.
  const auto ids = [](const Result<std::vector<Json>>& r) {
    std::vector<std::string> out;
    if (r)
      for (const Json& e : *r) out.push_back(e["id"]);
    return out;
  };
  const Case cases[] = {
      {"a tag", "t1", [&] { return ids(query_events({1}, "t", {"ravencoin"}, 10)); }, {post["id"]}},
      {"a room", "t1", [&] { return ids(read_room_events({42}, "e", {"room-a"}, 10)); }, {room_post["id"]}},
      {"profiles", "a1", [&] { return ids(query_profiles({0}, {key_of(3)}, 10)); }, {profile["id"]}},
      {"by author",
       "q1",
       [&] {
         // This read answers with an object holding an "events" array, not with a plain list, so
         // ids() cannot unpack it.
         auto r = query_events_by_author({0}, {key_of(3)}, {});
         std::vector<std::string> out;
         if (r)
           for (const Json& e : (*r)["events"]) out.push_back(e["id"]);
         return out;
       },
       {profile["id"]}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim().reset());
    point_relay_list_at(sim());
    // One relay sends all seven events in each case, and the others send none, so the single id in
    // kept is the result of the client's own matching.
    ASSERT_TRUE(sim().script(
        "api/relay", serve(c.sub, {post, untagged, profile, note_as_profile, someone_else, room_post, other_room})));
    for (const char* n : {"b", "c", "d"}) ASSERT_TRUE(sim().script(n, kEoseAtOnce));
    EXPECT_EQ(c.ask(), c.kept) << c.what;
  }
}

TEST_F(ReadFromRelays, ARelayGivesAtMost200AndOneWithoutEoseIsReadToTheDeadline) {
  Json many = Json::array();
  // The times run from 1000 to 1249 in sending order. Keeping the first 200 therefore leaves 1000
  // to 1199; keeping the newest 200 would have left 1050 to 1249.
  for (int i = 0; i < 250; ++i) many.push_back(test::rvn_post(std::to_string(i), 1000 + i));
  ASSERT_TRUE(sim().script("api/relay", Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"events", many}}})}}));
  for (const char* n : {"b", "c", "d"}) ASSERT_TRUE(sim().script(n, kEoseAtOnce));
  auto r = query_events({1}, "t", {"ravencoin"}, 200);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 200u);
  EXPECT_EQ((*r)[0]["created_at"], 1199);  // the first 200 sent, newest first
  EXPECT_EQ(r->back()["created_at"], 1000);

  ASSERT_TRUE(sim().reset());
  // This relay gives one event and then stays silent without an EOSE. The other three finish at
  // once, so the waiting measured below is due to this relay, and the event it did send is still
  // returned.
  ASSERT_TRUE(sim().script("api/relay", Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"events", Json::array({many[0]})}}})}}));
  for (const char* n : {"b", "c", "d"}) ASSERT_TRUE(sim().script(n, kEoseAtOnce));
  const auto again = Steady::now();
  auto one = query_events({1}, "t", {"ravencoin"}, 5);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  // The lower bound sits just above the 1800 ms that the merging test allows for a read ended by
  // EOSE, so the two tests tell an early finish from a wait for the deadline.
  EXPECT_GE(Steady::now() - again, std::chrono::milliseconds(1900));
}

TEST_F(ReadFromRelays, NoRelayReachableGivesAnEmptyAnswer) {
  const int closed = test::free_loopback_port();
  // Both the local relay and the three public ones have to point at the closed port, or the local
  // one could still answer.
  shop_server::set_server_start_options_for_tests({.port = static_cast<uint16_t>(closed)});
  const std::string nowhere = "ws://127.0.0.1:" + std::to_string(closed) + "/x";
  set_public_relays({nowhere, nowhere, nowhere});
  auto events = query_events({1}, "t", {"x"}, 5);
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
  auto by = query_events_by_author({}, {std::string(64, 'a')}, {});
  ASSERT_TRUE(by);
  EXPECT_EQ(json_write(*by), R"({"events":[]})");
}

TEST_F(ReadFromRelays, ProfilesKeepTheNewestOfEachKey) {
  const Json old1 = test::signed_event(0, Json::array(), "{}", 100, 1);
  const Json new1 = test::signed_event(0, Json::array(), R"({"name":"n"})", 200, 1);
  // Two profiles of one key with the same time. The one from the earlier relay in the list,
  // {"v":1}, is expected to win, so an equal time must not replace what is already kept.
  const Json tie_first = test::signed_event(0, Json::array(), R"({"v":1})", 50, 2);
  const Json tie_second = test::signed_event(0, Json::array(), R"({"v":2})", 50, 2);
  Json fractional = test::signed_event(0, Json::array(), "{}", 900, 3);
  // The time is changed to a fraction after signing, and the next event loses its time entirely.
  // Neither key may appear in the answer, although 900 is later than the other profiles.
  fractional["created_at"] = 900.5;
  Json missing = test::signed_event(0, Json::array(), "{}", 900, 4);
  missing.erase("created_at");
  const auto serve = [](const std::vector<Json>& events) {
    return Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"events", events}}, Json{{"send", Json::array({"EOSE", "$sub"})}}})}};
  };
  ASSERT_TRUE(sim().script("api/relay", serve({old1, tie_first})));
  ASSERT_TRUE(sim().script("b", serve({new1, fractional, missing})));
  // The older profile of key 1 comes again from a relay later in the list than the newer one, so
  // the last copy to be merged must not win by position.
  ASSERT_TRUE(sim().script("c", serve({tie_second, old1})));
  ASSERT_TRUE(sim().script("d", kEoseAtOnce));
  auto r = query_profiles({0}, {key_of(1), key_of(2), key_of(3), key_of(4)}, 10);
  ASSERT_TRUE(r);
  std::map<std::string, std::string> by_key;
  for (const Json& e : *r) by_key[e["pubkey"]] = e["content"];
  EXPECT_EQ(by_key, (std::map<std::string, std::string>{{key_of(1), R"({"name":"n"})"}, {key_of(2), R"({"v":1})"}}));
}

// wss:// through TLS with the test CA, the host name checked.
TEST_F(ReadFromRelays, SecureRelaysAreCheckedAgainstTheirNames) {
  test::FixedClock clock(1'700'000'000);
  script_all(kAccept);
  set_public_relays({sim().wss("b"), sim().wss("c", "127.0.0.1"), sim().wss("d", "wrong.test")});
  // All three names lead to the loopback address, so "wrong.test" does reach the node. Its failure
  // then comes from the name check and not from a failed lookup.
  auto resolver = std::make_shared<test::ScriptedResolver>();
  resolver->answer("localhost", {"127.0.0.1"});
  resolver->answer("127.0.0.1", {"127.0.0.1"});
  resolver->answer("wrong.test", {"127.0.0.1"});
  // Works on a copy of the current settings and replaces the resolver alone, so the test CA file
  // stays in use for this first publish.
  RelayClientSettings s = relay_client_settings();
  s.resolver = resolver;
  set_relay_client_settings_for_tests(s);
  Result<Json> r = publish_event_to_relays(test::rvn_post("tls", 1'700'000'000));
  ASSERT_TRUE(r) << r.message();
  // The three are the local relay, "b" and "c"; the client accepts a host given as an IP address
  // as well as one given by name.
  EXPECT_EQ((*r)["ok"].size(), 3u) << json_write(*r);
  ASSERT_EQ((*r)["failed"].size(), 1u);
  EXPECT_EQ((*r)["failed"][0]["relay"], sim().wss("d", "wrong.test"));
  EXPECT_TRUE((*r)["failed"][0]["why"].get<std::string>().starts_with("연결 실패: ")) << (*r)["failed"][0]["why"];

  // Without the test CA the system's roots do not know the relay.
  s.ca_file.clear();
  // s is a local copy, so clearing the file name has no effect until the settings are installed
  // again.
  set_relay_client_settings_for_tests(s);
  // The list is now the local relay and "b". The local one still accepts, which keeps the publish
  // a success, and the single failure is "b".
  set_public_relays({sim().wss("b")});
  Result<Json> untrusted = publish_event_to_relays(test::rvn_post("tls2", 1'700'000'000));
  ASSERT_TRUE(untrusted);
  EXPECT_EQ((*untrusted)["failed"].size(), 1u);
}

TEST(RelayQueryKeys, HexKeysKeptUnchangedUpToTheCount) {
  const std::string lower(64, 'a');
  const std::string upper = std::string(63, 'F') + "0";
  const std::string mixed = "aB" + std::string(62, '9');
  struct Case {
    std::string text;
    bool key;
  };
  // A key is exactly 64 hex digits in either case. Several refused texts are 64 bytes long, such
  // as "0x" with 62 letters or 62 letters with a two-byte "é", so a length check alone would not
  // refuse them.
  const Case cases[] = {
      {lower, true},
      {upper, true},
      {mixed, true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {std::string(63, 'a') + " ", false},
      {"0x" + std::string(62, 'a'), false},
      {std::string(62, 'a') + "\xc3\xa9", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(public_key_text(c.text), c.key) << c.text;
    // The text comes back as it was given, upper and mixed case included, and a refused text
    // leaves an empty list.
    EXPECT_EQ(first_keys({c.text}, 3), c.key ? std::vector<std::string>{c.text} : std::vector<std::string>{})
        << c.text;
  }

  // Failing texts do not use up the count; what follows the count is dropped.
  const std::vector<std::string> keys = {std::string(64, '1'), std::string(64, '2'), std::string(64, '3'),
                                         std::string(64, '4'), std::string(64, '5')};
  // "short" and a 63-character text stand between the valid keys. With a count of 3 the answer is
  // the first three valid ones; counting the refused texts as well would have stopped after
  // keys[0].
  const std::vector<std::string> listed = {"short", keys[0], upper.substr(1), keys[1], keys[2], keys[3], keys[4]};
  EXPECT_EQ(first_keys(listed, 3), (std::vector<std::string>{keys[0], keys[1], keys[2]}));
  EXPECT_EQ(first_keys(listed, 10), keys);
  EXPECT_TRUE(first_keys(listed, 0).empty());
}

}  // namespace
}  // namespace qs::nostr
