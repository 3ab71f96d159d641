#pragma once
// The catalogue that describes the managed settings of "dorod.conf" to the
// owner, and the three ready-made settings objects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "node/node_conf.h"

namespace qs::node {

// One managed setting described; `needs_reindex` is there only for the
// settings that need one.
struct ConfOption {
  std::string key;
  std::string label;
  std::string unit;
  std::string type;
  std::int64_t recommended = 0;
  std::int64_t off = 0;
  std::string what;
  std::string cost;
  std::optional<bool> needs_reindex;
  std::string warn;
  bool danger = false;
};
const RecordForm<ConfOption>& record_form(Tag<ConfOption>);

struct ConfTemplate {
  std::string id;
  std::string name;
  std::string why;
  ConfValues values;
  std::string note;
};
const RecordForm<ConfTemplate>& record_form(Tag<ConfTemplate>);

// The eight options, in catalogue order (upnp before server).
std::vector<ConfOption> conf_options();
// The three templates: lowspec, normal, shop.
std::vector<ConfTemplate> conf_templates();

}  // namespace qs::node
