/*
 * Serves five POST routes by which devices pair with the store and then exchange journal entries
 * with it. A request whose body was read goes through run_lan_request, which runs the handler for
 * its route as blocking work and turns any exception into an error reply. Hello and grant work on
 * the pairing offers; latest, push and pull verify a signed request against the one key-state
 * snapshot taken at its start. The handlers share the service's rate windows, slot counter, offers
 * and journal. Checks and rate windows come first, then a slot, then the journal, where the nonce
 * is recorded before entries are appended or handed out.
 */
#include "lan_sync/lan_routes.h"

#include <cstdio>
#include <limits>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "crypto/hash.h"
#include "lan_sync/lan_chunks.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_pull.h"
#include "net/router.h"
#include "records/canonical_text.h"
#include "runtime/runtime.h"
#include "shop_server/gates.h"
#include "shop_server/json_replies.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"

namespace qs::lan_sync {

BOOST_DESCRIBE_STRUCT(LanRefusal, (), (reason))
const RecordForm<LanRefusal>& record_form(Tag<LanRefusal>) {
  // A function-local static is built once, on first use and even under concurrent calls, so the
  // returned reference stays valid afterwards. The other forms below work the same way.
  static const RecordForm<LanRefusal> form = described_form<LanRefusal>("LanRefusal");
  return form;
}

BOOST_DESCRIBE_STRUCT(LanConflict, (), (reason, conflicts))
const RecordForm<LanConflict>& record_form(Tag<LanConflict>) {
  static const RecordForm<LanConflict> form = described_form<LanConflict>("LanConflict");
  return form;
}

BOOST_DESCRIBE_STRUCT(LanPairCode, (), (code))
const RecordForm<LanPairCode>& record_form(Tag<LanPairCode>) {
  static const RecordForm<LanPairCode> form = described_form<LanPairCode>("LanPairCode");
  return form;
}

BOOST_DESCRIBE_STRUCT(LanPending, (), (pending))
const RecordForm<LanPending>& record_form(Tag<LanPending>) {
  static const RecordForm<LanPending> form = described_form<LanPending>("LanPending");
  return form;
}

// The JSON names are spelled out because they differ from the member names: revocation_list
// travels as "revocationList". Only dataKey is marked omit_absent, so a grant without a revocation
// list still carries that member, as null.
const RecordForm<LanGrant>& record_form(Tag<LanGrant>) {
  static const RecordForm<LanGrant> form{"LanGrant",
                                         {{"cert", &LanGrant::cert},
                                          {"revocationList", &LanGrant::revocation_list},
                                          {"dataKey", &LanGrant::data_key, omit_absent}}};
  return form;
}

const RecordForm<LanLatest>& record_form(Tag<LanLatest>) {
  static const RecordForm<LanLatest> form{
      "LanLatest", {{"revocationList", &LanLatest::revocation_list}, {"dataKey", &LanLatest::data_key, omit_absent}}};
  return form;
}

const RecordForm<LanPushed>& record_form(Tag<LanPushed>) {
  static const RecordForm<LanPushed> form{"LanPushed",
                                          {{"chunkId", &LanPushed::chunk_id},
                                           {"count", &LanPushed::count},
                                           {"duplicate", &LanPushed::duplicate},
                                           {"proof", &LanPushed::proof}}};
  return form;
}

// An empty page leaves sealed as JSON null. It has no omit_absent mark, unlike the data keys
// above, so a reader has to expect the member with a null value.
const RecordForm<LanPage>& record_form(Tag<LanPage>) {
  static const RecordForm<LanPage> form{"LanPage",
                                        {{"from", &LanPage::from},
                                         {"next", &LanPage::next},
                                         {"more", &LanPage::more},
                                         {"chunkId", &LanPage::chunk_id},
                                         {"sealed", &LanPage::sealed},
                                         {"proof", &LanPage::proof}}};
  return form;
}

namespace {

// What a handler returns before it becomes a server response. Keeping it plain lets the same type
// also carry a refusal out of the check helpers and the journal callbacks.
struct LanReply {
  HttpStatus status = HttpStatus::ok;
  Json body;
};

template <class R>
LanReply lan_reply(HttpStatus status, const R& record) {
  return {status, record_json(record)};
}

LanReply lan_error_reply(HttpStatus status, std::string_view code) {
  return lan_reply(status, LanRefusal{std::string(code)});
}

// Holds one of the four request slots for its lifetime.
class InFlightSlot {
 public:
  // fetch_add returns the count before the addition, so prior values 0 to 3 get one of the four
  // slots, while a prior value of 4 is turned down and its addition undone. Until it is undone,
  // another request may be turned down too, but the limit is never exceeded.
  explicit InFlightSlot(LanService& service) : service_(service) {
    taken_ = service_.in_flight.fetch_add(1) < kLanMaxInFlight;
    if (!taken_) service_.in_flight.fetch_sub(1);
  }
  ~InFlightSlot() {
    // A request that was turned down has already undone its own addition; subtracting again here
    // would free a slot somebody else still holds.
    if (taken_) service_.in_flight.fetch_sub(1);
  }
  // A copy would give the same slot back twice.
  InFlightSlot(const InFlightSlot&) = delete;
  InFlightSlot& operator=(const InFlightSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  LanService& service_;
  bool taken_ = false;
};

std::string member_text(const Json& body, const char* name) {
  const auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The opening every route shares: a ready snapshot, a JSON body and, unless
// it must first say who asks, the asking address's window.
struct Opened {
  // Shared and const, so the whole request sees one key state even if the service moves on to
  // another one meanwhile.
  std::shared_ptr<const LanKeyState> snapshot;
  Json body;
  int64_t now = 0;
};
// The cheap tests run first: readiness, then size before any parsing. The address's window is
// spent last, and only when asked; a caller passing false must charge refusals itself, as
// verify_signed_request does.
std::variant<Opened, LanReply> open_request(LanService& service, std::string_view body, std::string_view client,
                                            bool spend_address) {
  Opened out;
  out.snapshot = service.key_state_snapshot();
  if (!out.snapshot->ready) return lan_error_reply(HttpStatus::unavailable, "rotation-required");
  if (body.size() > kLanBodyLimit) return lan_error_reply(HttpStatus::payload_too_large, "too-large");
  auto parsed = json_parse(body);
  if (!parsed) return lan_error_reply(HttpStatus::bad_request, "bad-json");
  out.body = std::move(*parsed);
  out.now = service.now();
  if (spend_address && !service.rate_allow_address(out.now, client))
    return lan_error_reply(HttpStatus::too_many_requests, "rate");
  return out;
}

// A hello's or grant poll's texts; a member missing or not a text counts as
// the empty text.
struct ClaimTexts {
  std::string store_id, device_pubkey, device_name, proof;
  bool hello = false;
  PairClaim claim() const {
    // The device name is passed as a view into this object, so the ClaimTexts must outlive the
    // claim. A grant poll passes no name at all, which differs from a hello whose name is empty.
    return {store_id, device_pubkey, hello ? std::optional<std::string_view>(device_name) : std::nullopt, proof};
  }
};
ClaimTexts claim_texts(const Json& body, bool hello) {
  return {member_text(body, "storeId"), member_text(body, "devicePubKey"),
          hello ? member_text(body, "deviceName") : std::string(), member_text(body, "proof"), hello};
}

// A request whose proof was not made with the live offer's key is refused
// on its address's window alone. The service-wide window is spent only by
// a proven hello of a device the offer does not hold yet: a hello or grant
// poll of a device already held, sniffed and sent again by others, spends
// nothing but the sender's own window.
std::optional<LanReply> pairing_refusal(LanService& service, const Opened& o, const ClaimTexts& texts) {
  // Three outcomes: nothing when no live offer matches the claim, false when the offer matches but
  // does not hold this device yet, true when it does. The offer pointer stays inside the callback,
  // and only the answer leaves it.
  const auto known = service.with_offers([&](PairOffers& offers) -> std::optional<bool> {
    const LanPairOffer* offer = find_pair_offer(offers, texts.claim(), o.now);
    if (!offer) return std::nullopt;
    return pair_request_known(*offer, texts.device_pubkey);
  });
  if (!known) return lan_error_reply(HttpStatus::forbidden, "bad-offer");
  if (texts.hello && !*known && !service.rate_allow(o.now))
    return lan_error_reply(HttpStatus::too_many_requests, "rate");
  return std::nullopt;
}

// A request that did not prove a paired device is counted under its
// address: past the address's window it is answered "rate" instead.
LanReply unproven_reply(LanService& service, int64_t now, std::string_view client, LanReply reply) {
  // The window is spent even though the request is refused anyway. While it lasts the sender
  // learns the real reason; after that, only "rate".
  if (!service.rate_allow_address(now, client)) return lan_error_reply(HttpStatus::too_many_requests, "rate");
  return reply;
}

// The member count must match exactly, four for a hello and three for a grant poll, so an extra
// member is refused like a missing one. The object and contains tests come first because indexing
// a const JSON value needs a key that exists.
bool offer_body(const Json& body, size_t members, const LanKeyState& state) {
  return body.is_object() && body.size() == members && body.contains("storeId") && body["storeId"].is_string() &&
         body["storeId"].get_ref<const std::string&>() == state.store_id;
}

// The proof and the windows are settled by pairing_refusal before a slot is taken; only then does
// pair_hello work on the offers and yield the code sent back to the device.
LanReply handle_lan_hello(LanService& service, std::string_view raw, std::string_view client) {
  auto opened = open_request(service, raw, client, true);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  if (!offer_body(o.body, 4, *o.snapshot)) return lan_error_reply(HttpStatus::forbidden, "bad-offer");
  const ClaimTexts texts = claim_texts(o.body, true);
  if (auto refused = pairing_refusal(service, o, texts)) return std::move(*refused);
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(HttpStatus::unavailable, "busy");
  // The claim is handed over again instead of the offer found earlier: the two with_offers calls
  // are separate, and the offers may have changed in between.
  auto result = service.with_offers([&](PairOffers& offers) { return pair_hello(offers, texts.claim(), o.now); });
  if (const auto* refused = std::get_if<PairRefusal>(&result))
    return lan_error_reply(refused->code == "pair-full" ? HttpStatus::too_many_requests : HttpStatus::forbidden,
                           refused->code);
  return lan_reply(HttpStatus::ok, LanPairCode{std::get<std::string>(result)});
}

// A poll runs the same checks as a hello but without a device name. A null grant means the claim
// is good and no certificate is there yet, which is a normal 200 reply with the pending form.
LanReply handle_lan_grant(LanService& service, std::string_view raw, std::string_view client) {
  auto opened = open_request(service, raw, client, true);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  if (!offer_body(o.body, 3, *o.snapshot)) return lan_error_reply(HttpStatus::forbidden, "bad-offer");
  const ClaimTexts texts = claim_texts(o.body, false);
  if (auto refused = pairing_refusal(service, o, texts)) return std::move(*refused);
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(HttpStatus::unavailable, "busy");
  auto result =
      service.with_offers([&](PairOffers& offers) { return pair_grant_lookup(offers, texts.claim(), o.now); });
  if (std::holds_alternative<PairRefusal>(result)) return lan_error_reply(HttpStatus::forbidden, "bad-offer");
  const auto grant = std::get<std::shared_ptr<const Json>>(result);
  if (!grant) return lan_reply(HttpStatus::ok, LanPending{});
  // The certificate comes from the service's own offers, not from the request, so one that does
  // not parse is answered as an internal error and not as a refusal.
  const auto cert = parse_device_cert(*grant, true);
  if (!cert) return lan_error_reply(HttpStatus::internal_error, "internal");
  LanGrant out{.cert = *grant, .revocation_list = o.snapshot->revocation_json ? *o.snapshot->revocation_json : Json()};
  const auto& sessions = o.snapshot->keys.sessions;
  // The envelope is attached only when the session under this certificate id carries the same
  // signature as the granted certificate. Otherwise the grant goes out without dataKey, and the
  // device can ask for it later through latest.
  if (const auto it = sessions.find(cert->cert_id); it != sessions.end() && it->second.envelope &&
                                                    it->second.cert_sig == (*grant)["sig"].get<std::string>())
    out.data_key = *it->second.envelope;
  return lan_reply(HttpStatus::ok, out);
}

// Times in milliseconds added to a request's end time to get the expiry handed to record_nonce: 30
// seconds for push and pull, ten minutes for latest.
constexpr int64_t kSyncNonceGraceMs = 30000;
constexpr int64_t kLatestNonceLifeMs = 600000;
// Bytes of JSON text before sealing. Push refuses larger chunks and build_pull_page fills pages up
// to the same limit, so the two have to change together.
constexpr size_t kPagePlainLimit = 65536;

// Expects b not to be negative, or the subtraction itself could overflow. With a at 10 below the
// maximum and b = 30000 the result is the maximum, where a plain sum would be signed overflow. One
// operand can come from the request's own not_after.
int64_t saturating_add(int64_t a, int64_t b) {
  return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

// The reply to a request check's refusal code.
LanReply code_reply(const std::string& code) {
  // A code not listed here falls through to 403 with its own text, so a new check code needs a
  // line of its own to get another status.
  if (code == "shape" || code == "old-protocol") return lan_error_reply(HttpStatus::bad_request, code);
  if (code == "key-version") return lan_error_reply(HttpStatus::gone, code);
  if (code == "rotation-required") return lan_error_reply(HttpStatus::unavailable, code);
  return lan_error_reply(HttpStatus::forbidden, code);
}

LanReply journal_error_reply(LanLogError e) {
  if (e == LanLogError::NonceReplay) return lan_error_reply(HttpStatus::forbidden, "replay");
  if (e == LanLogError::Quota) return lan_error_reply(HttpStatus::too_many_requests, "nonce-quota");
  return lan_error_reply(HttpStatus::internal_error, "store-failed");
}

// The journal of the snapshot's store, or the reply that stops the route.
std::optional<LanReply> journal_refusal(LanLog& log, const std::string& journal_store, const LanKeyState& snapshot) {
  // The snapshot was taken before the journal was entered, so the store may have changed since.
  // Stopping on a mismatch keeps a nonce or entry meant for one store out of the other's journal.
  if (journal_store != snapshot.store_id) return lan_error_reply(HttpStatus::unavailable, "reloading");
  if (log.failed()) return lan_error_reply(HttpStatus::internal_error, "store-failed");
  return std::nullopt;
}

// The kinds that travel, with the scope a push needs; a pull also takes
// "replicate", and "notice-write" with "read".
bool known_kind(std::string_view kind) {
  return kind == "draft" || kind == "ticket-check" || kind == "key-request" || kind == "notice-write";
}
bool has_scope(const DeviceCertParts& cert, std::string_view scope) {
  return std::find(cert.scopes.begin(), cert.scopes.end(), scope) != cert.scopes.end();
}
// What push and pull work with after authentication. Both keys come from the same data key and
// session key, but under the labels "seal" and "proof", so chunks and reply proofs never share a
// key.
struct SyncAuth {
  CheckedLanRequest checked;
  Secret<32> seal_key;
  Secret<32> proof_key;
  std::shared_ptr<const LanKeyState> snapshot;
  int64_t now = 0;
};

// A signed request's checks, none of them under a slot. First those that
// need no signature (shape, the clock, time, nonce, session). A refusal
// spends the address's window; a paired device's certificate is checked
// before that window, so it pays from its own share whoever shares its
// address. A request that cannot pass (out of its time, its nonce used, or
// a push or pull whose certificate has no session) pays its address's
// window before the full check names why in its order (a bad certificate
// before a used nonce), so a sniffed request sent again costs its
// signature checks only while its sender's window lasts.
struct Verified {
  CheckedLanRequest checked;
  bool paid = false;  // the address's window is spent already
};
// A successful result may still have paid set, and the caller must then not charge the address
// again for a later refusal. The body is moved away in here; afterwards only the snapshot and the
// time of the opened request may be used.
std::variant<Verified, LanReply> verify_signed_request(LanService& service, Opened& o, LanRoute route,
                                                       std::string_view client) {
  const auto unproven = [&](LanReply reply) { return unproven_reply(service, o.now, client, std::move(reply)); };
  const auto nonce_seen = [&](std::string_view n) { return service.nonce_seen(n); };
  const auto pre = precheck_lan_request(*o.snapshot, o.body, route, o.now, nonce_seen);
  if (const auto* code = std::get_if<std::string>(&pre)) return unproven(code_reply(*code));
  const LanSession session = std::get<LanSession>(pre);
  // Without a session a push is charged up front, while a latest is not: asking for the latest
  // state is allowed to a device that has no session in the current key list.
  const bool paid = session == LanSession::cannot_pass || (route != LanRoute::latest && session == LanSession::none);
  if (paid && !service.rate_allow_address(o.now, client)) return lan_error_reply(HttpStatus::too_many_requests, "rate");
  // The precheck has finished reading the body by now, so it can be moved into the shared value
  // that the full check receives.
  auto checked =
      check_lan_request(*o.snapshot, std::make_shared<const Json>(std::move(o.body)), route, o.now, nonce_seen);
  if (const auto* code = std::get_if<std::string>(&checked))
    return paid ? code_reply(*code) : unproven(code_reply(*code));
  return Verified{std::get<CheckedLanRequest>(std::move(checked)), paid};
}

// Adds to the signature checks what only push and pull need: a session for the certificate, the
// two keys derived from it, and the device's own rate share.
std::variant<SyncAuth, LanReply> authenticate_sync_request(LanService& service, LanRoute route, std::string_view raw,
                                                           std::string_view client) {
  auto opened = open_request(service, raw, client, false);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  auto verified = verify_signed_request(service, o, route, client);
  if (auto* reply = std::get_if<LanReply>(&verified)) return std::move(*reply);
  auto& c = std::get<Verified>(verified).checked;
  const bool paid = std::get<Verified>(verified).paid;
  // Charges the address for a refusal unless verify_signed_request already did, so one request
  // does not pay twice.
  const auto refuse = [&](LanReply reply) { return paid ? reply : unproven_reply(service, o.now, client, reply); };
  const auto& snapshot = o.snapshot;
  const auto entry = snapshot->keys.sessions.find(c.cert.cert_id);
  if (entry == snapshot->keys.sessions.end()) return refuse(lan_error_reply(HttpStatus::gone, "key-version"));
  // The id alone is not enough to use a session's key: the device and the certificate's signature
  // must match too, so another certificate bearing the same id is refused.
  if (entry->second.device_id != c.cert.device_id || entry->second.cert_sig != c.cert_sig)
    return refuse(lan_error_reply(HttpStatus::forbidden, "bad-cert"));
  auto seal = derive_lan_bind_key(snapshot->keys.data_key, entry->second.key, "seal", c.cert.store_id, c.cert.cert_id);
  auto proof = derive_lan_bind_key(snapshot->keys.data_key, entry->second.key, "proof", c.cert.store_id, c.cert.cert_id);
  if (!seal || !proof) return refuse(lan_error_reply(HttpStatus::gone, "key-version"));
  // Spent under the device id, and only once the session matched, so requests that fail earlier
  // cannot use up a device's share.
  if (!service.rate_allow(o.now, c.cert.device_id)) return lan_error_reply(HttpStatus::too_many_requests, "rate");
  // The snapshot is moved last because the session entry and the data key used above live inside
  // it.
  return SyncAuth{std::move(c), std::move(*seal), std::move(*proof), std::move(o.snapshot), o.now};
}

// Every route takes its slot once the request's checks passed: a stranger's
// request, whatever it costs to refuse, never holds one of a device's slots.
LanReply handle_lan_latest(LanService& service, std::string_view raw, std::string_view client) {
  auto opened = open_request(service, raw, client, false);
  if (auto* reply = std::get_if<LanReply>(&opened)) return std::move(*reply);
  auto& o = std::get<Opened>(opened);
  auto verified = verify_signed_request(service, o, LanRoute::latest, client);
  if (auto* reply = std::get_if<LanReply>(&verified)) return std::move(*reply);
  const auto& c = std::get<Verified>(verified).checked;
  std::shared_ptr<const Json> envelope;
  // When the check left a note, the session lookup is skipped and the reply holds only the
  // revocation list.
  if (c.note.empty()) {
    const auto& sessions = o.snapshot->keys.sessions;
    // A missing session is no refusal here, unlike in push and pull: the device gets the
    // revocation list without dataKey.
    if (const auto it = sessions.find(c.cert.cert_id); it != sessions.end()) {
      if (it->second.device_id != c.cert.device_id || it->second.cert_sig != c.cert_sig)
        return unproven_reply(service, o.now, client, lan_error_reply(HttpStatus::forbidden, "bad-cert"));
      envelope = it->second.envelope;
    }
  }
  if (!service.rate_allow(o.now, c.cert.device_id)) return lan_error_reply(HttpStatus::too_many_requests, "rate");
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(HttpStatus::unavailable, "busy");
  // Counted from the later of the two times. With not_after 1,000,000 and now 1,200,000 the nonce
  // expires at 1,800,000, so it is kept for at least ten minutes from now even if the request's
  // own end time has passed.
  const int64_t expiry = saturating_add(std::max(c.not_after, o.now), kLatestNonceLifeMs);
  auto refusal = service.with_journal([&](LanLog& log, const std::string& store) -> std::optional<LanReply> {
    if (auto r = journal_refusal(log, store, *o.snapshot)) return r;
    if (auto e = log.record_nonce(c.nonce, c.cert.device_id, o.now, expiry)) return journal_error_reply(*e);
    return std::nullopt;
  });
  if (refusal) return std::move(*refusal);
  LanLatest out{.revocation_list = o.snapshot->revocation_json ? *o.snapshot->revocation_json : Json()};
  if (envelope) out.data_key = *envelope;
  return lan_reply(HttpStatus::ok, out);
}

// Everything that can be judged from the request alone (seal, chunk id, origin, scopes, size) is
// settled before the journal is entered, so a refused chunk leaves neither a nonce nor an entry
// behind.
LanReply handle_lan_push(LanService& service, std::string_view raw, std::string_view client) {
  auto authed = authenticate_sync_request(service, LanRoute::push, raw, client);
  if (auto* reply = std::get_if<LanReply>(&authed)) return std::move(*reply);
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(HttpStatus::unavailable, "busy");
  auto& a = std::get<SyncAuth>(authed);
  const auto& cert = a.checked.cert;
  // Must name the same values the device sealed with. The direction is part of it, so a chunk
  // sealed for a pull reply does not match here; push has no cursor and puts 0 in its place.
  const ChunkBinding binding{cert.store_id, cert.cert_id, cert.device_id, "push", a.checked.chunk_id, 0};
  auto opened = open_sealed_chunk(checked_sealed(a.checked), a.seal_key, a.snapshot->keys.data_key.version, binding);
  if (const auto* e = std::get_if<ChunkError>(&opened)) {
    switch (e->kind) {
      case 1: return lan_error_reply(HttpStatus::gone, "key-version");
      case 2: return lan_error_reply(HttpStatus::forbidden, "bad-seal");
      case 3: return lan_error_reply(HttpStatus::payload_too_large, "chunk-too-big");
      default: return lan_error_reply(HttpStatus::bad_request, "bad-sealed");
    }
  }
  // The loops below read id, origin and kind without testing for them, so they depend on
  // open_sealed_chunk giving back only entries that have these members as text.
  const Json entries = std::get<Json>(std::move(opened));
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e["id"].get<std::string>());
  // The id is computed again from the device and the entry ids in their order, which ties the
  // sealed content to the chunk id and count that the request stated.
  if (chunk_id(cert.device_id, ids) != a.checked.chunk_id || static_cast<int64_t>(entries.size()) != a.checked.count)
    return lan_error_reply(HttpStatus::bad_request, "chunk-mismatch");
  // A device may push only entries it made itself. build_pull_page relies on the origin to leave
  // out a device's own entries.
  for (const auto& e : entries)
    if (e["origin"] != cert.device_id) return lan_error_reply(HttpStatus::forbidden, "bad-origin");
  // The scope has the same name as the kind. The wider "replicate" and "read" scopes that pull
  // accepts do not help here.
  for (const auto& e : entries) {
    const auto& kind = e["kind"].get_ref<const std::string&>();
    if (!known_kind(kind) || !has_scope(cert, kind)) return lan_error_reply(HttpStatus::forbidden, "kind-scope");
  }
  // Exactly 65536 bytes still pass. The array's brackets take two of them, so a single entry has
  // at most 65534, which is the largest that build_pull_page will hand out.
  if (json_write(entries).size() > kPagePlainLimit)
    return lan_error_reply(HttpStatus::payload_too_large, "chunk-too-big");
  const int64_t expiry = saturating_add(a.checked.not_after, kSyncNonceGraceMs);
  HttpStatus status = HttpStatus::ok;
  auto refusal = service.with_journal([&](LanLog& log, const std::string& store) -> std::optional<LanReply> {
    if (auto r = journal_refusal(log, store, *a.snapshot)) return r;
    // A chunk already stored skips the conflict test and the append and is answered as a
    // duplicate. A device that lost the first reply can therefore send the chunk again, with a new
    // nonce.
    const bool known = log.has_chunk(a.checked.chunk_id);
    if (!known) {
      // Tested before the nonce is recorded, so a conflict leaves the journal untouched and the
      // reply can list the ids in question.
      auto conflicts = log.conflicting_ids(entries);
      if (!conflicts.empty())
        return lan_reply(HttpStatus::unprocessable_content, LanConflict{"conflict", std::move(conflicts)});
    }
    // Recorded before the append: a replayed nonce stops the request while nothing has been stored
    // yet.
    if (auto e = log.record_nonce(a.checked.nonce, cert.device_id, a.now, expiry)) return journal_error_reply(*e);
    if (known) {
      status = HttpStatus::conflict;
      return std::nullopt;
    }
    auto stored = log.append_chunk(a.checked.chunk_id, cert.device_id, entries);
    if (const auto* e = std::get_if<LanLogError>(&stored)) return journal_error_reply(*e);
    // The append can find the duplicate itself; the answer is then the same 409 as for a chunk
    // known beforehand.
    if (std::get<ChunkAdd>(stored) == ChunkAdd::Duplicate) status = HttpStatus::conflict;
    return std::nullopt;
  });
  if (refusal) return std::move(*refusal);
  // Made for a duplicate as well, so the 409 reply also proves that the chunk is held. The nonce
  // binds the proof to this one request.
  const auto proof = lan_reply_proof(a.proof_key, "push", a.snapshot->keys.data_key.version, cert.store_id,
                                     cert.cert_id, cert.device_id, a.checked.nonce,
                                     Json::array({a.checked.chunk_id, static_cast<int64_t>(entries.size())}));
  if (!proof) return lan_error_reply(HttpStatus::internal_error, "internal");
  return lan_reply(status, LanPushed{.chunk_id = a.checked.chunk_id,
                                     .count = static_cast<int64_t>(entries.size()),
                                     .duplicate = status == HttpStatus::conflict,
                                     .proof = *proof});
}

// The page is read from the journal inside with_journal, and the sealing is done after leaving it,
// on copies of the entries.
LanReply handle_lan_pull(LanService& service, std::string_view raw, std::string_view client) {
  auto authed = authenticate_sync_request(service, LanRoute::pull, raw, client);
  if (auto* reply = std::get_if<LanReply>(&authed)) return std::move(*reply);
  InFlightSlot slot(service);
  if (!slot.taken()) return lan_error_reply(HttpStatus::unavailable, "busy");
  auto& a = std::get<SyncAuth>(authed);
  const auto& cert = a.checked.cert;
  const int64_t cursor = a.checked.cursor;
  const int64_t expiry = saturating_add(a.checked.not_after, kSyncNonceGraceMs);
  Json page = Json::array();
  int64_t next = cursor;
  bool more = false;
  auto refusal = service.with_journal([&](LanLog& log, const std::string& store) -> std::optional<LanReply> {
    if (auto r = journal_refusal(log, store, *a.snapshot)) return r;
    const auto end = static_cast<int64_t>(log.entry_count());
    // A cursor equal to the count is valid and gives an empty page whose next equals the cursor.
    // Only one beyond the end is refused, and that happens before its nonce is recorded.
    if (cursor > end) return lan_error_reply(HttpStatus::range_not_satisfiable, "cursor");
    if (auto e = log.record_nonce(a.checked.nonce, cert.device_id, a.now, expiry)) return journal_error_reply(*e);
    PullPage built = build_pull_page(log, cert, cursor);
    page = std::move(built.entries);
    next = built.next;
    more = built.more;
    return std::nullopt;
  });
  if (refusal) return std::move(*refusal);
  // The page id follows from the device and the range alone: cursor 10 and next 14 hash the array
  // of "pull", the device id, 10 and 14. It is computed for an empty page too, since the proof
  // includes it.
  const auto page_text = canonical_json_text(Json::array({"pull", cert.device_id, cursor, next}));
  const std::string page_id = hex_of(sha256(bytes_of(page_text.value_or(std::string()))));
  Json sealed;
  Json sealed_hash;
  // An empty page is not sealed; both values stay null and go into the proof as such. The device
  // still learns next and more, which matters when all the entries looked at were skipped.
  if (!page.empty()) {
    const ChunkBinding binding{cert.store_id, cert.cert_id, cert.device_id, "pull", page_id, cursor};
    auto out = seal_chunk(page, a.seal_key, a.snapshot->keys.data_key.version, binding, service.random_bytes());
    if (!std::holds_alternative<Json>(out)) return lan_error_reply(HttpStatus::internal_error, "internal");
    sealed = std::get<Json>(std::move(out));
    const auto text = canonical_json_text(sealed);
    if (!text) return lan_error_reply(HttpStatus::internal_error, "internal");
    // The proof covers the hash of the sealed chunk's canonical text, so the device has to bring
    // the chunk into the same canonical form before it compares.
    sealed_hash = hex_of(sha256(bytes_of(*text)));
  }
  const auto proof =
      lan_reply_proof(a.proof_key, "pull", a.snapshot->keys.data_key.version, cert.store_id, cert.cert_id,
                      cert.device_id, a.checked.nonce, Json::array({cursor, next, more, page_id, sealed_hash}));
  if (!proof) return lan_error_reply(HttpStatus::internal_error, "internal");
  return lan_reply(HttpStatus::ok, LanPage{.from = cursor,
                                           .next = next,
                                           .more = more,
                                           .chunk_id = page_id,
                                           .sealed = std::move(sealed),
                                           .proof = *proof});
}

LanReply handle_lan_request(LanService& service, LanRouteKind kind, std::string_view body, std::string_view client) {
  if (kind == LanRouteKind::push) return handle_lan_push(service, body, client);
  if (kind == LanRouteKind::pull) return handle_lan_pull(service, body, client);
  if (kind == LanRouteKind::latest) return handle_lan_latest(service, body, client);
  if (kind == LanRouteKind::hello) return handle_lan_hello(service, body, client);
  return handle_lan_grant(service, body, client);
}

}  // namespace

// A certificate with only "read" may pull "notice-write" but not "draft"; one with "replicate" may
// pull all four known kinds. A kind outside the known ones stays out whatever the scopes say.
bool pull_allowed(const DeviceCertParts& cert, std::string_view kind) {
  if (!known_kind(kind)) return false;
  return has_scope(cert, kind) || has_scope(cert, "replicate") || (kind == "notice-write" && has_scope(cert, "read"));
}

// Walks the journal from the cursor, which must not be negative, and copies what the certificate
// may see. Skipped entries advance the index as well, so the next pull does not meet them again.
PullPage build_pull_page(const LanLog& log, const DeviceCertParts& cert, int64_t cursor) {
  constexpr size_t kPageEntryLimit = kPagePlainLimit - 2;  // alone in its brackets
  PullPage page;
  const auto end = static_cast<int64_t>(log.entry_count());
  // Starts at 2 for the brackets, and each entry adds its length and a comma. Two entries of 100
  // bytes count as 204 while the text has 203, since the last one has no comma; the count errs on
  // the large side.
  size_t size = 2;
  int64_t index = cursor;
  while (index < end && page.entries.size() < kMaxChunkEntries) {
    const Json& entry = log.entry_at(static_cast<size_t>(index));
    const auto origin = entry.find("origin");
    const auto kind = entry.find("kind");
    if ((origin != entry.end() && *origin == cert.device_id) || kind == entry.end() || !kind->is_string() ||
        !pull_allowed(cert, kind->get_ref<const std::string&>())) {
      ++index;
      continue;
    }
    const size_t n = json_write(entry).size();
    // Such an entry fits no page, even alone. Without the skip it would be the first entry of
    // every later page and the device's cursor could not get past it.
    if (n > kPageEntryLimit) {
      std::fprintf(stderr, "[lan] 64KiB 를 넘는 저장 항목을 건너뜀: 위치 %lld, %zu바이트\n",
                   static_cast<long long>(index), n);
      ++index;
      continue;
    }
    size += n + 1;
    // The first entry is exempt: one of 65534 bytes brings the count to 65537 although its page is
    // exactly 65536. On a break the index stays on the entry that did not fit, so the next page
    // begins with it.
    if (!page.entries.empty() && size > kPagePlainLimit) break;
    page.entries.push_back(entry);
    ++index;
  }
  page.next = index;
  // Says only that the journal goes on, not that the device may see the rest. With end 9 and a
  // break at index 8, next is 8 and more is true, yet the following page may turn out empty.
  page.more = page.next < end;
  return page;
}

ServerResponse run_lan_request(const std::shared_ptr<LanService>& service, LanRouteKind kind, std::string_view body,
                               std::string_view client) {
  // A service that is absent and one that is not serving get the same 404 with "off".
  if (!service || !service->serving) return shop_server::record_reply(HttpStatus::not_found, LanRefusal{"off"});
  LanReply reply;
  try {
    // The work captures the service, body and client by reference, so this call has to wait for
    // its result before it returns.
    reply = rt_run_blocking([&] { return handle_lan_request(*service, kind, body, client); });
  } catch (...) {
    // An exception from any handler ends here as a plain 500; its text is not passed on to the
    // device.
    reply = lan_error_reply(HttpStatus::internal_error, "internal");
  }
  return shop_server::json_reply(reply.status, reply.body);
}

bool lan_routes_present(const shop_server::ServerState&) { return true; }

void register_lan_routes() {
  shop_server::claim_routes({{"/lan", shop_server::gate::shop, shop_server::AnswerWidth::records}});
  // The returned handler captures the kind by value because it is called long after this function
  // has ended.
  auto route = [](std::string_view path, LanRouteKind kind, shop_server::RouteAnswer answer) {
    shop_server::add_route(shop_server::RouteGroup::lan, "POST", path, shop_server::gate::shop, answer,
                           [kind](const shop_server::ServerState& state, ServerRequest& req) {
                             // Body errors are answered before the service is looked up, so an
                             // oversized body gets 413 even while the service is off. A body that
                             // could not be read is reported with the same code as one that does
                             // not parse.
                             const BodyResult& body = req.read_body();
                             if (body.error == BodyError::too_large)
                               return shop_server::record_reply(HttpStatus::payload_too_large, LanRefusal{"too-large"});
                             if (!body.ok())
                               return shop_server::record_reply(HttpStatus::bad_request, LanRefusal{"bad-json"});
                             return run_lan_request(lan_handle_of(state)->service(), kind, body.bytes,
                                                    shop_server::request_client_address(req));
                           });
  };
  route("/lan/push", LanRouteKind::push, shop_server::answers<LanPushed>());
  route("/lan/pull", LanRouteKind::pull, shop_server::answers<LanPage>());
  route("/lan/latest", LanRouteKind::latest, shop_server::answers<LanLatest>());
  route("/lan/hello", LanRouteKind::hello, shop_server::answers<LanPairCode>());
  // The one route with two reply shapes on success: the pending form until the certificate is
  // there, then the grant.
  route("/lan/grant", LanRouteKind::grant, shop_server::answers<std::variant<LanPending, LanGrant>>());
}

}  // namespace qs::lan_sync
