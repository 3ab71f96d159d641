#include "ai/capabilities.h"

#include "base/json.h"

namespace qs::ai {

namespace {

// Actions: the first line of each prompt is the object the model may answer
// with; the lines under it, indented, are the rules of its use.
constexpr std::string_view kCatalogue = R"json({
  "version": 1,
  "categories": {
    "wallet": "돈·지갑",
    "shop": "가게·주문",
    "assets": "자산·증서",
    "app": "앱·연결"
  },
  "copy": {
    "돈·지갑": ["Money & wallet", "お金・ウォレット", "资金与钱包"],
    "가게·주문": ["Shop & orders", "店舗・注文", "店铺与订单"],
    "자산·증서": ["Assets & certificates", "資産・証明書", "资产与证书"],
    "앱·연결": ["App & connection", "アプリ・接続", "应用与连接"],
    "가게 정보 초안": ["Shop details draft", "店舗情報の下書き", "店铺信息草稿"],
    "홍보 초안": ["Promotion draft", "宣伝の下書き", "宣传草稿"],
    "배달·포장 초안": ["Delivery & pickup draft", "配達・持ち帰りの下書き", "外送与自取草稿"],
    "휴무 초안": ["Closed-day draft", "休業の下書き", "休息日草稿"],
    "메뉴 추가 초안": ["Add menu item draft", "メニュー追加の下書き", "添加菜单草稿"],
    "메뉴 수정 초안": ["Edit menu item draft", "メニュー修正の下書き", "修改菜单草稿"],
    "메뉴 삭제 초안": ["Remove menu item draft", "メニュー削除の下書き", "删除菜单草稿"],
    "메뉴 전체 삭제 확인": ["Confirm clearing the menu", "メニュー全削除の確認", "确认清空菜单"],
    "화면 이동": ["Go to screen", "画面を移動", "前往页面"],
    "가게 색 미리보기": ["Shop colour preview", "店舗の色プレビュー", "店铺颜色预览"],
    "내 단추 추가": ["Add my button", "マイボタン追加", "添加我的按钮"],
    "내 단추 삭제": ["Remove my button", "マイボタン削除", "删除我的按钮"],
    "송금 준비": ["Prepare a send", "送金の準備", "准备转账"],
    "환불 준비": ["Prepare a refund", "返金の準備", "准备退款"],
    "유료 이미지 확인": ["Confirm paid picture", "有料画像の確認", "确认付费图片"],
    "지도 등록 준비": ["Prepare map listing", "地図登録の準備", "准备地图登记"],
    "문제 보고 준비": ["Prepare a problem report", "問題報告の準備", "准备问题报告"],
    "단추 위치 안내": ["Show where the button is", "ボタンの場所を案内", "指引按钮位置"]
  },
  "guides": [],
  "actions": [
    {
      "type": "shop_set",
      "name": "가게 정보 초안",
      "say": "가게 정보 초안",
      "prompt": "{\"type\":\"shop_set\",\"field\":\"name_ko|name_en|name_ja|name_zh|description|location|phone|asset\",\"value\":\"\"}\n  Fills one field of the shop form as an unsaved draft. The owner edits the field to have it saved; never say it was saved."
    },
    {
      "type": "promo_create",
      "name": "홍보 초안",
      "say": "홍보 초안",
      "prompt": "{\"type\":\"promo_create\"}\n  Opens the promotion helper when the owner asks for promotional copy.\n  Invent no discount, price or event the owner did not state."
    },
    {
      "type": "shop_flag",
      "name": "배달·포장 초안",
      "say": "배달·포장 초안",
      "prompt": "{\"type\":\"shop_flag\",\"field\":\"pickup|delivery\",\"value\":true}\n  A draft of the shop form only, as for shop_set; never say it was saved."
    },
    {
      "type": "closed",
      "name": "휴무 초안",
      "say": "휴무 초안",
      "prompt": "{\"type\":\"closed\",\"today\":true,\"note\":\"\"}\n  A draft only; the owner saves it."
    },
    {
      "type": "menu_add",
      "name": "메뉴 추가 초안",
      "say": "메뉴 추가 초안",
      "prompt": "{\"type\":\"menu_add\",\"name\":\"\",\"name_en\":\"\",\"price\":0,\"pass_months\":0,\"pass_days\":0,\"stock\":null}\n  A draft only; the owner saves it."
    },
    {
      "type": "menu_set",
      "name": "메뉴 수정 초안",
      "say": "메뉴 수정 초안",
      "prompt": "{\"type\":\"menu_set\",\"index\":0,\"field\":\"name|name_en|price|pass_months|pass_days|stock\",\"value\":\"\"}\n  A draft only; the owner saves it."
    },
    {
      "type": "menu_remove",
      "name": "메뉴 삭제 초안",
      "say": "메뉴 삭제 초안",
      "prompt": "{\"type\":\"menu_remove\",\"index\":0}\n  Passes count months in pass_months (3 months is not 90 days) and days in pass_days. Food and drink are never passes.\n  stock null means unlimited and 0 means sold out: leave it null unless the owner states a number.\n  A draft only; the owner saves it."
    },
    {
      "type": "menu_clear",
      "name": "메뉴 전체 삭제 확인",
      "say": "메뉴 전체 삭제 확인",
      "prompt": "{\"type\":\"menu_clear\"}\n  A draft only; the owner confirms it."
    },
    {
      "type": "go",
      "name": "화면 이동",
      "say": "화면 이동",
      "prompt": "{\"type\":\"go\",\"screen\":\"assets|wallet|create|shop|orders|sales|settings\"}"
    },
    {
      "type": "theme",
      "name": "가게 색 미리보기",
      "say": "가게 색 미리보기",
      "prompt": "{\"type\":\"theme\",\"accent\":\"1f4e79\",\"tint\":\"eef4fa\"}"
    },
    {
      "type": "tile_add",
      "name": "내 단추 추가",
      "say": "내 단추 추가",
      "prompt": "{\"type\":\"tile_add\",\"label\":\"\",\"sub\":\"\",\"say\":\"\"}"
    },
    {
      "type": "tile_remove",
      "name": "내 단추 삭제",
      "say": "내 단추 삭제",
      "prompt": "{\"type\":\"tile_remove\",\"label\":\"\"}"
    },
    {
      "type": "send_prepare",
      "name": "송금 준비",
      "say": "송금 준비",
      "prompt": "{\"type\":\"send_prepare\",\"to\":\"\",\"amount\":0,\"asset\":\"\"}\n  Opens the send screen filled in; the owner checks it and presses confirm. asset is \"\" for RVN, else the asset name.\n  Only when the owner asked to send and gave the exact address and amount. Never guess either."
    },
    {
      "type": "refund_prepare",
      "name": "환불 준비",
      "say": "환불 준비",
      "prompt": "{\"type\":\"refund_prepare\",\"ref\":\"r1\"}\n  Opens the refund form of one group-buy order waiting for a refund; ref is one of the refund candidates' references (r1, r2, ...) you were given.\n  The amount and the address come from the program, never from you. For other refunds use go to orders."
    },
    {
      "type": "image_prepare",
      "name": "유료 이미지 확인",
      "say": "유료 이미지 확인",
      "prompt": "{\"type\":\"image_prepare\",\"prompt\":\"\"}\n  Only when the owner asks for a picture. prompt describes the image in under 300 characters.\n  The program asks the owner to confirm first, because each picture is paid with the owner's key."
    },
    {
      "type": "map_register_prepare",
      "name": "지도 등록 준비",
      "say": "지도 등록 준비",
      "prompt": "{\"type\":\"map_register_prepare\",\"name\":\"\",\"category\":\"food|grocery|cafe|fitness|living|repair|education|other\",\"area\":\"\"}\n  Fills the map card of the owner's shop; the owner publishes it. name is at most 40 characters.\n  Categories: food 음식, grocery 과일·채소, cafe 카페, fitness 운동·체육관, living 생활, repair 수리, education 배움, other 기타.\n  area is one of these codes only; the program refuses any other: wydk3 의왕시; wydk9 의왕 내손동; wydk2 의왕 부곡동; wydk8 안양 만안구, 안양 동안구, 군포시; wydkc 과천시; wydk4 수원 장안구, 수원 팔달구; wyd7c 수원 권선구; wyd7g 수원 영통구; wydmj 성남 수정구; wydkv 성남 중원구; wydks 성남 분당구; wydm7 서울 강남구; wydm4 서울 서초구; wydmk 서울 송파구; wydm0 서울 관악구; wydm2 서울 동작구; wydjr 서울 영등포구; wydjx 서울 마포구; wydmc 서울 종로구; wydm9 서울 용산구; wydjw 서울 강서구; wydq5 서울 노원구."
    },
    {
      "type": "report",
      "name": "문제 보고 준비",
      "say": "문제 보고 준비",
      "prompt": "{\"type\":\"report\",\"text\":\"\"}"
    },
    {
      "type": "point",
      "name": "단추 위치 안내",
      "say": "단추 위치 안내",
      "prompt": "{\"type\":\"point\",\"spot\":\"\"}"
    }
  ],
  "screens": {
    "assets": {"page": "assets"},
    "wallet": {"page": "wallet"},
    "create": {"page": "create"},
    "shop": {"page": "shop", "tab": "mine"},
    "orders": {"page": "shop", "tab": "orders"},
    "sales": {"page": "shop", "tab": "sales"},
    "settings": {"page": "settings"},
    "talk": {"page": "talk"}
  }
}
)json";

}  // namespace

std::string_view capability_catalogue() { return kCatalogue; }

std::string expand_chat_capabilities(std::string_view instructions) {
  const Json catalogue = json_parse(kCatalogue).value();
  std::string lines;
  for (const Json& action : catalogue["actions"]) {
    auto prompt = action.find("prompt");
    if (prompt == action.end() || !prompt->is_string()) continue;
    if (!lines.empty()) lines += '\n';
    lines += prompt->get_ref<const std::string&>();
  }
  std::string out(instructions);
  for (size_t at = out.find(kCapabilitiesPlaceholder); at != std::string::npos;
       at = out.find(kCapabilitiesPlaceholder, at + lines.size()))
    out.replace(at, kCapabilitiesPlaceholder.size(), lines);
  return out;
}

}  // namespace qs::ai
