#include "phone_api/gate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/shares.h"
#include "base/text.h"
#include "ipfs/photo_checks.h"
#include "shop_server/core_routes.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"

namespace qs::phone_api {

namespace {

std::mutex g_settings_mu;
CompanionSettings g_settings;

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
  // Its slot went to a client holding none: answer busy now.
  bool given_up = false;
};

// The slots and who holds them: a client holds at most its share, and one
// that already holds a slot leaves the last ones to clients holding none.
// When every slot is taken, a client holding none takes the longest-held
// slot of the client holding the most (if it holds more than one): that
// request is answered busy at once, so a few clients cannot keep every
// newcomer out.
struct SlotTable {
  std::mutex mu;
  struct Held {
    std::string client;
    std::shared_ptr<HandlerRun> run;
  };
  std::vector<Held> held;  // oldest first
};

SlotTable& slot_table() {
  static SlotTable t;
  return t;
}

size_t slots_of(const SlotTable& t, std::string_view client) {
  return static_cast<size_t>(
      std::count_if(t.held.begin(), t.held.end(), [&](const SlotTable::Held& h) { return h.client == client; }));
}

// Under the table's lock: gives up the longest-held slot of the client
// holding the most, when that client holds more than one.
bool take_from_the_most(SlotTable& t) {
  const auto most = client_holding_most(
      t.held, [](const SlotTable::Held& h) -> const std::string& { return h.client; },
      [](const SlotTable::Held&) { return true; });
  if (!most || most->second < 2) return false;
  const auto victim =
      std::find_if(t.held.begin(), t.held.end(), [&](const SlotTable::Held& h) { return h.client == most->first; });
  {
    std::lock_guard lock(victim->run->mu);
    victim->run->given_up = true;
  }
  victim->run->cv.notify_all();
  t.held.erase(victim);
  return true;
}

// One slot, taken without waiting and given back when it goes.
class Slot {
 public:
  static std::optional<Slot> try_take(const std::string& client, const std::shared_ptr<HandlerRun>& run) {
    SlotTable& t = slot_table();
    std::lock_guard lock(t.mu);
    const size_t mine = slots_of(t, client);
    const size_t free = static_cast<size_t>(kCompanionSlots) - t.held.size();
    if (mine >= static_cast<size_t>(kCompanionClientSlots)) return std::nullopt;
    if (mine > 0 && free <= static_cast<size_t>(kCompanionNewClientReserve)) return std::nullopt;
    if (free == 0 && !take_from_the_most(t)) return std::nullopt;
    t.held.push_back({client, run});
    return Slot(run);
  }
  Slot(Slot&& other) noexcept : run_(std::move(other.run_)) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() {
    if (!run_) return;
    SlotTable& t = slot_table();
    std::lock_guard lock(t.mu);
    std::erase_if(t.held, [&](const SlotTable::Held& h) { return h.run == run_; });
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

// Runs the rest of the stack on a thread of its own under the time limit.
ServerResponse run_limited(ServerRequest& req, const HttpNext& next, std::chrono::milliseconds limit,
                           const std::shared_ptr<HandlerRun>& run) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto inner = std::make_shared<ServerRequest>(req);
  if (req.body) inner->body = std::make_shared<RelayedBody>(run);
  std::thread([run, inner, next] {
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
    }
    shop_server::set_companion_alive({});
    std::lock_guard lock(run->mu);
    run->route_body_limit = inner->body_limit;
    run->reply = std::move(reply);
    run->cv.notify_all();
  }).detach();

  std::unique_lock lock(run->mu);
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
    run->cv.wait_until(lock, deadline);
  }
  run->abandoned = true;
  run->cv.notify_all();
  ServerResponse r = run->given_up ? error_reply(HttpStatus::too_many_requests, kBusyText)
                                   : error_reply(HttpStatus::unavailable, kTooLongText);
  // A body nobody read is not worth draining for a request given up on.
  r.close = true;
  return r;
}

}  // namespace

CompanionSettings companion_settings() {
  std::lock_guard lock(g_settings_mu);
  return g_settings;
}

void set_companion_settings(CompanionSettings settings) {
  std::lock_guard lock(g_settings_mu);
  g_settings = std::move(settings);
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
    if (std::optional<Slot> slot = Slot::try_take(shop_server::request_client_address(request), run))
      reply = run_limited(request, next, companion_settings().time_limit, run);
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

}  // namespace qs::phone_api
