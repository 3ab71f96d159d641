#include "phone_pages/customer_routes.h"

#include <map>

#include "base/json.h"
#include "net/server_request.h"
#include "orders/claims.h"
#include "phone_pages/phone_files.h"
#include "phone_pages/phone_routes.h"
#include "phone_pages/phone_settings.h"
#include "shop_server/link_preview.h"
#include "shop_server/routes.h"

namespace qs::phone_pages {

namespace {

constexpr std::string_view kWalletMark = "<body data-wallet=\"\">";

// The address the link preview names: the request's path and query as sent.
std::string request_page_path(const ServerRequest& request, std::string_view fallback) {
  std::string path(request.path());
  if (request.has_query()) path += "?" + std::string(request.query());
  return path.empty() ? std::string(fallback) : path;
}

ServerResponse html_page(std::string body) {
  ServerResponse response;
  response.status = HttpStatus::ok;
  response.set_header("content-type", "text/html; charset=utf-8");
  response.body = std::move(body);
  add_page_policy(response);
  return response;
}

// What a customer page is made from: the same give the same bytes.
struct CustomerPageSources {
  const PhoneFile* page = nullptr;
  const void* profile = nullptr;
  uint64_t profile_version = 0;
  std::optional<std::string> public_base;
  std::string path;
  std::string web_wallet;
  bool operator==(const CustomerPageSources&) const = default;
};

ServerResponse customer_page_route(const shop_server::ServerState& state, ServerRequest& request) {
  const PhoneFile* page = find_phone_file("customer-page");
  if (!page) return ServerResponse::empty(HttpStatus::not_implemented);
  // The version is read before the profile: a change between the two makes
  // the next request build again, never keep a stale page.
  CustomerPageSources sources{page,
                              state.shop_profile.get(),
                              state.shop_profile->version(),
                              shop_server::public_base_url(request.headers),
                              request_page_path(request, "/"),
                              web_wallet_url()};
  // Each thread keeps the last page it made: the phones of one shop ask for
  // the same page, and no lock is shared between the threads answering them.
  struct Kept {
    CustomerPageSources sources;
    ServerResponse reply;
  };
  thread_local std::optional<Kept> kept;
  if (kept && kept->sources == sources) return kept->reply;
  const Json profile = state.shop_profile->get();
  ServerResponse reply =
      html_page(customer_page_text(page->body, profile, sources.public_base, sources.path, sources.web_wallet));
  kept = Kept{std::move(sources), reply};
  return reply;
}

ServerResponse buy_page_route(const shop_server::ServerState& state, ServerRequest& request) {
  const PhoneFile* page = find_phone_file("buy-page");
  if (!page) return ServerResponse::empty(HttpStatus::not_implemented);
  std::string id;
  if (auto pairs = decode_query(request.query())) id = query_value(*pairs, "id").value_or("");
  const std::optional<Json> offer = orders::published_offer(state, id);
  return html_page(shop_server::buy_page_preview(page->body, offer ? &*offer : nullptr,
                                                 shop_server::public_base_url(request.headers),
                                                 request_page_path(request, "/buy")));
}

}  // namespace

std::string customer_page_text(std::string_view page, const Json& profile, const std::optional<std::string>& public_base,
                               std::string_view page_path, std::string_view web_wallet) {
  std::string text = shop_server::home_page_preview(page, profile, public_base, page_path);
  if (web_wallet.empty()) return text;
  if (const size_t at = text.find(kWalletMark); at != std::string::npos) {
    text.replace(at, kWalletMark.size(),
                 "<body data-wallet=\"" + shop_server::og_text_escape(web_wallet) + "\">");
  }
  return text;
}

void register_customer_page_routes() {
  shop_server::claim_routes({{"/", shop_server::gate::open, shop_server::AnswerWidth::bytes},
                             {"/buy", shop_server::gate::open, shop_server::AnswerWidth::bytes}});
  // Made from the page held in memory and the kept profile: answered at once.
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/", shop_server::gate::open,
                         shop_server::answers<RawBytes>(), customer_page_route, answers_at_once_always);
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/buy", shop_server::gate::open,
                         shop_server::answers<RawBytes>(), buy_page_route);
}

}  // namespace qs::phone_pages
