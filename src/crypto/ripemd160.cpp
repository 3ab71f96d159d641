// RIPEMD-160 after Dobbertin, Bosselaers and Preneel, "RIPEMD-160: A
// strengthened version of RIPEMD" (1996). OpenSSL 3 keeps it in its legacy
// provider only, so the program carries its own.
#include <cstring>

#include "crypto/hash.h"

namespace qs {
namespace {

// Which message word each step of the left line mixes in, one row per round of 16 steps; each row
// uses every word once.
constexpr uint8_t kWordL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,   //
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t kWordR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,  //
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Left-line rotation by step. Entries here and in kRotR lie between 5 and 15, which keeps rol
// within its range.
constexpr uint8_t kRotL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,  //
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kRotR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,   //
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One additive constant per round; the left line has zero in its first round, the right line in
// its last.
constexpr uint32_t kConstL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kConstR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// n must be 1 to 31, since a shift by 32 is undefined.
inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions, by round.
inline uint32_t f(unsigned round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
  }
}

void compress(uint32_t h[5], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* p = block + 4 * i;
    // Little-endian whatever the host: bytes 01 02 03 04 become 0x04030201.
    x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
  uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
  for (unsigned j = 0; j < 80; ++j) {
    const unsigned round = j / 16;
    // Example for j = 20: round is 1, the left line adds word 10 and rotates by 11, while the
    // right line below adds word 0 and rotates by 12, using function 3.
    uint32_t t = rol(al + f(round, bl, cl, dl) + x[kWordL[j]] + kConstL[round], kRotL[j]) + el;
    // Each variable is read before it is overwritten, so this order must stay.
    al = el, el = dl, dl = rol(cl, 10), cl = bl, bl = t;
    t = rol(ar + f(4 - round, br, cr, dr) + x[kWordR[j]] + kConstR[round], kRotR[j]) + er;
    ar = er, er = dr, dr = rol(cr, 10), cr = br, br = t;
  }
  // Held back because h[4] below still needs the old h[0].
  const uint32_t t = h[1] + cl + dr;
  h[1] = h[2] + dl + er;
  h[2] = h[3] + el + ar;
  h[3] = h[4] + al + br;
  h[4] = h[0] + bl + cr;
  h[0] = t;
}

}  // namespace

Hash160 ripemd160(ByteView data) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  size_t full = data.size() / 64;
  for (size_t i = 0; i < full; ++i) compress(h, data.data() + 64 * i);

  // Padding: 0x80, zeros up to 56 mod 64, the bit length little-endian.
  uint8_t tail[128] = {};
  const size_t rest = data.size() - 64 * full;
  // An empty view may have a null pointer, which memcpy must not receive even for zero bytes.
  if (rest) std::memcpy(tail, data.data() + 64 * full, rest);
  tail[rest] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes: a rest of 55 just fills one block, 56 spills
  // into a second.
  const size_t tail_len = rest < 56 ? 64 : 128;
  const uint64_t bits = uint64_t(data.size()) * 8;
  // A 3-byte message has 24 bits, so tail[56] is 24 and the seven bytes after it are zero.
  for (int i = 0; i < 8; ++i) tail[tail_len - 8 + i] = uint8_t(bits >> (8 * i));
  compress(h, tail);
  if (tail_len == 128) compress(h, tail + 64);

  Hash160 out;
  // Low byte first again, so a word 0x67452301 is written as 01 23 45 67.
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(h[i] >> (8 * b));
  return out;
}

Hash160 hash160(ByteView data) { return ripemd160(sha256(data)); }

}  // namespace qs
