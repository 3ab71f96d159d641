/*
 * Serves a sealed request from envelope to sealed answer. sealed_request_route collects and parses
 * the body, loads the desk key, gathers the role tokens and opens the envelope with them; the
 * request then has to pass admit_sealed_request before it is rebuilt as a plain ServerRequest and
 * run through a router in this process. Refusals before the opening leave through sealroute_plain
 * with their real HTTP status, later ones through sealroute_sealed with the status inside the
 * envelope. The order matters, since sealing needs the keys that the opening yields.
 */
#include "shop_server/sealed_route.h"

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "crypto/secure.h"
#include "net/router.h"
#include "runtime/runtime.h"
#include "shop_server/gates.h"
#include "shop_server/json_body.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "shop_server/seal_check.h"
#include "shop_server/seal_open.h"
#include "shop_server/shop_seal.h"
#include "shop_server/tokens.h"

namespace qs::shop_server {
namespace {

// {"code": ...}, the body of every refusal of this route but BAD_TOKEN.
struct SealrouteCode {
  std::string code;
};
BOOST_DESCRIBE_STRUCT(SealrouteCode, (), (code))
const RecordForm<SealrouteCode>& record_form(Tag<SealrouteCode>) {
  static const RecordForm<SealrouteCode> form = described_form<SealrouteCode>("SealCode");
  return form;
}

Json sealroute_code(std::string_view code) { return record_json(SealrouteCode{std::string(code)}); }

// Before the envelope is open there is no key: these go out in the clear.
ServerResponse sealroute_plain(HttpStatus status, std::string_view code) {
  ServerResponse r = json_value_render(sealroute_code(code));
  r.status = status;
  return r;
}

// Every answer after the opening goes back sealed with HTTP status 200.
ServerResponse sealroute_sealed(const SealKeyMaterial& keys, HttpStatus status, const std::optional<Json>& body) {
  // The real status travels inside: a 404 from the inner route arrives as HTTP 200 whose decrypted
  // text holds "status":404.
  return json_value_render(seal_reply(keys, static_cast<uint16_t>(http_status_code(status)), body));
}

// The order sets precedence when tokens coincide: owner, then staff, then scanner. A role without
// a token is listed with an empty one, which the opening skips. The strings are copies, so they
// outlive the callback and can be wiped on their own.
std::vector<SealCandidate> sealroute_candidates(const ServerState& state) {
  std::vector<SealCandidate> out;
  out.push_back({"owner", state.owner_token->get()});
  state.role_tokens->with([&](const std::map<std::string, std::string>& roles) {
    for (const char* role : {"staff", "scanner"}) {
      auto it = roles.find(role);
      out.push_back({role, it == roles.end() ? std::string() : it->second});
    }
  });
  return out;
}

void sealroute_wipe(std::vector<SealCandidate>& candidates) {
  // Each string is overwritten before clear, which would free the memory without erasing it.
  for (SealCandidate& c : candidates) secure_wipe(c.token);
  candidates.clear();
}

// The inner request as the phone would have sent it directly with the
// role's token, marked sealed for the token gate.
ServerRequest sealroute_inner(const ServerRequest& outer, const OpenedSealedRequest& opened) {
  ServerRequest inner;
  inner.method = opened.method;
  inner.target = opened.path;
  inner.peer = outer.peer;
  inner.headers.add("x-quorn-token", opened.token);
  inner.headers.add("content-type", "application/json");
  // Host is the one outer header carried over; the token and content type are set here, whatever
  // the outer request said.
  if (auto host = outer.headers.first("host")) inner.headers.add("host", std::string(*host));
  // body_text is used rather than the parsed body, so repeated keys reach the route as the phone
  // wrote them. A GET gets an empty body.
  inner.body = body_from_text(opened.method == "POST" ? opened.body_text : std::string());
  inner.marks.sealed = true;
  // A tunnel or proxy in front of the outer request stays visible inside.
  inner.marks.outer_forwarded = outer.marks.outer_forwarded || has_forwarding_header(outer.headers);
  return inner;
}

// Gives nothing for an empty answer or one that is not JSON; the sealed reply then has its status
// but no "body" member.
std::optional<Json> sealroute_answer_body(const ServerResponse& answer) {
  if (answer.body.empty()) return std::nullopt;
  auto parsed = json_parse(answer.body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

ServerResponse sealed_request_route(const ServerState& state, ServerRequest& request) {
  CollectedBody body = collect_request_body(request);
  if (body.refusal) return std::move(*body.refusal);
  // Leaves room for the largest envelope the opening accepts: 131,104 digits of ct, 64 of eph and
  // 48 of n make 131,216, plus names and punctuation.
  if (body.bytes.size() > kSealedEnvelopeMax) return sealroute_plain(HttpStatus::bad_request, "SEAL_BAD");
  auto envelope = json_parse(body.bytes);
  if (!envelope) return sealroute_plain(HttpStatus::bad_request, "SEAL_BAD");

  Result<ShopSealKey> desk = rt_run_blocking([] { return load_shop_seal_key(); });
  if (!desk) {
    log_line("shopseal", desk.message());
    return sealroute_plain(HttpStatus::internal_error, "SEAL_UNAVAILABLE");
  }
  // Checked before any token is used for opening. There is no key at this point, so the phone gets
  // a plain 401.
  if (!tokens_unexpired(state)) return sealroute_plain(HttpStatus::unauthorized, "SESSION_EXPIRED");

  std::vector<SealCandidate> candidates = sealroute_candidates(state);
  SealOpenResult result = open_sealed_request(desk->secret, candidates, *envelope);
  // The result owns copies of the winning role and token, so the candidates and the desk secret
  // can go before it is looked at.
  sealroute_wipe(candidates);
  desk->secret.wipe();

  if (auto* failure = std::get_if<SealOpenFailure>(&result)) {
    switch (failure->kind) {
      case SealOpenFailureKind::Malformed: return sealroute_plain(HttpStatus::bad_request, "SEAL_BAD");
      // No key fitted, so the answer cannot be sealed. It carries the token gate's own denial body
      // instead of a SealrouteCode.
      case SealOpenFailureKind::NoMatchingToken: {
        ServerResponse r = json_value_render(deny_response(DenyCode::BAD_TOKEN));
        r.status = HttpStatus::unauthorized;
        return r;
      }
      case SealOpenFailureKind::BadInner:
        // The dereference relies on open_sealed_request filling keys for BadInner; the other two
        // kinds carry none.
        return sealroute_sealed(*failure->keys, HttpStatus::bad_request, sealroute_code("SEAL_BAD"));
    }
  }
  OpenedSealedRequest& opened = std::get<OpenedSealedRequest>(result);

  const SealVerdict verdict = rt_run_blocking([&] { return admit_sealed_request(state, opened, now_unix()); });
  // An empty verdict means admitted. A refusal returns here, before a router is built, so the
  // inner route never runs.
  if (verdict) return sealroute_sealed(opened.keys, verdict->status, sealroute_code(verdict->code));

  ServerRequest inner = sealroute_inner(request, opened);
  // The inner request already has the token in its header, and nothing below reads opened.token;
  // opened.keys is still needed for the answer.
  secure_wipe(opened.token);
  const Router router = build_router(state);
  ServerResponse answer = serve_in_process(router, inner);
  // Measured before sealing, and hex then doubles the size: 1,000,000 bytes of plaintext become
  // 2,000,032 digits with the tag. Exactly 1,000,000 still passes.
  if (answer.body.size() > kSealedAnswerMax) {
    log_line("shopseal", "answer of " + std::to_string(answer.body.size()) + " bytes to " + inner.method + " " +
                             std::string(inner.path()) + " is too large to seal");
    return sealroute_sealed(opened.keys, HttpStatus::internal_error,
                            record_json(ErrorReply{std::string(kSealedAnswerTooLargeText)}));
  }
  return sealroute_sealed(opened.keys, answer.status, sealroute_answer_body(answer));
}

// A sealed answer is its envelope, whatever the inner route answered.
void register_sealed_route() {
  claim_routes({{"/api/scan/sealed", gate::shop, AnswerWidth::free_json}});
  add_route(RouteGroup::owner, "POST", "/api/scan/sealed", gate::shop, answers<FreeJson>(), sealed_request_route);
}

}  // namespace qs::shop_server
