#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::devfee {

// The receiver of every developer-fee payment and the default of the shop's
// developer-fee setting. It is fixed when the program is built (the CMake
// cache variable QS_DEVFEE_ADDRESS) and empty unless the builder set it; an
// empty address means fees accrue but are never paid.
std::string devfee_address();

// Plausibility of a Ravencoin address on its trimmed text: 26 to 42 ASCII
// letters or digits, starting with "R", without "0", "O", "I" or "l".
bool fee_address_looks_valid(std::string_view address);

// Developer-fee share of a sale: 1 %.
inline constexpr double kDevfeeRate = 0.01;  // a fraction of an amount

// Test hook: another address in place of the built one; nullopt restores it.
void set_devfee_address_for_tests(std::optional<std::string> address);

}  // namespace qs::devfee
