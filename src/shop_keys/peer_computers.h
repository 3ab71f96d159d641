#pragma once
// The shop's other computers (a branch, a second till), each named by a
// receiving address of its wallet, in "peers.json" of the data home. Not
// the paired phones' file of the same name in the pairing folder.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop_keys {

// The entries as stored, whatever their shape; empty when the file is
// missing, unreadable or holds no "peers" array.
std::vector<Json> load_peers_json();

struct PeerList {
  std::vector<Json> peers;
};
const RecordForm<PeerList>& record_form(Tag<PeerList>);

PeerList peer_list();
// Checks the name, then the address with the node (valid, not this
// wallet's), then that it is not listed yet; appends and saves.
Result<PeerList> peer_add(const std::string& name, const std::string& address, const std::string& note,
                          std::int64_t now_unix);
// Removes every entry of exactly that address and saves (also when none was).
Result<PeerList> peer_remove(const std::string& address);

}  // namespace qs::shop_keys
