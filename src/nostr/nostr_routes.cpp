#include "nostr/nostr_routes.h"

#include <algorithm>
#include <mutex>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/text.h"
#include "nostr/events.h"
#include "nostr/query_body.h"
#include "nostr/relay_publish.h"
#include "nostr/relay_reads.h"
#include "nostr/relay_service.h"
#include "records/json_members.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::nostr {

namespace {

constexpr size_t kPublishBodyCap = 32'768;
constexpr int64_t kRateWindow = 60;
constexpr size_t kRateAll = 20;
constexpr size_t kRatePerAuthor = 4;
constexpr size_t kMaxQueryRooms = 3;
constexpr std::string_view kRoomIdsText = "방 번호가 올바르지 않습니다. 64자리 소문자 16진수로 3개까지 보내 주세요.";

struct GuardedRateLog {
  std::mutex mu;
  RelayRateLog log;
};
GuardedRateLog& rate_log() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<GuardedRateLog> log;
  return *log;
}

// Some comma-separated element of some field of the name equals the token,
// ASCII case aside.
bool header_lists(const HttpHeaders& headers, std::string_view name, std::string_view token) {
  for (std::string_view value : headers.all(name)) {
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string_view::npos) comma = value.size();
      std::string_view item = value.substr(start, comma - start);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (iequals_ascii(item, token)) return true;
      start = comma + 1;
    }
  }
  return false;
}

// The program's own connection, speaking for itself: from 127.0.0.1 or
// ::1, relayed by no tunnel or proxy, with no Origin (the program's own
// sockets send none) or the shop server's own (its pages in this
// computer's browser). A page another program serves on this computer
// sends its own Origin and is a stranger.
bool program_own_connection(const ServerRequest& request) {
  if (!request.peer || (request.peer->ip != "127.0.0.1" && request.peer->ip != "::1")) return false;
  if (request.headers.has("origin")) return shop_server::request_same_origin(request, true);
  return !shop_server::request_relayed(request);
}

}  // namespace

std::optional<std::string> relay_rate_check(RelayRateLog& log, int64_t now, const std::string& author) {
  std::erase_if(log.entries, [now](const auto& e) { return std::max<int64_t>(now - e.first, 0) >= kRateWindow; });
  const size_t mine = static_cast<size_t>(
      std::count_if(log.entries.begin(), log.entries.end(), [&](const auto& e) { return e.second == author; }));
  if (log.entries.size() >= kRateAll || mine >= kRatePerAuthor)
    return std::string("릴레이 중계 요청이 많습니다. 1분 뒤 다시 올려 주세요.");
  log.entries.emplace_back(now, author);
  return std::nullopt;
}

void reset_relay_rate_log_for_tests() {
  GuardedRateLog& g = rate_log();
  std::lock_guard lock(g.mu);
  g.log.entries.clear();
}

ServerResponse relay_route(const shop_server::ServerState&, ServerRequest& request) {
  // The opening handshake's checks, in order, each with its own refusal.
  // A HEAD comes here as the router gives every GET route its HEAD, and is
  // answered as its GET (without the body; the wire upgrades only a GET);
  // any other method the router answers 405 itself.
  if (!header_lists(request.headers, "connection", "upgrade"))
    return ServerResponse::text(HttpStatus::bad_request, "Connection header did not include 'upgrade'");
  const auto upgrade = request.headers.first("upgrade");
  if (!upgrade || !iequals_ascii(*upgrade, "websocket"))
    return ServerResponse::text(HttpStatus::bad_request, "`Upgrade` header did not include 'websocket'");
  if (!request.headers.has("sec-websocket-key"))
    return ServerResponse::text(HttpStatus::bad_request, "`Sec-WebSocket-Key` header missing");
  const auto version = request.headers.first("sec-websocket-version");
  if (!version || *version != "13")
    return ServerResponse::text(HttpStatus::bad_request, "`Sec-WebSocket-Version` header did not include '13'");
  // Places are shared out per client: a tunnel's forwarded client counts
  // under its own address, as on the HTTP server.
  RelayClient client{shop_server::request_client_address(request), program_own_connection(request),
                     shop_server::forwarded_client_address(request).has_value()};
  return websocket_upgrade(kRelaySocketLimit, [client](WebSocket& ws) { local_relay_server(ws, client); });
}

ServerResponse nostr_publish_route(const shop_server::ServerState& state, ServerRequest& request) {
  using shop_server::DenyCode;
  // 1: the body first, under the server's own limit.
  shop_server::CollectedBody body = shop_server::collect_request_body(request);
  if (body.refusal) return std::move(*body.refusal);
  // 2: who asks; a phone only through the sealed channel, as the owner.
  if (!request.marks.local_page) {
    const std::optional<std::string> role = shop_server::token_header_valid(state, request.headers);
    if (!role)
      return shop_server::json_reply(HttpStatus::unauthorized, shop_server::deny_response(DenyCode::BAD_TOKEN));
    if (*role != "owner")
      return shop_server::json_reply(HttpStatus::unauthorized, shop_server::deny_response(DenyCode::FORBIDDEN_ROLE));
  }
  // 3-5: size, JSON, the event check.
  if (body.bytes.size() > kPublishBodyCap)
    return shop_server::record_reply(HttpStatus::payload_too_large,
                                     shop_server::ErrorReply{"이벤트는 32 KB까지 올릴 수 있습니다."});
  auto event = json_parse(body.bytes);
  if (!event) return shop_server::error_reply(ErrorKind::BadInput, "이벤트 JSON을 확인해 주세요.");
  if (Status checked = check_event_json(*event); !checked)
    return shop_server::error_reply(ErrorKind::BadInput, checked.message());
  // 6: the rate of the last minute; the lock covers the check and record only.
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  const std::string* pubkey = member_str(*event, "pubkey");
  const std::string author = pubkey != nullptr ? *pubkey : std::string();
  {
    GuardedRateLog& g = rate_log();
    std::lock_guard lock(g.mu);
    if (auto refused = relay_rate_check(g.log, now, author)) return shop_server::error_reply(ErrorKind::Busy, *refused);
  }
  // 7: every relay.
  Result<PublishOutcome> published = publish_event(*event);
  if (!published) return shop_server::error_reply(ErrorKind::Upstream, published.message());
  return shop_server::record_reply(HttpStatus::ok, *published);
}

ServerResponse nostr_query_route(const shop_server::ServerState&, ServerRequest& request) {
  shop_server::JsonBody<QueryBody> body = shop_server::read_json_body<QueryBody>(request);
  if (!body.ok()) return std::move(body.refusal);
  const QueryFilter& f = body.value->filter;
  // Rooms are named by their event ids, a few at once; another text could
  // only ever match nothing, so it is the caller's mistake.
  const auto room_id = [](const std::string& id) { return parse_hex32(id, "").ok(); };
  if (f.e.size() > kMaxQueryRooms || !std::all_of(f.e.begin(), f.e.end(), room_id))
    return shop_server::error_reply(ErrorKind::BadInput, kRoomIdsText);
  // The read's limit runs from when the request came, its wait for a
  // worker included: one that waited past it is told to come back.
  Result<Json> found = query_events_by_author(f.kinds, f.authors, f.p, f.e, read_deadline_from(request.arrived));
  if (!found && found.error_kind() == ErrorKind::Unavailable) {
    ServerResponse late = shop_server::error_reply(ErrorKind::Unavailable, found.message());
    late.set_header("retry-after", "1");
    return late;
  }
  // Every other refusal of the read is the relays' answer, a filter with no
  // usable key included: the pages tell it from a malformed body by the status.
  if (!found) return shop_server::error_reply(ErrorKind::Upstream, found.message());
  return shop_server::json_reply(HttpStatus::ok, *found);
}

void register_nostr_routes() {
  using shop_server::AnswerWidth;
  namespace gate = shop_server::gate;
  shop_server::claim_routes({{"/api/relay", gate::open, AnswerWidth::bytes},
                             {"/api/nostr/publish", gate::open_sealed_or_own_page, AnswerWidth::records},
                             {"/api/nostr/query", gate::open, AnswerWidth::free_json}});
  using shop_server::answers;
  // The relay is a socket; a query answers the stored events as they came.
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/api/relay", shop_server::gate::open,
                         answers<RawBytes>(), relay_route);
  shop_server::add_route(shop_server::RouteGroup::main, "POST", "/api/nostr/publish",
                         shop_server::gate::open_sealed_or_own_page, answers<PublishOutcome>(), nostr_publish_route);
  shop_server::add_route(shop_server::RouteGroup::main, "POST", "/api/nostr/query", shop_server::gate::open,
                         answers<FreeJson>(), nostr_query_route);
}

}  // namespace qs::nostr
