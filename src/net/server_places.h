#pragma once
// The server's places: the table of its open connections, counted by
// client address, and the rules that make room for a newcomer (an idle
// connection closed, the slowest body shed, the address holding most giving
// way). Inside the server.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/http_server.h"
#include "net/server_wire.h"

namespace qs {
class WaitCancel;
}  // namespace qs

namespace qs::serving {

// One open connection as the server counts it. Its thread marks it busy
// and idle again without the table's lock; one closing it to make room
// takes an idle one only while it stays idle, so a request that starts
// then either runs whole or never begins.
struct ConnSlot {
  static constexpr uint8_t kBusy = 1;     // a request is being answered
  static constexpr uint8_t kClosing = 2;  // closed to make room; its reads are ending

  std::string client;  // the address it is counted under; empty: this computer itself
  bool local = false;  // from 127.0.0.1 or ::1
  std::atomic<uint8_t> state{0};
  std::atomic<Clock::rep> idle_since{0};
  Clock::time_point opened;
  bool in_body = false;  // a request body is being read
  Clock::time_point body_since;
  uint64_t body_bytes = 0;
  // Its request's client speaks for a forwarded one (`client`, until the
  // request ends); touched by that request's thread, and under the lock.
  bool speaks_for = false;
  // The waits of the handler running for it, called off when it is closed
  // or its client goes.
  std::unique_ptr<WaitCancel> cancel;

  ConnSlot();
  ~ConnSlot();

  bool busy() const { return (state.load() & kBusy) != 0; }
  bool closing() const { return (state.load() & kClosing) != 0; }
  Clock::time_point idle_at() const { return Clock::time_point(Clock::duration(idle_since.load())); }
  void idle_now() { idle_since.store(Clock::now().time_since_epoch().count()); }
};

// From 127.0.0.1 or ::1: this computer's own.
bool own_computer(const std::optional<PeerAddress>& peer);

// The table of a server's connections and its counts.
struct ServerPlaces {
  explicit ServerPlaces(const HttpServerLimits& l) : limits(l) {}

  const HttpServerLimits& limits;
  mutable std::mutex mu;
  std::condition_variable idle;
  std::map<int, ConnSlot> connections;
  // The connections not closing, kept by admit and end_connection so that a
  // request's wait reads it without the lock or a walk of the table.
  std::atomic<size_t> live{0};

  // Under `mu`: sets `live` from the table.
  void recount();
  // Under `mu`: the new connection's place, after closing an idle one if
  // need be; null when it has none.
  ConnSlot* admit(int fd, const std::optional<PeerAddress>& peer);
  // The wait for a head (or its first byte), shorter as the places run out.
  std::chrono::milliseconds wait_for(std::chrono::milliseconds base) const;
  // Marks the connection busy with a request; false when it must end (closed
  // to make room, or its forwarded client is past its share).
  RequestStart start_request(ConnSlot& slot, const ServerRequest& req);
  void end_request(ConnSlot& slot);
  void body_coming(int fd, bool coming);
  void body_bytes(int fd, size_t n);
  // Under `mu`: closes the oldest idle connection of those `which` picks,
  // else the one whose body comes slowest; false when neither is there.
  bool make_room(const std::function<bool(const ConnSlot&)>& which);
  // Under `mu`: room for a connection of an outside `client` holding `mine`
  // places, made by the client (of those `which` picks) holding the most
  // when that is at least two and more than `mine`, else by `client` itself
  // when it holds two or more: its oldest idle connection, else its slowest
  // body, else its longest-held. So a handful of addresses cannot hold every
  // place against a newcomer, and a client holding one keeps it while any
  // other holds more. Otherwise as make_room.
  bool make_room_from_the_most(const std::function<bool(const ConnSlot&)>& which, const std::string& client,
                               size_t mine);
};

}  // namespace qs::serving
