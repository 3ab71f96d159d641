#pragma once
// The identity and wallet-link commands' tests (support/words_relay_suite.h).
#include "support/words_relay_suite.h"
#include "wallet_link/wallet_link_commands.h"

namespace qs::wallet_link::test {

using namespace qs::test;

inline constexpr const char* kWords = kSuiteWords;
// Keys of kWords without passphrase, from a plain Python derivation
// (hashlib PBKDF2 and HMAC, textbook curve arithmetic).
inline constexpr const char* kPersonSecret = "8f85a9b9780bf88d91f018ca75705673d6c00c8d5b13b442e6b09b14c13c7394";
inline constexpr const char* kPersonPub = "b2b99a84f316d90b893ebd5e11c0b8d87adc0eb380371c5c3b58190f70895bb0";
inline constexpr const char* kLegacySecret = "30b273c1ffc274adeeb3ef21c5280ccc9d53a54872fb648ee5d3fae028821a60";
inline constexpr const char* kLegacyPub = "3c3ad049130f78654a142d562793fd358e04e6f39df7c996791f238ec2e57232";
inline constexpr const char* kArtistSecret = "6a1170a23828d0cc9458cbbd186108f3e80727b4fd1e60d792f49c870ccaf3cb";
inline constexpr const char* kArtistPub = "8c6eb42e02d007d60e52ae2ef50de7066a3ec27ca4b37b55e00126ba566b338a";

using IdentitySuite = WordsRelaySuite<wallet_link_subsystem>;

}  // namespace qs::wallet_link::test
