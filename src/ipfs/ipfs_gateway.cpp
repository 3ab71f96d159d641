/*
 * Keeps the gateway's base address, checks the CID and path texts that go into gateway addresses,
 * and sends requests with redirects confined to one origin. The base is shared by all threads and
 * guarded by a lock. ipfs_gateway_url only joins its parts, so callers run the checks first.
 */
#include "ipfs/ipfs_gateway.h"

#include <mutex>

#include "base/never_destroyed.h"

namespace qs::ipfs {

namespace {

struct GatewaySetting {
  std::mutex lock;
  std::string base{kDefaultIpfsGatewayBase};
};

GatewaySetting& gateway_setting() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<GatewaySetting> setting;
  return *setting;
}

bool gateway_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "scheme://authority" of an absolute address, empty for any other text.
std::string_view gateway_origin(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

}  // namespace

std::string ipfs_gateway_base() {
  GatewaySetting& s = gateway_setting();
  std::lock_guard lock(s.lock);
  // The copy is made under the lock, so a later change cannot touch the caller's text.
  return s.base;
}

void set_ipfs_gateway_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  GatewaySetting& s = gateway_setting();
  std::lock_guard lock(s.lock);
  s.base = std::move(base);
}

bool ipfs_cid_ok(std::string_view cid) {
  if (cid.empty() || cid.size() > 80) return false;
  for (char c : cid)
    if (!gateway_ascii_alnum(c)) return false;
  return true;
}

// An empty path, a leading or trailing "/" and "a//b" all fail, since each yields an empty
// segment.
bool ipfs_subpath_ok(std::string_view path) {
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg)
      if (!gateway_ascii_alnum(c) && c != '.' && c != '_' && c != '-') return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string ipfs_gateway_url(std::string_view checked_path) {
  return ipfs_gateway_base() + "/ipfs/" + std::string(checked_path);
}

HttpResponse gateway_send(HttpRequest request) {
  // The client must not follow redirects itself, or a Location would be used before its origin is
  // compared.
  request.follow_redirects = false;
  const std::string origin(gateway_origin(request.url));
  HttpResponse r = http_send(request);
  // Five hops make at most six requests.
  for (int hops = 0; hops < 5 && r.ok() && r.status >= 300 && r.status <= 399; ++hops) {
    const auto location = r.header("location");
    if (!location || location->empty()) break;
    std::string next;
    // "//host/x" starts with a slash but names another host, so it is not joined to the origin.
    // Origins are compared as exact text.
    if (location->front() == '/' && (location->size() < 2 || (*location)[1] != '/'))
      next = origin + *location;
    else if (gateway_origin(*location) == origin && !origin.empty())
      next = *location;
    else
      break;
    request.url = std::move(next);
    r = http_send(request);
  }
  return r;
}

}  // namespace qs::ipfs
