#include "app_config/assets.h"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>

#include "base/text.h"

namespace qs::app_config {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out(std::max<size_t>(stream.size(), 64), '\0');
  size_t avail_in = stream.size();
  const uint8_t* next_in = stream.data();
  size_t produced = 0;
  BrotliDecoderResult r;
  for (;;) {
    size_t avail_out = out.size() - produced;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + produced;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    produced = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  BrotliDecoderDestroyInstance(st);
  // Anything but one complete stream with nothing after it is corrupt.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  size_t got = 0;
  while (got < sizeof v) {
    ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  return v;
}

std::string policy_text(const CspDirectives& csp, const std::vector<std::string_view>& hashes,
                        const std::vector<std::string>& nonces) {
  CspDirectives d = csp;
  for (auto h : hashes) {
    std::string& s = d["script-src"];
    if (!s.empty()) s += ' ';
    s.append(h);
  }
  for (const auto& n : nonces) {
    std::string& s = d["style-src"];
    if (!s.empty()) s += ' ';
    s += "'nonce-" + n + "'";
  }
  std::string out;
  for (const auto& [name, sources] : d) {
    if (!out.empty()) out += "; ";
    out += name;
    if (!sources.empty()) out += ' ' + sources;
  }
  return out;
}

}  // namespace

std::optional<std::string> asset_lookup(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const EmbeddedAsset& e, std::string_view k) { return e.key < k; });
  if (it == table.entries.end() || it->key != key) return std::nullopt;
  return brotli_decompress(it->data);
}

std::vector<std::string_view> asset_hashes_for_page(const AssetTable& table, std::string_view) {
  // No page carries an inline script, so every page has the script hashes
  // only.
  return std::vector<std::string_view>(table.script_hashes.begin(), table.script_hashes.end());
}

std::string_view asset_content_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".woff2", "font/woff2"},    {".webp", "image/webp"},
      {".png", "image/png"},
  };
  for (const auto& [ext, type] : kTypes)
    if (ends_with(key, ext)) return type;
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, const CspDirectives& csp, std::string_view path) {
  std::string p(path);
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (auto decoded = percent_decode(p)) p = std::move(*decoded);
  if (p.empty() || p == "/") p = "index.html";
  const std::string key = p.front() == '/' ? p : "/" + p;

  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  std::optional<std::string> body;
  std::string found;
  for (const auto& c : candidates) {
    body = asset_lookup(table, c);
    if (body) {
      found = c;
      break;
    }
  }
  AssetResponse res;
  if (!body) {
    res.status = 404;
    return res;
  }
  if (ends_with(found, ".html")) {
    std::vector<std::string> nonces;
    std::string page;
    size_t at = 0;
    for (size_t hit; (hit = body->find(kStyleNoncePlaceholder, at)) != std::string::npos;) {
      page.append(*body, at, hit - at);
      nonces.push_back(std::to_string(random_u64()));
      page += nonces.back();
      at = hit + kStyleNoncePlaceholder.size();
    }
    page.append(*body, at, std::string::npos);
    *body = std::move(page);
    res.headers.emplace_back("Content-Security-Policy", policy_text(csp, asset_hashes_for_page(table, found), nonces));
  }
  res.headers.emplace_back("Content-Type", std::string(asset_content_type(found)));
  res.body.assign(body->begin(), body->end());
  return res;
}

}  // namespace qs::app_config
