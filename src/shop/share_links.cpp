/*
 * Builds the share links and the base address of the shop page, and decides which addresses may be
 * opened. share_link_list makes its links from the host constants, while share_url_allowed tests
 * against a separate list of prefixes, so a changed host or path has to be changed in both. The
 * one piece of shared state is the tunnel reader: set_tunnel_address_reader stores it and
 * public_base_info calls it on each request.
 */
#include "shop/share_links.h"

#include <array>

#include "base/never_destroyed.h"
#include "base/read_mostly.h"
#include "base/record_describe.h"
#include "base/text.h"

namespace qs::shop {

namespace {

constexpr std::string_view kXHost = "x.com";
constexpr std::string_view kThreadsHost = "www.threads.net";
constexpr std::string_view kFacebookHost = "www.facebook.com";
constexpr std::string_view kTelegramHost = "t.me";
constexpr std::string_view kLineHost = "line.me";
constexpr std::string_view kWhatsappHost = "wa.me";

// Each web entry carries the slash after its host. Cut back to the bare host, it would also match
// a longer host name that merely begins the same. The six links of share_link_list each begin with
// one of these entries; a new service needs its own entry here before its link can be opened.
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

ShareLink link(std::string_view id, std::string_view name, std::string url) {
  return ShareLink{.id = std::string(id), .name = std::string(name), .url = std::move(url)};
}

ManualShare manual(std::string_view name, std::string_view why) {
  return ManualShare{.name = std::string(name), .why = std::string(why)};
}

std::string https(std::string_view host, std::string_view rest) {
  return "https://" + std::string(host) + std::string(rest);
}

using TunnelReader = std::function<std::optional<std::string>()>;

// Asked for every customer page.
ReadMostly<TunnelReader>& tunnel_reader() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ReadMostly<TunnelReader>> r;
  return *r;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ShareLink, (), (id, name, url))
const RecordForm<ShareLink>& record_form(Tag<ShareLink>) {
  static const RecordForm<ShareLink> form = described_form<ShareLink>("ShareLink");
  return form;
}

BOOST_DESCRIBE_STRUCT(ManualShare, (), (name, why))
const RecordForm<ManualShare>& record_form(Tag<ManualShare>) {
  static const RecordForm<ManualShare> form = described_form<ManualShare>("ManualShare");
  return form;
}

BOOST_DESCRIBE_STRUCT(ShareLinks, (), (links, manual))
const RecordForm<ShareLinks>& record_form(Tag<ShareLinks>) {
  static const RecordForm<ShareLinks> form = described_form<ShareLinks>("ShareLinks");
  return form;
}

// Written out by hand because two fields differ from the plain form: is_public goes out under the
// key "public", which C++ reserves as a keyword, and note is left out when it is absent.
const RecordForm<PublicBase>& record_form(Tag<PublicBase>) {
  static const RecordForm<PublicBase> form{
      "PublicBase",
      {{"base", &PublicBase::base}, {"public", &PublicBase::is_public}, {"note", &PublicBase::note, omit_absent}}};
  return form;
}

// Both inputs are encoded before they are put into a query; a raw "&" or "#" in the shop's text
// would otherwise end the parameter early. Services with one text field get text and address
// joined by a newline, encoded after joining so that the newline becomes %0A as well.
ShareLinks share_link_list(std::string_view text, std::string_view address) {
  const std::string t = percent_encode(text);
  const std::string u = percent_encode(address);
  const std::string b = percent_encode(std::string(text) + "\n" + std::string(address));
  ShareLinks out;
  std::vector<ShareLink>& links = out.links;
  links.push_back(link("x", "X", https(kXHost, "/intent/tweet?text=" + t + "&url=" + u)));
  links.push_back(link("threads", "스레드", https(kThreadsHost, "/intent/post?text=" + b)));
  // Takes the address alone; the owner's text is not part of this link.
  links.push_back(link("facebook", "페이스북", https(kFacebookHost, "/sharer/sharer.php?u=" + u)));
  links.push_back(link("telegram", "텔레그램", https(kTelegramHost, "/share/url?url=" + u + "&text=" + t)));
  links.push_back(link("line", "라인", https(kLineHost, "/R/msg/text/?" + b)));
  links.push_back(link("whatsapp", "왓츠앱", https(kWhatsappHost, "/?text=" + b)));
  out.manual = {manual("인스타그램", kQrOnlyText), manual("틱톡", kQrOnlyText),
                manual("카카오톡",
                       "카카오 개발자 앱키가 있어야 붙일 수 있습니다. 지금은 링크를 복사해 "
                       "붙여넣으세요.")};
  return out;
}

bool share_url_allowed(std::string_view url) {
  for (std::string_view prefix : kOpenablePrefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

// Replaces the reader set before. An empty function is accepted and counts as having no reader.
void set_tunnel_address_reader(std::function<std::optional<std::string>()> reader) {
  tunnel_reader().put(std::move(reader));
}

PublicBase public_base_info(std::string_view local_ip, std::uint16_t port) {
  const std::optional<TunnelReader>& read = tunnel_reader().get();
  // Two checks: the optional is empty until a reader is set, and the function in it may itself be
  // empty, which would throw if called. The reader is asked anew each time, so the answer follows
  // a tunnel that starts or stops.
  const std::optional<std::string> tunnel = read && *read ? (*read)() : std::nullopt;
  if (tunnel) return PublicBase{.base = *tunnel, .is_public = true, .note = std::nullopt};
  return PublicBase{.base = "http://" + std::string(local_ip) + ":" + std::to_string(port),
                    .is_public = false,
                    .note = std::string(kWifiOnlyNote)};
}

}  // namespace qs::shop
