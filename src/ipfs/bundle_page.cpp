#include "ipfs/bundle_page.h"

#include "base/text.h"
#include "shop/listing_text.h"

namespace qs::ipfs {

namespace {

struct PageKind {
  const char* shape;
  const char* body_heading;
  const char* credits_heading;
  const char* link_label;
};

struct PageTheme {
  const char* background;
  const char* text;
  const char* muted;
  const char* accent;
};

PageKind page_kind(const std::string& kind) {
  if (kind == "ticket") return {"16 / 9", "안내", "여는 곳", "자세히 보기"};
  if (kind == "book") return {"3 / 4", "소개", "지은이", "책 보러 가기"};
  if (kind == "game") return {"1 / 1", "설명", "만든 사람", "벨로탄에서 보기"};
  return {"1 / 1", "가사", "만든 사람", "노래 듣기 · 악보 보기"};
}

PageTheme page_theme(const std::string& theme) {
  if (theme == "warm") return {"#241a17", "#f2e6dc", "#b79a86", "#e2915c"};
  if (theme == "mint") return {"#0f1f1c", "#e4f2ec", "#8fb3a8", "#5fd0a8"};
  if (theme == "paper") return {"#f4f1ea", "#1c1b18", "#6b675e", "#8a5a2b"};
  return {"#12141c", "#e9e5da", "#9fb3ad", "#7fd6c0"};
}

std::string page_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool page_present(const std::string& text) { return !trim_unicode_ws(text).empty(); }

std::string work_page(const Json& work) {
  const std::string title = page_text(work, "title");
  const PageKind k = page_kind(page_text(work, "kind"));
  const PageTheme t = page_theme(page_text(work, "theme"));
  auto fragment = [&work](const char* key, const std::string& before, const std::string& after) {
    const std::string v = page_text(work, key);
    return page_present(v) ? before + html_escape_attr(v) + after : std::string();
  };
  std::string page = "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>" +
                     html_escape_attr(title) + "</title><style>";
  page += ":root{color-scheme:light dark}";
  page += std::string("body{margin:0;background:") + t.background + ";color:" + t.text +
          ";font:16px/1.7 -apple-system,BlinkMacSystemFont,'Apple SD Gothic Neo','Noto Sans KR',system-ui,sans-serif}";
  page += "main{max-width:640px;margin:0 auto;padding:28px 18px 72px}";
  page += std::string(".cv{width:100%;aspect-ratio:") + k.shape +
          ";object-fit:cover;border-radius:14px;display:block;margin-bottom:22px}";
  page += "h1{font-size:28px;line-height:1.3;margin:0 0 6px;letter-spacing:-.01em}";
  page += std::string(".ar{color:") + t.muted + ";margin:0 0 6px;font-size:16px}";
  page += std::string(".nt{color:") + t.accent + ";margin:0 0 6px;font-size:15px}";
  page += std::string(".as{color:") + t.muted + ";opacity:.72;font-size:13px;margin:0 0 22px;word-break:break-all}";
  page += std::string("h2{font-size:13px;color:") + t.muted + ";margin:28px 0 8px;letter-spacing:.1em;text-transform:none}";
  page += ".ly{white-space:pre-wrap;font-size:15px;line-height:1.9;margin:0}";
  page += std::string(".go{margin-top:30px;padding-top:18px;border-top:1px solid ") + t.muted + "44}";
  page += std::string(".go a{color:") + t.accent + ";font-size:16px}";
  page += std::string(".go small{color:") + t.muted + ";opacity:.8;font-size:13px;line-height:1.6;display:block;margin-top:8px}";
  page += "</style></head><body><main>";
  page += fragment("cover", "<img class=\"cv\" src=\"", "\" alt=\"\">");
  page += "<h1>" + html_escape_attr(title) + "</h1>";
  page += fragment("maker", "<p class=\"ar\">", "</p>");
  page += fragment("note", "<p class=\"nt\">", "</p>");
  page += fragment("asset", "<p class=\"as\">", "</p>");
  page += fragment("body", std::string("<h2>") + k.body_heading + "</h2><pre class=\"ly\">", "</pre>");
  page += fragment("credits", std::string("<h2>") + k.credits_heading + "</h2><pre class=\"ly\">", "</pre>");
  page += fragment("listen", "<p class=\"go\"><a href=\"",
                   std::string("\" target=\"_blank\" rel=\"noopener noreferrer\">") + k.link_label +
                       "</a><br><small>이 주소는 만든 곳이 살아 있는 동안 열립니다. 위의 표지와 내용은 이 폴더 안에 있어 "
                       "그와 무관하게 남습니다.</small></p>");
  page += "</main></body></html>";
  return page;
}

std::string menu_page(const Json& menu) {
  std::string unit = "원";
  if (auto it = menu.find("currency"); it != menu.end() && it->is_string())
    unit = *it == "KRW" ? "원" : *it == "USD" ? "$" : "RVN";
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>메뉴</title><style>"
      "body{font:16px/1.6 -apple-system,BlinkMacSystemFont,'Apple SD Gothic Neo',sans-serif;margin:0;padding:24px;"
      "background:#fbfbfe;color:#161d2b}"
      "h1{font-size:22px;margin:0 0 18px}"
      "ul{list-style:none;margin:0;padding:0;max-width:560px}"
      "li{display:flex;gap:14px;align-items:center;padding:14px 0;border-bottom:1px solid #e6eaf4}"
      "li img{width:64px;height:64px;object-fit:cover;border-radius:10px;flex-shrink:0;background:#eef1f8}"
      "li div{display:flex;justify-content:space-between;flex:1;gap:12px}"
      "li b{font-weight:600}"
      "li span{color:#5b6478;white-space:nowrap}"
      "@media (prefers-color-scheme:dark){body{background:#0b1018;color:#dde3f2}li{border-color:#2f3b57}"
      "li span{color:#8f9bb3}}"
      "</style><h1>메뉴</h1><ul>";
  for (const Json& item : menu["items"]) page += shop::menu_item_card(item, unit);
  return page + "</ul>";
}

}  // namespace

std::optional<std::string> render_bundle_page(const Json& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  auto work = metadata.find("quorn_asset");
  if (work == metadata.end()) work = metadata.find("quorn_song");
  if (work != metadata.end() && work->is_object()) {
    const std::string html = page_text(*work, "html");
    if (page_present(html)) return html;
    if (!page_text(*work, "title").empty()) return work_page(*work);
  }
  auto menu = metadata.find("quorn_menu");
  if (menu != metadata.end() && menu->is_object() && menu->contains("items") && (*menu)["items"].is_array())
    return menu_page(*menu);
  return std::nullopt;
}

}  // namespace qs::ipfs
