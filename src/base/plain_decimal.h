#pragma once
// Numbers written for links and messages rather than for JSON.
#include <string>

namespace qs {

// The shortest digits that read back as the same double, written out in
// full: no exponent, no trailing zeros, no point for a whole value.
std::string plain_decimal(double value);

}  // namespace qs
