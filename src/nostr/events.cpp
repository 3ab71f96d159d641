/*
 * Signs, verifies, filters and vets Nostr events held as JSON. Signing and verifying share one
 * canonical writer, so both hash the same bytes for the same members. The check for outgoing
 * events first proves that the members exist, then tests size, forms, kind, time and tags, and
 * leaves hashing and the signature for last; its later steps rely on what the earlier ones have
 * shown. Filter matching only compares members and proves nothing about the signature, so a caller
 * who needs that has to ask for it separately.
 */
#include "nostr/events.h"

#include <algorithm>
#include <charconv>

#include "base/clock.h"
#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "records/event_checks.h"
#include "records/json_members.h"

namespace qs::nostr {

namespace {

constexpr size_t kMaxEventBytes = 32'768;
constexpr int64_t kMaxCreatedAt = int64_t{1} << 53;
// Both windows are in seconds: seven days back, and five minutes ahead for clocks that differ a
// little.
constexpr int64_t kPastWindow = 604'800;
constexpr int64_t kFutureWindow = 300;

constexpr std::string_view kEventShapeText = "이벤트 모양이 올바르지 않습니다.";
constexpr std::string_view kTooBigText = "이벤트가 32 KB를 넘거나 지원하지 않는 필드가 있습니다.";
constexpr std::string_view kUnwritableText = "이벤트를 읽지 못했습니다.";
constexpr std::string_view kFormText = "이벤트 ID·공개키·서명 모양이 올바르지 않습니다.";
constexpr std::string_view kKindText =
    "이 가게는 프로필·레이븐 이야기(방 만들기·방 정보 수정 포함)·상품·가게 공지·쪽지·삭제 요청만 중계합니다.";
constexpr std::string_view kTimeText = "이벤트 시각이 올바르지 않습니다. 기기 시계를 확인해 주세요.";
constexpr std::string_view kContentText = "이벤트 내용은 글자여야 합니다.";
constexpr std::string_view kTagCountText = "태그가 너무 많거나 모양이 다릅니다.";
constexpr std::string_view kTagFormText = "태그는 짧은 글자 목록이어야 합니다.";
constexpr std::string_view kObjectText = "프로필·방·가게 내용은 JSON 객체여야 합니다.";
constexpr std::string_view kDeleteText = "삭제할 이벤트를 지정해 주세요.";
constexpr std::string_view kRoomEditText = "방 정보 수정에는 방 번호와 JSON 내용이 있어야 합니다.";
constexpr std::string_view kRoomText = "대화방 이벤트를 지정해 주세요.";
constexpr std::string_view kSealedText = "쪽지의 받는 사람과 봉함 내용을 확인해 주세요.";
constexpr std::string_view kShopIdText = "가게·상품 식별자가 없습니다.";
constexpr std::string_view kSignatureText = "이벤트 ID 또는 서명이 맞지 않습니다. 지갑에서 다시 서명해 주세요.";

// A kind added here without a case in kind_rule is admitted with no rule of its own, as kind 1 is.
constexpr int64_t kRelayedKinds[] = {0, 1, 5, 40, 41, 42, 1059, 30078, 30402};

bool lower_hex(std::string_view s, size_t length) {
  return s.size() == length &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool member_lower_hex(const Json& event, std::string_view key, size_t length) {
  const std::string* s = member_str(event, key);
  return s != nullptr && lower_hex(*s, length);
}

// Decodes hex of either case into exactly N bytes.
template <size_t N>
std::optional<std::array<uint8_t, N>> hex_bytes(const std::string& text) {
  // The length is compared before decoding, so a text of the wrong size costs no decoding. For N =
  // 32 it must be 64 characters.
  if (text.size() != 2 * N) return std::nullopt;
  auto bytes = hex_decode(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

void put_integer(std::string& out, int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
  // and its error code needs no look.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// [0,pubkey,created_at,kind,tags,content] from the members as given.
void write_canonical(std::string& out, const Json& pubkey, int64_t created_at, int64_t kind, const Json* tags,
                     const Json* content) {
  // The order of the members and the absence of spaces are part of the id: one byte more or less
  // gives another SHA-256. For time 1700000000, kind 1, no tags and content "hi", the text after
  // the key is ,1700000000,1,[],"hi"].
  out += "[0,";
  json_write_to(out, pubkey);
  out += ',';
  put_integer(out, created_at);
  out += ',';
  put_integer(out, kind);
  out += ',';
  if (tags != nullptr)
    json_write_to(out, *tags);
  else
    out += "[]";
  out += ',';
  if (content != nullptr && content->is_string())
    json_write_to(out, *content);
  else
    out += "\"\"";
  out += ']';
}

bool content_is_object(const Json& event) {
  const std::string* content = member_str(event, "content");
  if (content == nullptr) return false;
  // The content is a text that itself holds JSON, so it is parsed a second time: the text {}
  // passes, while [] or plain words do not.
  auto parsed = json_parse(*content);
  return parsed && parsed->is_object();
}

// A JSON integer, not negative (an unsigned value of the reader, or a
// signed one at or above zero).
std::optional<int64_t> non_negative_integer(const Json& v) {
  const std::optional<int64_t> i = json_i64(&v);
  if (!i || *i < 0) return std::nullopt;
  return i;
}

// The extra rule of the kind; the message of its failure, or nothing.
std::optional<std::string_view> kind_rule(int64_t kind, const Json& event) {
  // Called only after check_event_json has found the tags present and well formed; the cases below
  // look tags up without testing that again.
  const Json& tags = event["tags"];
  switch (kind) {
    case 0:
    case 40:
      if (!content_is_object(event)) return kObjectText;
      return std::nullopt;
    case 5:
      if (!has_tag(tags, "e") && !has_tag(tags, "a")) return kDeleteText;
      return std::nullopt;
    case 41:
      if (!has_tag(tags, "e") || !content_is_object(event)) return kRoomEditText;
      return std::nullopt;
    case 42:
      if (!has_tag(tags, "e")) return kRoomText;
      return std::nullopt;
    case 1059: {
      const std::string* content = member_str(event, "content");
      if (!has_tag(tags, "p") || content == nullptr || content->empty()) return kSealedText;
      return std::nullopt;
    }
    case 30078:
      if (!content_is_object(event)) return kObjectText;
      if (!has_tag(tags, "d")) return kShopIdText;
      return std::nullopt;
    case 30402:
      if (!has_tag(tags, "d")) return kShopIdText;
      return std::nullopt;
    // Kind 1 and the caller's extra kinds end here and pass.
    default:
      return std::nullopt;
  }
}

Status refuse(std::string_view text) { return fail(std::string(text)); }

std::string pair_error_text() {
  return "열쇠가 올바르지 않습니다: secp256k1 refused the secret key (zero, or not below the curve order)";
}

std::string hex_of(std::span<const uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

Result<Keypair> keypair_from_secret(FixedView<32> secret) {
  std::optional<XOnlyPubKey> xonly = schnorr_pubkey(secret);
  if (!xonly) return fail(pair_error_text());
  return Keypair{SecretKey(secret), *xonly};
}

Result<Json> sign_nostr_event(FixedView<32> secret, int64_t kind, Json tags, std::string content,
                              int64_t created_at) {
  // Tested before anything is built, so a bad secret gets the text that names the key, and the
  // later failure text is left for signing itself.
  if (!ec_seckey_valid(secret)) return fail(pair_error_text());
  // The content becomes a JSON value once; that same value is hashed and later moved into the
  // event, so the two cannot differ.
  const Json text(std::move(content));
  Json pubkey;
  Hash256 id{};
  // The id covers the public key: one key derivation gives both.
  static constexpr std::array<uint8_t, 32> kZeroAux{};
  // The callback is handed the public key, leaves pubkey and id in the locals above for the event
  // built below, and returns the digest to be signed.
  const std::optional<SelfNamedSignature> signed_id = schnorr_sign_self_named(
      secret,
      [&](const XOnlyPubKey& xonly) {
        pubkey = hex_of(xonly);
        std::string canonical;
        write_canonical(canonical, pubkey, created_at, kind, &tags, &text);
        id = sha256(bytes_of(canonical));
        return id;
      },
      kZeroAux);
  if (!signed_id) return fail("서명할 것을 만들지 못했습니다: secp256k1 could not sign");
  Json event = Json::object();
  event["id"] = hex_of(id);
  event["pubkey"] = std::move(pubkey);
  event["created_at"] = created_at;
  event["kind"] = kind;
  // The tags and the content are moved only now, after hashing. Moved earlier, they would no
  // longer be there for the canonical text.
  event["tags"] = std::move(tags);
  event["content"] = std::move(text);
  event["sig"] = hex_of(signed_id->sig);
  return event;
}

std::string canonical_event_text(const Json& event) {
  // Stands in for a missing pubkey, so that a text can be written for any event, even an
  // incomplete one.
  static const Json kEmptyText = "";
  const Json* pubkey = json_member(event, "pubkey");
  std::string out;
  write_canonical(out, pubkey != nullptr ? *pubkey : kEmptyText, member_int(event, "created_at"),
                  member_int(event, "kind"), json_member(event, "tags"), json_member(event, "content"));
  return out;
}

bool event_from_json(const Json& event) {
  const std::string* pubkey = member_str(event, "pubkey");
  const std::string* sig = member_str(event, "sig");
  const std::string* id = member_str(event, "id");
  if (pubkey == nullptr || sig == nullptr || id == nullptr) return false;
  QS_READS_OUTSIDE_INPUT();
  // The digest is computed from the members, not taken from the event's id. A change to the key,
  // time, kind, tags or content shows up as a mismatch before the dearer signature work begins.
  const Hash256 digest = sha256(bytes_of(canonical_event_text(event)));
  const auto given = hex_bytes<32>(*id);
  if (!given || *given != digest) return false;
  const auto key = hex_bytes<32>(*pubkey);
  const auto signature = hex_bytes<64>(*sig);
  if (!key || !signature || !xonly_pubkey_valid(*key)) return false;
  // The signature is checked over the recomputed digest, which by now equals the given id.
  return schnorr_verify(*key, digest, *signature);
}

namespace {

// The filter's array member holds a text equal to the event's text member.
bool text_listed(const Json& list, const Json& event, std::string_view key) {
  // An event without this text member matches no list, and an empty list matches no event.
  const std::string* value = member_str(event, key);
  if (value == nullptr) return false;
  return std::any_of(list.begin(), list.end(), [value](const Json& e) {
    const std::string* s = json_text(&e);
    return s != nullptr && *s == *value;
  });
}

bool tag_condition_met(const Json& event, std::string_view name, const Json& wanted) {
  const Json* tags = json_member(event, "tags");
  if (tags == nullptr || !tags->is_array() || tags->empty()) return false;
  static const Json kNull;
  // Only the first two items of a tag count: its name and its value. For "#p" with ["ab","cd"],
  // the tag ["p","cd","x"] meets the condition. One matching tag is enough, and tags of another
  // shape are passed over.
  for (const Json& tag : *tags) {
    if (!tag.is_array() || tag.empty()) continue;
    const std::string* first = json_text(&tag[0]);
    if (first == nullptr || *first != name) continue;
    // A tag with a name alone is compared as if its value were null.
    const Json& second = tag.size() > 1 ? tag[1] : kNull;
    for (const Json& w : wanted)
      if (json_value_equals_2(w, second)) return true;
  }
  return false;
}

}  // namespace

bool event_hex_forms_ok(const Json& event) {
  return member_lower_hex(event, "id", 64) && member_lower_hex(event, "pubkey", 64) &&
         member_lower_hex(event, "sig", 128);
}

std::string_view event_form_text() { return kFormText; }

// All conditions present must hold, while within one list a single match is enough. A since,
// until, kinds, authors or ids member of the wrong type is treated as absent and does not narrow
// the result.
bool event_matches_filter(const Json& event, const Json& filter) {
  if (!filter.is_object()) return false;
  const int64_t at = member_int(event, "created_at");
  if (const std::optional<int64_t> since = member_i64(filter, "since"); since && at < *since) return false;
  if (const std::optional<int64_t> until = member_i64(filter, "until"); until && at > *until) return false;
  if (const Json* kinds = json_member(filter, "kinds"); kinds != nullptr && kinds->is_array()) {
    // A missing or non-integer kind becomes -1, so it can match only a filter that lists -1.
    const int64_t kind = member_i64(event, "kind").value_or(-1);
    const bool listed = std::any_of(kinds->begin(), kinds->end(), [kind](const Json& k) {
      const std::optional<int64_t> v = json_i64(&k);
      return v && *v == kind;
    });
    if (!listed) return false;
  }
  if (const Json* authors = json_member(filter, "authors"); authors != nullptr && authors->is_array())
    if (!text_listed(*authors, event, "pubkey")) return false;
  if (const Json* ids = json_member(filter, "ids"); ids != nullptr && ids->is_array())
    if (!text_listed(*ids, event, "id")) return false;
  for (const auto& [name, value] : filter.items()) {
    // A "#" member that is no array is skipped here and so sets no condition. Callers that want it
    // refused ask filter_tag_values_ok first.
    if (name.empty() || name[0] != '#' || !value.is_array()) continue;
    if (!tag_condition_met(event, std::string_view(name).substr(1), value)) return false;
  }
  return true;
}

bool filter_tag_values_ok(const Json& filter) {
  if (!filter.is_object()) return false;
  // An empty array passes this test, yet in event_matches_filter it lets no event through, since
  // no value can match.
  for (const auto& [name, value] : filter.items()) {
    if (name.empty() || name[0] != '#') continue;
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); }))
      return false;
  }
  return true;
}

Status check_event_json(const Json& event, std::span<const int64_t> extra_kinds) {
  // 1-3: shape, members, nothing more.
  if (!event.is_object()) return refuse(kEventShapeText);
  QS_READS_OUTSIDE_INPUT();
  // Once all seven members are known to exist, the lookups by name further down cannot meet a
  // missing one.
  for (const char* key : {"id", "sig", "pubkey", "kind", "created_at", "content", "tags"})
    if (!event.contains(key)) return fail("이벤트에 " + std::string(key) + " 가 없습니다.");
  // With the seven required members found, a size of seven also proves that there is no other
  // member.
  if (event.size() != 7) return refuse(kTooBigText);
  // 4: the written size (the writer cannot fail on a held value).
  if (json_write(event).size() > kMaxEventBytes) return refuse(kTooBigText);
  // 5: forms of the hex members.
  if (!event_hex_forms_ok(event)) return refuse(kFormText);
  // 6: a relayed kind.
  const std::optional<int64_t> kind = non_negative_integer(event["kind"]);
  const auto allowed = [&](int64_t k) {
    return std::find(std::begin(kRelayedKinds), std::end(kRelayedKinds), k) != std::end(kRelayedKinds) ||
           std::find(extra_kinds.begin(), extra_kinds.end(), k) != extra_kinds.end();
  };
  if (!kind || !allowed(*kind)) return refuse(kKindText);
  // 7: the time against the clock.
  const int64_t now = std::max<int64_t>(now_unix(), 0);
  const std::optional<int64_t> at = non_negative_integer(event["created_at"]);
  const int64_t earliest = std::max<int64_t>(now - kPastWindow, 0);
  // Both ends of the window are included. With now at 1700000000, times from 1699395200 to
  // 1700000300 pass.
  if (!at || *at >= kMaxCreatedAt || *at < earliest || *at > now + kFutureWindow) return refuse(kTimeText);
  // 8-10: content and tags.
  if (!event["content"].is_string()) return refuse(kContentText);
  const Json& tags = event["tags"];
  // 128 tags pass and 129 do not. The count is tested before the walk through the tags, which
  // bounds that work.
  if (!tags.is_array() || tags.size() > 128) return refuse(kTagCountText);
  if (!tags_well_formed(tags)) return refuse(kTagFormText);
  // 11: the kind's own rule.
  if (auto refusal = kind_rule(*kind, event)) return refuse(*refusal);
  // 12: id and signature.
  if (!event_from_json(event)) return refuse(kSignatureText);
  return {};
}

std::optional<std::string> encode_pubkey_fingerprint(std::string_view key) {
  // Upper-case hex is refused, not converted, so one key has only one accepted spelling.
  if (key.size() != 66 || !(key.starts_with("02") || key.starts_with("03")) || !lower_hex(key, 66))
    return std::nullopt;
  auto bytes = hex_decode(key);
  if (!bytes || bytes->size() != 33 || !ec_pubkey_valid(*bytes)) return std::nullopt;
  // The hash covers the 33 decoded bytes, not the 66 characters; hashing the text would give a
  // different fingerprint.
  const Hash256 digest = sha256(*bytes);
  return hex_of(digest);
}

}  // namespace qs::nostr
