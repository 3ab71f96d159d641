/*
 * Turns a JSON message into a signed, encrypted channel event and back. Sealing checks the
 * message, encrypts it with the room key, then hashes and signs the result; opening first has
 * parse_channel_event check form, id and signature, and only then decrypts. Both directions share
 * channel_tags, channel_event_id and channel_associated_data, so a change to the bytes any of them
 * yields makes events from the other form unreadable. No state is kept between calls.
 */
#include "pairing/sealed_events.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

namespace {

constexpr std::string_view kContentPrefix = "qschat1:";
constexpr int64_t kChannelKind = 42;
// Room for the longest valid content: 8 for the prefix, 48 for the nonce, 1 for the colon and
// 8,224 for the sealed part make 8,281.
constexpr size_t kMaxContentChars = 8300;
// One message byte plus the 16-byte tag, in hex: 34 digits.
constexpr size_t kMinSealedHex = 2 * (1 + kAeadTagSize);
constexpr size_t kMaxSealedHex = 2 * (kMaxMessageBytes + kAeadTagSize);

// The room tag has to stay first, as parse_channel_event reads the room from there.
Json channel_tags(std::string_view room) {
  return Json::array({Json::array({"e", std::string(room)}), Json::array({"t", "quillstone"})});
}

bool secret_key_name(std::string_view key) {
  const std::string k = to_lower_ascii(key);
  static constexpr std::string_view kWords[] = {"mnemonic", "seed",       "priv",   "wif", "password",
                                                "passphrase", "passwd", "secret", "xprv"};
  for (auto w : kWords)
    if (k.find(w) != std::string::npos) return true;
  // Too short to look for inside a key: "task" passes, "sk" and "room_sk" do not.
  return k == "sk" || k.ends_with("_sk");
}

Status check_value(const Json& value, size_t depth) {
  // The message itself is depth 0, so a value inside 16 containers passes and one inside 17 fails.
  // Checking before descending also bounds the recursion.
  if (depth > kMaxMessageDepth) return fail("message_too_deep");
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // Keys are examined, string values are not.
      if (secret_key_name(key)) return fail("secret_field");
      if (auto s = check_value(member, depth + 1); !s) return s;
    }
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (auto s = check_value(element, depth + 1); !s) return s;
  }
  return {};
}

}  // namespace

Status check_secret_fields(const Json& message) { return check_value(message, 0); }

Hash256 channel_event_id(std::string_view pubkey, int64_t created_at, std::string_view room,
                         std::string_view content) {
  // The id depends on each byte of this text, so element order and compact writing are part of the
  // format.
  const Json canonical =
      Json::array({0, std::string(pubkey), created_at, kChannelKind, channel_tags(room), std::string(content)});
  return sha256(bytes_of(json_write(canonical)));
}

// Authenticated but not encrypted: content moved to another room, author or time no longer
// decrypts.
std::string channel_associated_data(std::string_view room, std::string_view pubkey, int64_t created_at) {
  return json_write(Json::array({1, std::string(room), std::string(pubkey), created_at}));
}

Json channel_event_json(const ChannelEvent& event) {
  return Json{{"id", event.id},           {"pubkey", event.pubkey}, {"created_at", event.created_at},
              {"kind", kChannelKind},     {"tags", channel_tags(event.room)},
              {"content", event.content}, {"sig", event.sig}};
}

Result<ChannelEvent> seal_channel_event(const RoomKey& room, const EventSigner& signer, const Json& message,
                                        int64_t now_ms, const std::optional<FixedRandomness>& fixed) {
  if (auto s = check_secret_fields(message); !s) return std::move(s).take_error();
  SecretText text;
  try {
    const std::string written = json_write(message);
    text.assign(written.begin(), written.end());
    std::string wipe = written;
    secure_wipe(wipe);
  } catch (const std::exception&) {
    return fail("bad_message");
  }
  // Measured in bytes of the written JSON, not in characters.
  if (text.empty() || text.size() > kMaxMessageBytes) return fail("message_too_large");
  // Rounds down for negative times too: -1 ms gives -1 and is refused below, where plain division
  // would give 0 and pass.
  const int64_t created_at = now_ms >= 0 ? now_ms / 1000 : -((-now_ms + 999) / 1000);
  if (created_at < 0 || created_at > kMaxWholeNumber) return fail("bad_time");
  // The room key serves many events, so each needs a nonce of its own; 24 random bytes make a
  // repeat negligible without a counter.
  const auto nonce = fixed ? fixed->nonce : random_array<24>();
  const std::string ad = channel_associated_data(room.room, signer.pubkey, created_at);
  const Bytes sealed = xchacha20poly1305_encrypt(room.key, nonce, bytes_of(text), bytes_of(ad));
  // The cipher adds just the tag, so any other length means that it failed.
  if (sealed.size() != text.size() + kAeadTagSize) return fail("seal_failed");
  ChannelEvent event;
  event.pubkey = signer.pubkey;
  event.created_at = created_at;
  event.room = room.room;
  event.content = std::string(kContentPrefix) + lower_hex_of(nonce) + ":" + lower_hex_of(sealed);
  // Comes after the content is complete, since the id covers it and the signature covers the id.
  const auto id = channel_event_id(event.pubkey, created_at, event.room, event.content);
  const auto sig = fixed ? schnorr_sign(signer.secret, id, fixed->aux) : schnorr_sign(signer.secret, id);
  if (!sig) return fail("seal_failed");
  event.id = lower_hex_of(id);
  event.sig = lower_hex_of(*sig);
  return event;
}

Result<ChannelEvent> parse_channel_event(const Json& value) {
  const auto bad = [] { return fail("bad_event"); };
  if (!value.is_object()) return bad();
  QS_READS_OUTSIDE_INPUT();
  const auto text_of = [&](std::string_view key) -> const std::string* {
    const auto it = value.find(key);
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* id = text_of("id");
  const std::string* pubkey = text_of("pubkey");
  const std::string* sig = text_of("sig");
  const std::string* content = text_of("content");
  if (!id || !pubkey || !sig || !content) return bad();
  const auto kind = value.find("kind");
  // 42.0 passes as 42; the id below is computed over the integer form either way.
  if (kind == value.end() || whole_number(*kind) != kChannelKind) return bad();
  if (!is_lower_hex(*id, 64) || !is_lower_hex(*pubkey, 64) || !is_lower_hex(*sig, 128)) return bad();
  const auto created = value.find("created_at");
  const auto created_at = created == value.end() ? std::nullopt : whole_number(*created);
  if (!created_at || *created_at < 0) return bad();
  const auto tags = value.find("tags");
  if (tags == value.end() || !tags->is_array() || tags->empty() || !(*tags)[0].is_array() ||
      (*tags)[0].size() < 2 || !(*tags)[0][1].is_string())
    return bad();
  const std::string room = (*tags)[0][1].get<std::string>();
  // Comparing with a rebuilt list refuses extra tags, a missing marker or longer tag arrays.
  if (!is_lower_hex(room, 64) || *tags != channel_tags(room)) return bad();
  if (content->size() > kMaxContentChars) return bad();
  // The id is recomputed rather than taken from the sender, and the signature is checked against
  // this digest.
  const auto digest = channel_event_id(*pubkey, *created_at, room, *content);
  if (lower_hex_of(digest) != *id) return bad();
  // This and the decoded signature are dereferenced unchecked below, which relies on the hex
  // checks above.
  const auto key = lower_hex_32(*pubkey);
  const auto sig_bytes = hex_decode(*sig);
  std::array<uint8_t, 64> sig64{};
  std::copy(sig_bytes->begin(), sig_bytes->end(), sig64.begin());
  if (!xonly_pubkey_valid(*key) || !schnorr_verify(*key, digest, sig64)) return bad();
  if (!content->starts_with(kContentPrefix)) return bad();
  const std::string_view rest = std::string_view(*content).substr(kContentPrefix.size());
  const auto colon = rest.find(':');
  // 48 digits are the 24 nonce bytes.
  if (colon == std::string_view::npos || !is_lower_hex(rest.substr(0, colon), 48)) return bad();
  const std::string_view sealed = rest.substr(colon + 1);
  if (sealed.size() % 2 != 0 || sealed.size() < kMinSealedHex || sealed.size() > kMaxSealedHex ||
      !is_lower_hex(sealed, sealed.size()))
    return bad();
  return ChannelEvent{*id, *pubkey, *created_at, room, *content, *sig};
}

Result<OpenedEvent> open_channel_event(const RoomKey& room, const Json& value) {
  // One error for all causes, so a caller cannot tell a wrong key from a malformed event.
  const auto failed = [] { return fail("open_failed"); };
  auto event = parse_channel_event(value);
  if (!event || event->room != room.room) return failed();
  QS_READS_OUTSIDE_INPUT();
  const std::string_view rest = std::string_view(event->content).substr(kContentPrefix.size());
  // The colon, both hex parts and the nonce length were established by parse_channel_event, so
  // nothing is tested again here.
  const auto colon = rest.find(':');
  const auto nonce = hex_decode(rest.substr(0, colon));
  const auto sealed = hex_decode(rest.substr(colon + 1));
  const std::string ad = channel_associated_data(room.room, event->pubkey, event->created_at);
  auto plain = xchacha20poly1305_decrypt(room.key, FixedView<24>(nonce->data(), 24), *sealed, bytes_of(ad));
  if (!plain) return failed();
  // A view into plain, which must outlive the parsing.
  const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  if (!utf8_valid(text) || trim_unicode_ws(text).empty()) return failed();
  auto message = json_parse(text);
  if (!message) return failed();
  return OpenedEvent{std::move(*event), std::move(*message)};
}

}  // namespace qs::pairing
