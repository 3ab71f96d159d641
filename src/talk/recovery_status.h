#pragma once
// What the twelve recovery words alone would bring back if this computer
// were lost, and what lives only in backups, on the chain, the relays or
// IPFS: six parts of the owner's data, each with a verdict and its reason.
#include <string>
#include <vector>

#include "base/record.h"

namespace qs::talk {

struct RecoveryPart {
  std::string what;
  bool ok = false;
  std::string why;
};
const RecordForm<RecoveryPart>& record_form(Tag<RecoveryPart>);

struct RecoveryStatus {
  bool seed = false;
  std::string seed_why;
  std::vector<RecoveryPart> parts;
};
const RecordForm<RecoveryStatus>& record_form(Tag<RecoveryStatus>);

// Reads the node's words (at most 25 s), the signboard key's origin and the
// talk key's; never fails, nothing is written.
RecoveryStatus build_recovery_status();

}  // namespace qs::talk
