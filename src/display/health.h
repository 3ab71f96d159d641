#pragma once
// The two health answers: whether money can be taken care of right now
// (node, wallet, the developer share, the songs still held) and whether the
// shop can take orders (node, IPFS, phone server, outside address).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "devfee/devfee_ledger.h"

namespace qs::display {

struct MoneyNode {
  bool ok = false;
  std::uint64_t blocks = 0;
  std::uint64_t behind = 0;
  std::string why;
};
const RecordForm<MoneyNode>& record_form(Tag<MoneyNode>);

struct MoneyWallet {
  std::string state;  // "unlocked", "locked", "no_passphrase"
  Amount rvn;
  std::string why;
};
const RecordForm<MoneyWallet>& record_form(Tag<MoneyWallet>);

struct SongLeft {
  std::string name;
  Amount left;
};
const RecordForm<SongLeft>& record_form(Tag<SongLeft>);

struct MoneyStatus {
  MoneyNode node;
  MoneyWallet wallet;
  devfee::DevfeeSummary our_share;
  std::vector<SongLeft> songs;
};
const RecordForm<MoneyStatus>& record_form(Tag<MoneyStatus>);

// The answer from the node's replies (none: the call failed): the chain
// ("getblockchaininfo"), the wallet ("getwalletinfo") and the assets held
// ("listmyassets").
MoneyStatus money_status_from(const Result<Json>& chain, const Result<Json>& wallet, devfee::DevfeeSummary share,
                              const Result<Json>& assets);
// Asks the node three times, one call after the other; never fails.
MoneyStatus money_status();

}  // namespace qs::display
