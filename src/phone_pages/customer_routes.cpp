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

ServerResponse customer_page_route(const shop_server::ServerState& state, ServerRequest& request) {
  const PhoneFile* page = find_phone_file("customer-page");
  if (!page) return ServerResponse::empty(HttpStatus::not_implemented);
  const Json profile = state.shop_profile->get();
  return html_page(customer_page_text(page->body, profile, shop_server::public_base_url(request.headers),
                                      request_page_path(request, "/"), web_wallet_url()));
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
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/", shop_server::gate::open,
                         shop_server::answers<RawBytes>(), customer_page_route);
  shop_server::add_route(shop_server::RouteGroup::main, "GET", "/buy", shop_server::gate::open,
                         shop_server::answers<RawBytes>(), buy_page_route);
}

}  // namespace qs::phone_pages
