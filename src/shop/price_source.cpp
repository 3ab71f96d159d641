#include "shop/price_source.h"

#include <mutex>
#include <string>

namespace qs::shop {

namespace {

class NoPriceSource final : public PriceSource {
 public:
  Result<Json> rvn_price_in(std::string_view) override { return fail(std::string(kNoPriceSourceText)); }
};

struct SourceSlot {
  std::mutex lock;
  std::shared_ptr<PriceSource> source;
};

SourceSlot& source_slot() {
  static SourceSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<PriceSource> price_source() {
  SourceSlot& slot = source_slot();
  std::lock_guard lock(slot.lock);
  if (!slot.source) slot.source = std::make_shared<NoPriceSource>();
  return slot.source;
}

void set_price_source(std::shared_ptr<PriceSource> source) {
  SourceSlot& slot = source_slot();
  std::lock_guard lock(slot.lock);
  slot.source = std::move(source);
}

}  // namespace qs::shop
