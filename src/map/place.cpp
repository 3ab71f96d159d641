/*
 * Turns pasted text into a checked coordinate pair, and a pair into links for several map
 * services. Parsing tries a map link's "@lat,lon" first, then the first two numbers found in the
 * text with hemisphere letters applied, and both routes end in the same range check. Site
 * addresses come from a shared setting that is copied under its lock.
 */
#include "map/place.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "base/never_destroyed.h"
#include "base/plain_decimal.h"
#include "base/record_describe.h"
#include "base/text.h"

namespace qs::map {

namespace {

std::mutex g_sites_mu;
// Never destroyed: the map publisher may still read it as the process ends.
MapSites& map_sites_slot() {
  static NeverDestroyed<MapSites> value;
  return *value;
}

}  // namespace

// Accepts one optional sign, then a decimal number, an infinity or "nan", and demands that the
// whole text is used. Callers must therefore expect values that are not finite; check_coords
// refuses them.
std::optional<double> read_place_number(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // The sign was already taken off, so "+-5" and "--5" end here; from_chars alone would accept the
  // second minus.
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  const std::string lower = to_lower_ascii(body);
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return NAN;
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  double value = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Out of range reads as the infinity (or zero) the text stands for.
  if (r.ec == std::errc::result_out_of_range && r.ptr == body.data() + body.size()) {
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (r.ec != std::errc{} || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

namespace {

bool place_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The degree, prime and double prime signs sit between a number and its
// hemisphere letter ("37°33′58.8″N").
size_t place_mark_len_at(std::string_view s, size_t i) {
  for (std::string_view mark : {std::string_view("\xC2\xB0"), std::string_view("\xE2\x80\xB2"),
                                std::string_view("\xE2\x80\xB3"), std::string_view("'"), std::string_view("\"")})
    if (s.substr(i).starts_with(mark)) return mark.size();
  return 0;
}
size_t place_mark_len_before(std::string_view s, size_t end) {
  for (std::string_view mark : {std::string_view("\xC2\xB0"), std::string_view("\xE2\x80\xB2"),
                                std::string_view("\xE2\x80\xB3"), std::string_view("'"), std::string_view("\"")})
    if (s.substr(0, end).ends_with(mark)) return mark.size();
  return 0;
}

bool place_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The letter at i stands alone (no letter touches it) and a number is next
// to it, across spaces and degree marks.
bool standalone_hemisphere_letter(std::string_view s, size_t i) {
  // A byte from 0x80 up counts as a letter unless it ends a known mark. An S right after a Hangul
  // syllable is thus part of a word, while one right after a degree sign can stand alone.
  const bool letter_before = i > 0 && (place_ascii_letter(s[i - 1]) || (static_cast<unsigned char>(s[i - 1]) >= 0x80 &&
                                                                        place_mark_len_before(s, i) == 0));
  const bool letter_after = i + 1 < s.size() && (place_ascii_letter(s[i + 1]) ||
                                                 (static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                                                  place_mark_len_at(s, i + 1) == 0));
  if (letter_before || letter_after) return false;
  // Walks back over spaces and marks to the nearest other character. In "33.8° S" it passes the
  // space and the two-byte degree sign and stops behind the 8, so the S counts.
  size_t b = i;
  while (b > 0) {
    if (s[b - 1] == ' ') {
      --b;
    } else if (size_t m = place_mark_len_before(s, b)) {
      b -= m;
    } else {
      break;
    }
  }
  if (b > 0 && place_number_char(s[b - 1])) return true;
  size_t a = i + 1;
  while (a < s.size()) {
    if (s[a] == ' ') {
      ++a;
    } else if (size_t m = place_mark_len_at(s, a)) {
      a += m;
    } else {
      break;
    }
  }
  // A number after the letter may carry a sign, which a number before it cannot end with.
  return a < s.size() && (place_number_char(s[a]) || s[a] == '+' || s[a] == '-');
}

bool has_hemisphere_letter(std::string_view upper, char letter) {
  for (size_t i = 0; i < upper.size(); ++i)
    if (upper[i] == letter && standalone_hemisphere_letter(upper, i)) return true;
  return false;
}

// Step of the map-link form: "…@lat,lon[,more]".
std::optional<std::pair<double, double>> map_link_pair(std::string_view text) {
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + 1);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view second = rest.substr(comma + 1);
  second = second.substr(0, second.find(','));
  auto lat = read_place_number(trim_unicode_ws(rest.substr(0, comma)));
  auto lon = read_place_number(trim_unicode_ws(second));
  if (!lat || !lon) return std::nullopt;
  return std::pair{*lat, *lon};
}

// Every character but digits, signs and points as one space, then the
// pieces that read as numbers, in order.
std::vector<double> place_number_runs(std::string_view text) {
  std::string kept;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    const bool keep = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    kept.push_back(keep ? static_cast<char>(c) : ' ');
    // A multi-byte character is skipped as a whole and leaves one space; the minimum keeps a
    // cut-off character from running past the end.
    i += std::min(len, text.size() - i);
  }
  std::vector<double> out;
  size_t i = 0;
  while (i < kept.size()) {
    while (i < kept.size() && kept[i] == ' ') ++i;
    size_t j = i;
    while (j < kept.size() && kept[j] != ' ') ++j;
    if (j > i)
      if (auto n = read_place_number(std::string_view(kept).substr(i, j - i))) out.push_back(*n);
    i = j;
  }
  return out;
}

// Six decimals are kept: 37.56654321 becomes 37.566543.
double round_six(double v) { return std::round(v * 1'000'000.0) / 1'000'000.0; }

}  // namespace

// Returns a copy, since a reference would be read after the lock is gone.
MapSites map_sites() {
  std::lock_guard lock(g_sites_mu);
  return map_sites_slot();
}

void set_map_sites(MapSites sites) {
  std::lock_guard lock(g_sites_mu);
  map_sites_slot() = std::move(sites);
}

const RecordForm<CoordsCheck>& record_form(Tag<CoordsCheck>) {
  static const RecordForm<CoordsCheck> form{"CoordsCheck",
                                            {{"ok", &CoordsCheck::ok},
                                             {"lat", &CoordsCheck::lat, omit_absent},
                                             {"lon", &CoordsCheck::lon, omit_absent},
                                             {"check_url", &CoordsCheck::check_url, omit_absent},
                                             {"why", &CoordsCheck::why, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(DirectionLink, (), (id, name, app, web, note))
const RecordForm<DirectionLink>& record_form(Tag<DirectionLink>) {
  static const RecordForm<DirectionLink> form = described_form<DirectionLink>("DirectionLink");
  return form;
}

CoordsCheck check_coords(double lat, double lon) {
  CoordsCheck out;
  // Written as a negated test so that NaN is refused too: every comparison with NaN is false.
  // Infinities fail the same way.
  if (!(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0)) {
    out.why = std::string(kCoordsOutOfRange);
    return out;
  }
  // Both values must be near zero to count as empty, so a real place on the equator, such as 0 and
  // 120, passes.
  if (std::fabs(lat) < 0.0001 && std::fabs(lon) < 0.0001) {
    out.why = std::string(kCoordsEmpty);
    return out;
  }
  const std::string la = plain_decimal(lat), lo = plain_decimal(lon);
  out.ok = true;
  out.lat = round_six(lat);
  out.lon = round_six(lon);
  out.check_url = map_sites().openstreetmap + "/?mlat=" + la + "&mlon=" + lo + "#map=17/" + la + "/" + lo;
  return out;
}

// Blank input returns a default result with no reason filled in, unlike text in which no pair is
// found. A pair found after "@" is final: if it is out of range, the rest of the text is not
// searched.
CoordsCheck parse_coords(std::string_view input) {
  const std::string_view text = trim_unicode_ws(input);
  if (text.empty()) return {};
  if (auto pair = map_link_pair(text)) return check_coords(pair->first, pair->second);
  std::string_view place = text;
  if (place.starts_with("geo:")) place.remove_prefix(4);
  const std::vector<double> numbers = place_number_runs(place);
  if (numbers.size() < 2) {
    CoordsCheck out;
    out.why = std::string(kCoordsNotFound);
    return out;
  }
  double lat = numbers[0], lon = numbers[1];
  const std::string upper = to_upper_unicode(place);
  // Upper-casing lets "s" and "w" count as well. Only a positive value is flipped, so "33.8S
  // 151.2E" gives -33.8 and 151.2, while "-33.8 S" is not turned back to north.
  if (lat > 0 && has_hemisphere_letter(upper, 'S')) lat = -lat;
  if (lon > 0 && has_hemisphere_letter(upper, 'W')) lon = -lon;
  return check_coords(lat, lon);
}

// Uses the numbers as given, without the range test of check_coords, so the caller should pass a
// pair that was accepted there. The label is percent-encoded once for all links, so a space or "&"
// in it cannot break a query.
std::vector<DirectionLink> directions_links(double lat, double lon, std::string_view label) {
  const MapSites sites = map_sites();
  const std::string la = plain_decimal(lat), lo = plain_decimal(lon), name = percent_encode(label);
  const std::string pair = la + "," + lo;
  // Order matters by service: most links take latitude first, but the Naver web path puts
  // longitude first, and the goalx and goaly of Tmap are longitude and latitude.
  return {
      {"default", "기본 지도 앱", "geo:" + pair + "?q=" + pair + "(" + name + ")",
       sites.openstreetmap + "/directions?to=" + pair, "폰에 설정된 지도 앱이 열립니다"},
      {"naver", "네이버 지도",
       "nmap://route/car?dlat=" + la + "&dlng=" + lo + "&dname=" + name + "&appname=se.tolm.quorn.dorod",
       sites.naver + "/p/directions/-/" + lo + "," + la + "," + name + "/-/car", ""},
      {"kakao", "카카오맵", "kakaomap://route?ep=" + pair + "&by=CAR", sites.kakao + "/link/to/" + name + "," + pair,
       ""},
      {"tmap", "티맵", "tmap://route?goalname=" + name + "&goalx=" + lo + "&goaly=" + la,
       sites.tmap + "/route?goalx=" + lo + "&goaly=" + la + "&goalname=" + name, ""},
      {"google", "구글 지도", "comgooglemaps://?daddr=" + pair + "&directionsmode=driving",
       sites.google + "/maps/dir/?api=1&destination=" + pair, ""},
      {"apple", "애플 지도", "maps://?daddr=" + pair + "&q=" + name, sites.apple + "/?daddr=" + pair + "&q=" + name, ""},
  };
}

}  // namespace qs::map
