#include "shop/price_source.h"

#include <memory>
#include <string>

#include "base/slot.h"

namespace qs::shop {

namespace {

class NoPriceSource final : public PriceSource {
 public:
  Result<Json> rvn_price_in(std::string_view) override { return fail(std::string(kNoPriceSourceText)); }
};

Slot<std::shared_ptr<PriceSource>>& source_slot() {
  static Slot<std::shared_ptr<PriceSource>> slot;
  return slot;
}

}  // namespace

std::shared_ptr<PriceSource> price_source() {
  return source_slot().with([](std::optional<std::shared_ptr<PriceSource>>& source) {
    if (!source || !*source) source = std::make_shared<NoPriceSource>();
    return *source;
  });
}

void set_price_source(std::shared_ptr<PriceSource> source) { source_slot().put(std::move(source)); }

}  // namespace qs::shop
