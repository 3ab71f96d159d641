// Which held assets' metadata files are worth pinning.
#include <gtest/gtest.h>

#include "market/pin_candidates.h"

namespace qs::market {
namespace {

// Builds held assets by hand and checks which become pin candidates, then checks the order in
// which a node listing turns into entries. Both results are flattened to one string, so a single
// comparison covers content and order.
wallet::AssetEntry held(std::string name, std::optional<std::string> hash) {
  wallet::AssetEntry e;
  e.name = std::move(name);
  e.ipfs_hash = std::move(hash);
  return e;
}

std::string names_and_hashes(const std::vector<PinCandidate>& c) {
  std::string out;
  for (const auto& p : c) out += p.name + "=" + p.ipfs_hash + ";";
  return out;
}

TEST(PinCandidates, KeepsHeldQmHashesNotMadeHere) {
  const std::vector<wallet::AssetEntry> entries = {
      held("B", std::string("QmB")), held("A", std::string("Qm")),    held("OWN!", std::string("QmOwn")),
      held("N", std::nullopt),       held("L", std::string("qmX")),   held("U", std::string("QMX")),
      held("V1", std::string("bafyX")), held("MINE", std::string("QmMine")), held("SAME", std::string("QmB")),
      held("S", std::string("Q")),
  };
  // The prefix is matched by case and "Qm" alone is enough. The owner token and the hash made here
  // drop out, while B and SAME both stay with the same hash.
  EXPECT_EQ(names_and_hashes(pin_candidates(entries, {"QmMine"})), "B=QmB;A=Qm;SAME=QmB;");
  EXPECT_EQ(names_and_hashes(pin_candidates(entries, {})), "B=QmB;A=Qm;MINE=QmMine;SAME=QmB;");
  EXPECT_TRUE(pin_candidates({}, {"QmB"}).empty());
}

TEST(HeldAssets, OrderedByLowerCasedNameKeepingTies) {
  const Json listing = Json::parse(R"({"b":1,"ART#a":1,"A":2,"ART#A":1,"$ART":1,"#KYC":1,"ART!":1,"Éclair":1})");
  std::string order;
  // "ART#a" and "ART#A" are equal once lower-cased and keep the listing's order; the owner token
  // "ART!" is left out.
  for (const auto& e : wallet::asset_entries_of(listing, {})) order += e.name + " ";
  EXPECT_EQ(order, "#KYC $ART A ART#a ART#A b Éclair ");
}

}  // namespace
}  // namespace qs::market
