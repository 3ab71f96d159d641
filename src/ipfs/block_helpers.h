#pragma once
// Raw IPFS blocks under version-0 CIDs: the digest a CID names, the links
// a directory or file block holds, where a block can be fetched and
// whether fetched bytes are the block asked for.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::ipfs {

// 46 characters from "Qm" decoding to 0x12 0x20 and a 32-byte digest.
std::optional<std::array<std::uint8_t, 32>> cidv0_sha256_digest(std::string_view cid);
// The version-0 CIDs of a block's links, in order; a damaged block gives
// what was read before the damage.
std::vector<std::string> dag_pb_link_cids(std::string_view block);
// raw_gateway_urls of the given bases, then the fixed gateways (an empty
// one is skipped).
std::vector<std::string> block_source_urls(const std::vector<std::string>& bases, std::string_view cid);
bool block_matches_cid(std::string_view block, std::string_view cid);

// The fixed gateways tried after a shop's own: the maker's (none yet, so
// empty), then two public ones that serve raw blocks.
inline constexpr std::array<std::string_view, 3> kDefaultBlockGateways = {"", "https://ipfs.io", "https://dweb.link"};
std::vector<std::string> block_gateways();
void set_block_gateways_for_tests(std::vector<std::string> gateways);  // empty: the defaults

}  // namespace qs::ipfs
