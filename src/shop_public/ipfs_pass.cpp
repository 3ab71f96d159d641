/*
 * Relays one file from the IPFS gateway to a client. ipfs_passthrough checks the path, builds the
 * gateway URL and returns an answer whose streamed function runs later. That function sends the
 * request with a PassRelay hooked in: head judges the gateway's status and length, data holds or
 * forwards the pieces, and finish settles the outcome once http_send returns. A small file goes
 * back whole, a larger one piece by piece. The relays share g_pass_held, the count of bytes they
 * hold together, and each must give back what it took.
 */
#include "shop_public/ipfs_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "base/text.h"
#include "net/http_client.h"
#include "ipfs/ipfs_gateway.h"
#include "shop_server/json_replies.h"

namespace qs::shop_public {

namespace {

constexpr std::array<std::string_view, 5> kPassQueryNames = {"filename", "download", "format", "dag-scope",
                                                            "car-scope"};
constexpr std::string_view kOctetStream = "application/octet-stream";

ServerResponse pass_answer(HttpStatus status, std::string content_type, std::string body = {}) {
  ServerResponse r = ServerResponse::empty(status);
  r.headers = {{"content-type", std::move(content_type)},
               {"content-security-policy", "sandbox"},
               {"x-content-type-options", "nosniff"}};
  r.body = std::move(body);
  return r;
}

ServerResponse pass_refusal(ErrorKind kind) { return pass_answer(shop_server::http_status(kind), "text/plain"); }

// A plus sign stands for a space here and is replaced before decoding, so that an encoded plus
// survives: a+b%2Bc becomes "a b+c".
std::optional<std::string> pass_query_value(std::string_view raw) {
  std::string spaced(raw);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percent_decode(spaced);
}

}  // namespace

std::optional<std::string> ipfs_pass_query(std::string_view raw_query) {
  if (raw_query.empty()) return std::nullopt;
  std::string out;
  size_t start = 0;
  // The <= lets the loop see the empty part after a trailing '&'. "download=1&" has 11 bytes, so
  // the second round starts at 11, finds an empty name and drops the whole query.
  while (start <= raw_query.size()) {
    size_t amp = raw_query.find('&', start);
    if (amp == std::string_view::npos) amp = raw_query.size();
    const std::string_view part = raw_query.substr(start, amp - start);
    const size_t eq = part.find('=');
    const std::string_view name = part.substr(0, eq);
    if (std::find(kPassQueryNames.begin(), kPassQueryNames.end(), name) == kPassQueryNames.end()) return std::nullopt;
    if (!out.empty()) out += '&';
    out += name;
    if (eq != std::string_view::npos) {
      auto value = pass_query_value(part.substr(eq + 1));
      if (!value) return std::nullopt;
      out += '=';
      out += percent_encode(*value);
    }
    start = amp + 1;
  }
  return out;
}

namespace {

std::atomic<size_t> g_pass_held{0};

// Room for `n` more bytes among everything the passes hold.
bool pass_hold(size_t n) {
  // A failed exchange reloads `held` with the current total, so the limit is tested again before
  // the next try and passes running side by side cannot together go over it.
  size_t held = g_pass_held.load();
  do {
    if (held + n > kIpfsPassHeldMax) return false;
  } while (!g_pass_held.compare_exchange_weak(held, held + n));
  return true;
}

// One gateway answer on its way to the client.
class PassRelay {
 public:
  explicit PassRelay(BodyStream& out) : out_(out) {}
  ~PassRelay() { release(); }

  bool head(const HttpResponse& got, std::optional<uint64_t> length) {
    if (got.status < 200 || got.status > 299) return false;
    if (length && *length > kIpfsPassMaxBytes) {
      // Remembered for finish, which otherwise could not tell this refusal from a gateway that
      // gave no file.
      too_large_ = true;
      return false;
    }
    auto type = got.header("content-type");
    content_type_ = type && header_visible_text(*type) ? *type : std::string(kOctetStream);
    length_ = length;
    return true;
  }

  bool data(std::string_view bytes) {
    if (!out_.began()) {
      // The size test comes first, so no room is taken for a piece that will not be held. With 40
      // KiB held, a 30 KiB piece would make 70, over the 64 KiB buffer: the answer begins, the 40
      // go out, then the 30. From then on pieces skip the buffer.
      if (held_.size() + bytes.size() <= kIpfsPassBufferBytes && pass_hold(bytes.size())) {
        held_.append(bytes);
        return true;
      }
      if (!out_.begin(pass_answer(HttpStatus::ok, content_type_), length_)) return false;
      const bool sent = out_.write(held_);
      release();
      if (!sent) return false;
    }
    return out_.write(bytes);
  }

  // The answer when the stream never began: the whole file, or the refusal.
  ServerResponse finish(const HttpResponse& got) {
    if (out_.began()) {
      // The client already has an ok status, so a failure can only be shown by breaking the stream
      // off.
      if (!got.ok()) out_.abort();
      return {};
    }
    const bool success_status = got.status >= 200 && got.status <= 299;
    if (!success_status) return pass_refusal(ErrorKind::NotFound);
    if (!got.ok()) {
      // The answer began but its body broke off, grew too long or ran out of time.
      const bool broke = got.failure == HttpFailure::FailedAfterSend || got.failure == HttpFailure::BodyTooLarge;
      return pass_refusal(broke || too_large_ ? ErrorKind::Upstream : ErrorKind::NotFound);
    }
    const size_t bytes = held_.size();
    ServerResponse whole = pass_answer(HttpStatus::ok, content_type_, std::move(held_));
    // A moved-from string may have any content. Clearing it makes the destructor's release
    // subtract 0 instead of counting these bytes a second time.
    held_.clear();
    g_pass_held -= bytes;
    return whole;
  }

 private:
  void release() {
    g_pass_held -= held_.size();
    // Swapping with an empty string gives the memory back, which clear() need not do. A second
    // call subtracts 0.
    std::string().swap(held_);
  }

  BodyStream& out_;
  std::string held_;  // every byte counted in g_pass_held
  std::string content_type_ = std::string(kOctetStream);
  std::optional<uint64_t> length_;
  bool too_large_ = false;
};

}  // namespace

size_t ipfs_pass_held_bytes_for_tests() { return g_pass_held.load(); }

ServerResponse ipfs_passthrough(std::string_view path, std::string_view raw_query, std::chrono::milliseconds limit) {
  if (path.find("..") != std::string_view::npos) return pass_refusal(ErrorKind::BadInput);
  const size_t slash = path.find('/');
  const std::string_view cid = path.substr(0, slash);
  if (!ipfs::ipfs_cid_ok(cid)) return pass_refusal(ErrorKind::NotFound);
  if (slash != std::string_view::npos && !ipfs::ipfs_subpath_ok(path.substr(slash + 1)))
    return pass_refusal(ErrorKind::NotFound);

  std::string url = ipfs::ipfs_gateway_url(path);
  if (auto query = ipfs_pass_query(raw_query)) url += "?" + *query;
  ServerResponse answer;
  // Runs after ipfs_passthrough has returned, so it owns the URL and the limit; the views of path
  // and query may be gone by then.
  answer.streamed = [url = std::move(url), limit](BodyStream& out) {
    PassRelay relay(out);
    // The limit is for a gateway that does not answer or stops sending; a
    // large file that keeps moving takes as long as the phone needs.
    HttpRequest ask{.url = url,
                    .timeout = std::chrono::milliseconds::zero(),
                    .stall_timeout = limit,
                    .connect_timeout = limit,
                    .max_body = kIpfsPassMaxBytes};
    ask.on_head = [&relay](const HttpResponse& got, std::optional<uint64_t> length) { return relay.head(got, length); };
    ask.on_data = [&relay](std::string_view bytes) { return relay.data(bytes); };
    return relay.finish(http_send(ask));
  };
  return answer;
}

ServerResponse ipfs_pass_route(const shop_server::ServerState&, ServerRequest& request) {
  auto it = request.params.find("path");
  const std::string path = it == request.params.end() ? std::string() : it->second;
  return ipfs_passthrough(path, request.query());
}

}  // namespace qs::shop_public
