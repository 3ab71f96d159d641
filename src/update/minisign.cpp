/*
 * Reads minisign key and signature files into fixed-size structs and checks a message against them
 * with libsodium. The readers return nothing when a line, prefix or length is wrong, so
 * minisign_verify gets complete fields from them. Reading proves nothing by itself: the trusted
 * comment may be relied on only after minisign_verify has returned true for that signature.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/reader_reach.h"
#include "base/text.h"

namespace qs::update {

namespace {

// The lines of a text file; a final line feed ends the last line, "\r"
// before a line feed is dropped.
std::vector<std::string_view> minisign_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb" gives "a" and "b"; empty
  // text gives no lines at all.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

template <size_t N>
bool copy_bytes(std::array<uint8_t, N>& out, std::string_view bytes, size_t at) {
  // The readers below ignore this result because they have already tested the exact length.
  if (bytes.size() < at + N) return false;
  std::memcpy(out.data(), bytes.data() + at, N);
  return true;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::optional<MinisignKey> read_minisign_key_file(std::string_view text) {
  if (!utf8_valid(text)) return std::nullopt;
  const auto lines = minisign_lines(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const auto bytes = base64_decode(lines[1]);
  // 42 bytes are 2 for "Ed", 8 for the key ID and 32 for the key, hence the offsets 2 and 10
  // below.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return std::nullopt;
  MinisignKey key;
  copy_bytes(key.key_id, *bytes, 2);
  copy_bytes(key.public_key, *bytes, 10);
  return key;
}

std::optional<MinisignKey> read_minisign_key_base64(std::string_view text) {
  const auto file = base64_decode(text);
  if (!file || file->empty()) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  return read_minisign_key_file(*file);
}

std::optional<MinisignSignature> read_minisign_signature(std::string_view text) {
  if (!utf8_valid(text)) return std::nullopt;
  const auto lines = minisign_lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key ID and 64 for the signature; the global
  // signature is a bare 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::nullopt;
  MinisignSignature out;
  copy_bytes(out.algorithm, *sig, 0);
  copy_bytes(out.key_id, *sig, 2);
  copy_bytes(out.signature, *sig, 10);
  // Kept without its prefix, because the global signature covers just the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(out.global_signature, *global, 0);
  return out;
}

bool minisign_verify(const MinisignKey& key, const MinisignSignature& sig, std::string_view message) {
  // Repeated calls are fine: a library that is already set up answers 1, and only a negative value
  // is a failure.
  if (sodium_init() < 0) return false;
  // A matching key ID only shows which key is meant; the proof is in the two signature checks.
  if (sig.algorithm != std::array<uint8_t, 2>{'E', 'D'} || sig.key_id != key.key_id) return false;
  std::array<uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                     nullptr, 0);
  if (crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.public_key.data()) != 0)
    return false;
  // The signed bytes are the 64 of the signature followed directly by the comment. Without this
  // second check the comment could be altered while the message still verified.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  return crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                     key.public_key.data()) == 0;
}

}  // namespace qs::update
