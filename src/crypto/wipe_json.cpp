#include "crypto/wipe_json.h"

#include "crypto/secure.h"

namespace qs {

void wipe_json_value(Json& value) {
  if (value.is_string()) {
    secure_wipe(value.get_ref<std::string&>());
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) wipe_json_value(member);
  } else if (value.is_array()) {
    for (auto& e : value) wipe_json_value(e);
  }
}

}  // namespace qs
