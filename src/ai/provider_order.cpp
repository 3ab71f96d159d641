#include "ai/provider_order.h"

#include <algorithm>

#include "ai/ai_keys.h"
#include "ai/provider_texts.h"
#include "ai/settings_files.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "home/paths.h"

namespace qs::ai {

namespace {

fs::path order_path() { return app_home_dir() / "ai-order.json"; }

const char* role_member(bool customer) { return customer ? "customer" : "owner"; }

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The saved order followed by the defaults it leaves out.
std::vector<std::string> effective_order(bool customer) {
  std::vector<std::string> out = read_provider_order(customer);
  if (out.empty()) return default_provider_order(customer);
  for (const auto& id : default_provider_order(customer))
    if (!contains(out, id)) out.push_back(id);
  return out;
}

}  // namespace

const std::vector<std::string>& default_provider_order(bool customer) {
  static const std::vector<std::string> owner = {"anthropic", "openai", "xai", "google", "groq", "meta"};
  static const std::vector<std::string> customers = {"groq", "google", "xai", "openai", "anthropic", "meta"};
  return customer ? customers : owner;
}

std::vector<std::string> read_provider_order(bool customer) {
  std::vector<std::string> out;
  const auto value = read_json_object(order_path());
  if (!value) return out;
  auto it = value->find(role_member(customer));
  if (it == value->end() || !it->is_array()) return out;
  for (const auto& id : *it)
    if (id.is_string() && is_provider_name(id.get_ref<const std::string&>())) out.push_back(id.get<std::string>());
  return out;
}

bool provider_is_usable(std::string_view provider) {
  if (provider == "custom") {
    auto custom = custom_provider_config();
    return custom && (!custom->key.empty() || custom->base_url.starts_with("http://"));
  }
  auto key = load_provider_key(provider);
  return key && !key->empty();
}

std::vector<std::string> provider_order(std::string_view requested, bool customer) {
  if (requested == "custom") {
    if (provider_is_usable("custom")) return {"custom"};
    return {};
  }
  std::vector<std::string> out;
  if (!requested.empty() && provider_is_usable(requested)) out.emplace_back(requested);
  for (const auto& id : effective_order(customer))
    if (!contains(out, id) && provider_is_usable(id)) out.push_back(id);
  return out;
}

BOOST_DESCRIBE_STRUCT(ProviderOrderView, (), (order, custom))
const RecordForm<ProviderOrderView>& record_form(Tag<ProviderOrderView>) {
  static const RecordForm<ProviderOrderView> form = described_form<ProviderOrderView>("ProviderOrderView");
  return form;
}

BOOST_DESCRIBE_STRUCT(AiOrders, (), (customer, owner))
const RecordForm<AiOrders>& record_form(Tag<AiOrders>) {
  static const RecordForm<AiOrders> form = described_form<AiOrders>("AiOrders");
  return form;
}

ProviderOrderView provider_order_view(bool customer) {
  return {effective_order(customer), !read_provider_order(customer).empty()};
}

AiOrders ai_order_read() { return {provider_order_view(true), provider_order_view(false)}; }

Result<AiOrders> ai_order_save(bool customer, const std::vector<std::string>& order) {
  for (const auto& id : order)
    if (!is_provider_name(id)) return fail("알 수 없는 제공자입니다: " + id);
  auto saved = update_json_object(order_path(), [&](Json& object) {
    if (order.empty()) {
      object.erase(role_member(customer));
    } else {
      object[role_member(customer)] = order;
    }
  });
  if (!saved) return std::move(saved).take_error();
  return ai_order_read();
}

Result<CustomProvider> custom_provider_config() {
  auto lock = lock_ai_keys();
  if (!lock) return std::move(lock).take_error();
  const auto record = read_custom_provider();
  if (!record) return fail(std::string(kCustomUnsetText));
  auto loaded = load_provider_key_with_source("custom");
  std::string key = loaded ? loaded->key : "";
  auto url = check_ai_base_url(record->base_url, record->model, key);
  if (!url) return std::move(url).take_error();
  return CustomProvider{std::move(*url), record->model, std::move(key)};
}

}  // namespace qs::ai
