#include "shop_server/core_routes.h"

#include <cmath>
#include <map>
#include <mutex>

#include "ai/usage_counters.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "chain/address_lookup.h"
#include "chain/chain_summary.h"
#include "chain/network_state.h"
#include "node_rpc/chain_state.h"
#include "node_rpc/node_rpc.h"
#include "runtime/fresh_value.h"
#include "shop_server/gates.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"

namespace qs::shop_server {

namespace {

constexpr std::string_view kStartNodeText =
    "Start the local node and check its address, asset and transaction indexes, then retry.";
constexpr std::string_view kIncompleteText =
    "The local node returned an incomplete network status; retry when it is ready.";
constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
constexpr size_t kPeerListMax = 10'000;

// A non-negative JSON integer below 2^53.
std::optional<uint64_t> safe_count(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  uint64_t v = 0;
  if (it->is_number_unsigned())
    v = it->get<uint64_t>();
  else if (it->is_number_integer() && it->get<int64_t>() >= 0)
    v = static_cast<uint64_t>(it->get<int64_t>());
  else
    return std::nullopt;
  if (v >= kTwoTo53) return std::nullopt;
  return v;
}

bool lower_hex64(const Json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<double> number_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<PeerCounts> peer_summary(const Json& peers) {
  if (!peers.is_array() || peers.size() > kPeerListMax) return std::nullopt;
  uint64_t inbound = 0;
  std::map<std::string, uint64_t> by_transport;
  for (const Json& p : peers) {
    if (!p.is_object()) return std::nullopt;
    auto it = p.find("inbound");
    if (it == p.end() || !it->is_boolean()) return std::nullopt;
    if (it->get<bool>()) ++inbound;
    ++by_transport[std::string(chain::peer_network_kind(p))];
  }
  PeerCounts out;
  out.total = peers.size();
  out.inbound = inbound;
  out.outbound = peers.size() - inbound;
  for (const auto& [network, count] : by_transport) out.transports.push_back({network, count});
  return out;
}

ServerResponse with_status(HttpStatus status, const Json& body) {
  ServerResponse r = json_value_render(body);
  if (r.status == HttpStatus::ok) r.status = status;
  return r;
}

}  // namespace

namespace {

thread_local std::function<bool()> t_companion_alive;

}  // namespace

bool companion_given_up() { return t_companion_alive && !t_companion_alive(); }

void set_companion_alive(std::function<bool()> alive) { t_companion_alive = std::move(alive); }

Result<Json> companion_node_call(std::string_view method, const Json& params) {
  if (companion_given_up()) return fail(std::string(kStartNodeText));
  NodeAnswer a = node_rpc_request(method, params);
  if (!a.ok() || companion_given_up()) return fail(std::string(kStartNodeText));
  return std::move(*a.result);
}

Result<Json> companion_node_request(std::string_view method, const Json& params) {
  if (companion_given_up()) return fail(std::string(kStartNodeText));
  Result<Json> r = node_rpc_request(method, params).take();
  if (companion_given_up()) return fail(std::string(kStartNodeText));
  return r;
}

ServerResponse companion_error_json(const Result<Json>& result) {
  if (result) return json_value_render(result.value());
  Json body = Json::object();
  body["error"] = result.message();
  return with_status(http_status(ErrorKind::Unavailable), body);
}

BOOST_DESCRIBE_STRUCT(PeerTransport, (), (network, count))
const RecordForm<PeerTransport>& record_form(Tag<PeerTransport>) {
  static const RecordForm<PeerTransport> form = described_form<PeerTransport>("PeerTransport");
  return form;
}

BOOST_DESCRIBE_STRUCT(PeerCounts, (), (total, inbound, outbound, transports))
const RecordForm<PeerCounts>& record_form(Tag<PeerCounts>) {
  static const RecordForm<PeerCounts> form = described_form<PeerCounts>("PeerCounts");
  return form;
}

const RecordForm<NetworkStatus>& record_form(Tag<NetworkStatus>) {
  static const RecordForm<NetworkStatus> form{"NetworkStatus",
                                              {{"version", &NetworkStatus::version},
                                               {"chain", &NetworkStatus::chain},
                                               {"height", &NetworkStatus::height},
                                               {"headers", &NetworkStatus::headers},
                                               {"bestBlockHash", &NetworkStatus::best_block_hash},
                                               {"syncing", &NetworkStatus::syncing},
                                               {"progress", &NetworkStatus::progress},
                                               {"hashrate", &NetworkStatus::hashrate},
                                               {"peers", &NetworkStatus::peers},
                                               {"observedAt", &NetworkStatus::observed_at},
                                               {"scope", &NetworkStatus::scope}}};
  return form;
}

const RecordForm<OwnerBalance>& record_form(Tag<OwnerBalance>) {
  static const RecordForm<OwnerBalance> form{
      "OwnerBalance",
      {{"confirmed", &OwnerBalance::confirmed, omit_absent}, {"unconfirmed", &OwnerBalance::unconfirmed, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(OwnerAiUses, (), (asked_today, limit, owner_attempts_today, owner_limit))
const RecordForm<OwnerAiUses>& record_form(Tag<OwnerAiUses>) {
  static const RecordForm<OwnerAiUses> form = described_form<OwnerAiUses>("OwnerAiUses");
  return form;
}

const RecordForm<NoLockReading>& record_form(Tag<NoLockReading>) {
  static const RecordForm<NoLockReading> form{"NoLockReading", {}};
  return form;
}

BOOST_DESCRIBE_STRUCT(OwnerStatus, (), (node, balance, lock, ai))
const RecordForm<OwnerStatus>& record_form(Tag<OwnerStatus>) {
  static const RecordForm<OwnerStatus> form = described_form<OwnerStatus>("OwnerStatus");
  return form;
}

Result<NetworkStatus> network_status_answer() {
  auto info = companion_node_call("getblockchaininfo", Json::array());
  if (!info) return std::move(info).take_error();
  const Json& i = info.value();
  if (!i.is_object()) return fail(std::string(kIncompleteText));
  auto chain = i.find("chain");
  const bool chain_ok = chain != i.end() && chain->is_string() &&
                        (*chain == "main" || *chain == "test" || *chain == "regtest");
  const auto blocks = safe_count(i, "blocks");
  const auto headers = safe_count(i, "headers");
  auto best = i.find("bestblockhash");
  auto progress = i.find("verificationprogress");
  // A missing or non-numeric progress reads as -1, outside the range.
  const double p = progress != i.end() ? number_of(*progress).value_or(-1.0) : -1.0;
  if (!chain_ok || !blocks || !headers || *headers < *blocks || best == i.end() || !lower_hex64(*best) ||
      !(p >= 0 && p <= 1))
    return fail(std::string(kIncompleteText));

  std::optional<PeerCounts> peers;
  if (auto list = companion_node_request("getpeerinfo", Json::array())) peers = peer_summary(list.value());

  std::optional<double> hashrate;
  if (auto mining = companion_node_request("getmininginfo", Json::array()); mining && mining.value().is_object()) {
    auto it = mining.value().find("networkhashps");
    if (it != mining.value().end()) {
      if (auto h = number_of(*it); h && std::isfinite(*h) && *h >= 0) hashrate = *h;
    }
  }

  return NetworkStatus{.chain = chain->get<std::string>(),
                       .height = *blocks,
                       .headers = *headers,
                       .best_block_hash = best->get<std::string>(),
                       // ravend 4.6.1 does not say `initialblockdownload`: the one reading of it.
                       .syncing = !past_initial_download(i),
                       .progress = *progress,
                       .hashrate = hashrate,
                       .peers = std::move(peers),
                       .observed_at = std::max<int64_t>(now_unix_ms(), 0),
                       .scope = "local-node-peers"};
}

std::pair<uint32_t, uint32_t> ai_usage_counts(const ServerState& state) {
  return ai::ai_usage_counts_today(state.ai_usage ? *state.ai_usage : ai::ai_usage_counters());
}

OwnerStatus owner_status_answer(const ServerState& state) {
  const auto [asked, owner_attempts] = ai_usage_counts(state);

  auto summary = chain::chain_summary();
  OwnerStatus out{.node = summary ? summary.value() : Json::object(), .lock = NoLockReading{}};

  auto both = node_rpc_join({{"getbalance", Json::array()}, {"getunconfirmedbalance", Json::array()}});
  if (both.size() == 2 && both[0].ok()) {
    auto rvn = [](const Json& value) { return amount_from_json(value).value_or(Amount{}); };
    out.balance.confirmed = rvn(*both[0].result);
    out.balance.unconfirmed = both[1].ok() ? rvn(*both[1].result) : Amount{};
  }

  if (auto lock = wallet_lock_reading()) out.lock = lock.value();
  out.ai = {.asked_today = asked,
            .limit = ai::kAiDailyUses,
            .owner_attempts_today = owner_attempts,
            .owner_limit = ai::kAiDailyUses};
  return out;
}

namespace {

FreshValue<Result<NetworkStatus>>& recent_network_status() {
  static NeverDestroyed<FreshValue<Result<NetworkStatus>>> value(std::chrono::seconds(1));
  return *value;
}

}  // namespace

Result<NetworkStatus> network_status_recent() { return recent_network_status().get(network_status_answer); }

void forget_network_status_for_tests() { recent_network_status().forget(); }

ServerResponse network_route(const ServerState&, ServerRequest&) {
  return companion_error_json(record_result(network_status_recent()));
}

ServerResponse chain_address_route(const ServerState&, ServerRequest& request) {
  auto pairs = decode_query(request.query());
  if (!pairs) return bad_request_undecodable();
  auto address = query_value(*pairs, "address");
  if (!address) return ServerResponse::text(http_status(ErrorKind::BadInput), "Bad request: the query has no address.");
  auto seen_text = query_value(*pairs, "seen");
  auto seen = seen_text ? tip_height_text(*seen_text) : std::optional<uint64_t>(0);
  if (!seen)
    return ServerResponse::text(http_status(ErrorKind::BadInput), "Bad request: the query's seen is no height.");
  auto [status, body] = chain::chain_address_lookup(*address, *seen);
  return with_status(status, body);
}

ServerResponse admin_status_route(const ServerState& state, ServerRequest& request) {
  if (auto refused = owner_request_allowed(state, request))
    return with_status(HttpStatus::unauthorized, deny_response(*refused));
  return json_value_render(record_json(owner_status_answer(state)));
}

void register_core_route_handlers() {
  claim_routes({{"/api/network", gate::open, AnswerWidth::records},
                {"/api/chain/address", gate::open, AnswerWidth::free_json},
                {"/api/admin/status", gate::sealed, AnswerWidth::records}});
  add_route(RouteGroup::companion, "GET", "/api/network", gate::open, answers<NetworkStatus>(), network_route);
  // The node's, the wallet's or the public explorer's view of the address.
  add_route(RouteGroup::companion, "GET", "/api/chain/address", gate::open, answers<FreeJson>(), chain_address_route);
  add_route(RouteGroup::owner, "GET", "/api/admin/status", gate::sealed, answers<OwnerStatus>(), admin_status_route);
}

}  // namespace qs::shop_server
