// A transaction's id before it is broadcast: the node's, with and without
// witness data, and nothing for bytes the node would not read.
#include "crypto/transaction_id.h"

#include <gtest/gtest.h>

#include <string>

namespace qs {
namespace {

// Version 2, one input (script OP_1), one output of 1000 satoshi, lock time 0.
constexpr const char* kLegacy =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
// The same with the witness marker and flag and one witness item (abcd).
constexpr const char* kWitness =
    "020000000001011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e8030000"
    "000000001976a914222222222222222222222222222222222222222288ac0102abcd00000000";
// SHA-256d of kLegacy, reversed.
constexpr const char* kId = "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549";

TEST(TransactionId, TheWitnessIsLeftOutAsTheNodeAnswers) {
  EXPECT_EQ(transaction_id(kLegacy), std::optional<std::string>(kId));
  EXPECT_EQ(transaction_id(kWitness), std::optional<std::string>(kId));
  std::string upper = kLegacy;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(transaction_id(upper), std::optional<std::string>(kId));
}

TEST(TransactionId, WhatTheNodeWouldNotReadHasNone) {
  const std::string legacy = kLegacy, witness = kWitness;
  const std::string unknown_flag = witness.substr(0, 10) + "03" + witness.substr(12);
  const std::string cases[] = {
      "",
      "zz",
      legacy + "00",                                       // a byte after the lock time
      legacy.substr(0, legacy.size() - 2),                 // the lock time cut short
      unknown_flag,                                        // optional data the node does not know
      legacy.substr(0, 8) + "fd0100" + legacy.substr(10),  // a count not in its shortest form
      legacy.substr(0, 9),                                 // an odd count of digits
  };
  for (const std::string& hex : cases) EXPECT_EQ(transaction_id(hex), std::nullopt) << hex;
}

}  // namespace
}  // namespace qs
