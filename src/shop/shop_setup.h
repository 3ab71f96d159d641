#pragma once
// How far a new shop's set-up has come: the shop's name on the chain, its
// published profile on that name, and the doors at its entrance. Only reads.
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace qs::shop {

struct SetupStep {
  std::string key;
  std::string title;
  std::string why;
  std::string go;
  std::string state;  // "done", "todo" or "unknown"
  std::string note;
};
const RecordForm<SetupStep>& record_form(Tag<SetupStep>);

struct ShopSetupChecklist {
  std::vector<SetupStep> steps;
  std::string next;  // the first step to do, the optional door left out
  std::string asset;
  bool ready = false;
};
const RecordForm<ShopSetupChecklist>& record_form(Tag<ShopSetupChecklist>);

SetupStep setup_step(std::string key, std::string title, std::string why, std::string go, std::string state,
                     std::string note);

// The entries of the `doors` list of "doors.json" in the data home, as
// stored; a missing or unreadable file, or one without the list, holds none.
std::vector<Json> load_doors();

// Never fails: a check that cannot be made leaves its step "unknown".
ShopSetupChecklist shop_setup();

}  // namespace qs::shop
