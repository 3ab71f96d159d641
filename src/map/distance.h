#pragma once
// Distances between places on the shop map.

namespace qs::map {

// Haversine distance in metres on a sphere of radius 6,371,000 m.
double distance_metres(double lat1, double lon1, double lat2, double lon2);

}  // namespace qs::map
