// A query's newest matches found through the store's indexes agree with a
// plain model that walks every stored event, over random stores (ties in
// time, several kinds, authors and tags, events dropped and added by the
// journal) and random filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "nostr/relay_store.h"
#include "support/data_home_test.h"

namespace qs::test {
namespace {

// What the model knows of an event, kept apart from its JSON.
struct Plain {
  std::string id;
  std::string author;
  int64_t kind = 0;
  int64_t at = 0;
  std::vector<std::pair<std::string, std::string>> tags;
  Json json() const {
    Json t = Json::array();
    for (const auto& [name, value] : tags) t.push_back(Json::array({name, value}));
    return Json{{"id", id},
                {"pubkey", author},
                {"kind", kind},
                {"created_at", at},
                {"tags", std::move(t)},
                {"content", ""},
                {"sig", std::string(128, '0')}};
  }
};

// A random draw of the filter's parts the indexes serve, and the model's
// answer: every event walked, newest first, of one time the lowest id.
struct PlainFilter {
  std::vector<int64_t> kinds;
  std::vector<std::string> authors;
  std::string tag_name;
  std::vector<std::string> tag_values;
  std::optional<int64_t> since, until;
  size_t limit = 0;
  bool matches(const Plain& e) const {
    if (since && e.at < *since) return false;
    if (until && e.at > *until) return false;
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), e.kind) == kinds.end()) return false;
    if (!authors.empty() && std::find(authors.begin(), authors.end(), e.author) == authors.end()) return false;
    if (!tag_name.empty()) {
      const bool any = std::any_of(e.tags.begin(), e.tags.end(), [&](const auto& t) {
        return t.first == tag_name && std::find(tag_values.begin(), tag_values.end(), t.second) != tag_values.end();
      });
      if (!any) return false;
    }
    return true;
  }
  Json json() const {
    Json f = Json::object();
    if (!kinds.empty()) f["kinds"] = kinds;
    if (!authors.empty()) f["authors"] = authors;
    if (!tag_name.empty()) f["#" + tag_name] = tag_values;
    if (since) f["since"] = *since;
    if (until) f["until"] = *until;
    return f;
  }
};

std::vector<std::string> model_answer(const std::vector<Plain>& stored, const PlainFilter& f) {
  std::vector<const Plain*> hits;
  for (const Plain& e : stored)
    if (f.matches(e)) hits.push_back(&e);
  std::sort(hits.begin(), hits.end(),
            [](const Plain* a, const Plain* b) { return a->at != b->at ? a->at > b->at : a->id < b->id; });
  std::vector<std::string> ids;
  for (size_t i = 0; i < hits.size() && i < f.limit; ++i) ids.push_back(hits[i]->id);
  return ids;
}

std::vector<std::string> ids_of(const std::vector<HeldEvent>& events) {
  std::vector<std::string> ids;
  for (const HeldEvent& e : events) ids.push_back((*e)["id"].get<std::string>());
  return ids;
}

class RelayQuery : public DataHomeTest {
 protected:
  void SetUp() override { nostr::reset_relay_stores_for_tests(); }
  void TearDown() override { nostr::reset_relay_stores_for_tests(); }
};

TEST_F(RelayQuery, NewestMatchesAgreeWithAWalkOfEveryEvent) {
  std::mt19937_64 rng(7);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  const std::vector<std::string> authors = {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c'),
                                            std::string(64, 'd')};
  const std::vector<int64_t> kinds = {1, 40, 42, 30402};
  const std::vector<std::string> values = {"ravencoin", "rvn", "shop", "x"};
  for (int store_round = 0; store_round < 6; ++store_round) {
    nostr::reset_relay_stores_for_tests();
    std::vector<Plain> stored;
    const auto random_event = [&](int n) {
      Plain e;
      char id[65];
      std::snprintf(id, sizeof id, "%064x", store_round * 100'000 + n);
      e.id = id;
      e.author = authors[static_cast<size_t>(pick(4))];
      e.kind = kinds[static_cast<size_t>(pick(4))];
      e.at = 1'700'000'000 + pick(60);  // many events share a second
      for (int t = pick(3); t > 0; --t)
        e.tags.emplace_back(pick(3) == 0 ? "e" : "t", values[static_cast<size_t>(pick(4))]);
      return e;
    };
    std::string file = "{\"events\":[";
    for (int n = 0; n < 400; ++n) {
      stored.push_back(random_event(n));
      if (n > 0) file += ',';
      file += json_write(stored.back().json());
    }
    file += "]}";
    put("relay-events.json", file);
    // The journal drops some and adds others, through the same indexes.
    std::string journal;
    for (int n = 0; n < 60; ++n) {
      const size_t victim = static_cast<size_t>(pick(static_cast<int>(stored.size())));
      journal += json_write(Json{{"drop", stored[victim].id}}) + "\n";
      stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(victim));
      stored.push_back(random_event(1000 + n));
      journal += json_write(Json{{"add", stored.back().json()}}) + "\n";
    }
    put("relay-events.journal", journal);
    ASSERT_EQ(nostr::relay_post_count_for_status(), stored.size());

    for (int q = 0; q < 150; ++q) {
      PlainFilter f;
      if (pick(2)) f.kinds = {kinds[static_cast<size_t>(pick(4))]};
      if (pick(4) == 0) f.kinds.push_back(kinds[static_cast<size_t>(pick(4))]);
      if (pick(3) == 0) f.authors = {authors[static_cast<size_t>(pick(4))], authors[static_cast<size_t>(pick(4))]};
      if (pick(3) == 0) {
        f.tag_name = pick(2) ? "t" : "e";
        f.tag_values = {values[static_cast<size_t>(pick(4))], values[static_cast<size_t>(pick(4))]};
      }
      if (pick(3) == 0) f.since = 1'700'000'000 + pick(60);
      if (pick(3) == 0) f.until = 1'700'000'000 + pick(60);
      f.limit = static_cast<size_t>(1 + pick(3) * pick(120));
      const Json filter = f.json();
      EXPECT_EQ(ids_of(nostr::relay_query_newest_posts(filter, f.limit)), model_answer(stored, f))
          << json_write(filter) << " limit " << f.limit;
    }
  }
}

// A kind 1 post whose id is its number, by the author of 64 times `author`.
Plain numbered_post(int n, char author, int64_t at) {
  Plain e;
  char id[65];
  std::snprintf(id, sizeof id, "%064x", n);
  e.id = id;
  e.author = std::string(64, author);
  e.kind = 1;
  e.at = at;
  return e;
}

TEST_F(RelayQuery, IdsAndConditionsTheIndexesLeaveOutAreStillAnswered) {
  std::vector<Plain> stored;
  std::string file = "{\"events\":[";
  for (int n = 0; n < 30; ++n) {
    Plain e = numbered_post(n, n % 2 ? 'a' : 'b', 1'700'000'000 + n / 3);
    e.tags = {{"t", n % 3 ? "ravencoin" : "shop"}};
    stored.push_back(e);
    file += (n > 0 ? "," : "") + json_write(e.json());
  }
  // One tag without a text value: only a walk finds it for a null wanted.
  file += R"(,{"id":")" + std::string(64, 'f') +
          R"(","pubkey":"x","kind":1,"created_at":1700000100,"tags":[["t"]],"content":"","sig":""})";
  file += "]}";
  put("relay-events.json", file);
  ASSERT_EQ(nostr::relay_post_count_for_status(), 31u);

  const auto newest = [](const char* filter, size_t limit) {
    return ids_of(nostr::relay_query_newest_posts(parse(filter), limit));
  };
  // By id: the listed ones that match, newest first, to the limit.
  const std::string ids = R"({"ids":[")" + stored[4].id + R"(",")" + stored[20].id + R"(",")" + stored[21].id +
                          R"("],"authors":[")" + stored[21].author + R"("]})";
  EXPECT_EQ(newest(ids.c_str(), 5), (std::vector<std::string>{stored[21].id}));
  EXPECT_EQ(newest(R"({"#t":[null]})", 5), (std::vector<std::string>{std::string(64, 'f')}));
  // A kind list of none matches nothing; a kind written as a fraction as
  // the filter check has it.
  EXPECT_TRUE(newest(R"({"kinds":[]})", 5).empty());
  EXPECT_EQ(newest(R"({"kinds":[1.0]})", 2).size(),
            std::min<size_t>(2, nostr::relay_query_posts_for_tests({parse(R"({"kinds":[1.0]})")}).size()));
  EXPECT_TRUE(newest(R"({"kinds":[1]})", 0).empty());
  // The store order list is unchanged by the indexes.
  EXPECT_EQ(nostr::relay_query_posts_for_tests({Json::object()}).size(), 31u);
}

TEST_F(RelayQuery, QueriesRunBesideEachOther) {
  std::string file = "{\"events\":[";
  for (int n = 0; n < 2000; ++n) {
    const Plain e = numbered_post(n, 'a', 1'700'000'000 + n);
    file += (n > 0 ? "," : "") + json_write(e.json());
  }
  file += "]}";
  put("relay-events.json", file);
  ASSERT_EQ(nostr::relay_post_count_for_status(), 2000u);
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int r = 0; r < 8; ++r)
    readers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const auto got = nostr::relay_query_newest_posts(parse(R"({"kinds":[1]})"), 10);
        if (got.size() != 10 || (*got[0])["created_at"] != 1'700'001'999) ++wrong;
      }
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qs::test
