/*
 * Answers the browser's requests on loopback, one loop per connection, by three routes: a raw
 * answer to fetch, a command to run, and otherwise a page from the asset table. A command's answer
 * goes back as a JSON envelope, but raw bytes are parked in held_ and the envelope carries just
 * their number, which the page then trades for the bytes. Connections share that map and its
 * counter, so both are touched under mu_.
 */
#include "page_server.h"

#include "base/json.h"
#include "base/text.h"

namespace qs::test {

std::string bridge_envelope(const InvokeAnswer& a) {
  switch (a.kind) {
    case InvokeAnswer::Kind::value:
      return json_write(Json{{"k", "v"}, {"v", a.value}});
    case InvokeAnswer::Kind::written: return written_envelope(a.text);
    case InvokeAnswer::Kind::error: return error_envelope(a.error, a.error_kind, a.error_code);
    case InvokeAnswer::Kind::error_value:
      return json_write(Json{{"k", "x"}, {"v", a.value}});
    // Bytes need a number from PageServer::hold_bytes, so this free function can only answer an
    // error for them; serve() branches off before calling it.
    case InvokeAnswer::Kind::bytes:
      break;
  }
  return error_envelope("raw answers are served by the page server only");
}

PageServer::PageServer(const app_config::AssetTable& table, app_config::CspDirectives csp, InvokeFn invoke)
    : table_(table), csp_(std::move(csp)), invoke_(std::move(invoke)) {
  // Created once the members serve() reads are built; server_ is also declared last, so it is
  // destroyed before the map and the mutex.
  server_ = std::make_unique<testing::LoopbackServer>([this](testing::Connection& c) { serve(c); });
}

// A raw answer is held under a number and fetched once from
// "/__qs__/down/<number>", as the desktop shell's bridge does.
std::string PageServer::hold_bytes(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mu_);
  const std::string token = std::to_string(++last_token_);
  held_[token] = std::move(bytes);
  return json_write(Json{{"k", "b"}, {"t", token}});
}

std::optional<std::vector<std::uint8_t>> PageServer::take_bytes(const std::string& token) {
  std::lock_guard lock(mu_);
  auto it = held_.find(token);
  if (it == held_.end()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(it->second);
  // Erased with the take, so a number works once: after the first raw answer is fetched from
  // /__qs__/down/1, a second GET there gets 404.
  held_.erase(it);
  return bytes;
}

void PageServer::serve(testing::Connection& c) {
  static constexpr std::string_view kInvoke = "/__invoke/";
  static constexpr std::string_view kDown = "/__qs__/down/";
  while (auto req = c.read_request()) {
    std::string target = req->target.substr(0, req->target.find('?'));
    if (req->method == "GET" && target.starts_with(kDown)) {
      auto bytes = take_bytes(target.substr(kDown.size()));
      c.write(bytes ? testing::http_answer(200, std::string(bytes->begin(), bytes->end()),
                                           "Content-Type: application/octet-stream\r\nCache-Control: no-store\r\n")
                    : testing::http_answer(404, "", "Cache-Control: no-store\r\n"));
      continue;
    }
    if (req->method == "POST" && target.starts_with(kInvoke)) {
      const std::string command = percent_decode(target.substr(kInvoke.size())).value_or("");
      std::optional<Json> payload = Json::object();
      if (!req->body.empty()) {
        auto parsed = json_parse(req->body);
        payload = parsed ? std::optional<Json>(std::move(*parsed)) : std::nullopt;
      }
      // A refusal still travels as HTTP 200; the page learns of it from the envelope. This text
      // stands when the body did not parse, while an empty body counts as {}.
      std::string env = error_envelope("payload is not JSON");
      if (payload) {
        InvokeAnswer answer = invoke_(command, std::move(*payload));
        env = answer.kind == InvokeAnswer::Kind::bytes ? hold_bytes(std::move(answer.bytes)) : bridge_envelope(answer);
      }
      c.write(testing::http_answer(200, env, "Content-Type: application/json\r\nCache-Control: no-store\r\n"));
      continue;
    }
    AssetResponse r = app_config::serve_asset(table_, csp_, target);
    std::string headers = "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : r.headers) headers += name + ": " + value + "\r\n";
    c.write(testing::http_answer(r.status, std::string(r.body.begin(), r.body.end()), headers));
  }
}

}  // namespace qs::test
