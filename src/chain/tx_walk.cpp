/*
 * Reads raw transactions and scripts byte by byte with explicit bounds. The transaction walk moves
 * one cursor through the bytes: version, inputs, outputs, lock time, and then nothing may be left.
 * The script readers match a few exact forms and refuse the rest, with an error or an empty
 * optional. Nothing here checks a signature against a transaction; only its encoding is examined.
 */
#include "chain/tx_walk.h"

#include <algorithm>

#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/base58.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "crypto/transaction_id.h"

namespace qs::chain {

namespace {

Error fail_text(std::string_view text) { return fail(std::string(text)); }

// The length is tested before decoding, so oversized text is turned away without being converted.
std::optional<std::vector<uint8_t>> tx_bytes(std::string_view hex) {
  if (hex.size() < 20 || hex.size() > 2'000'000 || hex.size() % 2 != 0) return std::nullopt;
  return hex_decode(hex);
}

bool take(std::span<const uint8_t> bytes, size_t& cursor, size_t n) {
  // Relies on cursor <= bytes.size(), which holds because the cursor moves only after this test.
  // Writing it as cursor + n could wrap for a huge n.
  if (bytes.size() - cursor < n) return false;
  cursor += n;
  return true;
}

// Least significant byte first: 10 27 reads as 0x2710, or 10,000. The caller must have checked
// that n bytes exist at `at`, with n at most 8.
uint64_t read_le(std::span<const uint8_t> bytes, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

bool utf8_ok(std::string_view s) { return utf8_valid(s); }

// The chain's bounds: a script's length and one pushed element's.
constexpr size_t kMaxScriptBytes = 10'000;
constexpr size_t kMaxPushBytes = 520;

using Pushes = std::vector<std::span<const uint8_t>>;

// The data a script pushes, in order; nothing when it holds any other
// operation or ends inside a push.
std::optional<Pushes> script_pushes(std::span<const uint8_t> s) {
  // The spans point into the script, so they must not outlive its bytes.
  Pushes out;
  size_t at = 0;
  while (at < s.size()) {
    const uint8_t op = s[at++];
    // Opcodes up to 0x4B are themselves the length, and 0x00 pushes an empty element. 0x4C, 0x4D
    // and 0x4E are followed by a length of 1, 2 or 4 bytes. So 02 AA BB and 4C 02 AA BB push the
    // same two bytes.
    size_t len = op;
    if (op == 0x4C || op == 0x4D || op == 0x4E) {
      const size_t width = op == 0x4C ? 1 : op == 0x4D ? 2 : 4;
      if (s.size() - at < width) return std::nullopt;
      len = read_le(s, at, width);
      at += width;
    } else if (op > 0x4B) {
      return std::nullopt;
    }
    if (len > kMaxPushBytes || s.size() - at < len) return std::nullopt;
    out.push_back(s.subspan(at, len));
    at += len;
  }
  return out;
}

// DER with a trailing hash type, as the chain's consensus holds signatures.
bool signature_encoding_ok(std::span<const uint8_t> sig) {
  // Layout: 0x30, length, 0x02, length of R, R, 0x02, length of S, S, hash type. With a 33-byte R
  // and a 32-byte S the size is 33 + 32 + 7 = 72 and the second byte is 69. The size tests come
  // first because they keep the later index reads inside the signature.
  if (sig.size() < 9 || sig.size() > 73 || sig[0] != 0x30 || sig[1] != sig.size() - 3) return false;
  const size_t len_r = sig[3];
  if (5 + len_r >= sig.size()) return false;
  const size_t len_s = sig[5 + len_r];
  if (len_r + len_s + 7 != sig.size()) return false;
  // Each integer must be tagged 0x02, non-empty, not negative and free of needless zero padding:
  // 00 80 passes, as the zero keeps it positive, but 00 7F does not.
  const auto integer_ok = [&](size_t at, size_t len) {
    return sig[at - 2] == 0x02 && len != 0 && (sig[at] & 0x80) == 0 &&
           !(len > 1 && sig[at] == 0x00 && (sig[at + 1] & 0x80) == 0);
  };
  return integer_ok(4, len_r) && integer_ok(len_r + 6, len_s);
}

bool public_key_ok(std::span<const uint8_t> key) {
  // Length and prefix are tested first, which also guards key[0] against an empty key, before the
  // costlier curve check.
  const bool encoded = (key.size() == 33 && (key[0] == 0x02 || key[0] == 0x03)) || (key.size() == 65 && key[0] == 0x04);
  return encoded && ec_pubkey_valid(ByteView(key.data(), key.size()));
}

// OP_m, n public keys, OP_n, OP_CHECKMULTISIG with 1 <= m <= n <= 16: how
// many signatures it needs, or nothing for another script.
std::optional<size_t> multisig_needs(std::span<const uint8_t> r) {
  if (r.size() < 3 || r.back() != 0xAE) return std::nullopt;
  const auto small = [](uint8_t op) {
    return op >= 0x51 && op <= 0x60 ? std::optional<size_t>(op - 0x50) : std::nullopt;
  };
  const std::optional<size_t> m = small(r[0]);
  size_t at = 1, keys = 0;
  // Stops at the two closing opcodes. For 2 of 3 with 33-byte keys the script has 1 + 3 * 34 + 2 =
  // 105 bytes, and the cursor ends at 103, on OP_3. A key may not run past that point, so the read
  // of r[at] below stays in range.
  while (at < r.size() - 2 && (r[at] == 33 || r[at] == 65)) {
    const size_t len = r[at];
    if (r.size() - 2 - (at + 1) < len || !public_key_ok(r.subspan(at + 1, len))) return std::nullopt;
    at += 1 + len;
    ++keys;
  }
  const std::optional<size_t> n = small(r[at]);
  if (!m || !n || at != r.size() - 2 || *n != keys || *m > *n) return std::nullopt;
  return m;
}

bool wrapped_witness_program(std::span<const uint8_t> r) {
  return r.size() >= 2 && r[0] == 0x00 && (r[1] == 20 || r[1] == 32) && r.size() == size_t{r[1]} + 2;
}

SpentOutput spent_to(bool script_hash, std::span<const uint8_t> data) {
  return {script_hash, hash160(ByteView(data.data(), data.size()))};
}

}  // namespace

Result<std::string> txid_from_hex(std::string_view hex) {
  // Only tests the length and digits here; the id is worked out from the hex text.
  if (!tx_bytes(hex)) return fail_text(kTxBytesInvalidText);
  std::optional<std::string> id = transaction_id(hex);
  if (!id) return fail_text(kTxBytesInvalidText);
  return std::move(*id);
}

Result<uint64_t> read_compact_size(std::span<const uint8_t> bytes, size_t& cursor) {
  if (cursor >= bytes.size()) return fail_text(kTxTruncatedText);
  const uint8_t b = bytes[cursor];
  if (b < 253) {
    ++cursor;
    return uint64_t{b};
  }
  // A cut-off size is reported as truncated even for the wide forms that are refused next. The
  // cursor moves only on success, and FD 2C 01 gives 300 and moves it by 3.
  const size_t width = b == 253 ? 2 : b == 254 ? 4 : 8;
  if (bytes.size() - cursor - 1 < width) return fail_text(kTxTruncatedText);
  if (b != 253) return fail_text(kTxSizeUnsupportedText);
  const uint64_t v = read_le(bytes, cursor + 1, 2);
  // Values below 253 belong in the one-byte form, so an accepted number has a single encoding.
  if (v < 253 || v > kMaxTxCount) return fail_text(kTxSizeUnsupportedText);
  cursor += 3;
  return v;
}

Result<std::vector<TxOutput>> parse_transaction_outputs(std::string_view hex) {
  auto bytes = tx_bytes(hex);
  if (!bytes) return fail_text(kTxBytesInvalidText);
  const std::span<const uint8_t> b(*bytes);
  size_t at = 0;
  if (!take(b, at, 4)) return fail_text(kTxTruncatedText);
  QS_READS_OUTSIDE_INPUT();
  // A zero here is an input count of none. The witness layout puts its marker byte in this place,
  // so such a transaction also ends here.
  if (at < b.size() && b[at] == 0) return fail_text(kTxNoInputsText);
  auto inputs = read_compact_size(b, at);
  if (!inputs) return inputs.error();
  if (inputs.value() > kMaxTxCount) return fail_text(kTxSizeUnsupportedText);
  for (uint64_t i = 0; i < inputs.value(); ++i) {
    // An input is a 32-byte transaction id and a 4-byte output index, then its script and a 4-byte
    // sequence number.
    if (!take(b, at, 36)) return fail_text(kTxTruncatedText);
    auto len = read_compact_size(b, at);
    if (!len) return len.error();
    if (!take(b, at, len.value()) || !take(b, at, 4)) return fail_text(kTxTruncatedText);
  }
  auto count = read_compact_size(b, at);
  if (!count) return count.error();
  if (count.value() == 0) return fail_text(kTxNoOutputsText);
  std::vector<TxOutput> outputs;
  // The count was capped at kMaxTxCount when read, so a short transaction can't make this reserve
  // a huge block.
  outputs.reserve(count.value());
  for (uint64_t i = 0; i < count.value(); ++i) {
    if (b.size() - at < 8) return fail_text(kTxTruncatedText);
    const uint64_t value = read_le(b, at, 8);
    at += 8;
    if (value > kMaxTxSatoshi) return fail_text(kTxAmountRangeText);
    auto len = read_compact_size(b, at);
    if (!len) return len.error();
    const size_t start = at;
    if (!take(b, at, len.value())) return fail_text(kTxTruncatedText);
    outputs.push_back({value, std::vector<uint8_t>(b.begin() + start, b.begin() + at)});
  }
  if (!take(b, at, 4)) return fail_text(kTxTruncatedText);
  if (at != b.size()) return fail_text(kTxTrailingText);
  return outputs;
}

std::string p2pkh_address(std::span<const uint8_t, 20> hash) { return base58check_encode(60, hash); }

bool asset_name_chars_ok(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  static constexpr std::string_view kMarks = "._/#!~$-@%&*()[]{}?:";
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

Result<std::optional<AssetPart>> parse_asset_script(std::span<const uint8_t> s) {
  const auto refuse = [] { return fail_text(kUnsupportedOutputText); };
  // The first 25 bytes must be the pay-to-public-key-hash script. An asset part follows as 0xC0, a
  // push of the payload and a closing 0x75 (OP_DROP).
  if (s.size() < 25 || s[0] != 0x76 || s[1] != 0xA9 || s[2] != 0x14 || s[23] != 0x88 || s[24] != 0xAC) return refuse();
  QS_READS_OUTSIDE_INPUT();
  if (s.size() == 25) return std::optional<AssetPart>();
  if (s.size() < 32 || s[25] != 0xC0 || s.back() != 0x75) return refuse();
  size_t start = 27;
  size_t len = s[26];
  if (s[26] == 0x4C) {
    len = s[27];
    start = 28;
    // A length up to 75 must use the direct push, so the longer form is refused for it.
    if (len <= 75) return refuse();
  } else if (len > 75) {
    return refuse();
  }
  if (len < 6 || start + len != s.size() - 1) return refuse();
  // Payload: "rvn", a type letter, the name's length, the name, then an 8-byte amount except for
  // type 'o'. A transfer of "GOLD" has 5 + 4 + 8 = 17 bytes, its amount starts at d[9], and the
  // whole script has 45 bytes.
  const std::span<const uint8_t> d = s.subspan(start, len);
  if (d[0] != 'r' || d[1] != 'v' || d[2] != 'n') return refuse();
  const char type = static_cast<char>(d[3]);
  if (type != 'o' && type != 'q' && type != 't' && type != 'r') return refuse();
  const size_t n = d[4];
  if (n < 1 || n > 31 || n + 5 > len) return refuse();
  AssetPart part;
  part.name.assign(reinterpret_cast<const char*>(d.data() + 5), n);
  if (!utf8_ok(part.name) || !asset_name_chars_ok(part.name)) return refuse();
  const bool bang = part.name.back() == '!';
  if (type == 'o') {
    // An owner part ends with its name and carries no amount, so the fixed one is filled in below.
    if (len != n + 5 || !bang) return refuse();
    part.raw_amount = 100'000'000;
    part.ownership = true;
    return std::optional<AssetPart>(std::move(part));
  }
  // Bytes after the amount are allowed and not read. A name ending in '!' must carry exactly
  // 100,000,000 here too, though `ownership` stays false for these types.
  if (len < n + 13) return refuse();
  part.raw_amount = read_le(d, 5 + n, 8);
  if (bang && part.raw_amount != 100'000'000) return refuse();
  return std::optional<AssetPart>(std::move(part));
}

std::optional<SpentOutput> spent_output_of(std::span<const uint8_t> input_script) {
  if (input_script.empty() || input_script.size() > kMaxScriptBytes) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const std::optional<Pushes> pushes = script_pushes(input_script);
  if (!pushes || pushes->empty()) return std::nullopt;
  const Pushes& p = *pushes;
  if (p.size() == 2 && signature_encoding_ok(p[0]) && public_key_ok(p[1])) return spent_to(false, p[1]);
  if (p.size() == 1 && wrapped_witness_program(p[0])) return spent_to(true, p[0]);
  // The dummy CHECKMULTISIG takes beyond its signatures is empty.
  if (p.size() < 3 || !p[0].empty()) return std::nullopt;
  // Needs one push per signature besides the dummy and the redeem script: 2 of 3 takes 4 pushes,
  // and 4 - 2 = 2. The size test above makes sure these parts are distinct pushes.
  const std::optional<size_t> needs = multisig_needs(p.back());
  if (!needs || *needs != p.size() - 2) return std::nullopt;
  if (!std::all_of(p.begin() + 1, p.end() - 1, signature_encoding_ok)) return std::nullopt;
  return spent_to(true, p.back());
}

}  // namespace qs::chain
