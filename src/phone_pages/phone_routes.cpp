/*
 * Serves the phone pages, scripts and pictures from the built-in file table. Registration walks
 * the table once and gives each entry with a route a handler that copies its body; the wallet, the
 * persona pictures and the shop directory get handlers that check the request or fill a template
 * first. HTML answers pass through add_page_policy() after their body is set, because the policy
 * header is read out of that body. page_place() picks the group and gate of a table route and
 * names the same six paths as the shop-only claims.
 */
#include "phone_pages/phone_routes.h"

#include <array>

#include "base/json.h"
#include "base/text.h"
#include "home/public_relays.h"
#include "phone_pages/phone_files.h"
#include "phone_pages/phone_settings.h"
#include "shop_server/gates.h"
#include "shop_server/routes.h"

namespace qs::phone_pages {

namespace {

// Each key k has its picture in the file table under "dorod-k.webp".
constexpr std::array<std::string_view, 7> kFaceKeys = {"face", "head", "hello", "wait", "happy", "worry", "sleep"};
constexpr std::string_view kRefusalLinkMark = "{{web-wallet}}";
constexpr std::string_view kPolicyRelaysMark = "{{relays}}";
constexpr std::string_view kBundleRelaysMark = "__QS_RELAYS__";
constexpr std::string_view kPolicyMetaOpen = "http-equiv=\"Content-Security-Policy\" content=\"";
constexpr std::string_view kNoFraming = "frame-ancestors 'none'";

// The search resumes after the inserted text, so a replacement that contains the mark is not
// expanded again. The mark must not be empty.
void replace_all(std::string& text, std::string_view mark, std::string_view with) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
    text.replace(at, mark.size(), with);
}

bool strip_prefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

bool strip_suffix(std::string_view& s, std::string_view suffix) {
  if (!s.ends_with(suffix)) return false;
  s.remove_suffix(suffix.size());
  return true;
}

ServerResponse file_answer(HttpStatus status, const PhoneFile& f, std::string body) {
  ServerResponse r;
  r.status = status;
  r.body = std::move(body);
  r.set_header("content-type", std::string(f.type));
  if (!f.cache.empty()) r.set_header("cache-control", std::string(f.cache));
  // The body has to be in place by now, since the policy is read from r.body.
  if (f.type.starts_with("text/html")) add_page_policy(r);
  return r;
}

ServerResponse face_route(const shop_server::ServerState&, ServerRequest& request) {
  const auto name = request.params.find("name");
  if (name != request.params.end()) {
    if (auto key = face_key(name->second)) {
      // The file name is built from the matched key, not from the raw segment, so a request can
      // select only one of seven names. A picture the build lacks falls through to the 404.
      if (const PhoneFile* f = find_phone_file("dorod-" + std::string(*key) + ".webp"))
        return file_answer(HttpStatus::ok, *f, std::string(f->body));
    }
  }
  ServerResponse r = ServerResponse::empty(HttpStatus::not_found);
  r.set_header("content-type", "text/plain");
  r.set_header("cache-control", "no-store");
  return r;
}

ServerResponse wallet_route(const shop_server::ServerState&, ServerRequest& request) {
  if (!wallet_request_local(request)) {
    ServerResponse r = ServerResponse::empty(HttpStatus::forbidden);
    // Built without file_answer(), so no cache-control is set. When the template is absent the
    // body is empty and the 403 still goes out.
    r.set_header("content-type", "text/html; charset=utf-8");
    r.body = wallet_refusal_page(web_wallet_url());
    add_page_policy(r);
    return r;
  }
  if (const PhoneFile* page = find_phone_file("wallet-page"))
    return file_answer(HttpStatus::ok, *page, std::string(page->body));
  return ServerResponse::empty(HttpStatus::not_implemented);
}

// A page entry filled per request; 501 while the build holds none.
template <class Fill>
shop_server::RouteHandler filled_entry(std::string_view name, Fill fill) {
  // The name is captured as a view, so callers pass string literals, which outlive the handler.
  return [name, fill](const shop_server::ServerState&, ServerRequest&) {
    const PhoneFile* f = find_phone_file(name);
    if (!f) return ServerResponse::empty(HttpStatus::not_implemented);
    return file_answer(HttpStatus::ok, *f, fill(f->body));
  };
}

}  // namespace

void add_page_policy(ServerResponse& page) {
  std::string policy;
  const std::string_view body = page.body;
  if (const size_t open = body.find(kPolicyMetaOpen); open != std::string_view::npos) {
    const size_t start = open + kPolicyMetaOpen.size();
    const size_t end = body.find('"', start);
    if (end != std::string_view::npos) policy = body.substr(start, end - start);
  }
  // Only what reads the same as an attribute and as a header is taken over.
  if (policy.find('&') != std::string::npos || !header_visible_text(policy)) policy.clear();
  // A body policy of "default-src 'self'" leaves here as "default-src 'self'; frame-ancestors
  // 'none'". With no usable policy the header holds the framing rule alone, and a policy that
  // already names frame-ancestors is sent unchanged.
  if (policy.find("frame-ancestors") == std::string::npos)
    policy += policy.empty() ? std::string(kNoFraming) : "; " + std::string(kNoFraming);
  page.set_header("content-security-policy", policy);
  page.set_header("x-frame-options", "DENY");
}

std::optional<std::string_view> face_key(std::string_view segment) {
  // "dorod-dorod-face.png.webp" ends as "face", while "face.webp.png" gives nothing: its ".webp"
  // is uncovered only after that loop has run.
  while (strip_prefix(segment, "dorod-")) {
  }
  while (strip_suffix(segment, ".webp")) {
  }
  while (strip_suffix(segment, ".png")) {
  }
  for (std::string_view key : kFaceKeys)
    if (segment == key) return key;
  return std::nullopt;
}

bool wallet_request_local(const ServerRequest& request) {
  if (!shop_server::request_same_origin(request, false)) return false;
  const auto origins = request.headers.all("origin");
  // A repeated header refuses the request, since its values could disagree. Both headers may be
  // absent, and the first check then decides alone.
  if (origins.size() > 1) return false;
  // Compared as whole text with the http scheme, so an origin of "null", one with https or one
  // with another port is refused.
  if (origins.size() == 1 && origins[0] != "http://" + std::string(*request.headers.first("host"))) return false;
  const auto sites = request.headers.all("sec-fetch-site");
  if (sites.size() > 1) return false;
  return sites.empty() || sites[0] == "same-origin" || sites[0] == "none";
}

std::string wallet_refusal_page(std::string_view web_wallet_url) {
  const PhoneFile* page = find_phone_file("wallet-refusal");
  if (!page) return {};
  std::string text(page->body);
  if (const size_t at = text.find(kRefusalLinkMark); at != std::string::npos)
    text.replace(at, kRefusalLinkMark.size(), html_escape_attr(web_wallet_url));
  return text;
}

std::string shops_page_text(std::string_view page, const std::vector<std::string>& relays) {
  std::string joined;
  for (const std::string& r : relays) {
    // Addresses that fail the check are left out silently. The rest are joined by single spaces,
    // as a policy's source list needs; with none left the mark becomes empty text.
    if (!relay_address_ok(r)) continue;
    if (!joined.empty()) joined += ' ';
    joined += r;
  }
  std::string text(page);
  replace_all(text, kPolicyRelaysMark, html_escape_attr(joined));
  return text;
}

std::string shops_bundle_text(std::string_view bundle, const std::vector<std::string>& relays) {
  Json list = Json::array();
  for (const std::string& r : relays)
    if (relay_address_ok(r)) list.push_back(r);
  // The list goes into a quoted script string: its quotes escaped.
  std::string quoted;
  for (char c : json_write(list)) {
    // The list ["a"] is written as [\"a\"]. Backslashes are escaped too, so that JSON's own
    // escapes survive the script's string parsing.
    if (c == '"' || c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  std::string text(bundle);
  replace_all(text, kBundleRelaysMark, quoted);
  return text;
}

namespace {

// The owner's, staff's and scanner's pages and their scripts stand behind
// the owner group, for the shop's network only; every other file is the
// main group's, open to every phone.
struct PagePlace {
  shop_server::RouteGroup group;
  shop_server::RouteGate gate;
};
// The comparison is exact: a new page for the shop's network has to be added here and to the
// claims below, or it is registered as open.
PagePlace page_place(std::string_view route) {
  for (std::string_view owner_page :
       {"/admin", "/staff", "/scan", "/admin.bundle.js", "/staff.bundle.js", "/scan.bundle.js"})
    if (route == owner_page) return {shop_server::RouteGroup::owner, shop_server::gate::shop};
  return {shop_server::RouteGroup::main, shop_server::gate::open};
}

}  // namespace

void register_phone_routes() {
  using shop_server::add_route;
  using shop_server::answers;
  using shop_server::RouteGroup;
  namespace gate = shop_server::gate;
  using shop_server::AnswerWidth;
  // Every page by its one segment; the owner's, staff's and scanner's pages
  // and scripts for the shop's network only.
  shop_server::claim_routes({{"/{name}", gate::open, AnswerWidth::bytes},
                             {"/admin", gate::shop, AnswerWidth::bytes},
                             {"/staff", gate::shop, AnswerWidth::bytes},
                             {"/scan", gate::shop, AnswerWidth::bytes},
                             {"/admin.bundle.js", gate::shop, AnswerWidth::bytes},
                             {"/staff.bundle.js", gate::shop, AnswerWidth::bytes},
                             {"/scan.bundle.js", gate::shop, AnswerWidth::bytes}});
  for (const PhoneFile& f : phone_files()) {
    if (f.route.empty()) continue;
    // A JSON file (the manifest, the wallet's integrity list) is served as
    // the build holds it; every other file is bytes.
    const shop_server::RouteAnswer answer =
        f.type.starts_with("application/json") ? answers<FreeJson>() : answers<RawBytes>();
    const PagePlace place = page_place(f.route);
    // The build's files are held in memory: answered at once.
    add_route(
        place.group, "GET", f.route, place.gate, answer,
        [&f](const shop_server::ServerState&, ServerRequest&) {
          // f refers into the table, so the vector behind phone_files() must outlive the handlers
          // and stay unchanged.
          return file_answer(HttpStatus::ok, f, std::string(f.body));
        },
        answers_at_once_always);
  }
  add_route(RouteGroup::main, "GET", "/{name}", gate::open, answers<RawBytes>(), face_route, answers_at_once_always);
  add_route(RouteGroup::main, "GET", "/wallet", gate::open, answers<RawBytes>(), wallet_route, answers_at_once_always);
  add_route(RouteGroup::main, "GET", "/legacy-wallet", gate::open, answers<RawBytes>(), wallet_route,
            answers_at_once_always);
  // public_relays() is called inside the fill, so each request gets the relay list of that moment.
  add_route(RouteGroup::main, "GET", "/shops", gate::open, answers<RawBytes>(),
            filled_entry("shops-page", [](std::string_view p) { return shops_page_text(p, public_relays()); }));
  add_route(RouteGroup::main, "GET", "/shops.bundle.js", gate::open, answers<RawBytes>(),
            filled_entry("shops.bundle.js", [](std::string_view b) { return shops_bundle_text(b, public_relays()); }));
}

}  // namespace qs::phone_pages
