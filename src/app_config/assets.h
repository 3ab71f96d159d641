#pragma once
// The embedded web interface: a constant table of Brotli-compressed files
// made at build time (tools/embed_assets), and how a window's request for a
// path is answered from it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace qs::app_config {

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html", "/assets/main.js", ...
  std::span<const unsigned char> data;  // one complete Brotli stream
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;        // sorted by key, bytewise
  std::span<const std::string_view> script_hashes;  // "'sha256-...'" per script
  std::span<const std::string_view> pages;       // page keys (no hashes of their own)
};

// The table compiled into the program.
const AssetTable& embedded_assets();

// The file's bytes, decompressed; none when the key is not in the table or
// its stream does not decompress.
std::optional<std::string> asset_lookup(const AssetTable& table, std::string_view key);

// The script hashes together with the page's own hashes (none here).
std::vector<std::string_view> asset_hashes_for_page(const AssetTable& table, std::string_view key);

// The content-security policy: directive -> space-separated sources.
using CspDirectives = std::map<std::string, std::string, std::less<>>;

// The placeholder that a page writes where each inline style block's nonce
// goes.
inline constexpr std::string_view kStyleNoncePlaceholder = "{{QS_STYLE_NONCE}}";

// Content type by the key's extension.
std::string_view asset_content_type(std::string_view key);

// One window request for an application path: path fallbacks, the policy
// with the script hashes and fresh style nonces on pages, content types.
AssetResponse serve_asset(const AssetTable& table, const CspDirectives& csp, std::string_view path);

}  // namespace qs::app_config
