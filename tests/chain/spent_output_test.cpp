// The output an input spent, read from the input's script alone: the forms
// the chain ties to a key hash or a script hash, and every other form
// refused rather than guessed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "chain/tx_walk.h"
#include "crypto/hash.h"

namespace qs::chain {
namespace {

// Calling value() makes a malformed literal fail loudly instead of yielding empty bytes.
Bytes hex(std::string_view text) { return hex_decode(text).value(); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The shortest push of `data`.
Bytes push(const Bytes& data) {
  // Up to 75 bytes the length is itself the opcode; 76 to 255 take 0x4C and one length byte;
  // longer data takes 0x4D and two, low byte first. So 521 bytes (0x0209) start 4D 09 02. Empty
  // data becomes the single byte 0x00.
  Bytes out;
  if (data.size() < 0x4C) {
    out.push_back(static_cast<uint8_t>(data.size()));
  } else if (data.size() <= 0xFF) {
    out = {0x4C, static_cast<uint8_t>(data.size())};
  } else {
    out = {0x4D, static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>(data.size() >> 8)};
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A strictly encoded signature (its r and s need not verify: the form is
// what the reader holds) with SIGHASH_ALL.
Bytes sig(uint8_t fill = 0x11) {
  // DER layout: 0x30, the body length, then r and s, each as 0x02, its length and 32 bytes. The
  // body is 2 + 32 + 2 + 32 = 68 bytes, which is the 0x44. The first byte of r sits at index 4,
  // where the refusal test edits it. Both fills stay below 0x80, so neither number reads as
  // negative.
  Bytes s{0x30, 0x44, 0x02, 0x20};
  s.insert(s.end(), 32, fill);
  s.insert(s.end(), {0x02, 0x20});
  s.insert(s.end(), 32, 0x22);
  s.push_back(0x01);
  return s;
}

const Bytes kKey = hex("030b4c866585dd868a9d62348a9cd008d6a312937048fff31670e7e920cfc7a744");
// The uncompressed form of the same point as kKey: prefix 04, the same x, then y. The two
// encodings hash differently.
const Bytes kLongKey =
    hex("040b4c866585dd868a9d62348a9cd008d6a312937048fff31670e7e920cfc7a744"
        "7b5f0bba9e01e6fe4735c8383e6e7a3347a0fd72381b8f797a19f694054e5a69");
const Bytes kOtherKey = hex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");

// OP_m, the keys, OP_n, OP_CHECKMULTISIG.
Bytes multisig(uint8_t m, std::initializer_list<Bytes> keys, std::optional<uint8_t> n = std::nullopt) {
  // OP_1 to OP_16 are 0x51 to 0x60, so m and n must lie in that range; 2 becomes 0x52. Passing n
  // separately lets a test claim a key count that differs from the keys present.
  Bytes r{static_cast<uint8_t>(0x50 + m)};
  for (const Bytes& k : keys) r = cat({r, push(k)});
  r.push_back(static_cast<uint8_t>(0x50 + n.value_or(static_cast<uint8_t>(keys.size()))));
  r.push_back(0xAE);
  return r;
}

TEST(SpentOutput, TheFormsTheChainTiesToAnOutput) {
  const Bytes two_of_two = multisig(2, {kKey, kOtherKey});
  const Bytes one_of_two = multisig(1, {kLongKey, kOtherKey});
  // Version 0 followed by a push of 20 bytes, 22 bytes in all; the script form below pushes 32. An
  // input of this kind carries the program as its sole push, and the output's hash is taken over
  // the program itself.
  const Bytes wrapped_key = cat({Bytes{0x00, 0x14}, Bytes(20, 0x5A)});
  const Bytes wrapped_script = cat({Bytes{0x00, 0x20}, Bytes(32, 0x5B)});
  struct Row {
    const char* name;
    Bytes script;
    bool script_hash;
    Bytes hashed;  // what the output's hash is of
  } rows[] = {
      {"a signature and a compressed key", cat({push(sig()), push(kKey)}), false, kKey},
      {"a signature and an uncompressed key", cat({push(sig()), push(kLongKey)}), false, kLongKey},
      {"the key pushed the long way", cat({push(sig()), Bytes{0x4C, 33}, kKey}), false, kKey},
      {"2-of-2 multisig", cat({Bytes{0x00}, push(sig(0x11)), push(sig(0x33)), push(two_of_two)}), true, two_of_two},
      {"1-of-2 multisig", cat({Bytes{0x00}, push(sig()), push(one_of_two)}), true, one_of_two},
      {"a wrapped key-hash witness program", push(wrapped_key), true, wrapped_key},
      {"a wrapped script-hash witness program", push(wrapped_script), true, wrapped_script},
  };
  // hash160 runs over the exact pushed bytes: the key as encoded, the full redeem script or the
  // witness program. The third row pushes a 33-byte key with 0x4C where a direct push would do,
  // which shows that the reader accepts a push that is not the shortest.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<SpentOutput> spent = spent_output_of(row.script);
    // Must be fatal, since the next lines dereference the optional.
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->script_hash, row.script_hash);
    EXPECT_EQ(spent->hash, hash160(row.hashed));
  }
}

TEST(SpentOutput, AnyOtherFormIsRefused) {
  const Bytes two_of_two = multisig(2, {kKey, kOtherKey});
  Bytes loose_sig = sig();
  // The top bit of the first byte is the sign in DER, and 0x91 sets it.
  loose_sig[4] = 0x91;  // r would read as negative
  Bytes padded_sig = sig();
  // The next byte is 0x11, whose top bit is clear, so the leading zero is not needed and strict
  // DER forbids it.
  padded_sig[4] = 0x00;  // a zero byte before a byte that needs none
  Bytes bad_length_sig = sig();
  // Claims 69 bytes where 68 follow.
  bad_length_sig[1] = 0x45;
  // An x of all 0xFF exceeds the secp256k1 field prime, so no point has it, although the length
  // and prefix look right.
  const Bytes off_curve = cat({Bytes{0x02}, Bytes(32, 0xFF)});
  // Keeps the correct 33 bytes and changes just the prefix, so length alone cannot explain the
  // refusal.
  const Bytes odd_prefix = cat({Bytes{0x05}, Bytes(kKey.begin() + 1, kKey.end())});
  // A well-formed script that pays to a bare key. It is refused because the redeem scripts read
  // here are multisig ones.
  const Bytes checksig_redeem = cat({push(kKey), Bytes{0xAC}});
  // Many rows sit one step from an accepted form, so a refusal points at one check. The 2-of-2
  // script, for instance, is tried with one signature and with three, without its leading empty
  // push, and with that push holding a byte. The 521-byte push is one over the 520-byte element
  // limit. The 3-of-2 row supplies three signatures, so it is the impossible m that fails and not
  // a missing signature.
  const struct Row {
    const char* name;
    Bytes script;
  } rows[] = {
      {"empty", {}},
      {"a signature alone (a spend of a bare key)", push(sig())},
      {"a key alone", push(kKey)},
      {"an operation after the pushes", cat({push(sig()), push(kKey), Bytes{0xAC}})},
      {"an operation between them", cat({push(sig()), Bytes{0x76}, push(kKey)})},
      {"a small number pushed", cat({Bytes{0x51}, push(sig()), push(kKey)})},
      {"a push cut short", cat({push(sig()), Bytes{0x21}, Bytes(kKey.begin(), kKey.begin() + 10)})},
      {"a length cut short", cat({push(sig()), Bytes{0x4D, 0x21}})},
      {"a push past the chain's element bound", cat({push(sig()), push(Bytes(521, 0x01))})},
      {"a signature of no strict form", cat({push(cat({Bytes{0x30}, Bytes(64, 0x7F), Bytes{0x01}})), push(kKey)})},
      {"a negative r", cat({push(loose_sig), push(kKey)})},
      {"a padded r", cat({push(padded_sig), push(kKey)})},
      {"a signature whose length lies", cat({push(bad_length_sig), push(kKey)})},
      {"a key off the curve", cat({push(sig()), push(off_curve)})},
      {"a key of no known encoding", cat({push(sig()), push(odd_prefix)})},
      {"a key of the wrong length for its prefix", cat({push(sig()), push(Bytes(kKey.begin(), kKey.end() - 1))})},
      {"three pushes ending with a key", cat({push(sig()), push(sig()), push(kKey)})},
      {"multisig without its dummy", cat({push(sig()), push(sig()), push(two_of_two)})},
      {"multisig with a dummy that is not empty", cat({push(Bytes{1}), push(sig()), push(sig()), push(two_of_two)})},
      {"multisig one signature short", cat({Bytes{0x00}, push(sig()), push(two_of_two)})},
      {"multisig one signature over", cat({Bytes{0x00}, push(sig()), push(sig()), push(sig()), push(two_of_two)})},
      {"multisig with a signature of no strict form",
       cat({Bytes{0x00}, push(sig()), push(loose_sig), push(two_of_two)})},
      {"multisig needing more than it holds",
       cat({Bytes{0x00}, push(sig()), push(sig()), push(sig()), push(multisig(3, {kKey, kOtherKey}))})},
      {"multisig counting its keys wrong", cat({Bytes{0x00}, push(sig()), push(multisig(1, {kKey, kOtherKey}, 3))})},
      {"multisig with a key off the curve", cat({Bytes{0x00}, push(sig()), push(multisig(1, {kKey, off_curve}))})},
      {"multisig without CHECKMULTISIG",
       [&] {
         // Swaps the final CHECKMULTISIG for CHECKMULTISIGVERIFY (0xAF) and leaves the keys and
         // counts intact, so the last opcode alone is at fault.
         Bytes r = two_of_two;
         r.back() = 0xAF;
         return cat({Bytes{0x00}, push(sig()), push(sig()), push(r)});
       }()},
      {"a redeem script of another kind", cat({push(sig()), push(checksig_redeem)})},
      {"a witness program of the wrong length", push(cat({Bytes{0x00, 0x14}, Bytes(19, 0x5A)}))},
      {"a witness program of another version", push(cat({Bytes{0x51, 0x20}, Bytes(32, 0x5A)}))},
      {"a witness program after a signature", cat({push(sig()), push(cat({Bytes{0x00, 0x14}, Bytes(20, 0x5A)}))})},
  };
  for (const Row& row : rows) EXPECT_FALSE(spent_output_of(row.script)) << row.name;
}

}  // namespace
}  // namespace qs::chain
