/*
 * Builds the specs that describe the assistant's tools: a JSON schema for the arguments, a result
 * size limit and a flag for tools that only prepare an action. tool_arguments supplies the part
 * that differs by name and tool_spec wraps it; agent_tool_definitions does this for the whole name
 * list. The screen ids come from the caller, and screen_ids_of can read them from a capabilities
 * document.
 */
#include "assistant/tool_registry.h"

#include <algorithm>
#include <cstdint>

#include "base/json.h"

namespace qs::assistant {

namespace {

Json count_schema() { return Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 10}}; }

Json enum_schema(const Json& values) { return Json{{"type", "string"}, {"enum", values}}; }

// (properties, required) of a tool's arguments.
std::pair<Json, Json> tool_arguments(std::string_view name, const std::vector<std::string>& screens) {
  // A tool without a branch keeps both empty. As tool_spec forbids additional properties, it then
  // accepts only an empty argument object.
  Json properties = Json::object();
  Json required = Json::array();
  if (name == "shop_sales") {
    properties["from"] = Json{{"type", "integer"},
                              {"description", "YYYYMMDD; both dates required for a period, maximum 31 days"}};
    properties["to"] = Json{{"type", "integer"}};
  } else if (name == "recent_transactions" || name == "shop_orders") {
    properties["count"] = count_schema();
  } else if (name == "prepare_send") {
    properties["address"] = Json{{"type", "string"}, {"maxLength", 35}};
    // Zero is excluded but the maximum itself is allowed; it does not fit in 32 bits, hence the
    // explicit int64_t.
    properties["amount"] = Json{{"type", "number"}, {"exclusiveMinimum", 0}, {"maximum", int64_t{21'000'000'000}}};
    required = Json::array({"address", "amount"});
  } else if (name == "open_screen") {
    Json ids = Json::array();
    for (const std::string& s : screens) ids.push_back(s);
    properties["screen"] = enum_schema(ids);
    required = Json::array({"screen"});
  } else if (name == "prepare_node") {
    properties["action"] = enum_schema(Json::array({"start", "stop", "restart"}));
    required = Json::array({"action"});
  } else if (name == "prepare_setting") {
    properties["key"] = enum_schema(Json::array({"upnp", "maxconnections", "dbcache"}));
    // The range depends on the chosen key, so the schema can only ask for an integer and state the
    // ranges in words. The value 200 suits dbcache but not maxconnections.
    properties["value"] =
        Json{{"type", "integer"}, {"description", "upnp: 0 or 1; maxconnections: 8-125; dbcache: 100-4096 (MB)"}};
    required = Json::array({"key", "value"});
  }
  return {std::move(properties), std::move(required)};
}

}  // namespace

// A new tool that only prepares an action must be added here, or its spec will say prepare_only
// false.
bool is_prepare_tool(std::string_view name) {
  return name == "prepare_send" || name == "open_screen" || name == "prepare_promo" || name == "prepare_node" ||
         name == "prepare_setting";
}

Json tool_spec(std::string_view name, const std::vector<std::string>& screens) {
  auto [properties, required] = tool_arguments(name, screens);
  Json args = Json::object();
  args["type"] = "object";
  args["properties"] = std::move(properties);
  args["required"] = std::move(required);
  args["additionalProperties"] = false;
  Json def = Json::object();
  def["name"] = std::string(name);
  def["args"] = std::move(args);
  def["max_result_bytes"] = kToolResultMax;
  def["prepare_only"] = is_prepare_tool(name);
  return def;
}

std::array<Json, 18> agent_tool_definitions(const std::vector<std::string>& screens) {
  std::array<Json, 18> out;
  // Specs come out in kToolNames order. The output array has a fixed size, so that list must not
  // grow past eighteen names without it.
  std::transform(kToolNames.begin(), kToolNames.end(), out.begin(),
                 [&](std::string_view name) { return tool_spec(name, screens); });
  return out;
}

std::vector<std::string> screen_ids_of(std::string_view capabilities_document) {
  std::vector<std::string> ids;
  auto doc = json_parse(capabilities_document);
  // A document that does not parse, or has no "screens" object, gives an empty list and no error;
  // open_screen built from it then has an empty enum that no id matches.
  if (!doc.ok() || !doc->is_object()) return ids;
  const auto screens = doc->find("screens");
  if (screens == doc->end() || !screens->is_object()) return ids;
  for (const auto& item : screens->items()) ids.push_back(item.key());
  return ids;
}

}  // namespace qs::assistant
