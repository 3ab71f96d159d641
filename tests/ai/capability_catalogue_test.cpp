#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ai/capabilities.h"
#include "base/json.h"

namespace qs::ai {
namespace {

const Json& catalogue() {
  static const Json doc = *json_parse(capability_catalogue());
  return doc;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(CapabilityCatalogue, MembersCategoriesAndScreens) {
  const Json& doc = catalogue();
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"version", "categories", "copy", "guides", "actions", "screens"}));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["categories"], *json_parse(R"({"wallet":"돈·지갑","shop":"가게·주문","assets":"자산·증서","app":"앱·연결"})"));
  EXPECT_EQ(doc["copy"]["가게·주문"], *json_parse(R"(["Shop & orders","店舗・注文","店铺与订单"])"));
  EXPECT_EQ(doc["screens"], *json_parse(R"({"assets":{"page":"assets"},"wallet":{"page":"wallet"},)"
                                        R"("create":{"page":"create"},"shop":{"page":"shop","tab":"mine"},)"
                                        R"("orders":{"page":"shop","tab":"orders"},"sales":{"page":"shop","tab":"sales"},)"
                                        R"("settings":{"page":"settings"},"talk":{"page":"talk"}})"));
}

TEST(CapabilityCatalogue, GuidesAsTheirTable) {
  const struct {
    const char *id, *category, *name, *kind;
    bool starter;
    std::vector<std::string> go;
  } table[] = {
      {"order-link", "shop", "주문 링크 안내", "guide", false, {"shop"}},
      {"orders", "shop", "주문 보기", "guide", true, {"orders"}},
      {"media", "app", "파일·영상 안내", "guide", false, {"talk"}},
      {"market", "assets", "중고 거래 안내", "unsupported", false, {"assets"}},
      {"appearance", "app", "화면 설정 안내", "guide", false, {"settings"}},
      {"closed", "shop", "휴무 설정 안내", "guide", false, {"shop"}},
      {"sales", "shop", "매출 보기", "guide", false, {"sales"}},
      {"menu", "shop", "메뉴 편집 안내", "guide", false, {"shop"}},
      {"shop", "shop", "가게 설정 안내", "guide", false, {"shop"}},
      {"assets", "assets", "자산 보기", "guide", false, {"assets"}},
      {"create", "assets", "자산 만들기 안내", "guide", false, {"create"}},
      {"reward", "assets", "나눠주기 안내", "guide", false, {"reward"}},
      {"phone", "app", "폰 연결 안내", "guide", true, {"phone"}},
      {"talk", "app", "이야기 안내", "guide", false, {"talk"}},
      {"report", "app", "문제 알리기 안내", "guide", false, {"report"}},
      {"undo", "wallet", "보낸 것 취소", "guide", false, {"txs", "orders"}},
      {"fee", "wallet", "수수료", "guide", false, {"send"}},
      {"seed", "wallet", "복구 단어", "guide", false, {"backup"}},
      {"backup", "wallet", "백업", "guide", true, {"backup"}},
      {"cert", "assets", "증서 만들기·확인", "guide", false, {"create", "assets"}},
      {"balance", "wallet", "잔액이 안 보여요", "guide", true, {"wallet"}},
      {"key", "app", "타빅 AI 열쇠 넣기", "guide", false, {"key"}},
      {"sync", "app", "서버 동기화", "guide", false, {"node"}},
      {"receive", "wallet", "받기", "guide", false, {"receive"}},
      {"send", "wallet", "보내기", "guide", false, {"send"}},
      {"hours", "shop", "영업시간 안내", "guide", false, {"shop"}},
      {"qr", "shop", "손님 QR 안내", "guide", false, {"qr"}},
      {"export", "shop", "매출장부 내보내기", "guide", false, {"sales"}},
      {"receipt", "wallet", "거래 내역 안내", "guide", false, {"txs", "orders"}},
      {"about", "app", "퀼스톤 소개", "guide", false, {"wallet"}},
      {"safety", "app", "안전 안내", "guide", false, {"backup", "send"}},
      {"language", "app", "언어 설정 안내", "guide", false, {"settings"}},
      {"password", "wallet", "지갑 암호 분실 안내", "guide", false, {"settings"}},
      {"map", "shop", "주변 가게 찾기 안내", "guide", false, {}},
  };
  const std::set<std::string> never = {"hours", "qr", "export", "receipt", "about", "safety", "language", "password", "map"};
  const Json& guides = catalogue()["guides"];
  ASSERT_EQ(guides.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const Json& g = guides[i];
    const auto& want = table[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(keys_of(g), (std::vector<std::string>{"id", "category", "name", "say", "words", "lines", "go", "kind",
                                                     "starter"}));
    EXPECT_EQ(g["id"], want.id);
    EXPECT_EQ(g["category"], want.category);
    EXPECT_EQ(g["name"], want.name);
    EXPECT_EQ(g["say"], want.name);
    EXPECT_EQ(g["kind"], want.kind);
    EXPECT_EQ(g["starter"], want.starter);
    std::vector<std::string> targets;
    for (const Json& button : g["go"]) {
      EXPECT_EQ(keys_of(button), (std::vector<std::string>{"label", "to"}));
      targets.push_back(button["to"]);
    }
    EXPECT_EQ(targets, want.go);
    EXPECT_GE(g["lines"].size(), 1u);
    EXPECT_LE(g["lines"].size(), 4u);
    const std::string words = g["words"];
    EXPECT_EQ(words == "(?!)", never.contains(want.id)) << words;
    EXPECT_NO_THROW(std::regex{words}) << words;  // the guide picks by it
  }
}

TEST(CapabilityCatalogue, ActionsWithTheirAnswerForms) {
  const std::pair<const char*, const char*> table[] = {
      {"가게 정보 초안",
       R"({"type":"shop_set","field":"name_ko|name_en|name_ja|name_zh|description|location|phone|asset","value":""})"},
      {"홍보 초안", R"({"type":"promo_create"})"},
      {"배달·포장 초안", R"({"type":"shop_flag","field":"pickup|delivery","value":true})"},
      {"휴무 초안", R"({"type":"closed","today":true,"note":"오늘 재료가 떨어졌습니다"})"},
      {"메뉴 추가 초안",
       R"({"type":"menu_add","name":"","name_en":"","price":0,"pass_months":0,"pass_days":0,"stock":null})"},
      {"메뉴 수정 초안", R"({"type":"menu_set","index":0,"field":"name|name_en|price|pass_months|pass_days|stock","value":""})"},
      {"메뉴 삭제 초안", R"({"type":"menu_remove","index":0})"},
      {"메뉴 전체 삭제 확인", R"({"type":"menu_clear"})"},
      {"화면 이동", R"({"type":"go","screen":"assets|wallet|create|shop|orders|sales|settings"})"},
      {"가게 색 미리보기", R"({"type":"theme","accent":"RRGGBB","tint":"RRGGBB"})"},
      {"내 단추 추가", R"({"type":"tile_add","label":"단골 쿠폰","sub":"눌러서 만들기","say":"단골 쿠폰 자산을 만들려고 합니다."})"},
      {"내 단추 삭제", R"({"type":"tile_remove","label":"단골 쿠폰"})"},
      {"송금 준비", R"({"type":"send_prepare","to":"R…","amount":5,"asset":""})"},
      {"환불 준비", R"({"type":"refund_prepare","ref":"r1"})"},
      {"유료 이미지 확인", R"({"type":"image_prepare","prompt":"가게 앞 따뜻한 조명의 원두 사진, 포스터용"})"},
      {"지도 등록 준비", R"({"type":"map_register_prepare","name":"QUORN 체육관","category":"fitness","area":"wydk3"})"},
      {"문제 보고 준비", R"({"type":"report","text":"보내기를 눌렀는데 아무 일도 없습니다"})"},
      {"단추 위치 안내", R"({"type":"point","spot":"새 자산 만들기"})"},
  };
  const Json& actions = catalogue()["actions"];
  ASSERT_EQ(actions.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    const Json& a = actions[i];
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"type", "name", "say", "prompt"}));
    EXPECT_EQ(a["name"], table[i].first);
    EXPECT_EQ(a["say"], table[i].first);
    const std::string prompt = a["prompt"];
    const size_t end = prompt.find('\n');
    EXPECT_EQ(prompt.substr(0, end), table[i].second);
    EXPECT_EQ(a["type"], json_parse(table[i].second)->at("type"));
    // The rules under the answer form, each indented by two spaces.
    for (size_t at = end; at != std::string::npos; at = prompt.find('\n', at + 1))
      EXPECT_EQ(prompt.compare(at + 1, 2, "  "), 0) << prompt;
  }
  const std::string areas = actions[15]["prompt"];
  for (const char* code : {"wydk3", "wydk9", "wydk2", "wydk8", "wydkc", "wydk4", "wyd7c", "wyd7g", "wydmj", "wydkv", "wydks",
                           "wydm7", "wydm4", "wydmk", "wydm0", "wydm2", "wydjr", "wydjx", "wydmc", "wydm9", "wydjw", "wydq5"})
    EXPECT_NE(areas.find(std::string(code) + " "), std::string::npos) << code;
}

// Every Korean text the guide shows (labels, names, lines, buttons) has its
// English, Japanese and Chinese texts, and nothing else is translated.
TEST(CapabilityCatalogue, CopyTranslatesEveryShownText) {
  const Json& doc = catalogue();
  std::set<std::string> shown;
  for (const auto& [id, label] : doc["categories"].items()) shown.insert(label.get<std::string>());
  for (const Json& g : doc["guides"]) {
    shown.insert(g["name"].get<std::string>());
    for (const Json& line : g["lines"]) shown.insert(line.get<std::string>());
    for (const Json& button : g["go"]) shown.insert(button["label"].get<std::string>());
  }
  for (const Json& a : doc["actions"]) shown.insert(a["name"].get<std::string>());
  const Json& copy = doc["copy"];
  EXPECT_EQ(copy.size(), 126u);
  std::set<std::string> translated;
  for (const auto& [korean, texts] : copy.items()) {
    translated.insert(korean);
    ASSERT_TRUE(texts.is_array()) << korean;
    ASSERT_EQ(texts.size(), 3u) << korean;
    for (const Json& text : texts) EXPECT_TRUE(text.is_string() && !text.get<std::string>().empty()) << korean;
  }
  EXPECT_EQ(translated, shown);
}

TEST(CapabilityCatalogue, ExpandingTwiceGivesTheSameText) {
  const std::string once = expand_chat_capabilities("A:\n{{TAVIK_CAPABILITIES}}\nB");
  EXPECT_EQ(expand_chat_capabilities("A:\n{{TAVIK_CAPABILITIES}}\nB"), once);
  EXPECT_TRUE(once.starts_with("A:\n{\"type\":\"shop_set\""));
  EXPECT_TRUE(once.ends_with("  Opens the screen of that button and makes it blink; the owner presses it.\nB"));
  EXPECT_EQ(expand_chat_capabilities("no placeholder"), "no placeholder");
}

}  // namespace
}  // namespace qs::ai
