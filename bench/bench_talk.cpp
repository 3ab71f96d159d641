// Talk rooms: the room list of 200 rooms and 800 metadata events (four per
// room, one from another author, each signature checked only once the
// cheaper tests passed). Aim: under 100 ms. Not part of `make test`.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "base/json.h"
#include "nostr/events.h"
#include "talk/talk_rooms.h"

namespace {

using namespace qs;

Json signed_with(uint8_t who, int64_t kind, Json tags, const std::string& content, int64_t at) {
  std::array<uint8_t, 32> secret{};
  secret.fill(who);
  return *nostr::sign_nostr_event(FixedView<32>(secret), kind, std::move(tags), content, at);
}

void BM_BuildRoomList(benchmark::State& state) {
  std::vector<Json> rooms;
  std::vector<Json> metas;
  for (int i = 0; i < 200; ++i) {
    const uint8_t who = static_cast<uint8_t>(1 + i % 5);
    rooms.push_back(signed_with(who, 40, Json::array({talk::topic_tag()}),
                                "{\"name\":\"방 " + std::to_string(i) + "\",\"about\":\"\",\"asset\":\"\"}", 1000 + i));
    const std::string id = rooms.back()["id"];
    for (int k = 0; k < 4; ++k) {
      const uint8_t author = k == 3 ? static_cast<uint8_t>(who + 10) : who;
      metas.push_back(signed_with(author, 41, Json::array({talk::event_tag(id, "root"), talk::topic_tag()}),
                                  "{\"name\":\"새 " + std::to_string(k) + "\",\"about\":\"x\"}", 2000 + k));
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(talk::build_room_list(rooms, metas, 10'000));
  state.SetLabel("200 rooms, 800 metadata events; aim 100 ms");
}
BENCHMARK(BM_BuildRoomList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
