#pragma once
// Which providers a question is tried with, first to last: the owner's saved
// order per role ("ai-order.json"), completed by the built-in order, keeping
// only the providers that can be asked (a key, or the keyless local custom
// server).
#include <string>
#include <string_view>
#include <vector>

#include "ai/custom_provider.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ai {

// The built-in order of a role (customer true: the phones' customers).
const std::vector<std::string>& default_provider_order(bool customer);
// The saved order of a role: its known ids as stored; empty when none.
std::vector<std::string> read_provider_order(bool customer);
// A key that reads and is not empty; for "custom", a usable custom server.
bool provider_is_usable(std::string_view provider);
// The requested provider first when usable, then the role's order.
std::vector<std::string> provider_order(std::string_view requested, bool customer);

struct ProviderOrderView {
  std::vector<std::string> order;
  bool custom = false;  // a saved order is in force
};
const RecordForm<ProviderOrderView>& record_form(Tag<ProviderOrderView>);
struct AiOrders {
  ProviderOrderView customer;
  ProviderOrderView owner;
};
const RecordForm<AiOrders>& record_form(Tag<AiOrders>);

ProviderOrderView provider_order_view(bool customer);
AiOrders ai_order_read();
Result<AiOrders> ai_order_save(bool customer, const std::vector<std::string>& order);

// The custom server with its key, read under the AI key lock.
struct CustomProvider {
  std::string base_url;  // checked and cleaned
  std::string model;
  std::string key;  // may be empty
};
Result<CustomProvider> custom_provider_config();

}  // namespace qs::ai
