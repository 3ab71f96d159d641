// Nostr events and the local relay:
//   - the event check (id and BIP-340 signature) on one core (aim: at least
//     10,000 events a second);
//   - signed posts admitted one after another over one connection;
//   - a REQ with limit 500 over 5,000 stored posts (aim: under 50 ms);
//   - one live event to 64 subscribed connections (aim: under 10 ms until
//     the last has it);
//   - the memory of a full post store of 32 KB events and the extra of one
//     save pass (aim: the save copies no event, only the written text).
// The relay runs on the shop server's route table on a free loopback port,
// with a data home of its own. Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "net/http_server.h"
#include "net/router.h"
#include "nostr/events.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"

namespace {

using namespace qs;
using namespace qs::nostr;
using Clock = std::chrono::steady_clock;

constexpr int64_t kNow = 1'700'000'000;

std::array<uint8_t, 32> key(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return k;
}

Json post(int i, size_t content_bytes = 40) {
  std::string content = "RVN post " + std::to_string(i) + " ";
  content.resize(std::max(content.size(), content_bytes), 'x');
  return *sign_nostr_event(key(1 + i % 200), 1, Json::array({Json::array({"t", "ravencoin"})}), content,
                           kNow - 10'000 + i);
}

// A data home and the local relay on the shop server's routes.
struct Relay {
  std::filesystem::path home;
  std::shared_ptr<HttpServer> server;
  uint16_t port = 0;

  Relay() {
    char tmpl[] = "/tmp/bench-nostr-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::setenv("QUORN_DOROD_HOME", home.c_str(), 1);
    set_test_clock_ms(kNow * 1000);
    register_nostr_routes();
    HttpListener listener = HttpListener::bind("127.0.0.1", 0);
    port = listener.port();
    server = HttpServer::serve(std::move(listener), std::make_shared<const Router>(
                                                        shop_server::build_router(shop_server::empty_server_state())));
    reset_relay_stores_for_tests();
  }
  ~Relay() {
    server->stop();
    reset_relay_stores_for_tests();
    clear_test_clock();
    std::filesystem::remove_all(home);
  }
  std::unique_ptr<RelaySocket> connect() const {
    auto s = RelaySocket::open("ws://127.0.0.1:" + std::to_string(port) + "/api/relay", std::chrono::seconds(10));
    return s ? std::move(*s) : nullptr;
  }
};

std::string next_text(RelaySocket& s) {
  auto in = s.receive(Clock::now() + std::chrono::seconds(10));
  return in.kind == RelaySocket::Incoming::Kind::text ? in.text : std::string();
}

void BM_EventFromJson(benchmark::State& state) {
  std::vector<Json> events;
  for (int i = 0; i < 256; ++i) events.push_back(post(i, 200));
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(event_from_json(events[n++ % events.size()]));
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_EventFromJson);

void BM_AdmitPostsOverOneConnection(benchmark::State& state) {
  Relay relay;
  auto socket = relay.connect();
  std::vector<std::string> frames;
  for (int i = 0; i < 200; ++i) frames.push_back("[\"EVENT\"," + json_write(post(i)) + "]");
  size_t n = 0;
  for (auto _ : state) {
    // A fresh connection every 200 posts: each has a budget of 200.
    if (n > 0 && n % frames.size() == 0) {
      state.PauseTiming();
      socket = relay.connect();
      reset_relay_stores_for_tests();
      state.ResumeTiming();
    }
    socket->send_text(frames[n % frames.size()]);
    benchmark::DoNotOptimize(next_text(*socket));
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_AdmitPostsOverOneConnection)->Unit(benchmark::kMicrosecond);

void BM_Req500Over5000Posts(benchmark::State& state) {
  Relay relay;
  for (int i = 0; i < 5'000; ++i) relay_accept_shop_post(std::make_shared<const Json>(post(i)));
  auto socket = relay.connect();
  for (auto _ : state) {
    socket->send_text(R"(["REQ","b",{"kinds":[1],"limit":500}])");
    int events = 0;
    for (std::string t = next_text(*socket); !t.empty() && t != R"(["EOSE","b"])"; t = next_text(*socket)) ++events;
    if (events != 500) state.SkipWithError("not 500 events");
  }
}
BENCHMARK(BM_Req500Over5000Posts)->Unit(benchmark::kMillisecond);

void BM_LiveEventTo64Connections(benchmark::State& state) {
  Relay relay;
  std::vector<std::unique_ptr<RelaySocket>> subscribers;
  for (int i = 0; i < 64; ++i) {
    subscribers.push_back(relay.connect());
    subscribers.back()->send_text(R"(["REQ","live",{"kinds":[1],"limit":0}])");
    next_text(*subscribers.back());
  }
  int i = 0;
  for (auto _ : state) {
    const std::string frame = "[\"EVENT\"," + json_write(post(10'000 + i++)) + "]";
    subscribers[0]->send_text(frame);
    // Every subscriber has the event (the publisher its OK as well).
    for (auto& s : subscribers)
      for (std::string t = next_text(*s); !t.empty() && !t.starts_with("[\"EVENT\""); t = next_text(*s)) {
      }
  }
}
BENCHMARK(BM_LiveEventTo64Connections)->Unit(benchmark::kMillisecond)->Iterations(150);

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

void BM_FullStoreAndOneSave(benchmark::State& state) {
  for (auto _ : state) {
    Relay relay;
    const long before = status_kb("VmRSS:");
    for (int i = 0; i < 5'000; ++i) relay_accept_shop_post(std::make_shared<const Json>(post(i, 32'000)));
    const long stored = status_kb("VmRSS:");
    (void)relay_post_count_for_status();  // marks the store changed
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    relay_save_once();
    const long peak = status_kb("VmHWM:");
    state.counters["store_MB"] = static_cast<double>(stored - before) / 1024.0;
    state.counters["save_extra_MB"] = static_cast<double>(peak - stored) / 1024.0;
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(relay.home / "relay-events.json")) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_FullStoreAndOneSave)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
