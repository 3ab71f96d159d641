#pragma once
// The store key from the interface: its public key and fingerprint, and a
// digest signed with it after the owner agreed in a native dialog.
#include <string>

#include "base/record.h"
#include "base/result.h"

namespace qs {
class Shell;
}

namespace qs::shop_keys {

struct StoreKeyInfo {
  std::string store_key;
  std::string fingerprint;
};
const RecordForm<StoreKeyInfo>& record_form(Tag<StoreKeyInfo>);

struct StoreSignature {
  std::string store_key;
  std::string sig;
};
const RecordForm<StoreSignature>& record_form(Tag<StoreSignature>);

Result<StoreKeyInfo> store_key_info();

// In order: the application lock, the digest, the reason, the owner's OK in
// a native dialog, and only then the words. Blocks its thread while the
// dialog is open.
Result<StoreSignature> store_sign_confirmed(Shell& app, const std::string& digest, const std::string& reason);

}  // namespace qs::shop_keys
