#include "ipfs/block_helpers.h"

#include <mutex>

#include "base/never_destroyed.h"
#include "crypto/base58.h"
#include "crypto/hash.h"
#include "ipfs/daemon_client.h"

namespace qs::ipfs {

namespace {

// One protobuf varint at `at`; nothing on a bad or unfinished one.
std::optional<std::uint64_t> block_varint(std::string_view b, size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
    const auto byte = static_cast<std::uint8_t>(b[at++]);
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return v;
  }
  return std::nullopt;
}

// Calls `field(number, bytes)` for each length-delimited field; stops at
// the first thing it cannot read.
template <class F>
void block_fields(std::string_view b, F&& field) {
  size_t at = 0;
  while (at < b.size()) {
    auto key = block_varint(b, at);
    if (!key) return;
    const auto wire = *key & 7;
    if (wire == 0) {
      if (!block_varint(b, at)) return;
    } else if (wire == 2) {
      auto len = block_varint(b, at);
      if (!len || *len > b.size() - at) return;
      field(*key >> 3, b.substr(at, *len));
      at += *len;
    } else {
      return;
    }
  }
}

std::mutex& block_gateways_mu() {
  static std::mutex mu;
  return mu;
}

std::vector<std::string>& block_gateways_set() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<std::vector<std::string>> gateways;
  return *gateways;
}

}  // namespace

std::optional<std::array<std::uint8_t, 32>> cidv0_sha256_digest(std::string_view cid) {
  if (cid.size() != 46 || !cid.starts_with("Qm")) return std::nullopt;
  auto raw = base58_decode(cid, 34);
  if (!raw || raw->size() != 34 || (*raw)[0] != 0x12 || (*raw)[1] != 0x20) return std::nullopt;
  std::array<std::uint8_t, 32> digest{};
  std::copy(raw->begin() + 2, raw->end(), digest.begin());
  return digest;
}

std::vector<std::string> dag_pb_link_cids(std::string_view block) {
  std::vector<std::string> out;
  block_fields(block, [&out](std::uint64_t number, std::string_view link) {
    if (number != 2) return;
    block_fields(link, [&out](std::uint64_t inner, std::string_view hash) {
      if (inner == 1 && hash.size() == 34 && hash[0] == '\x12' && hash[1] == '\x20') out.push_back(base58_encode(bytes_of(hash)));
    });
  });
  return out;
}

std::vector<std::string> block_gateways() {
  std::lock_guard lock(block_gateways_mu());
  if (!block_gateways_set().empty()) return block_gateways_set();
  return {kDefaultBlockGateways.begin(), kDefaultBlockGateways.end()};
}

void set_block_gateways_for_tests(std::vector<std::string> gateways) {
  std::lock_guard lock(block_gateways_mu());
  block_gateways_set() = std::move(gateways);
}

std::vector<std::string> block_source_urls(const std::vector<std::string>& bases, std::string_view cid) {
  std::vector<std::string> out = raw_gateway_urls(bases, cid);
  std::vector<std::string> fixed;
  for (std::string& g : block_gateways())
    if (!g.empty()) fixed.push_back(std::move(g));
  for (std::string& url : raw_gateway_urls(fixed, cid)) out.push_back(std::move(url));
  return out;
}

bool block_matches_cid(std::string_view block, std::string_view cid) {
  auto digest = cidv0_sha256_digest(cid);
  return digest && sha256(bytes_of(block)) == *digest;
}

}  // namespace qs::ipfs
