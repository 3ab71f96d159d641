// The relay client's frame reader on any bytes a relay may send after the
// upgrade: frames of every kind, fragmented, pings and closes, messages
// past the client's limit. A relay on this computer answers the upgrade
// and sends the input. Nothing crashes or hangs; no text the client reads
// is longer than its limit; and messages framed here as a relay frames them
// (some in fragments with pings between) are read as they were sent, up to
// the first one past the limit or a text that is not UTF-8.
//
// Input: one byte whose top bit picks the form; then either raw frames, or
// messages to frame here: per message a byte (low six bits its length, 0x40
// binary, 0x80 sent in two fragments around a ping) and its bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/text.h"
#include "check.h"
#include "frames.h"
#include "nostr/relay_socket.h"

namespace {

using qs::nostr::RelaySocket;
using Clock = std::chrono::steady_clock;

constexpr size_t kLimit = 1024;

std::mutex g_mu;
std::string g_frames;  // what the relay sends to the next connection

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One connection: the upgrade answered, the frames sent and the sending
// side closed; then the client's frames are read until its close frame or
// its end, and the connection is reset, so that few ports wait in
// TIME_WAIT (a client that ends the connection itself still leaves one).
void serve(int fd) {
  std::string head;
  char block[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return;
    head.append(block, static_cast<size_t>(n));
  }
  std::string frames;
  {
    std::lock_guard lock(g_mu);
    frames = g_frames;
  }
  const size_t key_at = qs::to_lower_ascii(head).find("sec-websocket-key:");
  if (key_at == std::string::npos) return;
  const size_t key_end = head.find("\r\n", key_at);
  const std::string key(qs::trim_unicode_ws(std::string_view(head).substr(key_at + 18, key_end - key_at - 18)));
  const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  const std::string accept = qs::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  if (!send_all(fd,
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " +
                    accept + "\r\n\r\n" + frames))
    return;
  ::shutdown(fd, SHUT_WR);
  // The client's frames (masked): stop at its close.
  std::string in = head.substr(head.find("\r\n\r\n") + 4);
  for (;;) {
    while (in.size() >= 2) {
      const auto b1 = static_cast<uint8_t>(in[1]);
      size_t length = b1 & 0x7F, at = 2;
      if (length == 126) length = in.size() >= 4 ? (uint8_t(in[2]) << 8 | uint8_t(in[3])) : SIZE_MAX, at = 4;
      if (length == 127 || length == SIZE_MAX) break;  // the client sends nothing that long
      at += (b1 & 0x80) ? 4 : 0;
      if (in.size() < at + length) break;
      if ((static_cast<uint8_t>(in[0]) & 0x0F) == 8) return;
      in.erase(0, at + length);
    }
    const ssize_t n = ::recv(fd, block, sizeof block, 0);
    if (n <= 0) return;
    in.append(block, static_cast<size_t>(n));
  }
}

uint16_t relay_port() {
  static const uint16_t port = [] {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 4);
    socklen_t length = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    std::thread([listener] {
      for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
      }
    }).detach();
    qs::nostr::RelayClientSettings settings;
    settings.query_open = std::chrono::milliseconds(3000);
    settings.message_limit = kLimit;
    settings.close_wait = std::chrono::milliseconds(1000);
    qs::nostr::set_relay_client_settings_for_tests(settings);
    return ntohs(addr.sin_port);
  }();
  return port;
}

// The text messages the client read of the frames.
std::vector<std::string> read_all(std::string frames) {
  const std::string url = "ws://127.0.0.1:" + std::to_string(relay_port()) + "/";
  {
    std::lock_guard lock(g_mu);
    g_frames = std::move(frames);
  }
  std::vector<std::string> texts;
  auto opened = RelaySocket::open(url, qs::nostr::relay_client_settings().query_open);
  qs::fuzz::check(opened.ok(), "the relay on this computer opens");
  RelaySocket& socket = **opened;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  for (;;) {
    RelaySocket::Incoming in = socket.receive(deadline);
    if (in.kind == RelaySocket::Incoming::Kind::other) continue;
    qs::fuzz::check(in.kind != RelaySocket::Incoming::Kind::timed_out, "the relay's end ends the reading");
    if (in.kind != RelaySocket::Incoming::Kind::text) break;
    qs::fuzz::check(in.text.size() <= kLimit, "no message is longer than the limit");
    texts.push_back(std::move(in.text));
  }
  socket.close();
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 0x80) == 0) {
    (void)read_all(std::string(rest));
    return 0;
  }
  std::vector<qs::fuzz::FramedMessage> sent;
  const std::string frames = qs::fuzz::frame_messages(rest, false, sent);
  std::vector<std::string> expected;
  for (const qs::fuzz::FramedMessage& m : sent) {
    if (m.bytes.size() > kLimit || (!m.binary && !qs::utf8_valid(m.bytes))) break;
    if (!m.binary) expected.push_back(m.bytes);
  }
  qs::fuzz::check(read_all(frames) == expected, "messages framed as a relay frames them read as sent");
  return 0;
}
