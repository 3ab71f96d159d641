// The shop server's WebSocket reader on any bytes a client may send after
// the upgrade: frames of every kind, masked or not, fragmented, pings and
// closes, messages past the limit. Nothing crashes; no message the session
// reads is longer than its limit; and messages framed here as a client
// frames them (masked, some in fragments with pings between) are read as
// they were sent, up to the first one past the limit or a text that is not
// UTF-8, where the connection ends.
//
// Input: one byte whose low seven bits set the message limit (times 8, at
// least 1) and whose top bit picks the form; then either raw frames, or
// messages to frame here: per message a byte (low six bits its length, 0x40
// binary, 0x80 sent in two fragments around a ping) and its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "check.h"
#include "net/http_server.h"
#include "net/server_request.h"

namespace {

struct Message {
  bool binary = false;
  std::string bytes;
  bool operator==(const Message&) const = default;
};

// One masked frame of a client.
void put_frame(std::string& out, uint8_t opcode, bool fin, std::string_view payload) {
  static constexpr uint8_t kMask[4] = {0x11, 0x22, 0x33, 0x44};
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  out += static_cast<char>(0x80 | payload.size());  // payloads here stay under 126 bytes
  for (uint8_t m : kMask) out += static_cast<char>(m);
  for (size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ kMask[i % 4]);
}

std::vector<Message> read_all(std::string_view frames, size_t limit) {
  std::vector<Message> read;
  (void)qs::serve_websocket_bytes(frames, limit, [&](qs::WebSocket& ws) {
    for (;;) {
      qs::WebSocket::Next next = ws.next();
      if (next.kind == qs::WebSocket::Next::Kind::ended) return;
      if (next.kind == qs::WebSocket::Next::Kind::woken) continue;
      const bool binary = next.kind == qs::WebSocket::Next::Kind::binary;
      qs::fuzz::check(next.message.size() <= limit, "no message is longer than the limit");
      read.push_back({binary, next.message});
      ws.write(next.message, binary);
    }
  });
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;
  const size_t limit = std::max<size_t>(1, (data[0] & 0x7F) * 8);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 0x80) == 0) {
    (void)read_all(rest, limit);
    return 0;
  }
  std::string frames;
  std::vector<Message> sent;
  while (!rest.empty()) {
    const uint8_t head = static_cast<uint8_t>(rest[0]);
    const size_t length = std::min<size_t>(head & 0x3F, rest.size() - 1);
    Message m{(head & 0x40) != 0, std::string(rest.substr(1, length))};
    rest.remove_prefix(1 + length);
    const uint8_t opcode = m.binary ? 2 : 1;
    if ((head & 0x80) != 0) {
      const size_t half = m.bytes.size() / 2;
      put_frame(frames, opcode, false, std::string_view(m.bytes).substr(0, half));
      put_frame(frames, 9, true, "ping");
      put_frame(frames, 0, true, std::string_view(m.bytes).substr(half));
    } else {
      put_frame(frames, opcode, true, m.bytes);
    }
    sent.push_back(std::move(m));
  }
  std::vector<Message> expected;
  for (Message& m : sent) {
    if (m.bytes.size() > limit || (!m.binary && !qs::utf8_valid(m.bytes))) break;
    expected.push_back(std::move(m));
  }
  qs::fuzz::check(read_all(frames, limit) == expected, "messages framed as a client frames them read as sent");
  return 0;
}
