/*
 * Checks great-circle distance in metres: zero, one degree either way at about 111.2 km, and half
 * the globe.
 */
#include "map/distance.h"

namespace qs::map {
namespace {

TEST(MapDistance, Haversine) {
  EXPECT_EQ(distance_metres(37.5, 127.0, 37.5, 127.0), 0.0);
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 0, 1), 111194.92664455874);
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 1, 0), 111194.92664455874);
  EXPECT_DOUBLE_EQ(distance_metres(0, 0, 0, 180), 20015086.79602057);
}

}  // namespace
}  // namespace qs::map
