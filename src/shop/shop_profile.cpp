#include "shop/shop_profile.h"

#include "base/files.h"
#include "base/json.h"
#include "home/paths.h"

namespace qs::shop {

Json load_shop_json() {
  FileRead r = read_file(app_home_path("shop.json"));
  if (!r.ok()) return Json::object();
  auto parsed = json_parse(r.content);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

}  // namespace qs::shop
