/*
 * Decides which connections hold the server's places and which one gives way when a newcomer or a
 * request needs room. `admit` gives a connection its slot, `start_request` and `end_request`
 * bracket each request on it, and the body calls feed the rates by which slow senders are shed.
 * Table walks need `mu`, while the busy and closing bits are atomic, so a request can start
 * without the lock and still race correctly with a closer.
 */
#include "net/server_places.h"

#include <sys/socket.h>

#include <algorithm>

#include "base/shares.h"
#include "runtime/wait_cancel.h"

namespace qs::serving {

// Defined here, like the destructor, because the header only declares `WaitCancel` and the
// `unique_ptr` needs its full type.
ConnSlot::ConnSlot() : cancel(std::make_unique<WaitCancel>()) {}
ConnSlot::~ConnSlot() = default;

// An unknown peer counts as outside. The last form is IPv4 loopback as a dual-stack IPv6 socket
// reports it.
bool own_computer(const std::optional<PeerAddress>& peer) {
  return peer && (peer->ip == "127.0.0.1" || peer->ip == "::1" || peer->ip == "::ffff:127.0.0.1");
}

namespace {

// Needs the table's lock. A closing slot stays in the map but no longer counts, so its place is
// free at once.
size_t live_count(const std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which) {
  size_t n = 0;
  for (const auto& [fd, c] : conns)
    if (!c.closing() && which(c)) ++n;
  return n;
}

// Under the table's lock: the connection is closed, and its handler's waits called off.
void close_slot(int fd, ConnSlot& c) {
  // Sets the bit beside a possible `kBusy` instead of replacing it. The descriptor is shut down,
  // not closed, and the entry stays, so the caller's iterators hold.
  c.state.fetch_or(ConnSlot::kClosing);
  ::shutdown(fd, SHUT_RDWR);
  c.cancel->cancel();
}

// Closes the idle connection, of those `which` picks, that has waited longest.
bool close_oldest_idle(std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which) {
  for (;;) {
    auto oldest = conns.end();
    Clock::time_point oldest_at;
    for (auto it = conns.begin(); it != conns.end(); ++it) {
      const ConnSlot& c = it->second;
      // Zero means neither busy nor closing.
      if (c.state.load() != 0 || !which(c)) continue;
      const Clock::time_point at = c.idle_at();
      if (oldest == conns.end() || at < oldest_at) {
        oldest = it;
        oldest_at = at;
      }
    }
    if (oldest == conns.end()) return false;
    uint8_t idle = 0;
    // `start_request` sets `kBusy` without the lock, so the slot may have changed since the walk.
    // The exchange succeeds only from zero: either the request began first and the slot is spared,
    // or the close wins and no request begins.
    if (oldest->second.state.compare_exchange_strong(idle, ConnSlot::kClosing)) {
      close_slot(oldest->first, oldest->second);
      return true;
    }
    // It began a request meanwhile: look again.
  }
}

// Closes the connection, of those `which` picks, whose body has come at the
// lowest rate, among those at least `grace` into it.
bool shed_slowest_body(std::map<int, ConnSlot>& conns, const std::function<bool(const ConnSlot&)>& which,
                       std::chrono::milliseconds grace) {
  const auto now = Clock::now();
  auto slowest = conns.end();
  double slowest_rate = 0;
  for (auto it = conns.begin(); it != conns.end(); ++it) {
    const ConnSlot& c = it->second;
    // The grace keeps a body that has just begun from being judged on its first few bytes.
    if (c.closing() || !c.in_body || now - c.body_since < grace || !which(c)) continue;
    const double seconds = std::chrono::duration<double>(now - c.body_since).count();
    // Average bytes per second since the body began: 20000 bytes in 10 s is 2000, and goes before
    // 9000 bytes in 3 s, which is 3000.
    const double rate = static_cast<double>(c.body_bytes) / seconds;
    if (slowest == conns.end() || rate < slowest_rate) {
      slowest = it;
      slowest_rate = rate;
    }
  }
  if (slowest == conns.end()) return false;
  close_slot(slowest->first, slowest->second);
  return true;
}

}  // namespace

void ServerPlaces::recount() {
  live.store(live_count(connections, [](const ConnSlot&) { return true; }), std::memory_order_relaxed);
}

bool ServerPlaces::make_room(const std::function<bool(const ConnSlot&)>& which) {
  return close_oldest_idle(connections, which) || shed_slowest_body(connections, which, limits.body_grace);
}

bool ServerPlaces::make_room_from_the_most(const std::function<bool(const ConnSlot&)>& which, const std::string& client,
                                           size_t mine) {
  const auto most = client_holding_most(
      connections, [](const auto& entry) -> const std::string& { return entry.second.client; },
      [&](const auto& entry) { return !entry.second.closing() && !entry.second.local && which(entry.second); });
  std::string victim;
  // With `mine` 1 and a top holder of 3, that holder gives way; with both at 3, the newcomer's own
  // client does; with both at 1, the choice falls to `make_room` over all that `which` picks.
  if (most && most->second >= 2 && most->second > mine)
    victim = most->first;
  else if (mine >= 2)
    victim = client;
  else
    return make_room(which);
  const auto theirs = [&](const ConnSlot& c) { return !c.local && c.client == victim && which(c); };
  if (make_room(theirs)) return true;
  // Nothing idle and no body past its grace: the victim's earliest opened connection goes, even in
  // the middle of a request.
  auto longest = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it)
    if (!it->second.closing() && theirs(it->second) &&
        (longest == connections.end() || it->second.opened < longest->second.opened))
      longest = it;
  if (longest == connections.end()) return make_room(which);
  close_slot(longest->first, longest->second);
  return true;
}

void ServerPlaces::body_coming(int fd, bool coming) {
  std::lock_guard lock(mu);
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  it->second.in_body = coming;
  // A body read before its handler runs is a request running.
  if (coming) it->second.state.fetch_or(ConnSlot::kBusy);
  // Time and bytes restart together, so the rate never mixes two bodies.
  it->second.body_since = Clock::now();
  it->second.body_bytes = 0;
}

void ServerPlaces::body_bytes(int fd, size_t n) {
  std::lock_guard lock(mu);
  auto it = connections.find(fd);
  if (it != connections.end()) it->second.body_bytes += n;
}

ConnSlot* ServerPlaces::admit(int fd, const std::optional<PeerAddress>& peer) {
  const bool local = own_computer(peer);
  // Peers without an address share the one key "?", and so one client's share.
  const std::string client = local ? std::string() : peer ? client_key(peer->ip) : std::string("?");
  auto any = [](const ConnSlot&) { return true; };
  auto outside = [](const ConnSlot& c) { return !c.local; };
  size_t mine = 0;
  if (!local) {
    auto same = [&](const ConnSlot& c) { return c.client == client; };
    mine = live_count(connections, same);
    // A client at its share can displace only connections counted under its own key.
    if (mine >= limits.per_client_connections && !make_room(same)) return nullptr;
    // Clamped so the unsigned subtraction below cannot wrap. With 100 places and 10 reserved,
    // outside clients get 90.
    const size_t reserve = std::min(limits.local_reserve, limits.max_connections);
    if (live_count(connections, outside) >= limits.max_connections - reserve &&
        !make_room_from_the_most(outside, client, mine))
      return nullptr;
  }
  if (live_count(connections, any) >= limits.max_connections &&
      !(local ? make_room(any) : make_room_from_the_most(any, client, mine)))
    return nullptr;
  // Built in place, as a slot with atomics cannot be moved. Map nodes don't move either, so the
  // returned pointer holds until the entry is erased.
  const auto [at, added] = connections.try_emplace(fd);
  ConnSlot& slot = at->second;
  slot.local = local;
  slot.client = client;
  slot.idle_now();
  slot.opened = slot.idle_at();
  return &slot;
}

std::chrono::milliseconds ServerPlaces::wait_for(std::chrono::milliseconds base) const {
  const size_t live = this->live.load(std::memory_order_relaxed);
  const double fill = limits.max_connections ? static_cast<double>(live) / limits.max_connections : 1.0;
  if (fill <= 0.5) return base;
  // Full `base` up to half full, then falling linearly: at 75% a base of 10 s gives 5 s, at 100%
  // zero, which the next line lifts to `least_wait`, or to `base` if that is shorter.
  const auto scaled = std::chrono::milliseconds(static_cast<int64_t>(base.count() * std::max(0.0, 2 * (1 - fill))));
  return std::max(std::min(limits.least_wait, base), scaled);
}

RequestStart ServerPlaces::start_request(ConnSlot& slot, const ServerRequest& req) {
  uint8_t state = slot.state.load();
  // A failed exchange reloads `state`, so a close that slips in ends the loop and `kBusy` is not
  // set on a closing slot.
  while ((state & ConnSlot::kClosing) == 0 && !slot.state.compare_exchange_weak(state, state | ConnSlot::kBusy)) {
  }
  if ((state & ConnSlot::kClosing) != 0) return RequestStart::closed;
  if (slot.local && limits.forwarded_client) {
    if (auto client = limits.forwarded_client(req)) {
      std::lock_guard lock(mu);
      auto same = [&](const ConnSlot& c) { return c.client == *client; };
      // This slot still has its empty key here, so the count covers the client's other
      // connections.
      if (live_count(connections, same) >= limits.per_client_connections) return RequestStart::over_share;
      // Written under the lock because table walks on other threads compare `client`. `local`
      // stays true, so the slot still doesn't count among the outside ones.
      slot.client = *client;
      slot.speaks_for = true;
    }
  }
  return RequestStart::go;
}

void ServerPlaces::end_request(ConnSlot& slot) {
  if (slot.speaks_for) {
    std::lock_guard lock(mu);
    slot.client.clear();
    slot.speaks_for = false;
  }
  // The time is stored before `kBusy` is cleared; the other way round, a closer could see the slot
  // idle with its old time and take it as the longest waiting.
  slot.idle_now();
  // Clears only `kBusy`, so a close made during the request stays marked.
  slot.state.fetch_and(static_cast<uint8_t>(~ConnSlot::kBusy));
}

}  // namespace qs::serving
