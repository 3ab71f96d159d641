#include "shop/share_links.h"

#include <array>
#include <mutex>

#include "base/text.h"

namespace qs::shop {

namespace {

constexpr std::string_view kXHost = "x.com";
constexpr std::string_view kThreadsHost = "www.threads.net";
constexpr std::string_view kFacebookHost = "www.facebook.com";
constexpr std::string_view kTelegramHost = "t.me";
constexpr std::string_view kLineHost = "line.me";
constexpr std::string_view kWhatsappHost = "wa.me";

constexpr std::array<std::string_view, 14> kOpenablePrefixes = {
    "http://127.0.0.1:8080/ipfs/",
    "http://127.0.0.1:8790/",
    "https://twitter.com/intent/",
    "https://x.com/intent/",
    "https://www.threads.net/intent/",
    "https://threads.net/intent/",
    "https://www.facebook.com/sharer/",
    "https://t.me/share/",
    "https://telegram.me/share/",
    "https://line.me/R/msg/",
    "https://social-plugins.line.me/lineit/",
    "https://wa.me/",
    "https://sharer.kakao.com/",
    "https://www.openstreetmap.org/?mlat=",
};

constexpr std::string_view kQrOnlyText = "게시물에 링크를 넣을 수 없습니다. 저장한 QR 사진을 올리세요.";
constexpr std::string_view kWifiOnlyNote = "이 주소는 같은 wifi 안에서만 열립니다. X에 올려도 밖에서는 안 보입니다.";

Json link(std::string_view id, std::string_view name, std::string url) {
  Json o = Json::object();
  o["id"] = std::string(id);
  o["name"] = std::string(name);
  o["url"] = std::move(url);
  return o;
}

Json manual(std::string_view name, std::string_view why) {
  Json o = Json::object();
  o["name"] = std::string(name);
  o["why"] = std::string(why);
  return o;
}

std::string https(std::string_view host, std::string_view rest) {
  return "https://" + std::string(host) + std::string(rest);
}

struct TunnelReader {
  std::mutex lock;
  std::function<std::optional<std::string>()> read;
};

TunnelReader& tunnel_reader() {
  static TunnelReader r;
  return r;
}

}  // namespace

Json share_link_list(std::string_view text, std::string_view address) {
  const std::string t = percent_encode(text);
  const std::string u = percent_encode(address);
  const std::string b = percent_encode(std::string(text) + "\n" + std::string(address));
  Json links = Json::array();
  links.push_back(link("x", "X", https(kXHost, "/intent/tweet?text=" + t + "&url=" + u)));
  links.push_back(link("threads", "스레드", https(kThreadsHost, "/intent/post?text=" + b)));
  links.push_back(link("facebook", "페이스북", https(kFacebookHost, "/sharer/sharer.php?u=" + u)));
  links.push_back(link("telegram", "텔레그램", https(kTelegramHost, "/share/url?url=" + u + "&text=" + t)));
  links.push_back(link("line", "라인", https(kLineHost, "/R/msg/text/?" + b)));
  links.push_back(link("whatsapp", "왓츠앱", https(kWhatsappHost, "/?text=" + b)));
  Json out = Json::object();
  out["links"] = std::move(links);
  out["manual"] = Json::array({manual("인스타그램", kQrOnlyText), manual("틱톡", kQrOnlyText),
                               manual("카카오톡",
                                      "카카오 개발자 앱키가 있어야 붙일 수 있습니다. 지금은 링크를 복사해 "
                                      "붙여넣으세요.")});
  return out;
}

bool share_url_allowed(std::string_view url) {
  for (std::string_view prefix : kOpenablePrefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

void set_tunnel_address_reader(std::function<std::optional<std::string>()> reader) {
  TunnelReader& r = tunnel_reader();
  std::lock_guard lock(r.lock);
  r.read = std::move(reader);
}

Json public_base_info(std::string_view local_ip, std::uint16_t port) {
  std::optional<std::string> tunnel;
  {
    TunnelReader& r = tunnel_reader();
    std::lock_guard lock(r.lock);
    if (r.read) tunnel = r.read();
  }
  Json out = Json::object();
  if (tunnel) {
    out["base"] = *tunnel;
    out["public"] = true;
    return out;
  }
  out["base"] = "http://" + std::string(local_ip) + ":" + std::to_string(port);
  out["public"] = false;
  out["note"] = std::string(kWifiOnlyNote);
  return out;
}

}  // namespace qs::shop
