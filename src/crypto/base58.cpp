/*
 * Converts between bytes and Base58 by long multiplication on little-endian digit arrays, one
 * input symbol at a time. Leading zero bytes carry no numeric value, so both directions count them
 * apart and map each to one '1'. The Base58Check functions add or verify four checksum bytes
 * around this core.
 */
#include "crypto/base58.h"

#include "crypto/hash.h"

namespace qs {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int8_t digit_of(char c) {
  static const auto table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 58; ++i) t[uint8_t(kAlphabet[i])] = int8_t(i);
    return t;
  }();
  // The cast keeps a negative char from indexing before the table; bytes outside the alphabet give
  // -1.
  return table[uint8_t(c)];
}

}  // namespace

std::string base58_encode(ByteView data) {
  size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Base-58 digits, least significant first; log(256)/log(58) < 1.38.
  SecureBytes digits;  // may hold an extended private key
  // Reserved in full so that no growth leaves a copy of key digits in freed memory.
  digits.reserve((data.size() - zeros) * 138 / 100 + 1);
  for (size_t i = zeros; i < data.size(); ++i) {
    unsigned carry = data[i];
    // Multiplies the number so far by 256 and adds the byte. For 01 00 the digits go from {1} to
    // {24, 4}, since 256 = 4 * 58 + 24, and come out reversed as "5R".
    for (uint8_t& d : digits) {
      carry += unsigned(d) << 8;
      d = uint8_t(carry % 58);
      carry /= 58;
    }
    while (carry) {
      digits.push_back(uint8_t(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

std::optional<Bytes> base58_decode(std::string_view text, size_t max_bytes) {
  // Every character but leading '1's adds at least log(58)/log(256) > 0.73
  // bytes, so twice the bound is a safe early cut.
  if (text.size() > 2 * max_bytes + 2) return std::nullopt;
  size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::vector<uint8_t> bytes;  // least significant first
  for (size_t i = zeros; i < text.size(); ++i) {
    const int8_t v = digit_of(text[i]);
    if (v < 0) return std::nullopt;
    unsigned carry = unsigned(v);
    // The inverse step, times 58 plus the digit: "5R" gives {4}, then 24 + 4 * 58 = 256, stored as
    // {0, 1} and reversed to 01 00.
    for (uint8_t& b : bytes) {
      carry += unsigned(b) * 58;
      b = uint8_t(carry & 0xff);
      carry >>= 8;
    }
    while (carry) {
      bytes.push_back(uint8_t(carry & 0xff));
      carry >>= 8;
    }
  }
  // The exact bound; the cut on the text length above is only coarse.
  if (zeros + bytes.size() > max_bytes) return std::nullopt;
  Bytes out(zeros, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

std::string base58check_encode(ByteView payload) {
  SecureBytes data;
  data.reserve(payload.size() + 4);
  data.assign(payload.begin(), payload.end());
  const Hash256 check = sha256d(payload);
  data.insert(data.end(), check.begin(), check.begin() + 4);
  return base58_encode(data);
}

std::optional<Bytes> base58check_decode(std::string_view text, size_t max_payload) {
  auto data = base58_decode(text, max_payload + 4);
  // Keeps the subtraction below from wrapping. Exactly four bytes mean an empty payload, which
  // still needs its checksum to match.
  if (!data || data->size() < 4) return std::nullopt;
  const size_t n = data->size() - 4;
  const Hash256 check = sha256d(ByteView(data->data(), n));
  if (!std::equal(check.begin(), check.begin() + 4, data->begin() + n)) return std::nullopt;
  data->resize(n);
  return data;
}

std::string base58check_encode(std::uint8_t version, ByteView payload) {
  Bytes data;
  data.reserve(payload.size() + 1);
  // The version goes in front before hashing, so the checksum covers it as well.
  data.push_back(version);
  data.insert(data.end(), payload.begin(), payload.end());
  return base58check_encode(ByteView(data));
}

}  // namespace qs
