#pragma once
// RVN amounts are doubles rounded to whole units of 0.00000001.
#include <cmath>

namespace qs {

// Half away from zero to 8 decimals.
inline double round_rvn8(double rvn) { return std::round(rvn * 100000000.0) / 100000000.0; }

}  // namespace qs
