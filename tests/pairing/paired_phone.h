#pragma once
// A phone paired with the open desk state, as the desk sees it: its keys
// and channel, the messages it sends through the desk host and runner, and
// its reading of what the desk published.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "pairing/action_runner.h"
#include "pairing/desk_access.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/wire_rules.h"

namespace qs::test {

struct PairedPhone {
  SecretKey sk;
  std::string sign;
  pairing::RoomKey channel;
  int64_t seq = 0;
  size_t read_upto = 0;

  // New keys and channel, paired (into a state created where needed).
  bool pair(const pairing::Perms& perms) {
    do sk = random_secret<32>();
    while (!ec_seckey_valid(sk));
    sign = pairing::lower_hex_of(*schnorr_pubkey(sk.view()));
    channel.room = pairing::lower_hex_of(random_array<32>());
    channel.key = random_secret<32>();
    auto done = pairing::with_desk_state(pairing::DeskOpen::Create, [&](pairing::DeskPairingState& s) {
      pairing::Peer p;
      p.sign = sign;
      p.name = "폰";
      p.ch_key = pairing::lower_hex_of(channel.key);
      p.ch_room = channel.room;
      p.perms = perms;
      p.tx_seq = 1;
      s.peers.push_back(p);
    });
    return done && *done;
  }
  // A sealed message of type `t` on the phone's room; its id in `id`.
  Json event(const std::string& t, const Json& body, int64_t now, std::string& id) {
    id = pairing::new_message_id();
    const Json m{{"v", 1}, {"t", t}, {"id", id}, {"seq", ++seq}, {"ts", now}, {"body", body}};
    return pairing::channel_event_json(*pairing::seal_channel_event(channel, {sign, sk}, m, now));
  }
  // Sends a message of type `t` through the desk host and runs its actions;
  // the message's id.
  std::string say(const pairing::DeskOps& ops, const std::string& t, const Json& body, int64_t now) {
    std::string id;
    pairing::handle_incoming_channel_event(event(t, body, now, id), ops);
    return id;
  }
  // What the phone reads in one of the desk's events.
  Json open(const Json& event) const { return pairing::open_channel_event(channel, event)->message; }
  // The phone's reading of everything published since the last call.
  std::vector<Json> inbox(const std::vector<pairing::ChannelEvent>& published) {
    std::vector<Json> out;
    for (; read_upto < published.size(); ++read_upto)
      out.push_back(open(pairing::channel_event_json(published[read_upto])));
    return out;
  }
};

// The stored status of a request, empty when there is none.
inline std::string request_status(const std::string& id) {
  std::string status;
  (void)pairing::with_desk_state(pairing::DeskOpen::IfOpen, [&](pairing::DeskPairingState& s) {
    for (const auto& r : s.requests)
      if (r.id == id) status = r.status;
  });
  return status;
}

}  // namespace qs::test
