#pragma once
// WebSocket messages framed in a fuzz target as a peer frames them, for the
// targets whose readers take frames: per message a byte (low six bits its
// length, 0x40 binary, 0x80 sent in two fragments around a ping) and its
// bytes. A client's frames are masked, a server's are not.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::fuzz {

struct FramedMessage {
  bool binary = false;
  std::string bytes;
  bool operator==(const FramedMessage&) const = default;
};

inline void put_frame(std::string& out, uint8_t opcode, bool fin, std::string_view payload, bool masked) {
  static constexpr uint8_t kMask[4] = {0x11, 0x22, 0x33, 0x44};
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  out += static_cast<char>((masked ? 0x80 : 0) | payload.size());  // payloads here stay under 126 bytes
  if (!masked) {
    out += payload;
    return;
  }
  for (uint8_t m : kMask) out += static_cast<char>(m);
  for (size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ kMask[i % 4]);
}

// The frames of the messages `plan` describes; the messages into `sent`.
inline std::string frame_messages(std::string_view plan, bool masked, std::vector<FramedMessage>& sent) {
  std::string frames;
  while (!plan.empty()) {
    const auto head = static_cast<uint8_t>(plan[0]);
    const size_t length = std::min<size_t>(head & 0x3F, plan.size() - 1);
    FramedMessage m{(head & 0x40) != 0, std::string(plan.substr(1, length))};
    plan.remove_prefix(1 + length);
    const uint8_t opcode = m.binary ? 2 : 1;
    if ((head & 0x80) != 0) {
      const size_t half = m.bytes.size() / 2;
      put_frame(frames, opcode, false, std::string_view(m.bytes).substr(0, half), masked);
      put_frame(frames, 9, true, "ping", masked);
      put_frame(frames, 0, true, std::string_view(m.bytes).substr(half), masked);
    } else {
      put_frame(frames, opcode, true, m.bytes, masked);
    }
    sent.push_back(std::move(m));
  }
  return frames;
}

}  // namespace qs::fuzz
