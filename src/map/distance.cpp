/*
 * Turns two points given in degrees into a great-circle length in metres.
 */
#include "map/distance.h"

#include <cmath>

namespace qs::map {

double distance_metres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double k = 0.017453292519943295;
  const double p1 = lat1 * k, p2 = lat2 * k, l1 = lon1 * k, l2 = lon2 * k;
  const double dlat = p2 - p1, dlon = l2 - l1;
  const double s1 = std::sin(dlat / 2), s2 = std::sin(dlon / 2);
  const double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
  // The arcsine gives half the central angle, so it is scaled by the diameter, 2 x 6,371,000.
  return 12742000.0 * std::asin(std::sqrt(h));
}

}  // namespace qs::map
