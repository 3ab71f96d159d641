#include "shop_public/ipfs_gateway.h"

#include <mutex>

namespace qs::shop_public {

namespace {

struct GatewaySetting {
  std::mutex lock;
  std::string base{kDefaultIpfsGatewayBase};
};

GatewaySetting& gateway_setting() {
  static GatewaySetting setting;
  return setting;
}

bool gateway_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string ipfs_gateway_base() {
  GatewaySetting& s = gateway_setting();
  std::lock_guard lock(s.lock);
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

}  // namespace qs::shop_public
