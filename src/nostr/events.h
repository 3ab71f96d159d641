#pragma once
// Nostr-style signed events (NIP-01 ids, BIP-340 signatures): the program's
// one signer, the check of an event read from anywhere, the relay filter
// test, and the rules an event must meet before it leaves this computer.
//
// Events are JSON objects held in the form in which they arrived; nothing
// here rewrites one. The canonical text is the compact JSON of
// [0, pubkey, created_at, kind, tags, content] written by the program's JSON
// writer, whose escapes are NIP-01's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/ec.h"

namespace qs::nostr {

// A secret key with its BIP-340 x-only public key.
struct Keypair {
  SecretKey secret;
  XOnlyPubKey xonly{};
};

// The key pair of a 32-byte secret, or "열쇠가 올바르지 않습니다: " and
// the reason.
Result<Keypair> keypair_from_secret(FixedView<32> secret);

// The signed event {id, pubkey, created_at, kind, tags, content, sig}. The
// signature uses 32 zero bytes as auxiliary data, so one key and one id
// always give one signature. Fails only for an invalid secret.
Result<Json> sign_nostr_event(FixedView<32> secret, int64_t kind, Json tags, std::string content,
                              int64_t created_at);

// The compact canonical text of an event's members as the check reads
// them (integer reading for created_at and kind; missing tags as [],
// content that is no text as "").
std::string canonical_event_text(const Json& event);

// The id recomputed from the canonical form equals `id` (either letter
// case) and the signature verifies under `pubkey`. Other members are not
// looked at.
bool event_from_json(const Json& event);

// One relay filter: kinds, authors, ids, "#x" tag conditions and the time
// window (`since` <= created_at <= `until`, each when an integer); `limit`
// is the caller's. A filter that is no object matches nothing.
bool event_matches_filter(const Json& event, const Json& filter);
// Every "#x" member of a filter object is an array of texts, as NIP-01
// has them; another value is the sender's mistake, never "no condition".
bool filter_tag_values_ok(const Json& filter);

// id, pubkey and sig are texts of 64, 64 and 128 lower-case hex digits.
bool event_hex_forms_ok(const Json& event);
// The refusal text of that form check.
std::string_view event_form_text();

// Kinds of the map listings, admitted only where a caller names them.
inline constexpr int64_t kMapPlaceKind = 31402;
inline constexpr int64_t kMapUpdateKind = 31403;

// Whether the event may leave this computer: its shape, size, kind, time
// against now_unix(), tags, the rule of its kind, then id and signature.
// Gives the first failing test's message. `extra_kinds` are admitted beside
// the nine relayed kinds, with no rule of their own.
Status check_event_json(const Json& event, std::span<const int64_t> extra_kinds = {});

// SHA-256 of a compressed public key given as 66 lower-case hex digits
// ("02"/"03" then x), as 64 lower-case hex digits; nothing for anything else.
std::optional<std::string> encode_pubkey_fingerprint(std::string_view key);

}  // namespace qs::nostr
