/*
 * Turns a door relay on over plain HTTP, or asks for its state, and hands back the status and text
 * it answered. relay_pulse builds a path and gives it to relay_request, which sends a bare GET
 * first and repeats it with credentials only after a 401. For Digest, the challenge headers of
 * that first answer are joined, one challenge is picked, and its realm and nonce are hashed with
 * the password into the second request's header. The state shared between calls is the time limit,
 * which relay_get reads afresh for each request.
 */
#include "members/door_relay.h"

#include <algorithm>
#include <atomic>

#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "net/digest_challenge.h"
#include "net/http_client.h"
#include "net/http_status.h"

namespace qs::members {

namespace {

// Atomic because a request on one thread may read it while another sets it.
std::atomic<int64_t> g_limit_ms{3000};

std::string unreachable(std::string_view why) { return "셸리에 닿지 못했습니다: " + std::string(why); }

// The relay answers UTF-8; a byte that does not fit becomes U+FFFD so the
// text can travel in an answer.
std::string body_text(std::string_view bytes) {
  // Valid text, the usual case, is copied whole; the loop below runs only when some byte is bad.
  if (utf8_valid(bytes)) return std::string(bytes);
  std::string out;
  while (!bytes.empty()) {
    size_t take = 1;
    // Takes the longest valid piece of at most four bytes, the longest UTF-8 character. Each byte
    // that starts no valid piece is replaced on its own: ED 95 41 gives two U+FFFD and then "A",
    // since ED 95 lacks its third byte.
    for (size_t n = std::min<size_t>(4, bytes.size()); n >= 1; --n)
      if (utf8_valid(bytes.substr(0, n))) {
        take = n;
        break;
      }
    // A take of 1 means either a lone ASCII byte or that nothing matched; the high bit tells them
    // apart, because no single byte from 0x80 up is valid UTF-8.
    if (take == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  return out;
}

// Every WWW-Authenticate header, joined as one list. A challenge holding a
// control byte other than tab, or bytes that are not UTF-8, is no challenge;
// a realm may be written in any language.
std::string challenge_of(const HttpResponse& r) {
  std::string value;
  for (const auto& [name, v] : r.headers) {
    // The comparison is exact, so it relies on the response's header names being in lower case.
    if (name != "www-authenticate") continue;
    if (!value.empty()) value += ", ";
    value += v;
  }
  if (!utf8_valid(value)) return {};
  // Read as unsigned char, so the bytes of a realm in Korean count as 128 and above instead of
  // negative numbers that would fall under 32.
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return {};
  return value;
}

enum class DigestAlgorithm { Sha256, Md5 };

std::string md5_hex(std::string_view text) {
  const auto h = md5(bytes_of(text));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

// A missing algorithm means MD5 (RFC 7616).
std::optional<DigestAlgorithm> algorithm_of(const AuthChallenge& c) {
  const std::string name = c.param("algorithm").value_or("MD5");
  if (iequals_ascii(name, "SHA-256")) return DigestAlgorithm::Sha256;
  if (iequals_ascii(name, "MD5")) return DigestAlgorithm::Md5;
  return std::nullopt;
}

// The Digest challenge to answer: the strongest algorithm offered that we
// speak (SHA-256, then MD5), among those naming a realm and a nonce.
const AuthChallenge* chosen_digest(const std::vector<AuthChallenge>& offered, DigestAlgorithm& algorithm) {
  // The algorithm is the outer loop, so strength decides before the relay's order does: with MD5
  // offered first and SHA-256 second, SHA-256 is taken. The result points into the offered list,
  // which must outlive it; the algorithm argument is written only on success.
  for (DigestAlgorithm want : {DigestAlgorithm::Sha256, DigestAlgorithm::Md5}) {
    for (const AuthChallenge& c : offered) {
      if (!c.scheme.empty() && !iequals_ascii(c.scheme, "Digest")) continue;
      // An algorithm we do not speak yields nullopt, which differs from both wanted values, so
      // that challenge is passed over.
      if (!c.param("realm") || !c.param("nonce") || algorithm_of(c) != want) continue;
      algorithm = want;
      return &c;
    }
  }
  return nullptr;
}

HttpRequest relay_get(const std::string& url) {
  // Read once, so both timeouts of a request agree. Each GET has its own limit: an exchange that
  // needs authentication may take two of them, 6 seconds at the default 3000.
  const std::chrono::milliseconds limit{g_limit_ms.load()};
  return HttpRequest{.method = "GET",
                     .url = url,
                     .timeout = limit,
                     .connect_timeout = limit,
                     .max_body = 1024 * 1024,
                     .follow_redirects = false,
                     .no_proxy = true,
                     .protocols = "http",
                     .dedicated = true};
}

}  // namespace

void set_relay_time_limit_for_tests(std::chrono::milliseconds limit) { g_limit_ms = limit.count(); }

std::string sha256_hex(std::string_view text) {
  const Hash256 h = sha256(bytes_of(text));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

std::optional<std::string> digest_authorization(std::string_view challenge, std::string_view user,
                                                std::string_view password, std::string_view method,
                                                std::string_view uri, std::string_view cnonce) {
  const std::vector<AuthChallenge> offered = auth_challenges(challenge);
  DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
  const AuthChallenge* c = chosen_digest(offered, algorithm);
  if (!c) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  // chosen_digest accepts only challenges with both values, so these two dereferences cannot meet
  // an empty optional.
  const std::string realm = *c->param("realm");
  const std::string nonce = *c->param("nonce");
  const auto opaque = c->param("opaque");
  const auto hash = algorithm == DigestAlgorithm::Sha256 ? sha256_hex : md5_hex;
  std::string a1 = std::string(user) + ":" + realm + ":" + std::string(password);
  std::string ha1 = hash(a1);
  secure_wipe(a1);
  // The method and uri hashed here must be those of the request that carries the header, query
  // string included, or the relay computes another response and refuses.
  const std::string ha2 = hash(std::string(method) + ":" + std::string(uri));
  // The count, cnonce and qop in this hash must match the ones written into the header below. The
  // count stays at 1 because relay_request uses each nonce for one request only.
  const std::string response = hash(ha1 + ":" + nonce + ":00000001:" + std::string(cnonce) + ":auth:" + ha2);
  // HA1 is enough to answer challenges for this realm without the password, so it is wiped like
  // a1.
  secure_wipe(ha1);
  std::string header = "Digest username=" + http_quoted(user) + ", realm=" + http_quoted(realm) +
                       ", nonce=" + http_quoted(nonce) + ", uri=" + http_quoted(uri) +
                       ", algorithm=" + (algorithm == DigestAlgorithm::Sha256 ? "SHA-256" : "MD5") +
                       ", qop=auth, nc=00000001, cnonce=" + http_quoted(cnonce) + ", response=" + http_quoted(response);
  // The server's opaque value comes back unchanged (RFC 7616).
  if (opaque) header += ", opaque=" + http_quoted(*opaque);
  return header;
}

Result<RelayAnswer> relay_request(std::string_view path, std::string_view cnonce, const DoorTarget& door) {
  const std::string url = "http://" + door.ip + std::string(path);
  const HttpResponse plain = http_send(relay_get(url));
  if (!plain.ok()) return fail(unreachable(plain.error));
  // Any status other than 401 is a finished answer, errors included; the caller judges it. An
  // empty password therefore matters only for a relay that asks for one.
  if (http_status_from_wire(plain.status) != HttpStatus::unauthorized)
    return RelayAnswer{static_cast<uint16_t>(plain.status), body_text(plain.body)};
  const std::string challenge = challenge_of(plain);
  if (door.password.empty()) return fail(std::string(kRelayNeedsPassword));
  HttpRequest again = relay_get(url);
  if (door.first_generation) {
    again.basic_auth = std::make_pair(door.user, door.password);
  } else {
    auto authorization = digest_authorization(challenge, door.user, door.password, "GET", path, cnonce);
    if (!authorization) return fail("셸리가 보낸 인증 요청을 읽지 못했습니다: " + challenge);
    again.headers.emplace_back("Authorization", std::move(*authorization));
  }
  // There is no third attempt: a second 401, as after a wrong password, is returned as an ordinary
  // answer.
  const HttpResponse answer = http_send(again);
  // Wipes the copy made for this request, before either return; the one in door stays with the
  // caller.
  if (again.basic_auth) secure_wipe(again.basic_auth->second);
  if (!answer.ok()) return fail(unreachable(answer.error));
  return RelayAnswer{static_cast<uint16_t>(answer.status), body_text(answer.body)};
}

std::string relay_status_path(const DoorTarget& door) {
  return door.first_generation ? std::string("/status") : "/rpc/Switch.GetStatus?id=" + std::to_string(door.channel);
}

Status relay_pulse(const DoorTarget& door, std::string_view cnonce) {
  const std::string ch = std::to_string(door.channel);
  const std::string secs = std::to_string(door.seconds);
  // With channel 0 and 5 seconds this is "/relay/0?turn=on&timer=5" or
  // "/rpc/Switch.Set?id=0&on=true&toggle_after=5". The time goes along in the same request, so
  // switching off needs no second call from here.
  const std::string path = door.first_generation ? "/relay/" + ch + "?turn=on&timer=" + secs
                                                 : "/rpc/Switch.Set?id=" + ch + "&on=true&toggle_after=" + secs;
  auto answer = relay_request(path, cnonce, door);
  if (!answer) return std::move(answer).take_error();
  if (http_status_from_wire(answer->status) == HttpStatus::ok) return {};
  return fail("셸리가 " + std::to_string(answer->status) + " 로 거절했습니다: " +
              std::string(utf8_prefix(answer->body, 120)));
}

}  // namespace qs::members
