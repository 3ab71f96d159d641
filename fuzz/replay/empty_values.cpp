// Every reading entry of outside input, given an empty value (an empty
// text, no bytes, a null JSON value, a relay that sends nothing), reaches
// no reader: each entry marks its reach only after its first check of its
// input, so that a fuzz target calling each reader once with nothing counts
// for none. Each `--reader=<module>/<file>.cpp` is a reader a module names;
// the table below gives each of them a case for every mark its source
// holds, so that a new entry, or a mark moved back above its check, fails
// here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/redaction.h"
#include "ai/roster_reading.h"
#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record.h"
#include "base/text.h"
#include "chain/node_answers.h"
#include "chain/tx_walk.h"
#include "crypto/cipher.h"
#include "crypto/transaction_id.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_requests.h"
#include "members/door_relay.h"
#include "members/photo_names.h"
#include "net/http_server.h"
#include "net/router.h"
#include "nostr/events.h"
#include "nostr/query_body.h"
#include "nostr/relay_socket.h"
#include "orders/order_bodies.h"
#include "pairing/channel_messages.h"
#include "pairing/sealed_events.h"
#include "pairing/wire_rules.h"
#include "phone_api/phone_bodies.h"
#include "records/canonical_text.h"
#include "recovery/backup_zip.h"
#include "refunds/refund_bodies.h"
#include "shop_owner/owner_bodies.h"
#include "shop_server/request_bodies.h"
#include "shop_server/seal_open.h"
#include "update/minisign.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_seal.h"

namespace {

namespace fs = std::filesystem;
using qs::Json;

constexpr int64_t kNow = 1'760'000'000'000;
// Counted as plain text by marks_in, so a source must spell its marks exactly so: another spacing
// is not counted, while the same text inside a comment is.
constexpr std::string_view kMark = "QS_READS_OUTSIDE_INPUT();";

// A body read both ways from nothing: an empty text and a null value.
template <class... T>
void empty_bodies() {
  ((void)qs::read_body<T>(""), ...);
  ((void)qs::read_value<T>(Json()), ...);
}

// A relay on this computer that answers the upgrade and ends the
// connection, sending nothing.
std::string silent_relay() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The port in addr is left at zero, so bind takes a free one and getsockname writes it back for
  // the URL. Listening starts before the thread does, so a client that connects at once waits in
  // the queue until accept4. An empty string tells the case that the set-up failed.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return {};
  // Serves one connection and ends. Nothing joins the thread, so it must touch only its own locals
  // and the listener number, captured by value; it closes the listener as soon as accept4 returns.
  std::thread([listener] {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0) return;
    std::string head;
    char block[4096];
    // The size is tested before each read, so head stops growing at 16383 + 4096 = 20479 bytes at
    // most, even if no blank line comes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const ssize_t n = ::recv(fd, block, sizeof block, 0);
      // Leaves the loop and not the thread, so that the close of fd at the end is still reached.
      if (n <= 0) break;
      head.append(block, static_cast<size_t>(n));
    }
    // Header names may come in any case, so the search runs on a lowered copy. Lowering ASCII
    // keeps every offset, so the place found also holds in head, where the key still has the case
    // it must be hashed in.
    const size_t at = qs::to_lower_ascii(head).find("sec-websocket-key:");
    if (at != std::string::npos) {
      // 18 is the length of "sec-websocket-key:". With at = 40 and end = 83 the slice is 83 - 40 -
      // 18 = 25 characters: one space, which the trim drops, and a key of 24.
      const size_t end = head.find("\r\n", at);
      // The WebSocket handshake fixes this suffix and the hash: a client compares the accept value
      // with its own and refuses the upgrade if they differ.
      const std::string joined =
          std::string(qs::trim_unicode_ws(std::string_view(head).substr(at + 18, end - at - 18))) +
          "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
      unsigned char digest[SHA_DIGEST_LENGTH];
      SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
      // The 20 raw digest bytes are encoded, not their hex form, which gives 28 characters. The
      // blank line ends the answer, and no frame follows it.
      const std::string answer =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          qs::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "\r\n\r\n";
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }).detach();
  // getsockname gives the port in network byte order, so it is turned to the host's before it is
  // printed.
  return "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
}

// One case for one mark. Entries of the same reader add up in main, so reader must be spelled just
// as the --reader argument is. The field what only names the case in messages.
struct Entry {
  const char* reader;  // "<module>/<file>.cpp"
  const char* what;
  std::function<bool()> call;  // false where the case could not be set up
};

// Builds the table without running any case; main makes the calls one by one. Many calls also
// return false when the reader's result is not the expected refusal or empty result. Those that
// drop the result and return true are judged only by the readers they reach.
std::vector<Entry> entries() {
  // The open_link_wrap case captures this by copy, because it runs after this function has
  // returned.
  const qs::SecretKey key{};
  return {
      {"base/json_read.cpp", "json_parse", [] { return !qs::json_parse("").ok(); }},
      {"records/canonical_text.cpp", "canonical_json_text", [] { return qs::canonical_json_text(Json()).has_value(); }},
      {"net/server_wire.cpp", "serve_bytes",
       [] {
         const qs::Router router;
         (void)qs::serve_bytes("", router);
         return true;
       }},
      {"net/server_websocket.cpp", "serve_websocket_bytes",
       [] {
         (void)qs::serve_websocket_bytes("", 1024, [](qs::WebSocket&) {});
         return true;
       }},
      {"crypto/cipher.cpp", "xchacha20poly1305_decrypt",
       [] {
         const std::array<uint8_t, 32> k{};
         const std::array<uint8_t, 24> n{};
         // An empty ciphertext lacks even the 16-byte tag, so it must be refused whatever the key
         // and nonce.
         return !qs::xchacha20poly1305_decrypt(k, n, {}, {});
       }},
      {"crypto/transaction_id.cpp", "transaction_id", [] { return !qs::transaction_id(""); }},
      {"chain/tx_walk.cpp", "parse_transaction_outputs", [] { return !qs::chain::parse_transaction_outputs(""); }},
      {"chain/tx_walk.cpp", "parse_asset_script", [] { return !qs::chain::parse_asset_script({}); }},
      {"chain/tx_walk.cpp", "spent_output_of", [] { return !qs::chain::spent_output_of({}); }},
      {"chain/node_answers.cpp", "sum_received_to_address",
       [] { return qs::chain::sum_received_to_address(Json(), Json()) == 0.0; }},
      {"chain/node_answers.cpp", "sum_rvn_satoshis", [] { return qs::chain::sum_rvn_satoshis(Json()) == 0; }},
      {"ai/roster_reading.cpp", "roster_table_from_json", [] { return !qs::ai::roster_table_from_json(Json()); }},
      {"ai/redaction.cpp", "redact_api_key", [] { return qs::ai::redact_api_key("", "sk-test-0123456789").empty(); }},
      {"lan_sync/lan_records.cpp", "parse_device_cert", [] { return !qs::lan_sync::parse_device_cert(Json(), true); }},
      {"lan_sync/lan_records.cpp", "parse_revocation_list",
       [] {
         (void)qs::lan_sync::parse_revocation_list(Json(), std::string(66, 'a'), std::string(64, 'a'));
         return true;
       }},
      {"lan_sync/lan_requests.cpp", "precheck_lan_request",
       [] {
         // The key state gets filled-in arguments, so that the request is the empty value under
         // test.
         const auto state = qs::lan_sync::build_lan_key_state(std::string(66, 'a'), std::string(64, 'a'), {}, nullptr);
         (void)qs::lan_sync::precheck_lan_request(state, Json(), qs::lan_sync::LanRoute::push, kNow, nullptr);
         return true;
       }},
      {"lan_sync/lan_requests.cpp", "check_lan_request",
       [] {
         // The pointer handed over is not null: make_shared builds a JSON value that is itself
         // null, and that is the empty input here.
         const auto state = qs::lan_sync::build_lan_key_state(std::string(66, 'a'), std::string(64, 'a'), {}, nullptr);
         (void)qs::lan_sync::check_lan_request(state, std::make_shared<const Json>(), qs::lan_sync::LanRoute::push,
                                               kNow, nullptr);
         return true;
       }},
      {"nostr/events.cpp", "event_from_json", [] { return !qs::nostr::event_from_json(Json()); }},
      {"nostr/events.cpp", "check_event_json", [] { return !qs::nostr::check_event_json(Json()).ok(); }},
      {"nostr/relay_socket.cpp", "RelaySocket::receive",
       [] {
         const std::string url = silent_relay();
         if (url.empty()) return false;
         auto socket = qs::nostr::RelaySocket::open(url, std::chrono::milliseconds(20000));
         if (!socket.ok()) return false;
         // The relay closes right after its answer, so 20 seconds is a ceiling and not a wait.
         // Running into it would give another kind than ended, and the case would fail.
         const auto got = (*socket)->receive(std::chrono::steady_clock::now() + std::chrono::seconds(20));
         return got.kind == qs::nostr::RelaySocket::Incoming::Kind::ended;
       }},
      {"nostr/query_body.cpp", "a body opened as a record",
       [] { return empty_bodies<qs::nostr::QueryBody, qs::nostr::QueryFilter>(), true; }},
      {"shop_server/request_bodies.cpp", "a body opened as a record",
       [] { return empty_bodies<qs::shop_server::AskBody>(), true; }},
      {"orders/order_bodies.cpp", "a body opened as a record",
       [] {
         using namespace qs::orders;
         // The comma drops the void result so that the lambda can return true. Eight types read
         // both ways make 16 reads, yet they count as one case, matched by one mark in the source.
         return empty_bodies<ClaimBody, WaitAdd, WaitCancel, WaitRef, SentLine, OrderBody, SlotsBody, StateBody>(),
                true;
       }},
      {"shop_owner/owner_bodies.cpp", "a body opened as a record",
       [] {
         using namespace qs::shop_owner;
         return empty_bodies<PublishBody, AdminAiBody, IssueBody, ScanBody, ScanInBody>(), true;
       }},
      {"refunds/refund_bodies.cpp", "a body opened as a record",
       [] { return empty_bodies<qs::refunds::StaffRefundBody>(), true; }},
      {"phone_api/phone_bodies.cpp", "a body opened as a record",
       [] { return empty_bodies<qs::phone_api::SendBody>(), true; }},
      {"shop_server/seal_open.cpp", "open_sealed_request",
       [] {
         const std::array<uint8_t, 32> secret{};
         (void)qs::shop_server::open_sealed_request(secret, {{"owner", std::string(64, 'a')}}, Json());
         return true;
       }},
      {"pairing/channel_messages.cpp", "parse_channel_message",
       [] { return !qs::pairing::parse_channel_message(Json(), qs::pairing::MessageDirection::Either).ok(); }},
      {"pairing/sealed_events.cpp", "parse_channel_event", [] { return !qs::pairing::parse_channel_event(Json()); }},
      {"pairing/sealed_events.cpp", "open_channel_event",
       [] {
         qs::pairing::RoomKey room;
         // The room is given a name so that the event is the empty value here.
         room.room = std::string(64, 'd');
         return !qs::pairing::open_channel_event(room, Json());
       }},
      {"pairing/wire_rules.cpp", "pairing_name_ok", [] { return !qs::pairing::pairing_name_ok(""); }},
      {"pairing/wire_rules.cpp", "lower_hex_32", [] { return !qs::pairing::lower_hex_32(""); }},
      {"wallet_link/link_messages.cpp", "verify_link_message",
       [] { return !qs::wallet_link::verify_link_message("link", Json(), std::string(64, 'a')); }},
      {"wallet_link/link_messages.cpp", "check_phone_revoke",
       [] { return !qs::wallet_link::check_phone_revoke(Json(), std::string(64, 'a'), std::string(64, 'b')); }},
      {"wallet_link/link_seal.cpp", "open_link_wrap",
       [key] {
         // A new map for each call, so the case starts with no wraps recorded and leaves none
         // behind.
         std::map<std::string, int64_t> wraps;
         return !qs::wallet_link::open_link_wrap(Json(), key, kNow, wraps);
       }},
      {"update/minisign.cpp", "read_minisign_key_file", [] { return !qs::update::read_minisign_key_file(""); }},
      {"update/minisign.cpp", "read_minisign_key_base64", [] { return !qs::update::read_minisign_key_base64(""); }},
      {"update/minisign.cpp", "read_minisign_signature", [] { return !qs::update::read_minisign_signature(""); }},
      {"members/door_relay.cpp", "digest_authorization",
       [] { return !qs::members::digest_authorization("", "door", "secret", "GET", "/", "0a4f113b"); }},
      {"members/photo_names.cpp", "photo_upload_name", [] { return !qs::members::photo_upload_name("").empty(); }},
      {"recovery/backup_zip.cpp", "validate_backup_zip",
       [] {
         // The process id keeps two runs at the same time out of each other's folder.
         const fs::path folder = fs::temp_directory_path() / ("empty-values-" + std::to_string(::getpid()));
         std::error_code ec;
         // Clears what an earlier run with the same process id may have left. With ec a failure
         // here is ignored, not thrown.
         fs::remove_all(folder, ec);
         // Makes the parent folder too, which the next line needs. That line's braces close the
         // stream at once, so a file of zero bytes is on disk before the check opens it.
         fs::create_directories(folder / "out");
         { std::ofstream(folder / "empty.zip", std::ios::binary); }
         (void)qs::recovery::validate_backup_zip(folder / "empty.zip", folder / "out");
         fs::remove_all(folder, ec);
         return true;
       }},
  };
}

// How many marks a reader's source holds.
size_t marks_in(const fs::path& file) {
  // A file that cannot be opened reads as empty text and counts zero marks, so a reader with cases
  // in the table then shows up in main as a mismatch.
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  size_t n = 0;
  // Each search starts one past the last find, or it would find the same mark again. Marks at 100
  // and 900 give n = 2.
  for (size_t at = s.find(kMark); at != std::string::npos; at = s.find(kMark, at + 1)) ++n;
  return n;
}

}  // namespace

// Compares the table with the sources in both directions, then runs every case. Faults are added
// up and do not stop the run, so one run reports them all. The exit status is 0 for none, 1 for
// some and 2 for wrong arguments.
int main(int argc, char** argv) {
  fs::path source;
  std::vector<std::string> readers;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Both prefixes are 9 characters long. A later --source replaces an earlier one, --reader adds
    // up, and any other argument is ignored.
    if (arg.starts_with("--source=")) source = std::string(arg.substr(9));
    if (arg.starts_with("--reader=")) readers.emplace_back(arg.substr(9));
  }
  if (source.empty() || readers.empty()) {
    std::fprintf(stderr, "usage: %s --source=<tree> --reader=<module>/<file>.cpp...\n", argv[0]);
    return 2;
  }
  const std::vector<Entry> table = entries();
  int faults = 0;
  std::map<std::string, size_t> cases;
  // The keys are strings, so entries are grouped by the text of the name and not by pointer: the
  // three chain/tx_walk.cpp entries give 3.
  for (const Entry& e : table) ++cases[e.reader];
  for (const std::string& reader : readers) {
    const size_t marks = marks_in(source / "src" / reader);
    // Looking up a reader without cases inserts it with 0, so a source with 2 marks and no entry
    // is reported as 2 against 0. The loop below does not report that new key, since the reader
    // was named.
    if (cases[reader] != marks) {
      std::fprintf(stderr,
                   "%s holds %zu reach marks and this table gives it %zu empty-value cases: give each entry one\n",
                   reader.c_str(), marks, cases[reader]);
      ++faults;
    }
  }
  // The other direction: cases whose reader no argument names, such as those left after a module
  // stops naming it.
  for (const auto& [reader, n] : cases)
    if (std::find(readers.begin(), readers.end(), reader) == readers.end()) {
      std::fprintf(stderr, "%s is no reader a module names (READS_OUTSIDE_INPUT): drop its cases\n", reader.c_str());
      ++faults;
    }
  for (const Entry& e : table) {
    // Taken anew before each call, so that a case answers only for readers new since then. A
    // reader that an earlier case already reached is laid to that case alone.
    const std::vector<std::string> before = qs::readers_reached_for_tests();
    if (!e.call()) {
      std::fprintf(stderr, "%s (%s): the empty-value case did not run as it should\n", e.reader, e.what);
      ++faults;
    }
    // Looks for any new reader, not just the entry's own, since one entry may call into another.
    // This runs even after a failed call, so one case can add several faults.
    for (const std::string& r : qs::readers_reached_for_tests())
      if (std::find(before.begin(), before.end(), r) == before.end()) {
        std::fprintf(stderr, "%s (%s) on an empty value marked %s reached: move its mark after its first check\n",
                     e.reader, e.what, r.c_str());
        ++faults;
      }
  }
  std::printf("%zu entries given an empty value\n", table.size());
  // The count itself is not returned: an exit status keeps only 8 bits, and 256 faults would read
  // as 0.
  return faults == 0 ? 0 : 1;
}
