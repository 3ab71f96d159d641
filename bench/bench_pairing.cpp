// The desk host on one phone's messages (target: an accepted message in
// under 1 ms on one core), on a refused bad signature and on a duplicate
// delivery; sealing and opening one message.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "pairing/desk_host.h"
#include "pairing/peer_sealing.h"
#include "pairing/sealed_events.h"
#include "pairing/wire_rules.h"

namespace {

using namespace qs;
using namespace qs::pairing;

// Serves as both the messages' `ts` and the host's clock, so a message's age is zero however long
// the benchmark runs.
constexpr int64_t kNow = 1'700'000'000'000;

// Both ends of one pairing: `state` is the host's side, `phone` and `room` the phone's. The peer
// entry carries the same public key, room id and room key, so what `ping` seals matches what the
// host has on record.
struct Desk {
  Desk() {
    state.keys = *create_device_keys();
    // Not every 32 random bytes make a private key (zero and values from the curve order up do
    // not), so draw until one is valid; the public key below is derived from it.
    do phone.secret = random_secret<32>();
    while (!ec_seckey_valid(phone.secret));
    phone.pubkey = lower_hex_of(*schnorr_pubkey(phone.secret.view()));
    room.room = lower_hex_of(random_array<32>());
    room.key = random_secret<32>();
    Peer p;
    p.sign = phone.pubkey;
    p.ch_key = lower_hex_of(room.key);
    p.ch_room = room.room;
    p.perms = Perms{true, true, "phone", 10};
    p.tx_seq = 1;
    state.peers.push_back(p);
  }
  // Each call takes a new id and the next `seq` (1, 2, 3...), so successive pings are distinct
  // messages in rising order.
  Json ping() {
    const Json m{{"v", 1}, {"t", "ping"}, {"id", new_message_id()}, {"seq", ++seq}, {"ts", kNow}, {"body", Json::object()}};
    return channel_event_json(*seal_channel_event(room, phone, m, kNow));
  }
  DeskPairingState state;
  EventSigner phone;
  RoomKey room;
  int64_t seq = 0;
};

void BM_DeskHostAccepted(benchmark::State& st) {
  Desk desk;
  for (auto _ : st) {
    // Building and sealing the ping is kept off the clock. It must be a new one each time, or
    // later passes would measure the duplicate path.
    st.PauseTiming();
    const Json event = desk.ping();
    st.ResumeTiming();
    benchmark::DoNotOptimize(handle_phone_channel_event(desk.state, event, kNow));
  }
  st.SetLabel("one message; target 1 ms");
}
BENCHMARK(BM_DeskHostAccepted)->Unit(benchmark::kMicrosecond);

void BM_DeskHostBadSignature(benchmark::State& st) {
  Desk desk;
  Json event = desk.ping();
  std::string sig = event["sig"].get<std::string>();
  // The digit always changes ('a' to 'b', anything else to 'a') and the signature keeps its length
  // and stays hex.
  sig[0] = sig[0] == 'a' ? 'b' : 'a';
  event["sig"] = sig;
  for (auto _ : st) benchmark::DoNotOptimize(handle_phone_channel_event(desk.state, event, kNow));
  st.SetLabel("one message, refused");
}
BENCHMARK(BM_DeskHostBadSignature)->Unit(benchmark::kMicrosecond);

void BM_DeskHostDuplicate(benchmark::State& st) {
  Desk desk;
  const Json event = desk.ping();
  // The first delivery happens before the loop, so every timed one is a repeat.
  handle_phone_channel_event(desk.state, event, kNow);
  for (auto _ : st) benchmark::DoNotOptimize(handle_phone_channel_event(desk.state, event, kNow));
  st.SetLabel("one message, seen before");
}
BENCHMARK(BM_DeskHostDuplicate)->Unit(benchmark::kMicrosecond);

void BM_SealAndOpen(benchmark::State& st) {
  Desk desk;
  const Json m{{"v", 1}, {"t", "view.wallet.r"}, {"id", new_message_id()}, {"seq", 2}, {"ts", kNow},
               {"body", Json{{"re", new_message_id()}, {"balance", 12.5}, {"assets", Json::array({"SHOP", "TOKEN"})}}}};
  // The message is built once; each pass times sealing, conversion to JSON and opening with the
  // same room key, without the host's handler.
  for (auto _ : st) {
    auto event = seal_channel_event(desk.room, desk.phone, m, kNow);
    benchmark::DoNotOptimize(open_channel_event(desk.room, channel_event_json(*event)));
  }
  st.SetLabel("one message");
}
BENCHMARK(BM_SealAndOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
