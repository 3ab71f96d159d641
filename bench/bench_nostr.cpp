// Nostr events and the local relay:
//   - the event check (id and BIP-340 signature) on one core (aim: at least
//     10,000 events a second);
//   - signed posts admitted one after another over one connection;
//   - a REQ with limit 500 over 5,000 stored posts (aim: under 50 ms);
//   - one live event to 64 subscribed connections (aim: under 10 ms until
//     the last has it);
//   - the memory of a full post store of 32 KB events and the extra of one
//     save pass (aim: the save copies no event, only the written text);
//   - events accepted per second from one client with 0, 1,000 and 10,000
//     posts stored before (past 5,000 the store is at its cap and each new
//     post evicts one). Contender: the same client on the empty store; goal:
//     the cost of an event at 10,000 at most 1.5 times the empty store's;
//   - events accepted per second with 1, 16 and 64 clients publishing at
//     once on a full store, each subscribed to its own posts. Contender:
//     the relay's own one-client rate; goal: at 64 clients at least half
//     of it;
//   - the time from a REQ (limit 500 over 5,000 stored posts) to its EOSE
//     with 1, 16 and 64 clients asking at once: median and slowest, beside
//     the one-client time (a phone waits for the slowest);
//   - the same with {"kinds":[1],"limit":100} on a full store (5,000 posts)
//     beside the reference relay (bench/reference_relay: @nostr-relay/core
//     on SQLite, installed into the bench build by npm), holding the same
//     posts, the two asked in turn round after round. Goal: the median at
//     1, 16 and 64 clients at most the reference's.
// The relay runs on the shop server's route table on a free loopback port,
// with a data home of its own. Not part of `make test`.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "net/http_server.h"
#include "net/router.h"
#include "nostr/events.h"
#include "nostr/nostr_routes.h"
#include "nostr/relay_service.h"
#include "nostr/relay_socket.h"
#include "nostr/relay_store.h"
#include "platform/process.h"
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
    HttpServerLimits limits;
    limits.per_client_connections = 128;  // every client here is 127.0.0.1
    server = HttpServer::serve(
        std::move(listener),
        std::make_shared<const Router>(shop_server::build_router(shop_server::empty_server_state())), limits);
    reset_relay_stores_for_tests();
    // The shares and budgets of one client address would stop the runs.
    set_relay_shares_for_tests(
        {.places_per_client = 64, .events_per_client = size_t{1} << 40, .events_per_author = size_t{1} << 40});
  }
  ~Relay() {
    server->stop();
    set_relay_shares_for_tests({});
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

constexpr int kStoreCap = 5'000;

// 10,000 posts of 200 authors, signed once for every run.
const std::vector<Json>& filler_posts() {
  static const std::vector<Json> posts = [] {
    std::vector<Json> out;
    for (int i = 0; i < 10'000; ++i) out.push_back(post(i));
    return out;
  }();
  return posts;
}

// The store as `posted` posts admitted one after another would leave it (the
// newest 5,000 at most), written as its file and loaded: an empty store and
// no file for 0.
void fill_store(const Relay& relay, int posted) {
  reset_relay_stores_for_tests();
  std::filesystem::remove(relay.home / "relay-events.json");
  std::filesystem::remove(relay.home / "relay-events.journal");
  if (posted > 0) {
    std::string text = "{\"events\":[";
    for (int i = std::max(0, posted - kStoreCap); i < posted; ++i) {
      if (text.back() != '[') text += ',';
      text += json_write(filler_posts()[static_cast<size_t>(i)]);
    }
    text += "]}";
    std::ofstream(relay.home / "relay-events.json") << text;
  }
  (void)relay_post_count_for_status();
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
    // The same 200 posts again on an empty store.
    if (n > 0 && n % frames.size() == 0) {
      state.PauseTiming();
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
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    relay_save_once();                              // no file yet: the whole list
    const long peak = status_kb("VmHWM:");
    state.counters["store_MB"] = static_cast<double>(stored - before) / 1024.0;
    state.counters["save_extra_MB"] = static_cast<double>(peak - stored) / 1024.0;
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(relay.home / "relay-events.json")) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_FullStoreAndOneSave)->Unit(benchmark::kMillisecond)->Iterations(1);

// Events accepted per second by posts stored before, for the summary.
std::map<int, double>& stored_rates() {
  static std::map<int, double> rates;
  return rates;
}

// One client, its own author, posts 500 new events one after another on a
// store that already holds what `stored` posts left, waiting for each OK.
void BM_AcceptAtStored(benchmark::State& state) {
  const int stored = static_cast<int>(state.range(0));
  constexpr int kPosts = 500;
  Relay relay;
  (void)filler_posts();
  auto socket = relay.connect();
  int64_t accepted = 0;
  Clock::duration spent{};
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fill_store(relay, stored);
    std::vector<std::string> frames;
    for (int k = 0; k < kPosts; ++k)
      frames.push_back(
          "[\"EVENT\"," +
          json_write(*sign_nostr_event(key(250), 1, Json::array(),
                                       "RVN " + std::to_string(round) + " " + std::to_string(k), kNow - 1000 + k)) +
          "]");
    ++round;
    state.ResumeTiming();
    const auto started = Clock::now();
    for (const std::string& f : frames) {
      (void)socket->send_text(f);
      if (!next_text(*socket).starts_with("[\"OK\"")) state.SkipWithError("no OK");
    }
    spent += Clock::now() - started;
    accepted += kPosts;
  }
  state.SetItemsProcessed(accepted);
  stored_rates()[stored] = static_cast<double>(accepted) / std::chrono::duration<double>(spent).count();
}
BENCHMARK(BM_AcceptAtStored)->Arg(0)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Events accepted per second by client count, for the summary.
std::map<int, double>& client_rates() {
  static std::map<int, double> rates;
  return rates;
}

// `clients` connections publish 640 posts between them at once on a full
// store (10,000 posted before), each waiting for its OK before the next;
// each is subscribed to its own author, so every accepted event concerns
// one connection.
void BM_RelayRateAtClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int per_client = 640 / clients;
  Relay relay;
  (void)filler_posts();
  std::vector<std::unique_ptr<RelaySocket>> sockets;
  for (int c = 0; c < clients; ++c) {
    sockets.push_back(relay.connect());
    const std::string author =
        sign_nostr_event(key(static_cast<uint8_t>(1 + c)), 1, Json::array(), "", kNow)->at("pubkey").get<std::string>();
    (void)sockets.back()->send_text(R"(["REQ","mine",{"authors":[")" + author + R"("],"limit":0}])");
    next_text(*sockets.back());
  }
  int64_t accepted = 0;
  Clock::duration spent{};
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fill_store(relay, 10'000);
    std::vector<std::vector<std::string>> frames(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c)
      for (int k = 0; k < per_client; ++k) {
        const std::string content = "RVN " + std::to_string(round) + " " + std::to_string(c) + " " + std::to_string(k);
        frames[static_cast<size_t>(c)].push_back(
            "[\"EVENT\"," +
            json_write(
                *sign_nostr_event(key(static_cast<uint8_t>(1 + c)), 1, Json::array(), content, kNow - 1000 + k)) +
            "]");
      }
    ++round;
    state.ResumeTiming();
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        RelaySocket& s = *sockets[static_cast<size_t>(c)];
        for (const std::string& f : frames[static_cast<size_t>(c)]) {
          (void)s.send_text(f);
          // The connection's own live copy may come first; the OK ends it.
          for (std::string t = next_text(s); !t.empty() && !t.starts_with("[\"OK\""); t = next_text(s)) {
          }
        }
      });
    for (std::thread& t : threads) t.join();
    spent += Clock::now() - started;
    accepted += int64_t{clients} * per_client;
  }
  state.SetItemsProcessed(accepted);
  client_rates()[clients] = static_cast<double>(accepted) / std::chrono::duration<double>(spent).count();
}
BENCHMARK(BM_RelayRateAtClients)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ReqTimes {
  double median_ms = 0;
  double slowest_ms = 0;
};
// REQ-to-EOSE times by client count, for the summary.
std::map<int, ReqTimes>& req_times() {
  static std::map<int, ReqTimes> times;
  return times;
}

// `clients` connections each send one REQ for 500 of 5,000 stored posts at
// the same moment and read to its EOSE.
void BM_ReqLatencyAtClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Relay relay;
  for (int i = 0; i < 5'000; ++i) relay_accept_shop_post(std::make_shared<const Json>(post(i)));
  std::vector<std::unique_ptr<RelaySocket>> sockets;
  for (int c = 0; c < clients; ++c) sockets.push_back(relay.connect());
  std::vector<double> all_ms;
  for (auto _ : state) {
    std::vector<double> ms(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([&, c] {
        RelaySocket& s = *sockets[static_cast<size_t>(c)];
        const auto started = Clock::now();
        (void)s.send_text(R"(["REQ","q",{"kinds":[1],"limit":500}])");
        for (std::string t = next_text(s); !t.empty() && t != R"(["EOSE","q"])"; t = next_text(s)) {
        }
        ms[static_cast<size_t>(c)] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        (void)s.send_text(R"(["CLOSE","q"])");
      });
    for (std::thread& t : threads) t.join();
    all_ms.insert(all_ms.end(), ms.begin(), ms.end());
  }
  std::sort(all_ms.begin(), all_ms.end());
  if (!all_ms.empty()) req_times()[clients] = ReqTimes{all_ms[all_ms.size() / 2], all_ms.back()};
}
BENCHMARK(BM_ReqLatencyAtClients)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference relay, started once for the run with a database of its
// own, or nothing when Node.js or its install is missing.
struct ReferenceRelay {
  Child child;
  std::filesystem::path dir;
  uint16_t port = 0;
  ~ReferenceRelay() {
    child.terminate();
    if (!child.wait_for(std::chrono::seconds(5))) child.kill();
    std::filesystem::remove_all(dir);
  }
};

ReferenceRelay* reference_relay() {
  static std::unique_ptr<ReferenceRelay> relay = []() -> std::unique_ptr<ReferenceRelay> {
    const std::filesystem::path script = std::filesystem::path(QS_REFERENCE_RELAY_DIR) / "relay.js";
    const std::optional<std::filesystem::path> node = find_in_path("node");
    if (!node || !std::filesystem::exists(std::filesystem::path(QS_REFERENCE_RELAY_DIR) / "node_modules")) {
      std::printf("reference relay not run (no node, or %s not installed)\n", QS_REFERENCE_RELAY_DIR);
      return nullptr;
    }
    auto out = std::make_unique<ReferenceRelay>();
    char tmpl[] = "/tmp/bench-nostr-reference-XXXXXX";
    out->dir = ::mkdtemp(tmpl);
    auto port = std::make_shared<std::atomic<int>>(0);
    auto said = std::make_shared<std::string>();
    SpawnOptions options;
    options.out = ChildOutput::Discard;
    options.err = ChildOutput::Capture;
    options.cwd = QS_REFERENCE_RELAY_DIR;
    options.on_out = [port, said](std::string_view chunk) {
      *said += chunk;
      if (const size_t at = said->find("port "); at != std::string::npos && said->find('\n', at) != std::string::npos)
        port->store(std::atoi(said->c_str() + at + 5));
    };
    auto child = spawn_process(*node, {script.string(), (out->dir / "events.db").string()}, options);
    if (!child) {
      std::printf("reference relay not run: %s\n", child.message().c_str());
      return nullptr;
    }
    out->child = child.value();
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (port->load() == 0 && out->child.running() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (port->load() == 0) {
      std::printf("reference relay did not listen: %s\n", out->child.captured_err().c_str());
      return nullptr;
    }
    out->port = static_cast<uint16_t>(port->load());
    // The posts a full store of ours holds (the newest 5,000 of 10,000),
    // taken in 250 at a time.
    auto socket = RelaySocket::open("ws://127.0.0.1:" + std::to_string(out->port) + "/", std::chrono::seconds(10));
    if (!socket) return nullptr;
    int accepted = 0;
    std::string refused;
    for (int from = 5'000; from < 10'000; from += 250) {
      for (int i = from; i < from + 250; ++i)
        (void)(*socket)->send_text("[\"EVENT\"," + json_write(filler_posts()[static_cast<size_t>(i)]) + "]");
      for (int i = from; i < from + 250; ++i) {
        const std::string answer = next_text(**socket);
        if (answer.starts_with("[\"OK\",") && answer.find(",true,") != std::string::npos)
          ++accepted;
        else if (refused.empty())
          refused = answer.empty() ? "(no answer)" : answer;
      }
    }
    if (accepted != 5'000) {
      std::printf("reference relay took %d of 5,000 posts; the first other answer: %s\n", accepted, refused.c_str());
      return nullptr;
    }
    return out;
  }();
  return relay.get();
}

// The medians of the REQ beside the reference, by client count.
struct BesideReference {
  double ours_ms = 0;
  double reference_ms = 0;
};
std::map<int, BesideReference>& beside_reference() {
  static std::map<int, BesideReference> times;
  return times;
}

// Each of the sockets sends the REQ at the same moment and reads to its
// EOSE; the times in ms, or nothing when an answer fell short.
std::optional<std::vector<double>> req_at_once(std::vector<std::unique_ptr<RelaySocket>>& sockets,
                                               const std::string& req, int want) {
  std::vector<double> ms(sockets.size());
  std::atomic<bool> short_answer{false};
  std::latch ready(static_cast<std::ptrdiff_t>(sockets.size()));
  std::vector<std::thread> threads;
  for (size_t c = 0; c < sockets.size(); ++c)
    threads.emplace_back([&, c] {
      RelaySocket& s = *sockets[c];
      ready.arrive_and_wait();
      const auto started = Clock::now();
      (void)s.send_text(req);
      int events = 0;
      for (std::string t = next_text(s); !t.empty() && t != R"(["EOSE","n"])"; t = next_text(s)) ++events;
      ms[c] = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      if (events != want) short_answer = true;
      (void)s.send_text(R"(["CLOSE","n"])");
    });
  for (std::thread& t : threads) t.join();
  if (short_answer) return std::nullopt;
  return ms;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// `clients` connections to each relay ask {"kinds":[1],"limit":100} at
// once, ours and the reference in turn, for 9 rounds after one uncounted;
// the medians of all the times each relay took.
void BM_ReqBesideReference(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  ReferenceRelay* reference = reference_relay();
  if (reference == nullptr) return state.SkipWithError("no reference relay");
  Relay relay;
  (void)filler_posts();
  fill_store(relay, 10'000);
  std::vector<std::unique_ptr<RelaySocket>> ours, theirs;
  for (int c = 0; c < clients; ++c) {
    ours.push_back(relay.connect());
    auto s = RelaySocket::open("ws://127.0.0.1:" + std::to_string(reference->port) + "/", std::chrono::seconds(10));
    if (!ours.back() || !s) return state.SkipWithError("could not connect");
    theirs.push_back(std::move(*s));
  }
  const std::string req = R"(["REQ","n",{"kinds":[1],"limit":100}])";
  std::vector<double> ours_ms, theirs_ms;
  // One round each first, not counted: caches and the reference's compiler
  // warmed up.
  if (!req_at_once(ours, req, 100) || !req_at_once(theirs, req, 100))
    return state.SkipWithError("a warm-up answer fell short");
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      // Who goes first alternates, so neither always follows the other.
      for (int turn = 0; turn < 2; ++turn) {
        const bool mine = (round + turn) % 2 == 0;
        const auto ms = req_at_once(mine ? ours : theirs, req, 100);
        if (!ms) return state.SkipWithError(mine ? "ours: not 100 events" : "reference: not 100 events");
        (mine ? ours_ms : theirs_ms).insert((mine ? ours_ms : theirs_ms).end(), ms->begin(), ms->end());
      }
    }
  }
  const BesideReference b{median_of(ours_ms), median_of(theirs_ms)};
  beside_reference()[clients] = b;
  state.counters["ours_p50_ms"] = b.ours_ms;
  state.counters["reference_p50_ms"] = b.reference_ms;
}
BENCHMARK(BM_ReqBesideReference)->Arg(1)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& by_stored = stored_rates();
  if (by_stored.contains(0) && by_stored.contains(1'000) && by_stored.contains(10'000)) {
    const double empty = by_stored.at(0);
    std::printf(
        "one client, events accepted per second: 0 stored %.0f, 1,000 stored %.0f, 10,000 posted (5,000 "
        "held) %.0f\n",
        empty, by_stored.at(1'000), by_stored.at(10'000));
    for (int stored : {1'000, 10'000}) {
      const double cost = empty / by_stored.at(stored);
      std::printf(
          "cost of an event at %d / on the empty store: %.2fx (contender: the same client on the empty "
          "store; goal: at most 1.50) %s\n",
          stored, cost, cost <= 1.5 ? "met" : "MISSED");
    }
  }
  const auto& rates = client_rates();
  if (rates.contains(1) && rates.contains(16) && rates.contains(64)) {
    const double one = rates.at(1);
    std::printf("relay events accepted per second on a full store: 1 client %.0f, 16 clients %.0f, 64 clients %.0f\n",
                one, rates.at(16), rates.at(64));
    std::printf("64 clients / 1 client: %.2f (contender: the relay's own one-client rate; goal: at least 0.50) %s\n",
                rates.at(64) / one, rates.at(64) >= 0.5 * one ? "met" : "MISSED");
  }
  const auto& times = req_times();
  if (times.contains(1) && times.contains(16) && times.contains(64)) {
    const double one = times.at(1).median_ms;
    for (int clients : {1, 16, 64})
      std::printf("REQ of 500 over 5,000 posts, %d at once: median %.1f ms, slowest %.1f ms (%.1fx one client's)\n",
                  clients, times.at(clients).median_ms, times.at(clients).slowest_ms,
                  one > 0 ? times.at(clients).slowest_ms / one : 0.0);
  }
  for (const auto& [clients, b] : beside_reference()) {
    const double ratio = b.reference_ms > 0 ? b.ours_ms / b.reference_ms : 0.0;
    std::printf(
        "REQ {\"kinds\":[1],\"limit\":100} on a full store, %d at once: median %.2f ms, reference relay %.2f ms: "
        "%.2fx (contender: @nostr-relay/core on SQLite, asked in turn; goal: at most 1.00) %s\n",
        clients, b.ours_ms, b.reference_ms, ratio, ratio <= 1.0 ? "met" : "MISSED");
  }
  return 0;
}
