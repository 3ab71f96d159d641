/*
 * Holds the shop rules to exact results: confirmations for a counter payment, the development fee
 * split, shop asset names, the metadata document and its reading back, the shop kinds and period
 * end dates. Most tests walk a table of inputs with the expected answers and turn the returned
 * record into JSON first. Where whole texts are compared, key order and number format count as
 * well as the values. full_fields() builds a fresh profile for the writer test and the read-back
 * test, and no test changes data that another one reads, so they can run in any order.
 */
#include <array>
#include <limits>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/record_write.h"
#include "shop/payment_rules.h"
#include "shop/period_end.h"
#include "shop/shop_kinds.h"
#include "shop/shop_metadata.h"
#include "shop/shop_names.h"
#include "support/json_text.h"
#include "support/answer_json.h"

namespace qs::shop {
namespace {

using test::parse;

TEST(CounterConfirmations, Bounds) {
  struct Case {
    double krw;
    bool online;
    int confirmations;
  };
  // An amount exactly on a bound still belongs to the lower step: 30000 needs 0 confirmations and
  // 30000.01 needs 1, 300000 needs 1 and 300000.5 needs 6, 3000000 needs 6 and 3000000.5 needs 12.
  // A negative amount counts like zero. Offline gives -1 whatever the amount, even for 0.
  const Case cases[] = {{30000, true, 0},   {30000.01, true, 1}, {300000, true, 1}, {300000.5, true, 6},
                        {3000000, true, 6}, {3000000.5, true, 12}, {-5, true, 0},  {0, true, 0},
                        {1e12, false, -1},  {0, false, -1}};
  for (const auto& c : cases) {
    const Json a = qs::test::answer_json(counter_confirmations(c.krw, c.online));
    EXPECT_EQ(a["confirmations"], c.confirmations) << c.krw;
    // One confirmation counts as 60 seconds, so 6 give 360. The offline -1 must not be multiplied
    // into -60; it reports 0.
    EXPECT_EQ(a["seconds"], c.online ? c.confirmations * 60 : 0) << c.krw;
    // Zero seconds alone does not mean that no wait is needed, because offline reports 0 as well;
    // zero_ok has to tell the two apart.
    EXPECT_EQ(a["zero_ok"], c.online && c.confirmations == 0) << c.krw;
    EXPECT_EQ(a["offline"], !c.online);
  }
  EXPECT_EQ(write_record(counter_confirmations(5, false)),
            R"({"confirmations":-1,"why":"인터넷이 끊겨 결제를 확인할 수 없습니다. 현금으로 받으세요.","seconds":0,)"
            R"("zero_ok":false,"offline":true})");
  // 10000000 is above the last bound, so it needs 12 confirmations of 60 seconds each, and the
  // message gives that as 12 minutes.
  EXPECT_EQ(qs::test::answer_json(counter_confirmations(1e7, true))["why"], "약 12분. 큰 금액은 사람이 한 번 더 확인하세요.");
}

TEST(DevFeeSplit, WorkedValuesAndLimit) {
  struct Case {
    double total, rate;
    const char* address;
    double fee, shop_gets;
    bool collected;
    const char* fee_address;
    const char* reason;
  };
  const char* kNoAddress = "개발비 주소가 정해지지 않았습니다";
  const char* kTooSmall = "개발비가 너무 작아 보내지 않습니다";
  // The smallest fee taken is 0.00000546. A total of 0.000546 at rate 0.01 gives just that and
  // leaves 0.00054054; 0.000545 would give 0.00000545, so the fee drops to 0 and the shop keeps
  // the whole total. At rate 1 the total 0.0000025 is itself below the limit. The address is
  // trimmed, and a blank one is reported before a small fee: 0.0001 with no address would fail on
  // both counts, yet names the address. 0.123456789 is rounded to eight decimals.
  const Case cases[] = {
      {1, 0.01, "  RDevFee  ", 0.01, 0.99, true, "RDevFee", ""},
      {0.000546, 0.01, "RDev", 0.00000546, 0.00054054, true, "RDev", ""},
      {0.000545, 0.01, "RDev", 0, 0.000545, false, "", kTooSmall},
      {0.0005, 0.01, "RDev", 0, 0.0005, false, "", kTooSmall},
      {0.123456789, 0, "RDev", 0, 0.12345679, false, "", kTooSmall},
      {1000, 0.01, " \t ", 0, 1000, false, "", kNoAddress},
      {0.0001, 0.01, "", 0, 0.0001, false, "", kNoAddress},
      {2.5e-6, 1, "RDev", 0, 0.0000025, false, "", kTooSmall},
  };
  for (const auto& c : cases) {
    // The dereference needs a total that amount_from_rvn accepts, so a refused total cannot be a
    // row of this table.
    const Json s = qs::test::answer_json(fee_split(*amount_from_rvn(c.total), c.rate, c.address));
    // The doubles are compared exactly, without a tolerance, so a result that is off in the last
    // stored decimal fails.
    EXPECT_EQ(s["fee"].get<double>(), c.fee) << c.total;
    EXPECT_EQ(s["shop_gets"].get<double>(), c.shop_gets) << c.total;
    EXPECT_EQ(s["collected"], c.collected) << c.total;
    EXPECT_EQ(s["fee_address"], c.fee_address) << c.total;
    EXPECT_EQ(s["skip_reason"], c.reason) << c.total;
  }
  EXPECT_EQ(
      json_write(qs::test::answer_json(fee_split(*amount_from_rvn(1), 0.01, "R1"))),
      R"({"total":1.0,"shop_gets":0.99,"fee":0.01,"fee_rate":0.01,"fee_address":"R1","collected":true,"skip_reason":""})");
  // A rate that is not finite is null and takes no fee.
  const Json odd = qs::test::answer_json(
      fee_split(Amount::from_sats(Amount::kPerRvn), std::numeric_limits<double>::infinity(), "R1"));
  EXPECT_TRUE(odd["fee_rate"].is_null());
  // Compared as text, because a JSON integer 0 would equal 0.0 as a number but would be written
  // differently.
  EXPECT_EQ(json_write(odd["fee"]), "0.0");
  EXPECT_EQ(json_write(odd["shop_gets"]), "1.0");
}

TEST(ShopNames, AssetNameFromTypedText) {
  struct Case {
    const char* input;
    const char* name;
  };
  // The text is trimmed, also of the wide and no-break spaces, then put in upper case, and leading
  // "QS.S." and "SHOP." are taken off as often as they repeat. Other prefixes such as "QS.M."
  // stay. Trimming comes before the prefix goes, so the space in "qs.s. cafe" survives and turns
  // into "_". Replacement works by character and not by byte: "카페" is six bytes in UTF-8 but gives
  // two underscores. Upper case follows Unicode, so "ß" becomes "SS" and lengthens the name.
  const Case cases[] = {{" my cafe ", "QS.S.MY_CAFE"},         {"shop.bakery", "QS.S.BAKERY"},
                        {"qs.s.shop.qs.s.tea", "QS.S.TEA"},    {"qs.m.cafe", "QS.S.QS.M.CAFE"},
                        {"qs.s. cafe", "QS.S._CAFE"},          {"카페", "QS.S.__"},
                        {"", "QS.S."},                         {"straße", "QS.S.STRASSE"},
                        {"\u3000shop.\u00a0", "QS.S."},        {"a-b!c", "QS.S.A_B_C"}};
  for (const auto& c : cases) EXPECT_EQ(shop_asset_name(c.input), c.name) << c.input;
}

TEST(ShopNames, ProblemsInOrder) {
  const std::string m1 = "새 가게 이름은 QS.S. 로 시작합니다. 다른 종류 글자(QS.M. 등)나 옛 SHOP. 으로는 만들 수 없어요.";
  const std::string m2 = "가게 이름을 영문으로 적어 주세요.";
  const std::string m3 = "가게 이름에는 영문 대문자·숫자·점(.)·밑줄(_)만 쓸 수 있어요.";
  const std::string m4 = "점·밑줄을 두 번 이어 쓰거나, 점·밑줄로 시작하거나 끝날 수 없어요.";
  const std::string m5 = "RVN·DOROD·RAVENCOIN 은 가게 이름에 쓸 수 없어요.";
  const std::string m6 = "전체 이름은 30자를 넘을 수 없어요.";
  struct Case {
    std::string name;
    std::vector<std::string> problems;
  };
  // The limit of 30 covers the prefix: "QS.S." is 5 characters, so 25 more pass and 26 do not. A
  // reserved word counts only as a whole part between dots, so "MYRVN" and "RVN_CAFE" pass while
  // "CAFE.RVN" does not. A problem is listed once however often it occurs, as "_A..B._C_" shows.
  // An empty name after the prefix gives only the request for a name. The last row is 33
  // characters long and breaks four rules at once.
  const Case cases[] = {
      {"QS.S.CAFE", {}},
      {"QS.S." + std::string(25, 'A'), {}},
      {"QS.S." + std::string(26, 'A'), {m6}},
      {"QS.S.", {m2}},
      {"QS.S", {m1}},
      {"SHOP.CAFE", {m1}},
      {"SHOP." + std::string(26, 'A'), {m1, m6}},
      {"QS.S.cafe", {m3}},
      {"QS.S.__", {m4}},
      {"QS.S._A..B._C_", {m4}},
      {"QS.S.DOROD.CAFE", {m5}},
      {"QS.S.CAFE.RVN", {m5}},
      {"QS.S.RAVENCOIN", {m5}},
      {"QS.S.RAVENS.MYRVN.RVN_CAFE", {}},
      {"QS.S..RVN", {m4, m5}},
      {"QS.S.a.RVN.b" + std::string(20, 'X') + "_", {m3, m4, m5, m6}},
  };
  // Whole vectors are compared, so a missing message, an extra one or a changed order fails.
  for (const auto& c : cases) EXPECT_EQ(shop_name_problems(c.name), c.problems) << c.name;
}

TEST(ShopNames, HistoryNameAndShopNameTest) {
  // Unlike shop_asset_name, this puts "SHOP." before a bare name, leaves an existing "QS.S." or
  // "SHOP." in place, and keeps spaces and accented letters instead of replacing them with
  // underscores.
  EXPECT_EQ(shop_history_name("cafe"), "SHOP.CAFE");
  EXPECT_EQ(shop_history_name(" qs.s.cafe "), "QS.S.CAFE");
  EXPECT_EQ(shop_history_name("shop.cafe"), "SHOP.CAFE");
  EXPECT_EQ(shop_history_name(""), "SHOP.");
  EXPECT_EQ(shop_history_name("my café"), "SHOP.MY CAFÉ");
  // Outer spaces are tolerated and both prefixes count, but something must follow the prefix and
  // "/" or "#" rules a name out. Case matters here: "qs.s.cafe" is refused although
  // shop_history_name would raise it to upper case.
  EXPECT_TRUE(is_shop_asset_name("QS.S.X"));
  EXPECT_TRUE(is_shop_asset_name(" SHOP.A "));
  EXPECT_FALSE(is_shop_asset_name("QS.S."));
  EXPECT_FALSE(is_shop_asset_name("QS.S.A/B"));
  EXPECT_FALSE(is_shop_asset_name("QS.S.A#1"));
  EXPECT_FALSE(is_shop_asset_name("SHOPX"));
  EXPECT_FALSE(is_shop_asset_name("qs.s.cafe"));
}

TEST(ShopNames, OwnedShopAssetNames) {
  // Only keys ending in "!" count, and the name is what stands before that mark.
  // "QS.S.CAFE/TABLE!" is dropped for its slash, "QS.S.!" for its empty name and "qs.s.cafe!" for
  // its lower-case prefix, while "QS.S.a!" stays. An answer that is an array or a string adds
  // nothing, so "QS.S.B" does not appear.
  const std::vector<Json> answers = {
      parse(R"({"QS.S.CAFE!":1,"QS.S.CAFE":5,"QS.S.CAFE/TABLE!":1,"QS.S.X!":1,"QS.S.!":1,"QS.S.a!":1,"QS.S.Z!":1})"),
      parse(R"({"SHOP.BAKERY!":1,"SHOPBAKERY!":1,"qs.s.cafe!":1,"QS.S.CAFE!":1,"SHOP.A!":1,"!":1,"":1})"),
      parse(R"(["QS.S.B!"])"),
      parse(R"("error")"),
  };
  // The answers are merged, the "QS.S.CAFE!" found in two of them is listed once, and the result
  // is in byte order, which puts "QS.S.Z" before "QS.S.a".
  EXPECT_EQ(owned_shop_asset_names(answers),
            (std::vector<std::string>{"QS.S.CAFE", "QS.S.X", "QS.S.Z", "QS.S.a", "SHOP.A", "SHOP.BAKERY"}));
  EXPECT_TRUE(owned_shop_asset_names({}).empty());
}

ShopProfileFields full_fields() {
  ShopProfileFields f;
  // The values are untidy on purpose: padded text, a blank "ja" and a number under "zh" show which
  // fields are trimmed, kept as typed or left out.
  f.display_names = parse(R"({"en":" Moon Cafe ","ko":"달 카페","fr":"Café Lune","ja":"  ","zh":7})");
  f.descriptions = parse(R"({"ko":"좋은 커피"})");
  f.payment_address = "RPayHere";
  f.location = "Seoul  ";
  f.lat = 37.0;
  f.lon = 127.5;
  f.phone = " 02-123-4567 ";
  f.delivery = true;
  f.pickup = false;
  f.menu_cid = "QmMenu";
  f.icon = "QmIcon";
  f.photos_cid = " QmPhotos ";
  f.order_url = "  https://order.example/a  ";
  return f;
}

TEST(ShopMetadata, DocumentGoldenText) {
  // Name, location and phone keep their padding, while photos_cid and order_url are trimmed. The
  // blank "ja" and the numeric "zh" are left out. With no English description, the Korean one
  // fills the main description.
  EXPECT_EQ(write_record(shop_metadata_document(full_fields(), std::string(64, 'a'))),
            R"({"rip0014":{"metadata":{"asset_data":{"name":" Moon Cafe ","description":"좋은 커피","type":"shop",)"
            R"("icon":"QmIcon","photos_cid":"QmPhotos"},"other_data":{"name_en":" Moon Cafe ","name_ko":"달 카페",)"
            R"("name_fr":"Café Lune","description_ko":"좋은 커피","quorn_shop":true,"payment_address":"RPayHere",)"
            R"("nostr_pubkey":")" + std::string(64, 'a') +
                R"(","delivery":true,"pickup":false,"location":"Seoul  ","lat":37.0,"lon":127.5,)"
                R"("phone":" 02-123-4567 ","menu_cid":"QmMenu","order_url":"https://order.example/a"}}}})");
}

TEST(ShopMetadata, DocumentLeavesOutWhatIsNotGiven) {
  ShopProfileFields f;
  f.display_names = parse(R"({"en":5,"ko":"가게"})");
  // A latitude without a longitude writes neither of them.
  f.lat = 1.0;
  f.location = "   ";
  f.order_url = "ftp://x";
  f.icon = " ";
  // Blank or refused optional values and a missing public key lose their keys altogether. The
  // payment address, delivery and pickup are written even when not given. The 5 under "en" leaves
  // the main name empty, and the Korean name does not take its place.
  EXPECT_EQ(write_record(shop_metadata_document(f, std::nullopt)),
            R"({"rip0014":{"metadata":{"asset_data":{"name":"","description":"","type":"shop"},)"
            R"("other_data":{"name_ko":"가게","quorn_shop":true,"payment_address":"","delivery":false,"pickup":false}}}})");
  for (const char* url : {"http://", "http://a", " https://b "})
    EXPECT_TRUE(order_url_of(url)) << url;
  for (const char* url : {"HTTPS://a", "https:/a", "javascript:alert(1)", ""}) EXPECT_FALSE(order_url_of(url)) << url;
}

TEST(ShopMetadata, ReadBackWhatTheWriterWrote) {
  const Json doc = record_json(shop_metadata_document(full_fields(), std::string(64, 'b')));
  const Json row = shop_profile_from_metadata(parse(R"({"asset":"QS.S.MOON_CAFE","units":0})"), doc);
  // Keys already in the row stay in front. Name, location and phone, written with their padding,
  // come back trimmed. The French name is in the document but gets no key in the row.
  EXPECT_EQ(json_write(row),
            R"({"asset":"QS.S.MOON_CAFE","units":0,"profile_ok":true,"offline":false,"name":"Moon Cafe",)"
            R"("title":"Moon Cafe","description":"좋은 커피","icon":"QmIcon","menu_count":0,)"
            R"("payment_address":"RPayHere","location":"Seoul","phone":"02-123-4567","menu_cid":"QmMenu",)"
            R"("order_url":"https://order.example/a","nostr_pubkey":")" + std::string(64, 'b') +
                R"(","delivery":true,"pickup":false,"quorn_shop":true,"lat":37.0,"lon":127.5,)"
                R"("name_ko":"달 카페","description_ko":"좋은 커피","name_en":"Moon Cafe"})");
}

TEST(ShopMetadata, HostileAndMissingDocuments) {
  struct Case {
    const char* row;
    const char* doc;  // nullptr: no document
    const char* expected;
  };
  // Without a document the row is offline, keeps its own name and takes its title from the asset:
  // the trimmed name loses one prefix and "_" becomes a space, so " QS.S.QS.S.A " gives "QS.S.A".
  // A document of any shape, even "[1]", makes the profile ok, and values of the wrong type become
  // null, false, 0 or empty: "true" as text is not true and "37" as text is no latitude. One
  // coordinate may stand alone here. The x delimiter is needed because alert(1) is followed by a
  // quote, which would end a plain raw string.
  const Case cases[] = {
      {R"({"asset":"QS.S.MOON_CAFE","name":"kept"})", nullptr,
       R"({"asset":"QS.S.MOON_CAFE","name":"kept","profile_ok":false,"offline":true,"title":"MOON CAFE","menu_count":0})"},
      {R"({"asset":"SHOPCAFE"})", nullptr, R"({"asset":"SHOPCAFE","profile_ok":false,"offline":true,"title":"SHOPCAFE","menu_count":0})"},
      {R"({"asset":"SHOP."})", nullptr, R"({"asset":"SHOP.","profile_ok":false,"offline":true,"title":"","menu_count":0})"},
      {R"({"asset":" QS.S.QS.S.A "})", nullptr,
       R"({"asset":" QS.S.QS.S.A ","profile_ok":false,"offline":true,"title":"QS.S.A","menu_count":0})"},
      {R"({"asset":5})", "[1]",
       R"({"asset":5,"profile_ok":true,"offline":false,"name":null,"title":"","description":"","icon":null,"menu_count":0,)"
       R"("payment_address":null,"location":null,"phone":null,"menu_cid":null,"order_url":null,"nostr_pubkey":null,)"
       R"("delivery":false,"pickup":false,"quorn_shop":false,"lat":null,"lon":null})"},
      {R"({"asset":"QS.S.A_B"})",
       R"({"rip0014":{"metadata":{"asset_data":{"name":"   ","icon":7},"other_data":{"delivery":"true","lat":"37",)"
       R"x("lon":127,"menu":[1,2,3],"order_url":"javascript:alert(1)","name_fr":"x","description_zh":" 说明 ","phone":["1"]}}}})x",
       R"({"asset":"QS.S.A_B","profile_ok":true,"offline":false,"name":null,"title":"A B","description":"","icon":null,)"
       R"("menu_count":3,"payment_address":null,"location":null,"phone":null,"menu_cid":null,"order_url":null,)"
       R"("nostr_pubkey":null,"delivery":false,"pickup":false,"quorn_shop":false,"lat":null,"lon":127.0,)"
       R"("description_zh":"说明"})"},
      {R"({"asset":"QS.S.A"})", R"({"rip0014":{"metadata":{"asset_data":[],"other_data":{"menu":{"a":1}}}}})",
       R"({"asset":"QS.S.A","profile_ok":true,"offline":false,"name":null,"title":"A","description":"","icon":null,)"
       R"("menu_count":0,"payment_address":null,"location":null,"phone":null,"menu_cid":null,"order_url":null,)"
       R"("nostr_pubkey":null,"delivery":false,"pickup":false,"quorn_shop":false,"lat":null,"lon":null})"},
  };
  for (const auto& c : cases) {
    // The cast gives both branches one type; a null text has to become an empty optional and must
    // not reach parse.
    const std::optional<Json> doc = c.doc ? std::optional<Json>(parse(c.doc)) : std::nullopt;
    EXPECT_EQ(json_write(shop_profile_from_metadata(parse(c.row), doc)), c.expected) << c.row;
  }
}

TEST(ShopKinds, ListAndLookUp) {
  const Json kinds = qs::test::answer_json(shop_kind_presets());
  std::vector<std::string> ids;
  for (const Json& k : kinds) ids.push_back(k["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"cafe", "restaurant", "mart", "gym", "salon", "clinic", "etc"}));
  // In the samples, "stock" appears only for the one item that has it; the others omit the key
  // instead of writing null or 0.
  EXPECT_EQ(json_write(kinds[0]),
            R"({"id":"cafe","name":"카페 · 커피","item_word":"메뉴","item_one":"메뉴 하나","uses_table":true,)"
            R"("uses_stock":true,"uses_booking":false,"why":"테이블 QR 로 자리에서 주문받습니다.","sample":[)"
            R"({"name":"아메리카노","price":4000},{"name":"카페라떼","price":4500},{"name":"오늘의 드립","price":6000},)"
            R"({"name":"치즈케이크","price":6500,"stock":8}]})");
  EXPECT_EQ(json_write(kinds[6]),
            R"({"id":"etc","name":"그 밖에","item_word":"품목","item_one":"품목 하나","uses_table":false,)"
            R"("uses_stock":true,"uses_booking":false,"why":"무엇을 파시든 품목과 값만 있으면 됩니다.","sample":[]})");
  EXPECT_EQ(write_record(trade_get("salon").sample),
            R"([{"name":"커트","price":20000,"minutes":30},{"name":"펌","price":90000,"minutes":120},)"
            R"({"name":"염색","price":80000,"minutes":90}])");
  EXPECT_EQ(trade_get("clinic").why, "접수와 수납만 합니다. 진료 기록은 다루지 않습니다 — 의료법이 따로 있습니다.");
  EXPECT_EQ(trade_get("gym").why, "회원권과 출입 확인이 이미 들어 있습니다. 문 앞에 둔 스캐너 폰(「가게 → 휴대폰 주문 서버」의 스캐너용 주소로 연결)에서 씁니다.");
  // The lookup is exact, with no trimming or change of case, and whatever it does not find falls
  // back to "etc".
  for (const char* other : {"etc", "SALON", " salon", "", "bakery"}) EXPECT_EQ(trade_get(other).id, "etc") << other;

  // Editing a copy of the list must not change what the next call returns.
  std::vector<ShopKind> changed = shop_kind_presets();
  changed[0].name = "x";
  EXPECT_EQ(qs::test::answer_json(shop_kind_presets()), kinds);
}

TEST(PeriodEnd, CalendarRows) {
  struct Case {
    std::int64_t from, months, extra, end, days;
  };
  // The end is the same day some months later, less one day, plus the extra days, and the days
  // count both ends: 20240115 plus one month is 15 February, so it ends on the 14th after 31 days.
  // A day the target month lacks is capped first: 31 January goes to 29 February and ends on the
  // 28th. No months and no extra days end the day before the start, with 0 days. In 20241340,
  // month 13 is January 2025 and day 40 is capped at 31 for the end, but counts as 9 February for
  // the days, hence -8.
  const Case cases[] = {
      {20240115, 1, 0, 20240214, 31},   {20240131, 1, 0, 20240228, 29},   {20241231, 2, 0, 20250227, 59},
      {20240229, 12, 0, 20250227, 365}, {20240430, 10, 0, 20250227, 304}, {20240115, 1, 7, 20240221, 38},
      {20240101, 0, 10, 20240110, 10},  {20240101, 0, 0, 20231231, 0},    {20240115, -1, 0, 20231214, -31},
      {19991231, 1, 1, 20000131, 32},   {20000131, 1, 0, 20000228, 29},   {19000131, 1, 0, 19000227, 28},
      // Fields that form no real date still count on.
      {20241340, 0, 1, 20250131, -8},   {20240132, 0, 1, 20240131, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_write(record_json(period_end_date(c.from, c.months, c.extra))), R"({"start":)" + std::to_string(c.from) + R"(,"end":)" + std::to_string(c.end) +
                                 R"(,"days":)" + std::to_string(c.days) + "}")
        << c.from << " " << c.months << " " << c.extra;
  }
}

TEST(PeriodEnd, ExtremesSaturateInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (auto [from, months, extra] : std::vector<std::array<std::int64_t, 3>>{
           {kMax, kMax, kMax}, {kMin, kMin, kMin}, {20240101, kMax, 0}, {20240101, 0, kMax}, {0, kMin, kMax}}) {
    // The start comes back unchanged even when it is no date at all; only the derived fields are
    // held to the range.
    EXPECT_EQ(period_end_date(from, months, extra).start, from);
  }
  // Too many months or days stop at the end of the 64-bit range on the side they run towards, so a
  // huge period cannot wrap round to an early date.
  EXPECT_EQ(period_end_date(20240101, kMax, 0).end, kMax);
  EXPECT_EQ(period_end_date(20240101, kMin, 0).end, kMin);
  EXPECT_EQ(period_end_date(20240101, 0, kMax).days, kMax);
}

}  // namespace
}  // namespace qs::shop
