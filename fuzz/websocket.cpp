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
#include "frames.h"
#include "net/http_server.h"
#include "net/server_request.h"

namespace {

std::vector<qs::fuzz::FramedMessage> read_all(std::string_view frames, size_t limit) {
  std::vector<qs::fuzz::FramedMessage> read;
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
  std::vector<qs::fuzz::FramedMessage> sent;
  const std::string frames = qs::fuzz::frame_messages(rest, true, sent);
  std::vector<qs::fuzz::FramedMessage> expected;
  for (qs::fuzz::FramedMessage& m : sent) {
    if (m.bytes.size() > limit || (!m.binary && !qs::utf8_valid(m.bytes))) break;
    expected.push_back(std::move(m));
  }
  qs::fuzz::check(read_all(frames, limit) == expected, "messages framed as a client frames them read as sent");
  return 0;
}
