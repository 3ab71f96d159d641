#pragma once
// The passphrase that the owner leaves in memory for automatic delivery.
// Never written to a file; a replaced or cleared copy is wiped.
#include <optional>
#include <string>

namespace qs::sales {

std::optional<std::string> auto_passphrase();
void auto_passphrase_set(std::string passphrase);
void auto_passphrase_clear();

}  // namespace qs::sales
