#pragma once
// Sealed channel events: signed kind-42 events whose content is a message
// sealed with XChaCha20-Poly1305 under a room's key. A relay sees the room,
// the author, the time, a fixed marker tag and opaque content.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "crypto/secure.h"
#include "pairing/offer_keys.h"

namespace qs::pairing {

struct ChannelEvent {
  std::string id;      // 64 lower-case hex digits
  std::string pubkey;  // author, x-only, 64 lower-case hex digits
  int64_t created_at = 0;
  std::string room;
  std::string content;  // "qschat1:<nonce>:<sealed>"
  std::string sig;      // 128 lower-case hex digits
};

// {id, pubkey, created_at, kind 42, tags, content, sig}.
Json channel_event_json(const ChannelEvent& event);

// Who seals: the author's x-only key as hex and its secret.
struct EventSigner {
  std::string pubkey;
  SecretKey secret;
};

// Replaces the random nonce and signature aux bytes, for known outputs.
struct FixedRandomness {
  std::array<uint8_t, 24> nonce{};
  std::array<uint8_t, 32> aux{};
};

inline constexpr size_t kMaxMessageBytes = 4096;
inline constexpr size_t kMaxMessageDepth = 16;

// Seals the message for the room at now_ms. Failures: "secret_field",
// "message_too_deep", "bad_message", "message_too_large", "bad_time",
// "seal_failed".
Result<ChannelEvent> seal_channel_event(const RoomKey& room, const EventSigner& signer, const Json& message,
                                        int64_t now_ms, const std::optional<FixedRandomness>& fixed = std::nullopt);

// A received event, well formed and signed by its pubkey; "bad_event".
// Whether the author is welcome is the caller's question.
Result<ChannelEvent> parse_channel_event(const Json& value);

struct OpenedEvent {
  ChannelEvent event;
  Json message;  // the caller wipes it once done (wipe_json_value)
};

// Reads and opens an event of the room; "open_failed" for anything wrong.
Result<OpenedEvent> open_channel_event(const RoomKey& room, const Json& value);

// Refuses a message whose keys look like secrets ("secret_field") or that
// nests deeper than kMaxMessageDepth ("message_too_deep").
Status check_secret_fields(const Json& message);

// SHA-256 of the compact [0, pubkey, created_at, 42, tags, content].
Hash256 channel_event_id(std::string_view pubkey, int64_t created_at, std::string_view room,
                         std::string_view content);
// The compact text of [1, room, pubkey, created_at].
std::string channel_associated_data(std::string_view room, std::string_view pubkey, int64_t created_at);

}  // namespace qs::pairing
