#pragma once
// The passphrase that the owner leaves in memory for automatic delivery.
// Never written to a file; held in locked memory, wiped when replaced,
// cleared or at exit (the sales exit step).
#include <optional>
#include <string>

namespace qs::sales {

// A copy for one use: the caller hands it to a wallet::Passphrase, which
// wipes it.
std::optional<std::string> auto_passphrase();
// Whether one is remembered, without copying it.
bool auto_passphrase_armed();
void auto_passphrase_set(std::string passphrase);
void auto_passphrase_clear();

}  // namespace qs::sales
