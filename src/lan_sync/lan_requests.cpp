/*
 * Decides whether a signed request from a LAN device is accepted, against a LanKeyState that the
 * checks only read. build_lan_key_state makes that state from the store's keys and the revocation
 * list. precheck_lan_request then takes a first look that verifies no signature, and
 * check_lan_request repeats the shape test and goes on to the certificate, the device's signature,
 * time, nonce and key version. Both use request_shape, so malformed input gets the same code from
 * either. The full check rebuilds the signed object with lan_request_canonical and returns the
 * values read together with the request that holds them.
 */
#include "lan_sync/lan_requests.h"

#include <algorithm>

#include "base/json.h"
#include "base/reader_reach.h"
#include "crypto/hash.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

constexpr int64_t kRequestSkewMs = 300000;
constexpr int64_t kMaxPushCount = 1000;

// route_scopes returns spans into these two vectors, so they must outlive each call; a local
// vector there would leave the caller with a dangling span.
const std::vector<std::string> kPushScopes = {"draft", "ticket-check", "key-request", "notice-write"};
const std::vector<std::string> kPullScopes = {"read", "replicate"};

// Equal size plus every name present rules out extra members, as long as the names given are
// distinct.
bool has_members(const Json& v, std::initializer_list<const char*> names) {
  if (v.size() != names.size()) return false;
  return std::all_of(names.begin(), names.end(), [&](const char* n) { return v.contains(n); });
}

bool members_of_route(const Json& v, LanRoute route) {
  switch (route) {
    case LanRoute::push:
      return has_members(v, {"v", "cert", "keyVersion", "ts", "nonce", "chunkId", "count", "sealed", "sig"});
    case LanRoute::pull:
      return has_members(v, {"v", "cert", "keyVersion", "ts", "nonce", "cursor", "sig"});
    case LanRoute::latest:
      return has_members(v, {"v", "cert", "keyVersion", "ts", "nonce", "sig"});
  }
  return false;
}

std::span<const std::string> route_scopes(LanRoute route) {
  switch (route) {
    case LanRoute::push: return kPushScopes;
    case LanRoute::pull: return kPullScopes;
    case LanRoute::latest: return {};
  }
  return {};
}

bool text_hex(const Json& v, size_t digits) {
  return v.is_string() && is_lower_hex(v.get_ref<const std::string&>(), digits);
}

}  // namespace

LanKeyState build_lan_key_state(std::string store_key, std::string store_id, KeyList keys,
                                std::shared_ptr<const Json> revocation_json) {
  LanKeyState state;
  state.store_key = std::move(store_key);
  state.store_id = std::move(store_id);
  state.keys = std::move(keys);
  state.revocation_json = std::move(revocation_json);
  if (!state.revocation_json) return state;
  // A list that fails to parse stays in the state as its CertError, and check_lan_request hands
  // that on to the certificate check.
  state.revocation = parse_revocation_list(*state.revocation_json, state.store_key, state.store_id);
  if (const auto* read = std::get_if<RevocationListParts>(&*state.revocation)) {
    const auto& rotated = state.keys.revoked_at_rotation;
    // The data key counts as rotated when the list is no older than the one the keys were rotated
    // for and revokes nothing outside revoked_at_rotation. With revocation_seq 7 and rotated ids a
    // and b, a list of seq 8 revoking only a is ready; seq 6 is not, nor is seq 8 revoking a and
    // c.
    state.ready = read->seq >= state.keys.revocation_seq &&
                  std::all_of(read->revoked.begin(), read->revoked.end(), [&](const std::string& id) {
                    return std::find(rotated.begin(), rotated.end(), id) != rotated.end();
                  });
  }
  return state;
}

// The zero bytes mark where the tag, store key and store id end, so shifting characters from one
// field to the next changes the hash. ready is not hashed; it follows from the keys and the list.
std::array<uint8_t, 32> lan_auth_fingerprint(const LanKeyState& state) {
  const uint8_t zero = 0;
  Sha256Stream hash;
  hash.update(bytes_of(kAuthFingerprintTag));
  hash.update(ByteView(&zero, 1));
  hash.update(bytes_of(state.store_key));
  hash.update(ByteView(&zero, 1));
  hash.update(bytes_of(state.store_id));
  hash.update(ByteView(&zero, 1));
  const auto keys = key_list_fingerprint(state.keys);
  hash.update(keys);
  if (state.revocation_json)
    if (const auto text = canonical_json_text(*state.revocation_json)) hash.update(bytes_of(*text));
  return hash.finish();
}

// These names enter the signed "dir" member, so renaming one makes the signatures of devices that
// still use the old name fail.
std::string_view lan_route_name(LanRoute route) {
  switch (route) {
    case LanRoute::push: return "push";
    case LanRoute::pull: return "pull";
    case LanRoute::latest: return "latest";
  }
  return "latest";
}

// For a checked push only: the other routes have no such member and at() throws. The reference is
// good while the request held by checked lives.
const Json& checked_sealed(const CheckedLanRequest& checked) { return checked.request->at("sealed"); }

// The ids come from the certificate and not from the request, which ties the signature to that one
// certificate.
std::optional<Json> lan_request_canonical(LanRoute route, const DeviceCertParts& cert, const RequestFields& f) {
  Json out = Json::object();
  out["v"] = 2;
  out["dir"] = lan_route_name(route);
  out["storeId"] = cert.store_id;
  out["certId"] = cert.cert_id;
  out["deviceId"] = cert.device_id;
  out["keyVersion"] = f.key_version;
  out["nonce"] = f.nonce;
  out["ts"] = f.ts;
  out["chunkId"] = route == LanRoute::push ? Json(f.chunk_id) : Json();
  out["count"] = route == LanRoute::push ? Json(f.count) : Json();
  out["cursor"] = route == LanRoute::pull ? Json(f.cursor) : Json();
  out["sealedHash"] = nullptr;
  if (route == LanRoute::push) {
    // The signature covers the envelope through the hash of its canonical text. A push with a null
    // sealed pointer yields nothing, just like one without canonical text.
    const auto text = f.sealed ? canonical_json_text(*f.sealed) : std::nullopt;
    if (!text) return std::nullopt;
    out["sealedHash"] = hex_of(sha256(bytes_of(*text)));
  }
  return out;
}

namespace {

// The members and values of a request of the route, or the code refusing it.
struct RequestShape {
  int64_t key_version = 0;
  int64_t ts = 0;
  int64_t count = 0;
  int64_t cursor = 0;
};
// The order picks the code: a request of another version is "old-protocol" even if its members
// differ too. The exact member test must come before the lookups below it, since indexing a const
// object needs the key to exist.
std::variant<RequestShape, std::string> request_shape(const Json& r, LanRoute route) {
  if (!r.is_object()) return std::string("shape");
  if (!r.contains("v") || json_int_in(r["v"], 2, 2) != 2) return std::string("old-protocol");
  if (!r.contains("cert") || r["cert"].is_null()) return std::string("no-cert");
  if (!members_of_route(r, route)) return std::string("shape");
  RequestShape out;
  // Only latest may send key version 0; check_lan_request does not compare that route's version
  // with the current one.
  const auto version = json_int_in(r["keyVersion"], route == LanRoute::latest ? 0 : 1, kMaxSafeInteger);
  const auto ts = json_int_in(r["ts"], 1, kMaxRecordTime);
  const Json& sig = r["sig"];
  if (!text_hex(r["nonce"], 32) || !ts || !version || !sig.is_string() ||
      sig.get_ref<const std::string&>().size() > kMaxSigText)
    return std::string("shape");
  out.key_version = *version;
  out.ts = *ts;
  if (route == LanRoute::pull) {
    const auto cursor = json_int_in(r["cursor"], 0, kMaxSafeInteger);
    if (!cursor) return std::string("shape");
    out.cursor = *cursor;
  }
  if (route == LanRoute::push) {
    const auto count = json_int_in(r["count"], 1, kMaxPushCount);
    if (!text_hex(r["chunkId"], 64) || !count || !r["sealed"].is_object()) return std::string("shape");
    out.count = *count;
  }
  return out;
}

// Must pass before within_skew is called; the bounds also keep its additions and subtractions far
// from overflow.
bool clock_in_range(int64_t now_ms) { return now_ms >= kMinClockTime && now_ms <= kMaxRecordTime; }
// Both ends are included: at 1700000000000 a ts of 1700000300000 passes and 1700000300001 does
// not.
bool within_skew(int64_t ts, int64_t now_ms) { return ts <= now_ms + kRequestSkewMs && ts >= now_ms - kRequestSkewMs; }

}  // namespace

std::variant<LanSession, std::string> precheck_lan_request(const LanKeyState& state, const Json& request,
                                                           LanRoute route, int64_t now_ms,
                                                           const NonceSeen& nonce_seen) {
  const auto shape = request_shape(request, route);
  if (const auto* code = std::get_if<std::string>(&shape)) return *code;
  QS_READS_OUTSIDE_INPUT();
  if (!clock_in_range(now_ms)) return std::string("request-time");
  // The nonce is looked up only when the time fits. An empty nonce_seen skips the lookup.
  if (!within_skew(std::get<RequestShape>(shape).ts, now_ms) ||
      (nonce_seen && nonce_seen(request["nonce"].get_ref<const std::string&>())))
    return LanSession::cannot_pass;
  const Json& cert = request["cert"];
  if (!cert.is_object()) return LanSession::none;
  const auto serial = cert.contains("serial") ? json_int_in(cert["serial"], 1, kMaxSafeInteger) : std::nullopt;
  // The session key is derived from the state's store id and the sent serial, so a missing or
  // invalid serial finds no session.
  const auto it =
      serial ? state.keys.sessions.find(device_cert_id(state.store_id, *serial)) : state.keys.sessions.end();
  // The end test comes first because the later ones dereference the iterator. An absent member
  // reads as null, which equals no string. A match shows only that the certificate fields equal
  // the stored ones; the signatures are left to check_lan_request.
  if (it == state.keys.sessions.end() || cert.value("storeId", Json()) != state.store_id ||
      cert.value("deviceId", Json()) != it->second.device_id || cert.value("sig", Json()) != it->second.cert_sig)
    return LanSession::none;
  return LanSession::held;
}

std::variant<CheckedLanRequest, std::string> check_lan_request(const LanKeyState& state,
                                                               std::shared_ptr<const Json> request, LanRoute route,
                                                               int64_t now_ms, const NonceSeen& nonce_seen) {
  if (!request) return std::string("shape");
  const Json& r = *request;
  const auto shape = request_shape(r, route);
  if (const auto* code = std::get_if<std::string>(&shape)) return *code;
  QS_READS_OUTSIDE_INPUT();
  const auto& read = std::get<RequestShape>(shape);
  const Json& sig = r["sig"];
  CheckedLanRequest out;
  out.cursor = read.cursor;
  out.count = read.count;
  if (route == LanRoute::push) out.chunk_id = r["chunkId"].get<std::string>();
  if (!clock_in_range(now_ms)) return std::string("request-time");

  auto checked = check_cert_against_read_list(r["cert"], state.store_key, now_ms, route_scopes(route),
                                              state.revocation);
  if (const auto* error = std::get_if<CertError>(&checked)) {
    switch (*error) {
      case CertError::other_store: return std::string("other-store");
      case CertError::scope: return std::string("scope");
      case CertError::expired:
      // latest carries on with an expired or revoked certificate and reports it in note. The error
      // brings no parsed parts, so the certificate is parsed again and its store signature
      // verified before any of its fields are used.
      case CertError::revoked: {
        if (route != LanRoute::latest) return std::string(cert_error_name(*error));
        auto parts = parse_device_cert(r["cert"], true);
        if (!parts || !verify_store_signature(kCertTag, r["cert"], state.store_key)) return std::string("bad-cert");
        out.note = std::string(cert_error_name(*error));
        checked = std::move(*parts);
        break;
      }
      // Shape, signature, clock and revocation list errors all become "bad-cert".
      default: return std::string("bad-cert");
    }
  }
  out.cert = std::get<DeviceCertParts>(std::move(checked));
  if (out.cert.store_id != state.store_id) return std::string("other-store");

  out.nonce = r["nonce"].get<std::string>();
  out.ts = read.ts;
  out.key_version = read.key_version;
  RequestFields fields{out.key_version, out.nonce, out.ts, out.chunk_id, out.count, out.cursor,
                       route == LanRoute::push ? &r["sealed"] : nullptr};
  // Rebuilt from the values read, so altering the nonce, ts, cursor or sealed content after
  // signing makes the verification below fail. The key used there is the one in the checked
  // certificate.
  auto signed_object = lan_request_canonical(route, out.cert, fields);
  if (!signed_object) return std::string("canonical");
  (*signed_object)["sig"] = sig;
  if (!verify_store_signature(kRequestTag, *signed_object, out.cert.device_pubkey))
    return std::string("bad-request-sig");
  // Time and nonce are judged after the signature, so "replay" is told only to a sender whose
  // signature held. The nonce is only asked about here; this function does not record it.
  if (!within_skew(out.ts, now_ms)) return std::string("request-time");
  if (nonce_seen && nonce_seen(out.nonce)) return std::string("replay");
  // With the state at version 5, a push or pull naming version 4 is refused, while latest still
  // passes.
  if (route != LanRoute::latest && out.key_version != state.keys.data_key.version)
    return std::string("key-version");
  out.cert_sig = r["cert"]["sig"].get<std::string>();
  out.not_after = out.cert.not_after;
  // Moving the pointer leaves the Json where it is, so r and cert.record still refer to the same
  // object.
  out.request = std::move(request);
  return out;
}

}  // namespace qs::lan_sync
