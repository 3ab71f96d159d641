#include "phone_api/gate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/shares.h"
#include "base/text.h"
#include "ipfs/photo_checks.h"
#include "net/request_class.h"
#include "runtime/runtime.h"
#include "shop_server/core_routes.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"

namespace qs::phone_api {

namespace {

std::mutex g_settings_mu;
// Never destroyed: a lane may still read it as the process ends.
CompanionSettings& companion_settings_slot() {
  static NeverDestroyed<CompanionSettings> value;
  return *value;
}

// What the handler's thread and the request's own thread share. The body
// is read on the request's thread (it owns the connection): the handler
// asks for it through here, so an abandoned handler never touches the wire.
struct HandlerRun {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<ServerResponse> reply;
  size_t body_limit = 0;
  bool body_asked = false;
  std::optional<BodyResult> body;
  size_t route_body_limit = kDefaultBodyLimit;
  bool abandoned = false;
  // Waiting in the queue: a slot was handed to it.
  bool granted = false;
  // Its slot, or its place in the queue, went to a client holding none:
  // answer busy now.
  bool given_up = false;
};

// The slots and who holds them: a client holds at most its share, and one
// that already holds a slot leaves the last ones to clients holding none.
// When every slot is taken, a client holding none takes the longest-held
// slot of the client holding the most (if it holds more than one): that
// request is answered busy at once, so a few clients cannot keep every
// newcomer out. A request that finds no slot it may take waits in a short
// queue, one request a client, served round by round: a slot given back
// goes to the waiting client served longest ago (one never served first),
// and a client with a request in a slot waits behind every client without
// one. So a client asking again the moment its answer comes waits behind
// everyone it was served before, and a newcomer is refused only when the
// queue is full of clients none of which was served after it.
struct SlotTable {
  std::mutex mu;
  struct Entry {
    std::string client;
    std::shared_ptr<HandlerRun> run;
  };
  std::vector<Entry> held;     // oldest first
  std::vector<Entry> waiting;  // in the order they came
  // When each client recently served was last handed a slot (a count of
  // handings); a client not in it was never served, or long ago.
  std::map<std::string, uint64_t, std::less<>> served;
  uint64_t handed = 0;
};

// The clients whose last turn is remembered; the oldest are forgotten.
constexpr size_t kServedRemembered = 256;

SlotTable& slot_table() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<SlotTable> t;
  return *t;
}

size_t entries_of(const std::vector<SlotTable::Entry>& entries, std::string_view client) {
  return static_cast<size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const SlotTable::Entry& e) { return e.client == client; }));
}

// Under the table's lock: whether the client may take a slot now.
bool slot_free_for(const SlotTable& t, std::string_view client) {
  const size_t mine = entries_of(t.held, client);
  const size_t free = static_cast<size_t>(kCompanionSlots) - t.held.size();
  if (free == 0 || mine >= static_cast<size_t>(kCompanionClientSlots)) return false;
  return mine == 0 || free > static_cast<size_t>(kCompanionNewClientReserve);
}

// Under the table's lock: the client was handed a slot now.
void note_served(SlotTable& t, const std::string& client) {
  t.served[client] = ++t.handed;
  if (t.served.size() <= kServedRemembered) return;
  const auto oldest = std::min_element(t.served.begin(), t.served.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  t.served.erase(oldest);
}

// Under the table's lock: where the client's waiting request stands, lower
// first: without a slot before with one, then the client served longest
// ago.
std::pair<bool, uint64_t> queue_rank(const SlotTable& t, std::string_view client) {
  const auto it = t.served.find(client);
  return {entries_of(t.held, client) > 0, it == t.served.end() ? 0 : it->second};
}

// Under the table's lock: tells the request of `entry` it lost its slot or
// its place in the queue.
void give_up(const SlotTable::Entry& entry) {
  {
    std::lock_guard lock(entry.run->mu);
    entry.run->given_up = true;
  }
  entry.run->cv.notify_all();
}

// Under the table's lock: gives up the longest-held slot of the client
// holding the most, when that client holds more than one.
bool take_from_the_most(SlotTable& t) {
  const auto most = client_holding_most(
      t.held, [](const SlotTable::Entry& e) -> const std::string& { return e.client; },
      [](const SlotTable::Entry&) { return true; });
  if (!most || most->second < 2) return false;
  const auto victim =
      std::find_if(t.held.begin(), t.held.end(), [&](const SlotTable::Entry& e) { return e.client == most->first; });
  give_up(*victim);
  t.held.erase(victim);
  return true;
}

// Under the table's lock: the waiting request of `run` goes.
void leave_the_queue(SlotTable& t, const std::shared_ptr<HandlerRun>& run) {
  std::erase_if(t.waiting, [&](const SlotTable::Entry& e) { return e.run == run; });
}

// Under the table's lock: room in the queue for a request of the client.
// A client has one request waiting; with the queue full, the request
// standing last gives way when it stands behind the newcomer's.
bool queue_room_for(SlotTable& t, std::string_view client) {
  if (entries_of(t.waiting, client) >= static_cast<size_t>(kCompanionClientQueued)) return false;
  if (t.waiting.size() < static_cast<size_t>(kCompanionQueue)) return true;
  auto last = t.waiting.end();
  for (auto it = t.waiting.begin(); it != t.waiting.end(); ++it)
    if (last == t.waiting.end() || queue_rank(t, it->client) >= queue_rank(t, last->client)) last = it;
  if (last == t.waiting.end() || !(queue_rank(t, client) < queue_rank(t, last->client))) return false;
  const std::shared_ptr<HandlerRun> run = last->run;
  give_up(*last);
  leave_the_queue(t, run);
  return true;
}

// Under the table's lock: hands the free slots to the waiting requests in
// turn.
void serve_the_queue(SlotTable& t) {
  for (;;) {
    auto next = t.waiting.end();
    for (auto it = t.waiting.begin(); it != t.waiting.end(); ++it)
      if (slot_free_for(t, it->client) &&
          (next == t.waiting.end() || queue_rank(t, it->client) < queue_rank(t, next->client)))
        next = it;
    if (next == t.waiting.end()) return;
    const SlotTable::Entry served = *next;
    {
      std::lock_guard lock(served.run->mu);
      served.run->granted = true;
    }
    served.run->cv.notify_all();
    leave_the_queue(t, served.run);
    note_served(t, served.client);
    t.held.push_back(served);
  }
}

// How often a waiting request looks whether its client is still there.
constexpr std::chrono::milliseconds kClientLook{100};

// One slot, given back (and handed on to the queue) when it goes.
class Slot {
 public:
  // A slot taken at once, or after waiting its turn for at most `wait`;
  // nothing when the queue has no room, the wait runs out, the place in
  // the queue goes to another or the client is `gone`.
  static std::optional<Slot> take(const std::string& client, const std::shared_ptr<HandlerRun>& run,
                                  std::chrono::milliseconds wait, const std::function<bool()>& gone) {
    SlotTable& t = slot_table();
    {
      std::lock_guard lock(t.mu);
      if (slot_free_for(t, client) || (t.held.size() >= static_cast<size_t>(kCompanionSlots) &&
                                       entries_of(t.held, client) == 0 && take_from_the_most(t))) {
        note_served(t, client);
        t.held.push_back({client, run});
        return Slot(run);
      }
      if (!queue_room_for(t, client)) return std::nullopt;
      t.waiting.push_back({client, run});
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    {
      std::unique_lock lock(run->mu);
      for (auto now = std::chrono::steady_clock::now(); !run->granted && !run->given_up && now < deadline;
           now = std::chrono::steady_clock::now()) {
        if (gone) {
          lock.unlock();
          const bool went = gone();
          lock.lock();
          if (went) break;
        }
        run->cv.wait_until(lock, std::min(deadline, now + kClientLook));
      }
    }
    std::lock_guard lock(t.mu);
    leave_the_queue(t, run);
    std::lock_guard run_lock(run->mu);
    if (!run->granted || run->given_up) return std::nullopt;
    return Slot(run);
  }
  Slot(Slot&& other) noexcept : run_(std::move(other.run_)) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (!run_) return;
    SlotTable& t = slot_table();
    std::lock_guard lock(t.mu);
    std::erase_if(t.held, [&](const SlotTable::Entry& e) { return e.run == run_; });
    serve_the_queue(t);
  }

 private:
  explicit Slot(std::shared_ptr<HandlerRun> run) : run_(std::move(run)) {}
  std::shared_ptr<HandlerRun> run_;
};

// A body read in full before the request took a slot, handed to the route
// under whatever narrower limit it reads with.
class ReadAheadBody final : public BodySource {
 public:
  explicit ReadAheadBody(BodyResult read) : read_(std::move(read)) {}
  BodyResult read_all(size_t limit) override {
    if (read_.ok() && read_.bytes.size() > limit) return {BodyError::too_large, {}};
    return read_;
  }

 private:
  BodyResult read_;
};

ServerResponse error_reply(HttpStatus status, std::string_view text) {
  Json body = Json::object();
  body["error"] = std::string(text);
  ServerResponse r = shop_server::json_value_render(body);
  r.status = status;
  return r;
}

// A header's first value when it is visible text.
std::optional<std::string> visible_header(const ServerRequest& req, std::string_view name) {
  auto v = req.headers.first(name);
  if (!v || !header_visible_text(*v)) return std::nullopt;
  return std::string(*v);
}

bool is_url_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool preflight_accepted(const ServerRequest& req, bool has_origin) {
  if (!has_origin) return false;
  const std::string method = visible_header(req, "access-control-request-method").value_or("");
  if (method != "GET" && method != "POST") return false;
  const std::string asked = visible_header(req, "access-control-request-headers").value_or("");
  std::string_view rest = asked;
  while (true) {
    const size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    while (!piece.empty() && is_url_space(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_url_space(piece.back())) piece.remove_suffix(1);
    if (!piece.empty() && !iequals_ascii(piece, "content-type")) return false;
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

class RelayedBody final : public BodySource {
 public:
  explicit RelayedBody(std::shared_ptr<HandlerRun> run) : run_(std::move(run)) {}
  BodyResult read_all(size_t limit) override {
    std::unique_lock lock(run_->mu);
    if (run_->abandoned) return {BodyError::failed, {}};
    run_->body_limit = limit;
    run_->body_asked = true;
    run_->cv.notify_all();
    run_->cv.wait(lock, [&] { return run_->body.has_value() || run_->abandoned; });
    if (!run_->body) return {BodyError::failed, {}};
    BodyResult out = std::move(*run_->body);
    return out;
  }

 private:
  std::shared_ptr<HandlerRun> run_;
};

// Handlers in flight on the runtime's workers: an abandoned one still
// waiting on the node counts until it returns, and past the bound a request
// is answered busy, so that the workers they hold stay bounded while the
// node holds them.
std::atomic<int> g_handler_threads{0};
constexpr int kCompanionHandlerThreads = 4 * kCompanionSlots;

// Runs the rest of the stack on the runtime's workers under the time limit;
// a client that goes meanwhile abandons it.
ServerResponse run_limited(ServerRequest& req, const HttpNext& next, std::chrono::milliseconds limit,
                           const std::shared_ptr<HandlerRun>& run) {
  if (g_handler_threads.fetch_add(1) >= kCompanionHandlerThreads) {
    --g_handler_threads;
    return error_reply(HttpStatus::too_many_requests, kBusyText);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto inner = std::make_shared<ServerRequest>(req);
  if (req.body) inner->body = std::make_shared<RelayedBody>(run);
  // The task's node calls take the request's own share of the node's
  // permits, not the shop's: an order waits behind no phone read.
  rt_spawn([run, inner, next, admitted = running_request_class()] {
    const RequestClassScope as(admitted);
    shop_server::set_companion_alive([run] {
      std::lock_guard lock(run->mu);
      return !run->abandoned;
    });
    ServerResponse reply;
    try {
      reply = next(*inner);
    } catch (const std::exception& e) {
      log_line("phone_api", std::string("handler failed: ") + e.what());
      reply = ServerResponse::text(HttpStatus::internal_error, "Internal error");
    } catch (...) {
      // The worker runs other tasks next: its companion check is cleared
      // whatever the handler threw.
      log_line("phone_api", "handler failed");
      reply = ServerResponse::text(HttpStatus::internal_error, "Internal error");
    }
    shop_server::set_companion_alive({});
    {
      std::lock_guard lock(run->mu);
      run->route_body_limit = inner->body_limit;
      run->reply = std::move(reply);
      run->cv.notify_all();
    }
    --g_handler_threads;
  });

  std::unique_lock lock(run->mu);
  bool gone = false;
  while (true) {
    if (run->reply) {
      req.body_limit = run->route_body_limit;
      return std::move(*run->reply);
    }
    if (run->body_asked && !run->body) {
      const size_t body_limit = run->body_limit;
      lock.unlock();
      BodyResult body = req.body->read_all(body_limit);
      req.body_limit = body_limit;
      lock.lock();
      run->body = std::move(body);
      run->cv.notify_all();
      continue;
    }
    if (run->given_up || std::chrono::steady_clock::now() >= deadline) break;
    if (req.client_gone) {
      lock.unlock();
      gone = req.client_gone();
      lock.lock();
      if (gone) break;
    }
    run->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kClientLook));
  }
  run->abandoned = true;
  run->cv.notify_all();
  ServerResponse r = run->given_up || gone ? error_reply(HttpStatus::too_many_requests, kBusyText)
                                           : error_reply(HttpStatus::unavailable, kTooLongText);
  // A body nobody read is not worth draining for a request given up on.
  r.close = true;
  return r;
}

}  // namespace

CompanionSettings companion_settings() {
  std::lock_guard lock(g_settings_mu);
  return companion_settings_slot();
}

void set_companion_settings(CompanionSettings settings) {
  std::lock_guard lock(g_settings_mu);
  companion_settings_slot() = std::move(settings);
}

std::optional<std::string> serialized_origin(std::string_view origin) {
  std::string text;
  for (char c : origin)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  std::string_view s = text;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = to_lower_ascii(s.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  s.remove_prefix(colon + 1);
  while (!s.empty() && (s.front() == '/' || s.front() == '\\')) s.remove_prefix(1);
  std::string_view authority = s.substr(0, s.find_first_of("/\\?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host_part = authority;
  std::string_view port_part;
  bool has_port = false;
  const size_t close = authority.rfind(']');
  const size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos && (close == std::string_view::npos || port_colon > close)) {
    host_part = authority.substr(0, port_colon);
    port_part = authority.substr(port_colon + 1);
    has_port = true;
  }
  auto host = ipfs::whatwg_special_host(host_part);
  if (!host) return std::nullopt;
  std::string out = scheme + "://" + *host;
  if (has_port && !port_part.empty()) {
    uint32_t port = 0;
    for (char c : port_part) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + static_cast<uint32_t>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    const uint32_t standard = scheme == "http" ? 80 : 443;
    if (port != standard) out += ":" + std::to_string(port);
  }
  return out;
}

bool companion_origin_allowed(std::string_view origin, std::string_view host) {
  for (const std::string& web : companion_settings().web_origins)
    if (!web.empty() && origin == web) return true;
  auto canonical = serialized_origin(origin);
  if (!canonical || *canonical != origin) return false;
  const std::string_view scheme = origin.substr(0, origin.find(':'));
  return origin == std::string(scheme) + "://" + std::string(host);
}

ServerResponse companion_bad_request() { return error_reply(HttpStatus::bad_request, kBadRequestText); }

ServerResponse companion_cors(ServerRequest& request, const HttpNext& next) {
  const bool origin_sent = request.headers.has("origin");
  const std::optional<std::string> origin = visible_header(request, "origin");
  const std::string host = visible_header(request, "host").value_or("");
  if ((origin_sent && !origin) || request.headers.has("authorization") ||
      (origin && !companion_origin_allowed(*origin, host)))
    return error_reply(HttpStatus::forbidden, kRefusedText);

  ServerResponse reply;
  if (request.method != "OPTIONS") {
    // A body comes before the slot: a client trickling it holds none meanwhile.
    if (request.body)
      request.body = std::make_shared<ReadAheadBody>(request.body->read_all(shop_server::kCompanionBodyLimit));
    auto run = std::make_shared<HandlerRun>();
    const CompanionSettings settings = companion_settings();
    if (std::optional<Slot> slot =
            Slot::take(shop_server::request_client_address(request), run, settings.queue_wait, request.client_gone))
      reply = run_limited(request, next, settings.time_limit, run);
    else
      reply = error_reply(HttpStatus::too_many_requests, kBusyText);
  } else {
    if (!preflight_accepted(request, origin.has_value())) return companion_bad_request();
    reply = ServerResponse::empty(HttpStatus::no_content);
    reply.set_header("access-control-allow-methods", "GET, POST, OPTIONS");
    reply.set_header("access-control-allow-headers", "content-type");
    reply.set_header("access-control-allow-private-network", "true");
  }
  if (origin) reply.set_header("access-control-allow-origin", *origin);
  reply.set_header("vary", "Origin");
  reply.set_header("cache-control", "no-store");
  reply.set_header("x-content-type-options", "nosniff");
  return reply;
}

int companion_slots_free_for_tests() {
  std::lock_guard lock(slot_table().mu);
  return kCompanionSlots - static_cast<int>(slot_table().held.size());
}

int companion_waiting_for_tests() {
  std::lock_guard lock(slot_table().mu);
  return static_cast<int>(slot_table().waiting.size());
}

}  // namespace qs::phone_api
