#include "node_rpc/node_exchange.h"

#include <algorithm>
#include <array>
#include <limits>
#include <thread>
#include <utility>

#include "base/files.h"
#include "base/json_cursor.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "home/paths.h"
#include "net/http_client.h"
#include "node_rpc/node_conf_read.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/node_transport.h"
#include "runtime/fair_semaphore.h"
#include "runtime/wait_cancel.h"

namespace qs {

namespace {

// How long a kept-alive connection to the node may sit idle and be reused.
constexpr std::chrono::seconds kNodeKeepIdle{90};

// A limit long enough to mean "as long as it takes" (the restore's rescan
// may be given any number of seconds) still has to fit the clock.
constexpr std::chrono::milliseconds kLongestLimit = std::chrono::hours(24 * 365 * 10);

// Wipes the two texts when the exchange ends, however it ends.
struct WipeOnExit {
  bool on;
  std::string& a;
  std::string& b;
  ~WipeOnExit() {
    if (!on) return;
    secure_wipe(a);
    secure_wipe(b);
  }
};

struct Credentials {
  std::string_view text;  // "user:password"
  std::string_view head;  // the request head kept with them; empty: made per call
  int port = 0;
  std::shared_ptr<const NodeCallEndpoint> endpoint;  // holds the program's node's texts
  SecretText own;                                    // holds a cookie of the route's own
};

// The credentials and endpoint of the route; the failure's words otherwise.
std::optional<std::string> read_credentials(const NodeRoute& route, Credentials& out) {
  if (!route.cookie) {
    out.endpoint = node_call_endpoint();
    if (!out.endpoint->auth) return out.endpoint->auth_missing;
    out.text = *out.endpoint->auth;
    out.head = out.endpoint->post_head;
    out.port = out.endpoint->port;
  } else {
    // A cookie that is missing is no more read than one that failed.
    const bool read = read_file(*route.cookie, kSettingsMost)
                          .match(
                              [&](std::string text) {
                                const std::string_view t = trim_unicode_ws(text);
                                out.own.assign(t.begin(), t.end());
                                secure_wipe(text);
                                return true;
                              },
                              [] { return false; }, [](std::string) { return false; });
    if (!read) return "Could not read " + path_text(*route.cookie);
    out.text = out.own;
    out.port = route.port;
  }
  if (out.text.find(':') == std::string_view::npos) return std::string(kMalformedCookieText);
  return std::nullopt;
}

// The bytes a JSON string cannot hold as they are.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

// A name as a JSON string: as it is when nothing in it needs escaping.
void append_json_text(std::string& out, std::string_view text) {
  for (const char c : text)
    if (kEscaped[static_cast<unsigned char>(c)]) return json_write_to(out, Json(std::string(text)));
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

// Room the writer of the parameters asks for beyond their own length; with
// it reserved first, the request is written in one allocation.
constexpr std::size_t kParamsSlack = 192;

// The JSON-RPC 1.0 request, written straight out (the parameters are not
// copied into a request object first).
std::string request_text(std::string_view method, std::string_view id, const Json& params) {
  using namespace std::string_view_literals;
  std::string out;
  out.reserve(64 + method.size() + id.size() + kParamsSlack);
  out.append(R"({"jsonrpc":"1.0","id":)"sv);
  append_json_text(out, id);
  out.append(R"(,"method":)"sv);
  append_json_text(out, method);
  out.append(R"(,"params":)"sv);
  // No parameters, the most common call, need no writer.
  if (params.is_array() && params.empty())
    out.append("[]"sv);
  else
    json_write_to(out, params);
  out.push_back('}');
  return out;
}

std::optional<std::int64_t> error_code(const Json& error) {
  if (!error.is_object()) return std::nullopt;
  auto it = error.find("code");
  if (it == error.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

// The reply's result, or its error's message and code.
void decode_reply(Json& reply, NodeExchangeOutcome& out) {
  out.kind = NodeOutcome::NoResult;
  if (!reply.is_object()) return;
  if (auto e = reply.find("error"); e != reply.end() && !e->is_null()) {
    out.kind = NodeOutcome::NodeError;
    if (e->is_object())
      if (auto m = e->find("message"); m != e->end() && m->is_string()) out.error_message = m->get<std::string>();
    out.error_code = error_code(*e);
  } else if (auto r = reply.find("result"); r != reply.end()) {
    out.kind = NodeOutcome::Result;
    out.result = std::move(*r);
  }
}

// The reply's members read where they stand: the result into the outcome,
// the error when it is not null, the rest checked and dropped. Building the
// whole reply first cost its object, its members' list and their keys, most
// of the call path's own work on a short answer. False when the text is not
// one JSON object (nothing of the outcome is set then).
bool read_reply(std::string_view text, NodeExchangeOutcome& out) {
  JsonCursor cursor(text);
  if (cursor.peek_ws() != '{' || !cursor.open()) return false;
  std::optional<Json> result;
  Json error;  // null unless the reply names one
  std::string key;
  bool first = true;
  for (;;) {
    const int r = cursor.next_key(first, key);
    if (r < 0) return false;
    if (r == 0) break;
    if (!cursor.colon()) return false;
    // A repeated member takes its last value, as a parsed reply does.
    if (key == "result") {
      if (!cursor.parse_value(result.emplace())) return false;
    } else if (key == "error") {
      error = Json();
      if (!cursor.take_null() && (cursor.failed() || !cursor.parse_value(error))) return false;
    } else if (!cursor.skip_value()) {
      return false;
    }
  }
  if (!cursor.end_object()) return false;
  cursor.close();
  if (!cursor.finish()) return false;
  out.kind = NodeOutcome::NoResult;
  if (!error.is_null()) {
    out.kind = NodeOutcome::NodeError;
    if (error.is_object())
      if (auto m = error.find("message"); m != error.end() && m->is_string()) out.error_message = m->get<std::string>();
    out.error_code = error_code(error);
  } else if (result) {
    out.kind = NodeOutcome::Result;
    out.result = std::move(*result);
  }
  return true;
}

}  // namespace

NodeExchangeOutcome node_exchange(const NodeExchange& call) {
  using Clock = FairSemaphore::Clock;
  const auto deadline = Clock::now() + std::clamp(call.limit, std::chrono::milliseconds(1), kLongestLimit);
  const std::uint8_t kinds = node_method_kinds(call.method);
  const bool secret = kinds & kSecretMethod;
  NodeExchangeOutcome out;
  if ((kinds & kJournalMethod) &&
      (!call.journal || call.journal->method() != call.method || call.journal->params() != &call.params)) {
    // Nothing is asked: an exchange of its own is no way around the journal.
    out.kind = NodeOutcome::NoCredentials;
    out.detail = std::string(call.method) + ": " + std::string(kOutsideJournalText);
    return out;
  }

  Credentials cred;  // its texts wipe themselves
  std::string body, reply_text;
  WipeOnExit wipe_secret{secret, body, reply_text};
  if (auto why = read_credentials(call.route, cred)) {
    out.kind = NodeOutcome::NoCredentials;
    out.detail = std::move(*why);
    return out;
  }
  out.port = cred.port;

  body = request_text(call.method, call.id, call.params);

  // Reading the answer needs no turn at the node.
  HttpResponse resp;
  bool handed_on = false;  // a waiter was queued when our turn ended
  {
    std::optional<FairPermit> share;   // the stranger's part, held with the permit
    std::optional<FairPermit> permit;  // held while the node has the request
    if (call.permits) {
      // A read for a caller that went away waits no longer; a write goes
      // out once asked for, whether or not its caller is still there.
      const WaitCancelScope waits_for(call.send_once || call.journal ? nullptr : current_wait_cancel());
      if (call.share) {
        share = FairPermit::acquire_until(*call.share, deadline);
        if (!share) {
          out.timed_out = true;
          out.detail = "no turn at the node within the time limit";
          return out;
        }
      }
      permit = FairPermit::acquire_until(*call.permits, deadline);
      if (!permit) {
        out.timed_out = true;
        out.detail = "no turn at the node within the time limit";
        return out;
      }
    }
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left <= std::chrono::milliseconds(0)) {
      out.timed_out = true;
      out.detail = "no time left";
      return out;
    }

    NodePost post;
    post.port = cred.port;
    post.body = body;
    post.credentials = cred.text;
    post.head = cred.head;
    post.limit = left;  // the one limit covers the whole exchange
    post.start = now;
    post.keep_idle = kNodeKeepIdle;
    post.max_body = node_answer_bound_of(kinds);
    post.idempotent = !call.send_once;
    post.secret_answer = secret;
    resp = node_post(post);
    handed_on = permit && permit->release();
  }
  // Our turn went to a waiter that now has to be scheduled, often on this
  // processor: until it runs, that turn at the node sits idle. Letting it
  // go first more than doubled the calls a second at 8 and 16 callers on
  // a busy machine.
  if (handed_on) std::this_thread::yield();
  reply_text = std::move(resp.body);
  out.status = resp.status;
  out.sent = resp.sent();
  out.timed_out = resp.timed_out;

  if (resp.failure == HttpFailure::BodyTooLarge) {
    out.kind = NodeOutcome::TooLarge;
    out.detail = resp.error;
    return out;
  }
  if (!resp.ok()) {
    out.kind = NodeOutcome::NoAnswer;
    out.detail = resp.error;
    return out;
  }
  // Read in place unless it may hold a secret, whose every value is wiped
  // once parsed; anything but one well-formed object takes the full parse,
  // which names the fault.
  if (!secret && read_reply(reply_text, out)) return out;
  Result<Json> parsed = json_parse(reply_text);
  if (!parsed) {
    out.kind = NodeOutcome::NotJson;
    out.detail = parsed.message();
    return out;
  }
  decode_reply(*parsed, out);
  if (secret) wipe_json_value(*parsed);
  return out;
}

}  // namespace qs
