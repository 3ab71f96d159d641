// The place check and the direction links, through the command entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "map/map_commands.h"
#include "map/place.h"
#include "support/data_home_test.h"

namespace qs::map {
namespace {

class Places : public ::testing::Test {
 protected:
  Json coords(std::string_view input) {
    const InvokeAnswer a = shell_.run_json("parse_coords", Json{{"input", input}});
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  test::SubsystemShell shell_{map_subsystem()};
};

TEST_F(Places, FindsThePlaceInEveryCommonForm) {
  const std::string osm = "https://www.openstreetmap.org";
  struct Case {
    std::string input;
    Json answer;
  };
  auto found = [&](double lat, double lon, const std::string& la, const std::string& lo) {
    return Json{{"ok", true}, {"lat", lat}, {"lon", lon},
                {"check_url", osm + "/?mlat=" + la + "&mlon=" + lo + "#map=17/" + la + "/" + lo}};
  };
  const Json not_found = {{"ok", false}, {"why", "좌표를 찾지 못했습니다"}};
  const Json out_of_range = {{"ok", false}, {"why", "좌표 범위를 벗어났습니다"}};
  const Json empty_place = {{"ok", false}, {"why", "좌표가 비어 있습니다"}};
  const std::vector<Case> cases = {
      {"  37.5665, 126.9780 \u3000", found(37.5665, 126.978, "37.5665", "126.978")},
      {"https://www.google.com/maps/place/x/@37.5665,126.978,17z", found(37.5665, 126.978, "37.5665", "126.978")},
      {"https://map.example/@37.5665,126.978", found(37.5665, 126.978, "37.5665", "126.978")},
      {"https://map.example/@37.5665", not_found},
      {"@inf,10", out_of_range},
      {"@1e1,2e1", found(10, 20, "10", "20")},
      {"geo:37.5,127.1;u=35", found(37.5, 127.1, "37.5", "127.1")},
      {"33.8688 S, 151.2093 E", found(-33.8688, 151.2093, "-33.8688", "151.2093")},
      {"40.7128 N 74.0060 W", found(40.7128, -74.006, "40.7128", "-74.006")},
      {"-33.8688 S, 151.2093 E", found(-33.8688, 151.2093, "-33.8688", "151.2093")},
      {"33.8688s 151.2093w", found(-33.8688, -151.2093, "-33.8688", "-151.2093")},
      {"37°33′58.8″S 126°58′40.1″E", found(-37, 33, "-37", "33")},
      // Letters inside words are no hemisphere: the place stays north.
      {"Seoul 37.56 126.97", found(37.56, 126.97, "37.56", "126.97")},
      {"https://maps.example/?q=37.56,126.97", found(37.56, 126.97, "37.56", "126.97")},
      {"West 37.56 126.97 Wonju", found(37.56, 126.97, "37.56", "126.97")},
      {"37.5 -127", found(37.5, -127, "37.5", "-127")},
      {"37.5-127", not_found},
      {"1.2.3 37 127", found(37, 127, "37", "127")},
      {"0, 0", empty_place},
      {"0.00005, -0.00009", empty_place},
      {"0.00005, 10", found(0.00005, 10, "0.00005", "10")},
      {"90, 180", found(90, 180, "90", "180")},
      {"-90, -180", found(-90, -180, "-90", "-180")},
      {"90.0000001, 0", out_of_range},
      {"10, 180.5", out_of_range},
      {"37.1234567, 127", found(37.123457, 127, "37.1234567", "127")},
      {"서울 시청", not_found},
      {"   ", Json{{"ok", false}}},
      {"", Json{{"ok", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(json_write(coords(c.input)), json_write(c.answer)) << c.input;
}

TEST_F(Places, MapSiteIsASetting) {
  const MapSites saved = map_sites();
  MapSites sites;
  sites.openstreetmap = "https://osm.test";
  set_map_sites(sites);
  EXPECT_EQ(coords("37, 127")["check_url"], "https://osm.test/?mlat=37&mlon=127#map=17/37/127");
  set_map_sites(saved);
  EXPECT_TRUE(shell_.run_json("parse_coords", Json::object()).is_error());
}

TEST_F(Places, DirectionLinksByteForByte) {
  const InvokeAnswer a =
      shell_.run_json("directions_links", Json{{"lat", 37.5665}, {"lon", 126.978}, {"label", "카페"}});
  ASSERT_FALSE(a.is_error()) << a.error;
  const std::string cafe = "%EC%B9%B4%ED%8E%98";
  const Json expected = Json::array({
      {{"id", "default"}, {"name", "기본 지도 앱"},
       {"app", "geo:37.5665,126.978?q=37.5665,126.978(" + cafe + ")"},
       {"web", "https://www.openstreetmap.org/directions?to=37.5665,126.978"},
       {"note", "폰에 설정된 지도 앱이 열립니다"}},
      {{"id", "naver"}, {"name", "네이버 지도"},
       {"app", "nmap://route/car?dlat=37.5665&dlng=126.978&dname=" + cafe + "&appname=se.tolm.quorn.dorod"},
       {"web", "https://map.naver.com/p/directions/-/126.978,37.5665," + cafe + "/-/car"}, {"note", ""}},
      {{"id", "kakao"}, {"name", "카카오맵"}, {"app", "kakaomap://route?ep=37.5665,126.978&by=CAR"},
       {"web", "https://map.kakao.com/link/to/" + cafe + ",37.5665,126.978"}, {"note", ""}},
      {{"id", "tmap"}, {"name", "티맵"}, {"app", "tmap://route?goalname=" + cafe + "&goalx=126.978&goaly=37.5665"},
       {"web", "https://www.tmap.co.kr/route?goalx=126.978&goaly=37.5665&goalname=" + cafe}, {"note", ""}},
      {{"id", "google"}, {"name", "구글 지도"},
       {"app", "comgooglemaps://?daddr=37.5665,126.978&directionsmode=driving"},
       {"web", "https://www.google.com/maps/dir/?api=1&destination=37.5665,126.978"}, {"note", ""}},
      {{"id", "apple"}, {"name", "애플 지도"}, {"app", "maps://?daddr=37.5665,126.978&q=" + cafe},
       {"web", "https://maps.apple.com/?daddr=37.5665,126.978&q=" + cafe}, {"note", ""}},
  });
  EXPECT_EQ(json_write(a.value), json_write(expected));
}

TEST_F(Places, DirectionLinkValues) {
  struct Case {
    double lat, lon;
    std::string label;
    std::string geo, tmap_app;
  };
  const std::vector<Case> cases = {
      {37.5665, 126.978, "", "geo:37.5665,126.978?q=37.5665,126.978()", "tmap://route?goalname=&goalx=126.978&goaly=37.5665"},
      {37, -74.006, "A & B", "geo:37,-74.006?q=37,-74.006(A%20%26%20B)",
       "tmap://route?goalname=A%20%26%20B&goalx=-74.006&goaly=37"},
      {0.00005, 1e-7, "(x)", "geo:0.00005,0.0000001?q=0.00005,0.0000001(%28x%29)",
       "tmap://route?goalname=%28x%29&goalx=0.0000001&goaly=0.00005"},
  };
  for (const Case& c : cases) {
    const std::vector<DirectionLink> links = directions_links(c.lat, c.lon, c.label);
    ASSERT_EQ(links.size(), 6u);
    EXPECT_EQ(links[0].app, c.geo);
    EXPECT_EQ(links[3].app, c.tmap_app);
    // Every link that carries the label carries it encoded once.
    for (const DirectionLink& l : links) {
      if (l.id == "naver" || l.id == "tmap" || l.id == "apple") {
        EXPECT_NE(l.app.find(percent_encode(c.label)), std::string::npos) << l.app;
      }
      if (l.id != "default" && l.id != "google") {
        EXPECT_NE(l.web.find(percent_encode(c.label)), std::string::npos) << l.web;
      }
    }
  }
  EXPECT_FALSE(shell_.run_json("directions_links", Json{{"lat", "37"}, {"lon", 1}, {"label", ""}}).error.empty());
}

}  // namespace
}  // namespace qs::map
