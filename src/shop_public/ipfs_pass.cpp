#include "shop_public/ipfs_pass.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "net/http_client.h"
#include "ipfs/ipfs_gateway.h"
#include "shop_server/json_replies.h"

namespace qs::shop_public {

namespace {

constexpr std::array<std::string_view, 5> kPassQueryNames = {"filename", "download", "format", "dag-scope",
                                                            "car-scope"};
constexpr std::string_view kOctetStream = "application/octet-stream";

ServerResponse pass_answer(int status, std::string content_type, std::string body = {}) {
  ServerResponse r = ServerResponse::empty(status);
  r.headers = {{"content-type", std::move(content_type)},
               {"content-security-policy", "sandbox"},
               {"x-content-type-options", "nosniff"}};
  r.body = std::move(body);
  return r;
}

ServerResponse pass_refusal(ErrorKind kind) { return pass_answer(shop_server::http_status(kind), "text/plain"); }

// Visible ASCII or tab, every byte; an empty type passes on empty.
bool pass_type_usable(std::string_view type) {
  return std::all_of(type.begin(), type.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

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

ServerResponse ipfs_passthrough(std::string_view path, std::string_view raw_query, std::chrono::milliseconds limit) {
  if (path.find("..") != std::string_view::npos) return pass_refusal(ErrorKind::BadInput);
  const size_t slash = path.find('/');
  const std::string_view cid = path.substr(0, slash);
  if (!ipfs::ipfs_cid_ok(cid)) return pass_refusal(ErrorKind::NotFound);
  if (slash != std::string_view::npos && !ipfs::ipfs_subpath_ok(path.substr(slash + 1)))
    return pass_refusal(ErrorKind::NotFound);

  std::string url = ipfs::ipfs_gateway_url(path);
  if (auto query = ipfs_pass_query(raw_query)) url += "?" + *query;
  HttpResponse got = http_send({.url = url, .timeout = limit, .connect_timeout = limit, .max_body = kIpfsPassMaxBytes});
  const bool success_status = got.status >= 200 && got.status <= 299;
  if (!success_status) return pass_refusal(ErrorKind::NotFound);
  // The answer began but its body broke off or ran out of time.
  if (!got.ok())
    return pass_refusal(got.failure == HttpFailure::FailedAfterSend || got.failure == HttpFailure::BodyTooLarge
                            ? ErrorKind::Upstream
                            : ErrorKind::NotFound);

  auto type = got.header("content-type");
  std::string content_type = type && pass_type_usable(*type) ? *type : std::string(kOctetStream);
  return pass_answer(200, std::move(content_type), std::move(got.body));
}

ServerResponse ipfs_pass_route(const shop_server::ServerState&, ServerRequest& request) {
  auto it = request.params.find("path");
  const std::string path = it == request.params.end() ? std::string() : it->second;
  return ipfs_passthrough(path, request.query());
}

}  // namespace qs::shop_public
