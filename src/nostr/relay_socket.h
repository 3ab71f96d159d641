#pragma once
// One WebSocket connection to a relay, for one exchange. The opening (name
// lookup, TCP, TLS for wss:// with the system's trust store or the set CA
// file, SNI and the host-name check, then the upgrade) runs under one
// deadline; text messages are sent and read with deadlines of the caller's.
// No proxy; nothing is pooled or retried; the connection ends with the
// object. No Beast or Asio types here.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/name_resolver.h"

namespace qs::nostr {

// The client's limits and deadlines.
struct RelayClientSettings {
  std::chrono::milliseconds publish_open{6000};    // opening, when publishing
  std::chrono::milliseconds publish_answer{6000};  // the OK, from the send
  std::chrono::milliseconds query_open{7000};
  std::chrono::milliseconds query_read{7000};  // stored events, from the send
  std::chrono::milliseconds inbox_open{7000};
  std::chrono::milliseconds inbox_read{10000};
  std::chrono::milliseconds inbox_grace{800};  // after the first complete relay
  // Bounds the sends (a frame is at most 32 KB) and the wait for the
  // relay's answer to our close frame, so a stalled relay holds no one.
  std::chrono::milliseconds send_limit{6000};
  std::chrono::milliseconds close_wait{2000};
  // A larger message ends the exchange as a read failure.
  size_t message_limit = 1024 * 1024;
  std::string ca_file;                     // trusted roots instead of the system's
  std::shared_ptr<NameResolver> resolver;  // the system's when empty
};
RelayClientSettings relay_client_settings();
// Tests shorten the deadlines and trust their own CA; `{}` restores.
void set_relay_client_settings_for_tests(RelayClientSettings settings);

class RelaySocket;

// Ends the exchanges registered with it, at once and from any thread: the
// inbox fetch drops the relays still running when its grace period ends.
class ExchangeCutoff {
 public:
  void cut();
  bool is_cut() const;

 private:
  friend class RelaySocket;
  bool enlist(RelaySocket* socket);  // false once cut
  void leave(RelaySocket* socket);
  mutable std::mutex mu_;
  bool cut_ = false;
  std::vector<RelaySocket*> sockets_;
};

class RelaySocket {
 public:
  ~RelaySocket();
  RelaySocket(const RelaySocket&) = delete;
  RelaySocket& operator=(const RelaySocket&) = delete;

  // "연결이 오래 걸립니다" when the limit passes first, else "연결 실패: "
  // and the client's reason.
  static Result<std::unique_ptr<RelaySocket>> open(std::string_view url, std::chrono::milliseconds limit,
                                                   std::shared_ptr<ExchangeCutoff> cutoff = nullptr);

  // One text message, within the send limit and `by`; the client's reason
  // on failure.
  Status send_text(std::string_view text, std::optional<std::chrono::steady_clock::time_point> by = std::nullopt);

  struct Incoming {
    enum class Kind { text, other, ended, failed, timed_out };
    Kind kind = Kind::ended;
    std::string text;  // the message, or the reason of a failure
  };
  // The next message before the deadline. Pings are answered underneath;
  // binary messages come as `other`. After anything but text or other the
  // connection is done.
  Incoming receive(std::chrono::steady_clock::time_point deadline);

  // For a connection kept open: the next message, or nothing when wake()
  // came first. A woken read goes on and the next call waits for it;
  // sends may come between. No deadline: a dead peer shows itself through
  // a failed send.
  std::optional<Incoming> receive_or_wake();
  // From any thread: ends the receive_or_wake under way, or the next one.
  void wake();

  // A close frame without code or reason, waited for within the close wait
  // and `by`; its outcome is not looked at.
  void close(std::optional<std::chrono::steady_clock::time_point> by = std::nullopt);

  struct Impl;

 private:
  friend class ExchangeCutoff;
  explicit RelaySocket(std::unique_ptr<Impl> impl);
  void abort_from_outside();
  std::unique_ptr<Impl> impl_;
};

}  // namespace qs::nostr
