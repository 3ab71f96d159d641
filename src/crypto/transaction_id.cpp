/*
 * Computes a transaction's id from its hex form. Reader walks the serialization once to find where
 * the parts lie, then the parts without witness data are joined, hashed twice and written in
 * reversed byte order. Malformed, truncated or overlong input gives nothing.
 */
#include "crypto/transaction_id.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/reader_reach.h"
#include "base/text.h"
#include "crypto/hash.h"

namespace qs {

namespace {

// The node refuses a count or length above this.
constexpr std::uint64_t kMaxSerializedSize = 0x02000000;

struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t at = 0;
  bool ok = true;

  bool take(std::uint64_t n) {
    // Comparing with what is left avoids an overflow in at + n; at never passes the end. Once ok
    // is false, every later take fails too.
    if (!ok || n > bytes.size() - at) return ok = false;
    at += static_cast<std::size_t>(n);
    return true;
  }
  std::uint64_t little_endian(std::size_t n) {
    const std::size_t from = at;
    if (!take(n)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{bytes[from + i]} << (8 * i);
    return v;
  }
  // A count or length, in its shortest form only, as the node reads it.
  std::uint64_t compact_size() {
    const std::uint64_t first = little_endian(1);
    std::uint64_t v = first;
    if (first == 253) {
      v = little_endian(2);
      // The longer form is refused for small values: FD 10 00 would mean 16, which fits in one
      // byte.
      ok = ok && v >= 253;
    } else if (first == 254) {
      v = little_endian(4);
      ok = ok && v >= 0x10000;
    } else if (first == 255) {
      v = little_endian(8);
      ok = ok && v >= 0x100000000;
    }
    ok = ok && v <= kMaxSerializedSize;
    // Zero after a failure keeps the callers' loops from running.
    return ok ? v : 0;
  }
  std::uint64_t inputs() {
    const std::uint64_t n = compact_size();
    // Previous output (32-byte id and 4-byte index), script with its length, then sequence. A huge
    // count is harmless, as the loop ends at the first failed read.
    for (std::uint64_t i = 0; ok && i < n; ++i) take(36), take(compact_size()), take(4);
    return n;
  }
  void outputs() {
    const std::uint64_t n = compact_size();
    for (std::uint64_t i = 0; ok && i < n; ++i) take(8), take(compact_size());
  }
  // There is no count of stacks in the data: one follows for each input, so the number comes from
  // inputs().
  void witness(std::uint64_t inputs) {
    for (std::uint64_t i = 0; ok && i < inputs; ++i) {
      const std::uint64_t items = compact_size();
      for (std::uint64_t j = 0; ok && j < items; ++j) take(compact_size());
    }
  }
};

}  // namespace

std::optional<std::string> transaction_id(std::string_view hex) {
  const std::optional<std::vector<std::uint8_t>> decoded = hex_decode(hex);
  if (!decoded) return std::nullopt;
  const std::vector<std::uint8_t>& bytes = *decoded;
  Reader r{bytes};
  if (!r.take(4)) return std::nullopt;
  QS_READS_OUTSIDE_INPUT();
  const std::size_t after_version = r.at;
  std::uint64_t inputs = r.inputs();
  std::uint8_t flags = 0;
  std::size_t body_from = after_version;
  if (r.ok && inputs == 0) {
    // An empty input list is the witness marker; the flag byte follows.
    flags = static_cast<std::uint8_t>(r.little_endian(1));
    // A zero here is instead an output count of zero, so body_from stays put and both zero bytes
    // remain in the hashed body.
    if (flags != 0) {
      body_from = r.at;
      inputs = r.inputs();
      r.outputs();
    }
  } else {
    r.outputs();
  }
  // Must be noted before the witness is read, or the witness would enter the hash.
  const std::size_t body_to = r.at;
  if (flags & 1) {
    flags ^= 1;
    r.witness(inputs);
  }
  // Optional data of a kind the node does not know: refused.
  if (flags != 0) return std::nullopt;
  const std::size_t lock_at = r.at;
  r.take(4);
  // Earlier reads may have failed silently, so ok is tested here; leftover bytes are refused as
  // well.
  if (!r.ok || r.at != bytes.size()) return std::nullopt;
  // Version, inputs, outputs and lock time, without the marker, the flag
  // and the witness.
  std::vector<std::uint8_t> plain;
  plain.reserve(bytes.size());
  plain.insert(plain.end(), bytes.begin(), bytes.begin() + 4);
  plain.insert(plain.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body_from),
               bytes.begin() + static_cast<std::ptrdiff_t>(body_to));
  plain.insert(plain.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lock_at), bytes.end());
  Hash256 digest = sha256d(plain);
  // Ids are shown with the digest's last byte first.
  std::reverse(digest.begin(), digest.end());
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace qs
