// The server's places on their own: the bytes of bodies coming on several
// lanes at once are each counted to their own connection while others
// open and close, so the slowest body is the one shed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net/server_places.h"

namespace qs::serving {
namespace {

TEST(ServerPlaces, BodiesOnTwoLanesAtOnceAreCountedWhileOthersComeAndGo) {
  HttpServerLimits limits;
  limits.max_connections = 4096;
  limits.per_client_connections = 4096;
  ServerPlaces places(limits);
  // No descriptor is touched while nothing must make room: these are keys.
  constexpr int kCounted = 1'000'000;
  constexpr int kChurned = 2'000'000;
  const PeerAddress peer{"192.168.0.20", 50000};
  {
    std::lock_guard lock(places.mu);
    for (int fd = kCounted; fd < kCounted + 2; ++fd) ASSERT_TRUE(places.admit(fd, peer));
  }
  places.body_coming(kCounted, true);
  places.body_coming(kCounted + 1, true);

  // The accepting lane: connections come and go around the two counted,
  // while the two lanes count their bodies' bytes.
  constexpr int kRounds = 20'000;
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    for (int round = 0; round < kRounds; ++round) {
      const int first = kChurned + (round * 32) % 100'000;
      std::lock_guard lock(places.mu);
      for (int i = 0; i < 32; ++i) places.admit(first + i, peer);
      for (int i = 0; i < 32; ++i) places.connections.erase(first + i);
      rounds = round + 1;
    }
  });
  uint64_t sent[2] = {0, 0};
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < 2; ++lane)
    lanes.emplace_back([&, lane] {
      while (rounds.load() < kRounds) {
        places.body_bytes(kCounted + lane, 1 + lane);
        sent[lane] += 1 + lane;
      }
    });
  for (auto& t : lanes) t.join();
  churn.join();

  std::lock_guard lock(places.mu);
  EXPECT_EQ(places.connections.at(kCounted).body_bytes, sent[0]);
  EXPECT_EQ(places.connections.at(kCounted + 1).body_bytes, sent[1]);
}

}  // namespace
}  // namespace qs::serving
