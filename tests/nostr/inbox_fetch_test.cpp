/*
 * Fetches sealed notes for one key from several simulated relays and checks what is merged, how
 * far back paging goes and when the result is called complete. A test scripts what each relay will
 * do, runs the fetch, then looks at the returned events and at the request frames the simulator
 * recorded. Scripts have to be in place before the fetch, and relays a test does not care about
 * are made to refuse, so that the counts belong to the local one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "nostr/inbox_fetch.h"
#include "relay_fixture.h"
#include "signed_events.h"
#include "support/json_text.h"
#include "support/sim_node.h"

namespace qs::nostr {
namespace {

using test::parse;
using Steady = std::chrono::steady_clock;

const std::string kKey = std::string(64, 'a');

// Sealed notes as relays hold them: signed kind-1059 events, told apart by
// their content.
Json note(const std::string& label, int64_t at) {
  // The p tag carries the key the fetch asks for. The label is stored as plain content, which lets
  // a test recognise the note later.
  return test::signed_event(1059, Json::array({Json::array({"p", kKey})}), label, at);
}

// Times fall by one second per note: 250 notes from 10,000 reach down to 9,751. No two notes of
// one call share a second.
std::vector<Json> notes(const std::string& prefix, int count, int64_t newest) {
  std::vector<Json> out;
  for (int i = 0; i < count; ++i) out.push_back(note(prefix + std::to_string(i), newest - i));
  return out;
}

// Waits for one request and then serves the events. The extra word switches on a single deviation,
// and an empty one leaves a well-behaved relay.
Json serving(const std::vector<Json>& events, const char* extra = "") {
  Json how = Json{{"events", events}};
  if (std::string(extra) == "closed") how["closed"] = true;
  if (std::string(extra) == "no eose") how["eose"] = false;
  if (std::string(extra) == "ignore until") how["ignore_until"] = true;
  return Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"serve", how}}})}};
}

// Being a set, it drops repeats, so comparing its size with the number of events reveals a note
// returned twice.
std::set<std::string> labels(const InboxFetchResult& r) {
  std::set<std::string> out;
  for (const Json& e : r.events) out.insert(e["content"]);
  return out;
}

class WalletLinkInbox : public test::RelayClientTest {
 protected:
  // Returns void because the ASSERT macros need that. A failure here ends the helper, not the test
  // that called it.
  void silence_others(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_TRUE(sim().script(n, parse(R"({"upgrade":"refuse"})")));
  }
};

TEST_F(WalletLinkInbox, ABadKeyOpensNothing) {
  // The relays stand ready to serve, so zero connections at the end shows that the key was refused
  // before anything was opened. Upper case, 63 and 65 characters and an empty key are tried.
  script_all(serving({}));
  for (const std::string& key : {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), std::string()}) {
    auto r = fetch_wallet_link_inbox(key, 5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "받는 열쇠가 올바르지 않습니다.");
  }
  EXPECT_EQ(all_connections(), 0);
}

TEST_F(WalletLinkInbox, PagesGoBackByTheOldestTimeOfTheLastPage) {
  // A negative start time is raised to 0 in the request, and without an upper time no "until" is
  // written.
  EXPECT_EQ(inbox_request(kKey, -3, std::nullopt),
            R"(["REQ","wl1",{"kinds":[1059],"#p":[")" + kKey + R"("],"since":0,"limit":200}])");
  // 250 notes: a full first page with its EOSE, then the rest.
  std::vector<Json> stored = notes("n", 250, 10'000);
  // The first page holds the 200 newest notes, times 10,000 to 9,801. The second asks up to and
  // including 9,801 and gets 51, one of them already known, which makes 250 in total. Being
  // shorter than 200, it is also the last.
  script_all(serving(stored));
  silence_others({"b", "c", "d"});
  auto r = fetch_wallet_link_inbox(kKey, 500);
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(r->complete);
  EXPECT_EQ(r->events.size(), 250u);
  const std::vector<std::string> frames = sim().frames("api/relay");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], inbox_request(kKey, 500, std::nullopt));
  // The oldest of the first page itself: its second comes again.
  EXPECT_EQ(frames[1], R"(["REQ","wl1",{"kinds":[1059],"#p":[")" + kKey + R"("],"since":500,"limit":200,"until":9801}])");
}

TEST_F(WalletLinkInbox, OutcomesOfOneRelay) {
  struct Case {
    std::string what;
    Json scripts;
    size_t events;
    bool complete;
    size_t frames;  // requests the relay read
  };
  // Exactly one full page, so the fetch has to ask for a second.
  const std::vector<Json> full = notes("f", 200, 5000);
  std::vector<Json> odd = notes("o", 3, 900);
  odd.push_back(Json{{"created_at", 1}});  // no id: never returned
  odd.push_back(Json{{"id", 5}});
  Json forged = note("f", 800);  // another content under its id
  forged["content"] = "g";
  odd.push_back(forged);
  // In each row the fetch succeeds; trouble on the way only clears the complete flag and keeps
  // what was read. Of 850 notes 801 are kept, since reading stops at the first one beyond 800. A
  // relay that ignores "until" sends the same page again, and a page with nothing new ends the
  // paging after two requests. Frames for another subscription, or without an event, neither add a
  // note nor end the reading.
  const Case cases[] = {
      {"nothing stored", serving({}), 0, true, 1},
      {"a few, one without an id, one that does not verify", serving(odd), 3, true, 1},
      {"a page past 800 ends the reading",
       Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"events", notes("m", 850, 9000)}, {"sub", "wl1"}}})}}, 801,
       false, 1},
      {"no end mark", serving(notes("x", 2, 10), "no eose"), 2, false, 1},
      {"CLOSED", serving(notes("x", 2, 10), "closed"), 2, false, 1},
      {"until ignored", serving(full, "ignore until"), 200, false, 2},
      {"the second page fails", Json::array({serving(full), parse(R"({"upgrade":"refuse"})")}), 200, false, 1},
      {"frames of other subscriptions",
       Json{{"steps", Json::array({Json{{"recv", 1}}, Json{{"send", Json::array({"EVENT", "x", note("no", 4)})}},
                                   Json{{"send", Json::array({"EVENT", "wl1"})}},
                                   Json{{"send", Json::array({"EVENT", "wl1", note("yes", 3)})}},
                                   Json{{"send", Json::array({"EOSE", "other"})}},
                                   Json{{"send", Json::array({"EOSE", "wl1"})}}})}},
       1, true, 1},
  };
  for (const Case& c : cases) {
    // The number of frames is checked per case, so each one begins with a fresh simulator.
    ASSERT_TRUE(sim().reset());
    ASSERT_TRUE(sim().script("api/relay", c.scripts));
    silence_others({"b", "c", "d"});
    auto r = fetch_wallet_link_inbox(kKey, 0);
    ASSERT_TRUE(r) << c.what << ": " << r.message();
    EXPECT_EQ(r->events.size(), c.events) << c.what;
    EXPECT_EQ(r->complete, c.complete) << c.what;
    EXPECT_EQ(sim().frames("api/relay").size(), c.frames) << c.what;
  }
}

TEST_F(WalletLinkInbox, RelaysMergeAndTheFirstCompleteOneEndsTheWaitSoon) {
  // The local relay answers at once; "b" shares one note and never ends;
  // the others cannot be reached.
  ASSERT_TRUE(sim().script("api/relay", serving({note("shared", 5), note("mine", 4)})));
  ASSERT_TRUE(sim().script("b", serving({note("shared", 5), note("late", 3)}, "no eose")));
  silence_others({"c", "d"});
  RelayClientSettings s = relay_client_settings();
  // The read limit is set well above the 10 seconds allowed below. Had the fetch waited for "b" to
  // run out, the time check would fail.
  s.inbox_read = std::chrono::milliseconds(20'000);
  set_relay_client_settings_for_tests(s);
  const auto started = Steady::now();
  auto r = fetch_wallet_link_inbox(kKey, 0);
  const auto took = Steady::now() - started;
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(r->complete);
  // "b" was still reading when the 800 ms grace ended: dropped, not awaited.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(labels(*r).contains("mine"));
  EXPECT_TRUE(labels(*r).contains("shared"));
  EXPECT_FALSE(labels(*r).contains("late"));
  // Equal sizes mean that no note came back twice.
  EXPECT_EQ(r->events.size(), labels(*r).size());
}

TEST_F(WalletLinkInbox, NoRelayReachedIsAFailure) {
  script_all(parse(R"({"upgrade":"stall"})"));
  RelayClientSettings s = relay_client_settings();
  // A stalled relay would hold the fetch until the opening limit, so that limit is cut to keep the
  // test short. With no relay reached the result is an error, not an empty and incomplete inbox.
  s.inbox_open = std::chrono::milliseconds(800);
  set_relay_client_settings_for_tests(s);
  auto r = fetch_wallet_link_inbox(kKey, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "릴레이에 닿지 못했습니다. 인터넷을 확인해 주세요.");
}

}  // namespace
}  // namespace qs::nostr
