#include "lan_sync/lan_routes.h"

#include "base/json.h"
#include "lan_sync/lan_handle.h"
#include "net/router.h"
#include "runtime/runtime.h"
#include "shop_server/json_replies.h"
#include "shop_server/server_state.h"

namespace qs::lan_sync {
namespace {

struct LanReply {
  int status = 200;
  Json body;
};

LanReply lan_error_reply(int status, std::string_view code) { return {status, Json{{"reason", code}}}; }

// Holds one of the four request slots for its lifetime.
class InFlightSlot {
 public:
  explicit InFlightSlot(LanService& service) : service_(service) {
    taken_ = service_.in_flight.fetch_add(1) < kLanMaxInFlight;
    if (!taken_) service_.in_flight.fetch_sub(1);
  }
  ~InFlightSlot() {
    if (taken_) service_.in_flight.fetch_sub(1);
  }
  InFlightSlot(const InFlightSlot&) = delete;
  InFlightSlot& operator=(const InFlightSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  LanService& service_;
  bool taken_ = false;
};

// The opening every route shares: a ready snapshot, a JSON body, the
// service-wide rate window.
struct Opened {
  std::shared_ptr<const LanKeyState> snapshot;
  Json body;
  int64_t now = 0;
};
std::variant<Opened, LanReply> open_request(LanService& service, std::string_view body) {
  Opened out;
  out.snapshot = service.key_state_snapshot();
  if (!out.snapshot->ready) return lan_error_reply(503, "rotation-required");
  if (body.size() > kLanBodyLimit) return lan_error_reply(413, "too-large");
  auto parsed = json_parse(body);
  if (!parsed) return lan_error_reply(400, "bad-json");
  out.body = std::move(*parsed);
  out.now = service.now();
  if (!service.rate_allow(out.now)) return lan_error_reply(429, "rate");
  return out;
}

std::string text_member(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool offer_body(const Json& body, size_t members, const LanKeyState& state) {
  return body.is_object() && body.size() == members && body.contains("storeId") && body["storeId"].is_string() &&
         body["storeId"].get_ref<const std::string&>() == state.store_id;
}

LanReply handle_lan_hello(LanService& service, std::string_view raw) {
  auto opened = open_request(service, raw);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  if (!offer_body(o.body, 4, *o.snapshot)) return lan_error_reply(403, "bad-offer");
  const std::string nonce = text_member(o.body, "nonce");
  const std::string key = text_member(o.body, "devicePubKey");
  const std::string name = text_member(o.body, "deviceName");
  auto result = service.with_offers(
      [&](PairOffers& offers) { return pair_hello(offers, o.snapshot->store_id, nonce, key, name, o.now); });
  if (const auto* refused = std::get_if<PairRefusal>(&result))
    return lan_error_reply(refused->code == "pair-full" ? 429 : 403, refused->code);
  return {200, Json{{"code", std::get<std::string>(result)}}};
}

LanReply handle_lan_grant(LanService& service, std::string_view raw) {
  auto opened = open_request(service, raw);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  if (!offer_body(o.body, 3, *o.snapshot)) return lan_error_reply(403, "bad-offer");
  const std::string nonce = text_member(o.body, "nonce");
  const std::string key = text_member(o.body, "devicePubKey");
  auto result = service.with_offers(
      [&](PairOffers& offers) { return pair_grant_lookup(offers, o.snapshot->store_id, nonce, key, o.now); });
  if (std::holds_alternative<PairRefusal>(result)) return lan_error_reply(403, "bad-offer");
  const auto grant = std::get<std::shared_ptr<const Json>>(result);
  if (!grant) return {200, Json{{"pending", true}}};
  const auto cert = parse_device_cert(*grant, true);
  if (!cert) return lan_error_reply(500, "internal");
  Json out = Json::object();
  out["cert"] = *grant;
  out["revocationList"] = o.snapshot->revocation_json ? *o.snapshot->revocation_json : Json();
  const auto& sessions = o.snapshot->keys.sessions;
  if (const auto it = sessions.find(cert->cert_id); it != sessions.end() && it->second.envelope &&
                                                    it->second.cert_sig == (*grant)["sig"].get<std::string>())
    out["dataKey"] = *it->second.envelope;
  return {200, std::move(out)};
}

LanReply handle_lan_request(LanService& service, LanRouteKind kind, std::string_view body) {
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(503, "busy");
  switch (kind) {
    case LanRouteKind::hello: return handle_lan_hello(service, body);
    case LanRouteKind::grant: return handle_lan_grant(service, body);
    default: return lan_error_reply(404, "off");
  }
}

}  // namespace

ServerResponse run_lan_request(const std::shared_ptr<LanService>& service, LanRouteKind kind, std::string_view body) {
  if (!service || !service->serving) return shop_server::json_reply(404, Json{{"reason", "off"}});
  LanReply reply;
  try {
    reply = rt_run_blocking([&] { return handle_lan_request(*service, kind, body); });
  } catch (...) {
    reply = lan_error_reply(500, "internal");
  }
  if (reply.status < 100 || reply.status > 999) reply.status = 500;
  return shop_server::json_reply(reply.status, reply.body);
}

std::optional<Router> lan_routes(const shop_server::ServerState& state) {
  const auto handle = lan_handle_of(state);
  if (handle->status() != LanStatus::on) return std::nullopt;
  auto service = handle->service();
  if (!service) return std::nullopt;
  Router router;
  auto route = [&](std::string_view path, LanRouteKind kind) {
    router.post(path, [service, kind](ServerRequest& req) {
      const BodyResult& body = req.read_body();
      if (body.error == BodyError::too_large) return shop_server::json_reply(413, Json{{"reason", "too-large"}});
      if (!body.ok()) return shop_server::json_reply(400, Json{{"reason", "bad-json"}});
      return run_lan_request(service, kind, body.bytes);
    });
  };
  route("/lan/hello", LanRouteKind::hello);
  route("/lan/grant", LanRouteKind::grant);
  return router;
}

}  // namespace qs::lan_sync
