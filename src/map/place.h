#pragma once
// A place typed or pasted by the owner, checked and shown on a map link, and
// the links that open a route to the shop in the common map applications.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"

namespace qs::map {

// Base addresses (scheme and host, no trailing slash) of the map sites the
// links point at: settings held for the process.
struct MapSites {
  std::string openstreetmap = "https://www.openstreetmap.org";
  std::string naver = "https://map.naver.com";
  std::string kakao = "https://map.kakao.com";
  std::string tmap = "https://www.tmap.co.kr";
  std::string google = "https://www.google.com";
  std::string apple = "https://maps.apple.com";
};
MapSites map_sites();
void set_map_sites(MapSites sites);

inline constexpr std::string_view kCoordsNotFound = "좌표를 찾지 못했습니다";
inline constexpr std::string_view kCoordsOutOfRange = "좌표 범위를 벗어났습니다";
inline constexpr std::string_view kCoordsEmpty = "좌표가 비어 있습니다";

// {ok, lat, lon, check_url} when the place holds; {ok false, why} when not;
// {ok false} alone for an empty input.
struct CoordsCheck {
  bool ok = false;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<std::string> check_url;
  std::optional<std::string> why;
};
const RecordForm<CoordsCheck>& record_form(Tag<CoordsCheck>);

// A whole text read as a decimal floating-point number: an optional sign,
// digits with an optional point, an optional exponent; inf, infinity and
// nan in any letter case.
std::optional<double> read_place_number(std::string_view text);

// Range, empty place, rounding to six decimals, and the map-page link built
// from the values as given.
CoordsCheck check_coords(double lat, double lon);
// Finds a latitude and a longitude in a map link ("...@lat,lon,zoom"), a
// "geo:" address or two numbers, with S and W as standalone letters beside
// a number turning the hemisphere.
CoordsCheck parse_coords(std::string_view input);

// One way to open a route to the place.
struct DirectionLink {
  std::string id;
  std::string name;
  std::string app;
  std::string web;
  std::string note;
};
const RecordForm<DirectionLink>& record_form(Tag<DirectionLink>);

// The six entries (default, naver, kakao, tmap, google, apple), whatever the
// numbers: checking a place is parse_coords' work.
std::vector<DirectionLink> directions_links(double lat, double lon, std::string_view label);

}  // namespace qs::map
